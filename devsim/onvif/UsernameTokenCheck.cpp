// UsernameTokenCheck.cpp
#include "UsernameTokenCheck.h"

#include "Namespaces.h"
#include "Security.h"
#include "XsDateTime.h"

namespace quorlin::devsim::onvif {

namespace ns = quorlin::protocol::onvif::ns;
using quorlin::protocol::onvif::XmlElement;

// Keeps a set for lookup and a deque for arrival order. Once more than kCapacity nonces are held,
// the oldest is dropped from both, so a nonce becomes acceptable again after 8192 newer ones. A
// duplicate returns false without moving its place in the order.
bool NonceCache::Remember(const std::string& nonce) {
    std::lock_guard lock(m_lock);
    if (!m_seen.insert(nonce).second)
        return false;
    m_order.push_back(nonce);
    if (m_order.size() > kCapacity) {
        m_seen.erase(m_order.front());
        m_order.pop_front();
    }
    return true;
}

// The Security element's absence alone gives None; once it is present, any missing part or failed
// check gives Refused. A header with no Security element therefore counts as unauthenticated, not
// refused.
Authentication CheckUsernameToken(const std::optional<XmlElement>& header, const std::string& user,
                                  const std::string& password,
                                  std::chrono::system_clock::time_point now, NonceCache& nonces,
                                  bool rejectRepeatedNonce) {
    const auto security = header ? header->Child(ns::kSecurity, "Security") : std::nullopt;
    if (!security)
        return Authentication::None;
    const auto token = security->Child(ns::kSecurity, "UsernameToken");
    if (!token)
        return Authentication::Refused;
    const auto name = token->Child(ns::kSecurity, "Username");
    const auto digest = token->Child(ns::kSecurity, "Password");
    const auto nonceText = token->Child(ns::kSecurity, "Nonce");
    const auto created = token->Child(ns::kSecurityUtility, "Created");
    if (!name || !digest || !nonceText || !created ||
        digest->Attribute("Type").value_or("") != ns::kPasswordDigest)
        return Authentication::Refused;
    const auto nonce = quorlin::protocol::onvif::Base64Decode(nonceText->Text());
    const auto when = ParseXsDateTime(created->Text());
    // An empty nonce, or a Created time more than five minutes either side of `now`, is refused.
    // For example, with now at 12:00:00, only 11:55:00 through 12:05:00 pass.
    if (!nonce || nonce->empty() || !when || *when > now + kCreatedWindow ||
        *when < now - kCreatedWindow)
        return Authentication::Refused;
    // The digest is computed over the decoded nonce bytes but over the Created text exactly as
    // sent. The cache below, however, keys on the nonce's base64 text, not its bytes.
    if (name->Text() != user || quorlin::protocol::onvif::PasswordDigest(
                                    *nonce, created->Text(), password) != digest->Text())
        return Authentication::Refused;
    // Only a token that is otherwise right spends its nonce, so that a wrong guess cannot
    // block a later good request that happens to reuse it.
    if (!nonces.Remember(nonceText->Text()) && rejectRepeatedNonce)
        return Authentication::Refused;
    // This point is also reached with a repeated nonce when rejectRepeatedNonce is false.
    return Authentication::Accepted;
}

}  // namespace quorlin::devsim::onvif

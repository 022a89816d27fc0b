// UsernameTokenCheck.h: a device's check of a WS-Security UsernameToken with PasswordDigest:
// the digest over nonce, created time and password; the created time within a window of the
// device's clock; and a nonce never accepted twice, so that a captured request cannot be
// replayed.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Xml.h"

namespace quorlin::devsim::onvif {

enum class Authentication {
    None,      // the request carries no token
    Accepted,  // user and digest are right, fresh and not replayed
    Refused,
};

// Nonces seen recently, bounded; safe on several threads.
class NonceCache {
public:
    // False when `nonce` was seen before; records it otherwise.
    bool Remember(const std::string& nonce);

private:
    static constexpr std::size_t kCapacity = 8192;
    std::mutex m_lock;
    std::set<std::string> m_seen;
    std::deque<std::string> m_order;
};

// How far the created time may be from the device's clock.
constexpr std::chrono::minutes kCreatedWindow{5};

// Checks the token in the SOAP `header` (nullopt: the request has no header).
Authentication CheckUsernameToken(const std::optional<quorlin::protocol::onvif::XmlElement>& header,
                                  const std::string& user, const std::string& password,
                                  std::chrono::system_clock::time_point now, NonceCache& nonces,
                                  bool rejectRepeatedNonce = true);

}  // namespace quorlin::devsim::onvif

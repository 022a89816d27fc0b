/*
 * Keeps one site's pairs in memory and moves them to and from the keyring. The constructor fixes
 * the entry key from the folder, Add and Remove change only the list, and Load and Save talk to
 * the Secret Service and end in Remember, so Where and KeyringError describe the last of them.
 */
#include "SitePasswords.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "SecretKeyring.h"

namespace quorlin::site {

namespace {

// One folder reached by two spellings (a symbolic link, "..", a trailing slash) is one site.
std::string SiteKey(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error)
        absolute = folder;
    // weakly_canonical resolves links and '..' for the part of the path that exists; should it
    // fail, the absolute path is tidied lexically instead, and links stay unresolved.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    std::string key = (error ? absolute.lexically_normal() : canonical).string();
    // The size check keeps the root whole: '/srv/site/' becomes '/srv/site', while '/' stays '/'.
    while (key.size() > 1 && key.ends_with('/'))
        key.pop_back();
    return key;
}

}  // namespace

SitePasswords::SitePasswords(const std::filesystem::path& siteFolder)
    : m_key(SiteKey(siteFolder)) {}

Keeping SitePasswords::Remember(bool answered, std::string error) {
    m_keeping = answered ? Keeping::Keyring : Keeping::ThisRunOnly;
    m_keyringError = std::move(error);
    return m_keeping;
}

Keeping SitePasswords::Load() {
    std::optional<std::string> text;
    KeyringAnswer answer = LookUpSiteSecret(m_key, text);
    if (answer.answered) {
        // An entry this code did not write (a bad line in it) is offered to no device.
        ParsedPairs parsed = ParsePairLines(text.value_or(""));
        m_pairs = std::move(parsed.pairs);
    }
    return Remember(answer.answered, std::move(answer.error));
}

Keeping SitePasswords::Save() {
    KeyringAnswer answer =
        m_pairs.empty() ? ClearSiteSecret(m_key) : StoreSiteSecret(m_key, PairLines(m_pairs));
    return Remember(answer.answered, std::move(answer.error));
}

std::string SitePasswords::Add(const UserPassword& pair) {
    if (std::string problem = PairProblem(pair); !problem.empty())
        return problem;
    // Checks run in this order, so a full list holding the pair reports the repeat, not the limit.
    if (std::find(m_pairs.begin(), m_pairs.end(), pair) != m_pairs.end())
        return "this user and password are listed already";
    if (m_pairs.size() >= kMaxPairs)
        return "the list holds " + std::to_string(kMaxPairs) + " pairs already";
    m_pairs.push_back(pair);
    return {};
}

bool SitePasswords::Remove(const UserPassword& pair) {
    const auto found = std::find(m_pairs.begin(), m_pairs.end(), pair);
    if (found == m_pairs.end())
        return false;
    m_pairs.erase(found);
    return true;
}

}  // namespace quorlin::site

// SitePasswords.h: a site's ONVIF user:password pairs as the installer keeps them: loaded from and
// saved to the desktop's Secret Service under the site folder's absolute path, or, where no Secret
// Service answers, kept for this run only, and the caller told so.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UserPassword.h"

namespace quorlin::site {

// Where the pairs live after the last Load or Save.
enum class Keeping {
    Keyring,      // in the Secret Service
    ThisRunOnly,  // no Secret Service answered: they last as long as this object
};

class SitePasswords {
public:
    explicit SitePasswords(const std::filesystem::path& siteFolder);

    // Reads the site's entry. When the Secret Service answers, Pairs() become what it holds
    // (none when the site has no entry); when none answers, Pairs() stay as they were.
    Keeping Load();

    // Writes Pairs() as the site's entry; with no pairs, the entry is deleted.
    Keeping Save();

    // Adds a pair at the end. Returns why it was not added (a bad pair, a repeat, a full list);
    // empty when it was.
    std::string Add(const UserPassword& pair);

    // Removes the pair; false when it was not listed.
    bool Remove(const UserPassword& pair);

    const std::vector<UserPassword>& Pairs() const { return m_pairs; }
    Keeping Where() const { return m_keeping; }
    // What the Secret Service said when it did not answer; empty otherwise.
    const std::string& KeyringError() const { return m_keyringError; }
    // The entry's key: the site folder's absolute path.
    const std::string& Key() const { return m_key; }

private:
    Keeping Remember(bool answered, std::string error);

    std::string m_key;
    std::vector<UserPassword> m_pairs;
    Keeping m_keeping = Keeping::ThisRunOnly;
    std::string m_keyringError;
};

}  // namespace quorlin::site

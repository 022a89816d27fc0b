// SecretKeyring.h: one text per site folder in the desktop's Secret Service (libsecret), and a
// clear answer when no Secret Service answers.
#pragma once

#include <optional>
#include <string>

namespace quorlin::site {

struct KeyringAnswer {
    bool answered = false;  // false: no Secret Service answered (no session bus, none running,
                            // or its collection stayed locked)
    std::string error;      // what went wrong, for a dialog or a log; empty when answered
};

// The text stored for `siteKey` in `text` (nullopt when the site has no entry).
KeyringAnswer LookUpSiteSecret(const std::string& siteKey, std::optional<std::string>& text);

// Stores `text` as the site's entry, replacing any before.
KeyringAnswer StoreSiteSecret(const std::string& siteKey, const std::string& text);

// Deletes the site's entry; a site without one is answered too.
KeyringAnswer ClearSiteSecret(const std::string& siteKey);

}  // namespace quorlin::site

/*
 * Links the site's pairs to the SDK and to the window: it converts the pairs to SDK user records
 * in one call, words where they are kept, and reads a pair from two boxes.
 */
#include "SiteUsers.h"

#include <vector>

#include "ZQ_NetSDK.h"

bool OfferSitePasswords(const quorlin::site::SitePasswords& site) {
    const std::vector<ZQ_OnvifUser> users = quorlin::site::SdkUsers(site.Pairs());
    // Any nonzero result from the SDK counts as the list being taken.
    return ZQ_NET_DVR_SetOnvifUsers(users.data(), static_cast<uint32_t>(users.size())) != 0;
}

std::string KeepingText(const quorlin::site::SitePasswords& site) {
    if (site.Where() == quorlin::site::Keeping::Keyring)
        return "Kept in the desktop's keyring for the site folder " + site.Key() + ".";
    // The keyring's error, when it gave one, goes in parentheses.
    std::string text = "No keyring answered";
    if (!site.KeyringError().empty())
        text += " (" + site.KeyringError() + ")";
    return text + ": these passwords are kept only until the window closes.";
}

quorlin::site::UserPassword TypedPair(const CWnd& user, const CWnd& password) {
    CString userText;
    CString passwordText;
    user.GetWindowText(userText);
    password.GetWindowText(passwordText);
    return {userText.str(), passwordText.str()};
}

/*
 * Stores, looks up and clears one secret per site in the Secret Service through libsecret's
 * blocking calls, under one schema whose single string attribute "site" carries the key. Each call
 * turns its GError into a KeyringAnswer, copying the message before the error is freed.
 */
#include "SecretKeyring.h"

#include <libsecret/secret.h>

namespace quorlin::site {

namespace {

// The attribute is the site folder's absolute path, so the window and quorlin-scan started in
// one folder find one entry.
const SecretSchema* Schema() {
    // Static, so the pointer each call gets stays valid; the entry with a null name ends the
    // attribute list.
    static const SecretSchema schema = {
        "io.quorlin.SitePasswords",
        SECRET_SCHEMA_NONE,
        {{"site", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

KeyringAnswer Answer(GError* error) {
    if (error == nullptr)
        return {true, {}};
    KeyringAnswer answer{false, error->message != nullptr ? error->message : "unknown error"};
    g_error_free(error);
    return answer;
}

}  // namespace

KeyringAnswer LookUpSiteSecret(const std::string& siteKey, std::optional<std::string>& text) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(), nullptr, &error, "site", siteKey.c_str(), nullptr);
    // Cleared first, so a lookup that finds nothing, or fails, leaves `text` empty; the returned
    // secret is copied, then freed with libsecret's own call.
    text.reset();
    if (secret != nullptr) {
        text.emplace(secret);
        secret_password_free(secret);
    }
    return Answer(error);
}

KeyringAnswer StoreSiteSecret(const std::string& siteKey, const std::string& text) {
    GError* error = nullptr;
    const std::string label = "Quorlin ONVIF passwords for " + siteKey;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   nullptr, &error, "site", siteKey.c_str(), nullptr);
    // A false result that sets no error still counts as a failure, with its own message.
    if (!stored && error == nullptr)
        return {false, "the Secret Service did not store the entry"};
    return Answer(error);
}

KeyringAnswer ClearSiteSecret(const std::string& siteKey) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "site", siteKey.c_str(), nullptr);
    return Answer(error);
}

}  // namespace quorlin::site

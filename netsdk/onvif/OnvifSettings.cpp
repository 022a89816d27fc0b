// OnvifSettings.cpp
#include "OnvifSettings.h"

#include <algorithm>
#include <charconv>

namespace quorlin::netsdk::onvif {

// Only these four exact spellings are recognised, and case matters, so "ON" or "true" give nullopt
// and the caller chooses the default.
std::optional<bool> ParseOnvifSwitch(std::string_view text) {
    if (text == "on" || text == "1")
        return true;
    if (text == "off" || text == "0")
        return false;
    return std::nullopt;
}

// Entries are cut at each comma with no trimming, so "admin:x, guest:y" yields the user " guest";
// an empty piece between two commas has no colon and is dropped.
std::vector<Credentials> ParseOnvifUsers(std::string_view text) {
    std::vector<Credentials> users;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        // The entry is consumed before any continue, so a skipped entry still moves the loop
        // forward.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 31 ||
            entry.size() - colon - 1 > 15)
            continue;
        Credentials credentials{std::string(entry.substr(0, colon)),
                                std::string(entry.substr(colon + 1))};
        // A linear search keeps the first occurrence and the given order; this needs equality to
        // be defined on Credentials.
        if (std::find(users.begin(), users.end(), credentials) == users.end())
            users.push_back(std::move(credentials));
    }
    return users;
}

std::optional<uint16_t> ParseOnvifPort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

OnvifSettings ReadOnvifSettings(const OnvifEnvLookup& lookup) {
    OnvifSettings settings;
    if (const char* value = lookup("ZQ_NETSDK_ONVIF"))
        settings.enabled = ParseOnvifSwitch(value).value_or(true);
    if (const char* value = lookup("ZQ_NETSDK_ONVIF_USERS"))
        settings.users = ParseOnvifUsers(value);
    if (const char* value = lookup("ZQ_NETSDK_ONVIF_PORT"))
        settings.port = ParseOnvifPort(value).value_or(kWsDiscoveryPort);
    if (const char* value = lookup("ZQ_NETSDK_ONVIF_HELLO_PORT"))
        settings.helloPort = ParseOnvifPort(value);
    return settings;
}

}  // namespace quorlin::netsdk::onvif

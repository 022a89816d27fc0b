// OnvifSettings.h: the SDK's settings for the ONVIF route, read from the environment with the
// others: whether the route is used, and the users and passwords to try on each device.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Codecs.h"
#include "Security.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk::onvif {

struct OnvifSettings {
    bool enabled = true;
    std::vector<Credentials> users;  // tried in order after anonymous
    // The port probes go to; only a test playing devices on a port of its own changes it.
    uint16_t port = kWsDiscoveryPort;
    // The loopback port a Hello watch listens on when no target reaches a card; none: no watch.
    std::optional<uint16_t> helloPort;
};

// ZQ_NETSDK_ONVIF: "on" or "off" (also "1" or "0"); anything else gives "on".
std::optional<bool> ParseOnvifSwitch(std::string_view text);

// ZQ_NETSDK_ONVIF_USERS: comma-separated "user:password" pairs; the password is everything after
// the first colon and may be empty. An entry without a colon, with an empty user, or that would
// not fit the record (user over 31 bytes, password over 15) is skipped, as is a repeat, so that
// the credentials the SDK reports are always the ones that worked.
std::vector<Credentials> ParseOnvifUsers(std::string_view text);

// ZQ_NETSDK_ONVIF_PORT: a whole decimal number from 1 to 65535; nullopt for anything else.
std::optional<uint16_t> ParseOnvifPort(std::string_view text);

using OnvifEnvLookup = std::function<const char*(const char* name)>;
OnvifSettings ReadOnvifSettings(const OnvifEnvLookup& lookup);

}  // namespace quorlin::netsdk::onvif

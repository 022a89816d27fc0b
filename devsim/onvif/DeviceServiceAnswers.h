// DeviceServiceAnswers.h: how a simulated ONVIF device answers one device-service request, as a
// pure function of its state, the request and the clock, so that it can be checked without
// sockets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "OnvifDeviceEntry.h"
#include "SoapReplies.h"
#include "UsernameTokenCheck.h"

namespace quorlin::devsim::onvif {

struct OnvifDeviceState {
    OnvifDeviceEntry spec;
    // An address set with SetNetworkInterfaces, taken at the next SystemReboot.
    std::optional<std::string> pendingAddress;
    std::optional<int> pendingPrefixLength;
};

// Whether the device answers `operation` (a request's body element's local name), so that a
// fleet can make it fault only on what it would otherwise answer.
bool IsAnsweredOperation(std::string_view operation);

// Whether the device answers `operation` (a request's body element's local name), so that a
// fleet can make it fault only on what it would otherwise answer.
bool IsAnsweredOperation(std::string_view operation);

// Answers `request`. Changes `state` for the Set operations and SystemReboot.
// `host` is how the request reached the device (its IPv4 address, or "[fe80::...]"), which the
// service addresses it names use; empty for its IPv4 address.
ServiceAnswer AnswerDeviceService(OnvifDeviceState& state, std::string_view request,
                                  std::chrono::system_clock::time_point now, NonceCache& nonces,
                                  const std::string& host = {});

}  // namespace quorlin::devsim::onvif

namespace quorlin::devsim::onvif {

// Takes the pending address, as a restart does; true when the address changed.
bool ApplyPendingAddress(OnvifDeviceState& state);

}  // namespace quorlin::devsim::onvif

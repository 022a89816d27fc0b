// DeviceServiceAnswers.h: how a simulated ONVIF device answers one device-service request, as a
// pure function of its state, the request and the clock, so that it can be checked without
// sockets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "OnvifDeviceSpec.h"
#include "UsernameTokenCheck.h"

namespace quorlin::devsim::onvif {

struct OnvifDeviceState {
    OnvifDeviceSpec spec;
    // An address set with SetNetworkInterfaces, taken at the next SystemReboot.
    std::optional<std::string> pendingAddress;
    std::optional<int> pendingPrefixLength;
};

struct ServiceAnswer {
    int httpStatus = 200;
    std::string body;
    std::string operation;  // the body element's local name, or "invalid"
    std::string outcome;    // "ok", "refused" (credentials), "fault"
    // The device restarts after sending this answer, on its address of then.
    bool reboot = false;
};

// Whether the device answers `operation` (a request's body element's local name), so that a
// fleet can make it fault only on what it would otherwise answer.
bool IsAnsweredOperation(std::string_view operation);

// Answers `request`. Changes `state` for the Set operations and SystemReboot.
ServiceAnswer AnswerDeviceService(OnvifDeviceState& state, std::string_view request,
                                  std::chrono::system_clock::time_point now, NonceCache& nonces);

}  // namespace quorlin::devsim::onvif

namespace quorlin::devsim::onvif {

// Takes the pending address, as a restart does; true when the address changed.
bool ApplyPendingAddress(OnvifDeviceState& state);

}  // namespace quorlin::devsim::onvif

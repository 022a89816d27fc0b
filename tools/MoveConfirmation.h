// MoveConfirmation.h: after an ONVIF device has accepted a new address, waiting until it is
// really there. A camera reboots to take the address, for 30 to 120 s, and meanwhile says
// nothing or still answers at its old one; only a read through its service at the new address
// counts. Our own protocol's devices answer at once and are checked by one pass, as before.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Progress.h"
#include "Readdress.h"
#include "SdkSession.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

constexpr std::chrono::seconds kDefaultMoveWait{120};
constexpr std::chrono::seconds kMaxMoveWait{3600};

constexpr const char* kMoveWaitProblem = "--wait takes whole seconds from 0 to 3600";

// "--wait SECONDS": a whole number from 0 to kMaxMoveWait; nullopt for anything else.
std::optional<std::chrono::seconds> ParseMoveWait(std::string_view text);

struct PendingMove {
    DiscoveredDevice device;  // as the pass before the change reported it
    NewAddresses to;
    bool confirmed = false;
    bool seenAtOld = false;          // it answered since the change, still naming another address
    DiscoveredDevice confirmedAs{};  // its report at the new address, once confirmed
};

// Whether the last pass read `device` through its service at `ip`; the SDK's own call unless a
// test gives another.
using ServedAtLookup = std::function<bool(const DiscoveredDevice& device, const std::string& ip)>;
bool SdkServedAt(const DiscoveredDevice& device, const std::string& ip);

// Marks the moves that one pass's reports confirm: the device reports the new addresses and was
// read at the new IP. A report of it that falls short marks it as still at its old address.
void LookForMoves(std::span<const DiscoveredDevice> reports, std::span<PendingMove> moves,
                  const ServedAtLookup& servedAt = SdkServedAt);

// Why a move that was not confirmed failed, in words for the installer.
std::string UnconfirmedReason(const PendingMove& move, std::chrono::seconds limit);

class MoveWatch {
public:
    // Starts listening for the devices' Hello: before the change is sent, so that a device quick
    // to come back is not missed.
    MoveWatch();

    // Passes until every move is confirmed or `limit` has gone by: one at once, then one each
    // few seconds, and one as soon as a device whose move is pending says Hello.
    void Await(SdkSession& sdk, std::span<PendingMove> moves, std::chrono::seconds limit,
               Progress& progress);

private:
    // Waits until `until`, or until a device at one of the pending moves' new addresses says
    // Hello.
    void WaitForHello(std::span<const PendingMove> moves,
                      std::chrono::steady_clock::time_point until);

    bool m_listening;
};

}  // namespace quorlin::tools

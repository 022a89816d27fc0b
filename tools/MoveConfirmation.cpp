/*
 * Confirms that ONVIF devices have taken the addresses they accepted, by running repeated
 * discovery passes. Each pass goes through LookForMoves, which marks a PendingMove confirmed once
 * a report of that device carries the new addresses and was served at the new IP, or else notes
 * that the device still answers elsewhere. MoveWatch::Await alternates passes with waits that end
 * early on a Hello from an awaited address. The watch must be built before the change is sent, so
 * that the Hello listener is already open.
 */
#include "MoveConfirmation.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "Readdress.h"

namespace quorlin::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Between two passes while nothing is heard: often enough to catch a device that sends no Hello
// soon after it is back, seldom enough to leave the network alone.
constexpr std::chrono::seconds kProbeEvery{3};

bool Pending(const PendingMove& move) {
    return !move.confirmed;
}

// Whole seconds since start, truncated: 47.9 s into a 120 s limit reads "(47 s of 120 s)".
std::string Elapsed(Clock::time_point start, std::chrono::seconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    std::string text = "(";
    text += std::to_string(seconds.count());
    text += " s of ";
    text += std::to_string(limit.count());
    text += " s)";
    return text;
}

std::string WaitingText(std::span<const PendingMove> moves, Clock::time_point start,
                        std::chrono::seconds limit) {
    const auto pending = std::count_if(moves.begin(), moves.end(), Pending);
    std::string text;
    if (pending == 1) {
        // A count of one means find_if finds that move, so the dereference has a target.
        const PendingMove& move = *std::find_if(moves.begin(), moves.end(), Pending);
        text = FieldText(move.device.SN);
        text += move.seenAtOld ? ": rebooting… " : ": waiting for it at ";
        if (!move.seenAtOld)
            text += move.to.ip + ' ';
    } else {
        const auto rebooting = std::count_if(moves.begin(), moves.end(), [](const PendingMove& m) {
            return Pending(m) && m.seenAtOld;
        });
        text = "waiting for ";
        text += std::to_string(pending);
        text += " devices at their new address, ";
        text += std::to_string(rebooting);
        text += " rebooting… ";
    }
    return text + Elapsed(start, limit);
}

}  // namespace

std::optional<std::chrono::seconds> ParseMoveWait(std::string_view text) {
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars takes no sign or leading space, and the end test rejects trailing text: "90"
    // gives 90 s, while "90s", "-1", "" and "3601" all give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        seconds > kMaxMoveWait.count())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

bool SdkServedAt(const DiscoveredDevice& device, const std::string& ip) {
    return ZQ_NET_DVR_IsOnvifServedAt(&device, ip.c_str()) != 0;
}

void LookForMoves(std::span<const DiscoveredDevice> reports, std::span<PendingMove> moves,
                  const ServedAtLookup& servedAt) {
    for (PendingMove& move : moves) {
        for (const DiscoveredDevice& report : reports) {
            if (move.confirmed || !SameDevice(report, move.device))
                continue;
            // A report that names the device but lacks the new addresses, or was not read at the
            // new IP, only sets seenAtOld; once a move is confirmed, later reports are ignored.
            if (HasAddresses(report, move.to) && servedAt(report, move.to.ip)) {
                move.confirmed = true;
                move.confirmedAs = report;
            } else {
                move.seenAtOld = true;
            }
        }
    }
}

std::string UnconfirmedReason(const PendingMove& move, std::chrono::seconds limit) {
    std::string text = "accepted, but ";
    if (move.seenAtOld) {
        text += "it still answered at ";
        text += AddressesText(move.device);
        text += ", not at its new address,";
    } else {
        text += "it did not answer at ";
        text += move.to.ip + ' ' + move.to.mask + ' ' + move.to.gw;
    }
    text += " within ";
    text += std::to_string(limit.count());
    text += " s (--wait)";
    return text;
}

// When the listener cannot be started, WaitForHello just sleeps, so moves are then found only by
// the periodic passes.
MoveWatch::MoveWatch() : m_listening(ZQ_NET_DVR_WatchOnvifHello() != 0) {}

void MoveWatch::Await(SdkSession& sdk, std::span<PendingMove> moves, std::chrono::seconds limit,
                      Progress& progress) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + limit;
    for (;;) {
        // A pass always runs before the deadline test, so a limit of 0 still gives exactly one
        // pass.
        LookForMoves(sdk.Pass(), moves);
        const Clock::time_point now = Clock::now();
        if (std::none_of(moves.begin(), moves.end(), Pending) || now >= deadline)
            break;
        progress.Show(WaitingText(moves, start, limit));
        // The wait is capped at the deadline, so one more pass runs when the limit is reached.
        WaitForHello(moves, std::min(now + kProbeEvery, deadline));
    }
    progress.Clear();
}

void MoveWatch::WaitForHello(std::span<const PendingMove> moves, Clock::time_point until) {
    if (!m_listening) {
        std::this_thread::sleep_until(until);
        return;
    }
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        // The remainder is rounded up to whole milliseconds, so a remainder under 1 ms still waits
        // instead of asking for 0 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        char host[16] = {};
        // A zero return means no Hello arrived in time; the loop then rechecks the clock and ends
        // once until has passed.
        if (ZQ_NET_DVR_WaitOnvifHello(host, static_cast<uint32_t>(left.count())) == 0)
            continue;
        const bool awaited = std::any_of(moves.begin(), moves.end(), [&](const PendingMove& move) {
            // Addresses are compared as values, not as text; a Hello from any other host keeps the
            // wait going.
            return Pending(move) && AddressValue(move.to.ip) == AddressValue(host);
        });
        if (awaited)
            return;
    }
}

}  // namespace quorlin::tools

// quorlin-scan set SN IP MASK GW [--wait SECONDS]: one pass, the window's change for that device,
// and passes to see that it took it: one for our own protocol, and for an ONVIF device as many
// as it takes to come back from its reboot, within the wait.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "MoveConfirmation.h"
#include "Readdress.h"
#include "SdkSession.h"
#include "ShownText.h"

namespace quorlin::tools {
namespace {

constexpr const char* kSetUsage = "usage: quorlin-scan set SN IP MASK GW [--wait SECONDS]";

// Prints "SN: before -> after: done", made terminal-safe, and gives the success status.
int Done(const std::string& serial, const std::string& before, const DiscoveredDevice& report) {
    const std::string line = serial + ": " + before + " -> " + AddressesText(report) + ": done";
    std::puts(TerminalText(line).c_str());
    return kExitDone;
}

}  // namespace

int RunSet(std::span<const std::string_view> arguments) {
    std::vector<std::string_view> positional;
    std::chrono::seconds wait = kDefaultMoveWait;
    // --wait may stand anywhere among the four positional arguments, and the last one given wins;
    // ++i consumes its value so the value is not taken as positional.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--wait") {
            positional.push_back(arguments[i]);
            continue;
        }
        const auto seconds =
            i + 1 < arguments.size() ? ParseMoveWait(arguments[++i]) : std::nullopt;
        if (!seconds)
            return Complain(kExitBadInput, kMoveWaitProblem);
        wait = *seconds;
    }
    if (positional.size() != 4)
        return Complain(kExitBadInput, kSetUsage);
    const std::string serial(positional[0]);
    const NewAddresses to{std::string(positional[1]), std::string(positional[2]),
                          std::string(positional[3])};
    // All three texts are checked before any SDK session starts, so bad input fails without a
    // discovery pass. The mask alone goes through MaskProblem.
    for (const auto& [name, text] :
         {std::pair{"IP", &to.ip}, {"mask", &to.mask}, {"gateway", &to.gw}}) {
        const std::string problem = text == &to.mask ? MaskProblem(*text) : AddressProblem(*text);
        if (!problem.empty())
            return Complain(kExitBadInput, std::string("invalid ") + name + ": " + problem);
    }

    // The session, from SDK Init to Cleanup, lasts until this function returns, across every pass
    // below.
    SdkSession sdk(Progress::OnStderr());
    std::vector<DiscoveredDevice> found;
    // Repeated reports of one device are folded together through SameDevice. Two different devices
    // sharing the serial leave two entries, and the command is refused.
    for (const DiscoveredDevice& report : sdk.Pass()) {
        if (FieldText(report.SN) != serial)
            continue;
        bool heardBefore = false;
        for (const DiscoveredDevice& other : found)
            heardBefore |= SameDevice(other, report);
        if (!heardBefore)
            found.push_back(report);
    }
    if (found.empty())
        return Complain(kExitBadInput, std::string("no device with SN '") + serial + "' answered");
    if (found.size() > 1)
        return Complain(kExitBadInput, std::to_string(found.size()) + " devices have SN '" +
                                           serial + "'; use a plan keyed by MAC");

    const DiscoveredDevice& device = found.front();
    DiscoveredDevice change;
    std::string why;
    // A refusal that OnvifRefusal accounts for is about the device and exits as failed; any other
    // is about the given addresses and exits as bad input.
    if (!MakeChange(device, to, change, why))
        return Complain(OnvifRefusal(device).empty() ? kExitBadInput : kExitFailed,
                        std::string("not sent: ") + why);
    // Taken from the pre-change report, so the done line shows the addresses the device had
    // before.
    const std::string before = AddressesText(device);
    const bool onvif = SdkOnvifState(device) != ZQ_ONVIF_NONE;
    std::optional<MoveWatch> watch;
    if (onvif)
        watch.emplace();
    if (!sdk.Modify(change)) {
        return Complain(kExitFailed,
                        serial +
                            ": the device did not accept the change (wrong password, or an "
                            "address it refuses)");
    }
    // An ONVIF device is watched over repeated passes for up to `wait`; when confirmed, the done
    // line shows the report that confirmed it.
    if (onvif) {
        PendingMove move{device, to};
        watch->Await(sdk, std::span(&move, 1), wait, Progress::OnStderr());
        if (move.confirmed)
            return Done(serial, before, move.confirmedAs);
        return Complain(kExitFailed, serial + ": " + UnconfirmedReason(move, wait));
    }
    // Any other device gets exactly one more pass. It must be the same device and report all three
    // new addresses by value.
    for (const DiscoveredDevice& report : sdk.Pass()) {
        if (SameDevice(report, device) && HasAddresses(report, to))
            return Done(serial, before, report);
    }
    return Complain(kExitFailed, serial + ": accepted, but the next pass did not find it at " +
                                     to.ip + " " + to.mask + " " + to.gw);
}

}  // namespace quorlin::tools

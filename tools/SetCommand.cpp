// quorlin-scan set SN IP MASK GW: one pass, the window's change for that device, and a pass to
// see that it took it.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "Readdress.h"
#include "SdkSession.h"
#include "ShownText.h"

namespace quorlin::scan {

int RunSet(std::span<const std::string_view> arguments) {
    if (arguments.size() != 4)
        return Complain(kExitBadInput, "usage: quorlin-scan set SN IP MASK GW");
    const std::string serial(arguments[0]);
    const NewAddresses to{std::string(arguments[1]), std::string(arguments[2]),
                          std::string(arguments[3])};
    for (const auto& [name, text] :
         {std::pair{"IP", &to.ip}, {"mask", &to.mask}, {"gateway", &to.gw}}) {
        const std::string problem = text == &to.mask ? MaskProblem(*text) : AddressProblem(*text);
        if (!problem.empty())
            return Complain(kExitBadInput, std::string("invalid ") + name + ": " + problem);
    }

    SdkSession sdk(Progress::OnStderr());
    std::vector<DiscoveredDevice> found;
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
    if (!MakeChange(device, to, change, why))
        return Complain(OnvifRefusal(device).empty() ? kExitBadInput : kExitFailed,
                        std::string("not sent: ") + why);
    const std::string before = AddressesText(device);
    if (!sdk.Modify(change)) {
        return Complain(kExitFailed,
                        serial +
                            ": the device did not accept the change (wrong password, or an "
                            "address it refuses)");
    }
    for (const DiscoveredDevice& report : sdk.Pass()) {
        if (SameDevice(report, device) && HasAddresses(report, to)) {
            const std::string line =
                serial + ": " + before + " -> " + AddressesText(report) + ": done";
            std::puts(TerminalText(line).c_str());
            return kExitDone;
        }
    }
    return Complain(kExitFailed, serial + ": accepted, but the next pass did not find it at " +
                                     to.ip + " " + to.mask + " " + to.gw);
}

}  // namespace quorlin::scan

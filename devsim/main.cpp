// quorlin-devsim: plays a fleet of devices on loopback for the tool, its tests and scripts.
#include <asio.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoFleet.h"
#include "DeviceAddressRules.h"
#include "FleetLoader.h"
#include "Ipv4.h"
#include "JsonLog.h"
#include "OnvifDevices.h"
#include "Options.h"
#include "Simulator.h"

namespace {

// Reports a startup failure on stderr and returns exit status 2, the same status as bad options.
int Fail(const std::string& message) {
    std::fprintf(stderr, "quorlin-devsim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorlin::devsim;
    Options options;
    std::string error;
    // argv[0] is skipped. A parse error prints the message followed by the usage text.
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quorlin-devsim: %s\n%s", error.c_str(), Usage());
        return 2;
    }
    if (options.help) {
        std::fputs(Usage(), stdout);
        return 0;
    }
    // why is scoped to this if statement and carries the reason the namespace check failed into
    // the message.
    if (std::string why; options.allowAnyAddress && !InTestNetworkNamespace(&why)) {
        return Fail(
            "--allow-any-address is only honoured inside a network namespace made for a "
            "test (" +
            why + ")");
    }
    const auto udpAddress = quorlin::ParseIpv4(options.udpAddress, quorlin::Ipv4Digits::UpToThree);
    if (!udpAddress)
        return Fail("--udp-address: '" + options.udpAddress + "' is not an IPv4 address");
    if (!IsLoopback(*udpAddress) && !options.allowAnyAddress && options.card.empty()) {
        return Fail("--udp-address must lie in 127.0.0.0/8");
    }

    const FleetOptions fleetOptions{options.allowAnyAddress};
    // The built-in demo fleet replaces the fleet file when demo is set; both are loaded under the
    // same address rule.
    FleetResult fleet = options.demo ? LoadFleetText(kDemoFleet, fleetOptions)
                                     : LoadFleetFile(options.fleetPath, fleetOptions);
    if (!fleet.Ok())
        return Fail(fleet.error);
    ApplyOverrides(options, fleet.devices);

    JsonLog log;
    // The log is opened only when a path is given.
    if (!options.logPath.empty() && !log.Open(options.logPath, error))
        return Fail(error);

    // Only Quorlin-protocol entries go to Simulator. Every other entry is counted as ONVIF and
    // started by StartOnvifDevices from the full list.
    std::vector<DeviceEntry> ownDevices;
    for (const DeviceEntry& device : fleet.devices) {
        if (device.protocol == DeviceProtocol::Quorlin)
            ownDevices.push_back(device);
    }
    const std::size_t onvifCount = fleet.devices.size() - ownDevices.size();

    // The concurrency hint is 1: handlers run on the single thread that calls io.run below.
    asio::io_context io(1);
    Simulator simulator(
        io, ownDevices,
        SimulatorSettings{*udpAddress, options.port, options.allowAnyAddress, options.card}, log);
    if (const auto problem = simulator.Start(); !problem.empty())
        return Fail(problem);
    // Stopped before the simulator and the log, which its threads use.
    onvif::OnvifSimulator onvifSimulator;
    // The ONVIF side starts only when the fleet has non-Quorlin entries, and it is handed the
    // simulator's card.
    if (onvifCount > 0) {
        const OnvifDevicesSettings onvifSettings{
            quorlin::Ipv4Text(*udpAddress), options.onvifDiscoveryPort, options.card,
            options.allowAnyAddress,        options.helloAddress,       options.helloPort};
        if (const auto problem = StartOnvifDevices(onvifSimulator, fleet.devices, onvifSettings,
                                                   log, simulator.Card());
            !problem.empty())
            return Fail(problem);
    }

    asio::signal_set signals(io, SIGINT, SIGTERM);
    // On SIGINT or SIGTERM the simulator stops and io.run returns, so main exits with 0. A failed
    // wait does nothing.
    signals.async_wait([&](const asio::error_code& failure, int) {
        if (failure)
            return;
        simulator.Stop();
        io.stop();
    });

    // Printed only after every listener has started. The line is flushed so that a script reading
    // stdout through a pipe sees it at once, along with the ports actually in use.
    std::printf("quorlin-devsim ready port=%u devices=%zu", static_cast<unsigned>(simulator.Port()),
                fleet.devices.size());
    if (onvifCount > 0)
        std::printf(" onvif-port=%u", static_cast<unsigned>(onvifSimulator.DiscoveryPort()));
    std::printf("\n");
    std::fflush(stdout);
    io.run();
    return 0;
}

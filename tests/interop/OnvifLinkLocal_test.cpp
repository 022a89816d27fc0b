// The simulator's ONVIF devices over IPv6 link-local, in the namespace lab with link-local IPv6
// turned on: each device answers a probe on FF02::C from its own fe80:: address, names its
// link-local XAddr, says Hello there, and serves there; one whose fleet turns IPv6 off stays
// silent. Nothing but link-local addresses and link routes appears.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "FleetLoader.h"
#include "GroupListener.h"
#include "Lab.h"
#include "OnvifDevices.h"
#include "SiteLab.h"
#include "WsDiscovery.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::test;
using namespace std::chrono_literals;

// Both devices share one IPv4 subnet. Only the second sets Behaviour IPv6="off", so it is the one
// that must neither answer the probe nor show up in its results.
const char* const kFleet = R"(<Fleet>
    <Device Protocol="onvif"><Eth0 IP="203.0.113.21" Mask="255.255.255.0" GW="203.0.113.1" />
        <Port Private="8080" /><SN A="LL-CAM-1" /><User U="admin" P="admin" /></Device>
    <Device Protocol="onvif"><Eth0 IP="203.0.113.22" Mask="255.255.255.0" GW="203.0.113.1" />
        <Port Private="8080" /><SN A="LL-CAM-2" /><Behaviour IPv6="off" /></Device>
</Fleet>)";

// Sends one probe for every ONVIF device to [FF02::C]:3702 out of `card`; the matches heard
// within `wait`, by the address they came from.
std::map<std::string, quorlin::protocol::onvif::ProbeMatch> ProbeLinkLocal(
    const std::string& card, std::chrono::milliseconds wait) {
    // The socket joins the network namespace of the calling thread, so the caller enters the tool
    // host before calling this.
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    const unsigned index = if_nametoindex(card.c_str());
    // Multicast to ff02::c needs an outgoing card. IPV6_MULTICAST_IF picks it, and the scope id on
    // the destination names the same link.
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(3702);
    to.sin6_scope_id = index;
    inet_pton(AF_INET6, "ff02::c", &to.sin6_addr);
    // The same message id goes into the probe and into ParseProbeMatches, so replies to any other
    // probe are not counted.
    const std::string id = quorlin::protocol::onvif::NewMessageId();
    const std::string probe =
        quorlin::protocol::onvif::BuildProbe(id, quorlin::protocol::onvif::ProbeKind::Devices);
    sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::map<std::string, quorlin::protocol::onvif::ProbeMatch> found;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Listening goes on until the deadline instead of stopping at the first reply, so an unwanted
    // second answer still lands in `found` and fails the size check.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Each poll lasts at most 20 ms, so the loop overruns `wait` by about that much at most. A
        // timeout or error just polls again.
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t buffer[quorlin::protocol::onvif::kMaxDiscoveryDatagram];
        sockaddr_in6 from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // A failed recvfrom gives an empty span instead of a negative size.
        const auto matches = quorlin::protocol::onvif::ParseProbeMatches(
            {buffer, static_cast<std::size_t>(got > 0 ? got : 0)}, id);
        char address[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &from.sin6_addr, address, sizeof address);
        // Keyed by source address, so repeated matches from one address keep only the last.
        // front() takes the first match of a datagram.
        if (matches)
            found[address] = matches->front();
    }
    close(fd);
    return found;
}

TEST(OnvifLinkLocal, DevicesAnswerAndServeOnTheirLinkLocalAddresses) {
    if (const std::string why = LabUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    const FleetResult fleet = LoadFleetText(kFleet, {true});
    ASSERT_TRUE(fleet.Ok()) << fleet.error;
    // The first device is the one with IPv6 left on. Its endpoint and hardware address are the
    // expected values below.
    const OnvifDeviceEntry camera = OnvifEntryOf(fleet.devices[0], true);
    // Pinning the address derived from the hardware address makes any change in that derivation
    // fail here, before any network check.
    const std::string linkLocal = LinkLocalAddress(camera.hwAddress);
    ASSERT_EQ(linkLocal, "fe80::51:cbff:fe00:7115");

    TempDir folder;
    Lab lab;
    lab.AddHost("tool");
    lab.AddHost("cams");
    // Both hosts need link-local IPv6, because the Hello, the probe and the HTTP request below all
    // travel between fe80:: addresses.
    lab.EnableLinkLocalIpv6("tool");
    lab.EnableLinkLocalIpv6("cams");
    lab.AddSegment("lan");
    // The tool is on another IPv4 subnet: only IPv6 link-local joins them.
    lab.Connect("tool", "lan", "eth0", {"192.0.2.10/24"});
    lab.Connect("cams", "lan", "eth0", {"203.0.113.20/24"});
    // Held in an optional so that it can be built inside the tool's namespace scope and still
    // outlive that scope.
    std::optional<GroupListener> hellos;
    {
        // The listener's socket belongs to the tool's namespace because it is made while this
        // scope is active. It keeps working after the scope ends.
        const NamespaceScope inTool = lab.Enter("tool");
        hellos.emplace(true, "eth0", "");
    }
    // The listener is joined before the devices start, so the Hello they send on startup cannot be
    // missed.
    ASSERT_TRUE(hellos->Joined());
    PlayDevices(lab, folder, "cams", "eth0", kFleet);

    // Only a Hello whose source is the camera's link-local address counts.
    const auto hello = hellos->WaitFor(
        [&](const std::string& text, const std::string& from) {
            return from == linkLocal && text.find("/discovery/Hello<") != std::string::npos;
        },
        3s);
    ASSERT_TRUE(hello) << "no Hello from " << linkLocal;

    std::map<std::string, quorlin::protocol::onvif::ProbeMatch> found;
    {
        const NamespaceScope inTool = lab.Enter("tool");
        found = ProbeLinkLocal("eth0", 700ms);
    }
    ASSERT_EQ(found.size(), 1u) << "the device with IPv6 off stays silent";
    const quorlin::protocol::onvif::ProbeMatch& match = found.begin()->second;
    EXPECT_EQ(found.begin()->first, linkLocal);
    EXPECT_EQ(match.endpoint, camera.endpoint);
    // The advertised link-local XAddr puts the address in brackets and carries no zone.
    const std::string xaddr = "http://[" + linkLocal + "]:8080/onvif/device_service";
    // The vector compares in order: the IPv4 XAddr must come first, then the link-local one.
    EXPECT_EQ(match.xaddrs,
              (std::vector<std::string>{"http://203.0.113.21:8080/onvif/device_service", xaddr}));

    // Its service answers there, and names its addresses as reached.
    const ProgramResult capabilities =
        lab.Run("tool",
                {"curl", "-g", "-s", "--max-time", "5", "-H", "Content-Type: application/soap+xml",
                 "--data-binary",
                 "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                 "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body>"
                 "</s:Envelope>",
                 "http://[" + linkLocal + "%25eth0]:8080/onvif/device_service"},
                10s);
    // The request URL needs the zone, written %25eth0, and curl's -g keeps the brackets literal.
    // The reply must still name the zone-free XAddr.
    EXPECT_NE(capabilities.output.find("<tt:XAddr>" + xaddr + "</tt:XAddr>"), std::string::npos)
        << capabilities.output;

    // Link-local addresses and link routes only.
    for (const std::string host : {"tool", "cams"}) {
        // Every IPv6 address line must be link-local or loopback, so any global or unique-local
        // address fails here.
        const std::string addresses = lab.MustRun(host, {"ip", "-6", "-o", "addr", "show"});
        std::istringstream lines(addresses);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.find(" fe80::") != std::string::npos ||
                        line.find(" ::1/128") != std::string::npos)
                << host << ": " << line;
        }
        const std::string routes = lab.MustRun(host, {"ip", "-6", "route", "show"});
        // Without a default route and without any route through a gateway, IPv6 reaches only the
        // link itself.
        EXPECT_EQ(routes.find("default"), std::string::npos) << routes;
        EXPECT_EQ(routes.find(" via "), std::string::npos) << routes;
    }
}

}  // namespace
}  // namespace quorlin::devsim::onvif

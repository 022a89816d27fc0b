/*
 * Flags, for each device of one pass, what an installer should look at. LocalSubnets reads this
 * machine's IPv4 cards into host-order address and mask pairs. Diagnose compares every report
 * against every other report and against those subnets, and asks the ONVIF lookup for the state
 * the SDK recorded, so it must run while that session still holds those states. It returns one
 * text per report, in the order the reports were given.
 */
#include "Diagnosis.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "Ipv4.h"

namespace quorlin::tools {

std::vector<Subnet> LocalSubnets() {
    std::vector<Subnet> subnets;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, no subnet is returned, and Diagnose then marks every
    // device off-subnet.
    if (::getifaddrs(&list) != 0)
        return subnets;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_netmask == nullptr || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        subnets.push_back(
            {ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr),
             ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)});
    }
    ::freeifaddrs(list);
    return subnets;
}

namespace {

bool OnAnySubnet(std::string_view ip, std::span<const Subnet> subnets) {
    const auto address = ParseIpv4(ip, Ipv4Digits::NoLeadingZeros);
    if (!address)
        return false;
    for (const Subnet& subnet : subnets) {
        if ((*address & subnet.netmask) == (subnet.address & subnet.netmask))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> Diagnose(std::span<const DiscoveredDevice> reports,
                                  std::span<const Subnet> subnets,
                                  const OnvifStateLookup& onvifState) {
    std::vector<std::string> findings;
    findings.reserve(reports.size());
    for (const DiscoveredDevice& report : reports) {
        bool sameIp = false, sameSn = false, sameMac = false, twice = false;
        for (const DiscoveredDevice& other : reports) {
            // Only the report itself is skipped, by its address in the span, so two identical
            // reports are still compared with each other.
            if (&other == &report)
                continue;
            // A second answer from the same device counts as answered-twice and not as a clash of
            // its own IP, serial number or MAC.
            if (SameDevice(report, other)) {
                twice = true;
                continue;
            }
            sameIp |= !FieldText(report.Eth0.IP).empty() &&
                      FieldText(report.Eth0.IP) == FieldText(other.Eth0.IP);
            sameSn |= FieldText(report.SN) == FieldText(other.SN);
            sameMac |= HasMac(report) && SameMac(report, other);
        }
        std::string text;
        const auto add = [&](bool found, const char* name) {
            if (!found)
                return;
            if (!text.empty())
                text += ',';
            text += name;
        };
        // The order of these calls fixes the order of the names in the text, for example
        // "same-ip,off-subnet".
        add(sameIp, "same-ip");
        add(sameSn, "same-sn");
        add(sameMac, "same-mac");
        add(!OnAnySubnet(FieldText(report.Eth0.IP), subnets), "off-subnet");
        add(twice, "answered-twice");
        const int state = onvifState(report);
        add(state == ZQ_ONVIF_NEEDS_PASSWORD, "needs-password");
        add(state == ZQ_ONVIF_XADDR_ELSEWHERE, "xaddr-elsewhere");
        findings.push_back(std::move(text));
    }
    return findings;
}

}  // namespace quorlin::tools

// Which XAddr of a match heard over IPv6 link-local the SDK may call, and the URL it calls: only
// a service at the address that answered, on the card it came in on.
#include "LinkLocalXAddr.h"

#include <gtest/gtest.h>

namespace quorlin::netsdk::onvif {
namespace {

constexpr const char* kSource = "fe80::51:cbff:fe00:7115";

TEST(LinkLocalXAddr, OnlyTheServiceAtTheAddressThatAnsweredOnItsCardIsPicked) {
    const struct {
        std::vector<std::string> xaddrs;
        std::optional<std::string> url;  // nullopt: none may be called
    } cases[] = {
        // The simulator's and most cameras' form, IPv4 first.
        {{"http://203.0.113.21:8080/onvif/device_service",
          "http://[fe80::51:cbff:fe00:7115]:8080/onvif/device_service"},
         "http://[fe80::51:cbff:fe00:7115%25eth0]:8080/onvif/device_service"},
        // Another spelling of the same address, no port, a zone of the card itself.
        {{"http://[FE80:0:0:0:51:CBFF:FE00:7115%25eth0]/onvif/device_service"},
         "http://[fe80::51:cbff:fe00:7115%25eth0]:80/onvif/device_service"},
        {{"http://[fe80::51:cbff:fe00:7115%eth0]:80"},
         "http://[fe80::51:cbff:fe00:7115%25eth0]:80/"},
        // Another host, another card, an address outside fe80::/10, or no address at all.
        {{"http://[fe80::1]:8080/onvif/device_service"}, std::nullopt},
        {{"http://[fe80::51:cbff:fe00:7115%25eth1]/onvif/device_service"}, std::nullopt},
        {{"http://[2001:db8::1]/onvif/device_service"}, std::nullopt},
        {{"http://203.0.113.21:8080/onvif/device_service"}, std::nullopt},
        {{"https://[fe80::51:cbff:fe00:7115]/onvif/device_service"}, std::nullopt},
        {{"http://[fe80::51:cbff:fe00:7115]:0/onvif/device_service"}, std::nullopt},
        {{"http://[fe80::51:cbff:fe00:7115]x/onvif/device_service"}, std::nullopt},
        {{"http://[fe80::51:cbff:fe00:7115/onvif/device_service"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto picked = PickLinkLocalXAddr(c.xaddrs, kSource, "eth0");
        ASSERT_EQ(picked.has_value(), c.url.has_value()) << c.xaddrs.front();
        if (!picked)
            continue;
        EXPECT_EQ(picked->url, *c.url);
        EXPECT_EQ(picked->host, std::string(kSource) + "%eth0");
        EXPECT_TRUE(IsLinkLocal(*picked));
    }
    EXPECT_FALSE(PickLinkLocalXAddr({"http://[fe80::1]/"}, "2001:db8::1", "eth0"));
    EXPECT_FALSE(PickLinkLocalXAddr({"http://[fe80::1]/"}, "fe80::1", ""));
}

TEST(LinkLocalXAddr, ARecordShowsTheIPv4AddressTheDeviceNamesBesideIt) {
    const ProbeMatch match{"urn:uuid:1",
                           {},
                           {},
                           {"http://[fe80::1]:8080/onvif/device_service",
                            "http://203.0.113.21:8080/onvif/device_service"},
                           1};
    const auto xaddr = PickLinkLocalXAddr(match.xaddrs, "fe80::1", "eth0");
    ASSERT_TRUE(xaddr);
    EXPECT_EQ(ShownAddress(match, *xaddr), "203.0.113.21");
    EXPECT_STREQ(MapProbeOnly(match, *xaddr).Eth0.IP, "203.0.113.21");
    EXPECT_EQ(MapProbeOnly(match, *xaddr).Port.Private, 8080);
    EXPECT_FALSE(IsLinkLocal(*PickXAddr(match.xaddrs)));
}

}  // namespace
}  // namespace quorlin::netsdk::onvif

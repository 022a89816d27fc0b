// The ONVIF route's settings as the environment gives them.
#include "OnvifSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorlin::netsdk::onvif {
namespace {

TEST(OnvifSettings, UsersAreReadInOrderAndWhatCannotBeReportedIsSkipped) {
    // Each row pairs a user list with the credentials expected from it. A password keeps any
    // colons after the first one. Exact duplicate pairs are dropped. Entries with no colon, no
    // user or no text are skipped. A 16-character password and a 32-character user are both
    // skipped, while 15 and 31 characters pass.
    const struct {
        const char* text;
        std::vector<Credentials> users;
    } cases[] = {
        {"", {}},
        {"admin:admin", {{"admin", "admin"}}},
        {"admin:,root:a:b", {{"admin", ""}, {"root", "a:b"}}},
        {"admin:x,admin:x,admin:y", {{"admin", "x"}, {"admin", "y"}}},
        {"nocolon,:nouser,,ok:1", {{"ok", "1"}}},
        {"u:0123456789abcde,u:0123456789abcdef", {{"u", "0123456789abcde"}}},
        {"0123456789012345678901234567890:p,01234567890123456789012345678901:p",
         {{"0123456789012345678901234567890", "p"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseOnvifUsers(c.text), c.users) << c.text;
}

TEST(OnvifSettings, TheRouteIsOnUnlessSwitchedOff) {
    const struct {
        const char* value;
        // Only the exact lowercase "off" or "0" switches the route off. "OFF" and an empty value
        // leave it on, and the users are read either way.
        bool enabled;
    } cases[] = {{nullptr, true}, {"off", false}, {"0", false},
                 {"on", true},    {"OFF", true},  {"", true}};
    for (const auto& c : cases) {
        std::map<std::string, const char*> environment{{"ZQ_NETSDK_ONVIF_USERS", "admin:12345"}};
        if (c.value)
            environment["ZQ_NETSDK_ONVIF"] = c.value;
        // The lookup given here answers null for any name absent from the map, the same as an
        // unset variable.
        const OnvifSettings settings = ReadOnvifSettings([&](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second;
        });
        EXPECT_EQ(settings.enabled, c.enabled) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(settings.users, (std::vector<Credentials>{{"admin", "12345"}}));
    }
}

TEST(OnvifSettings, ThePortIsThatOfWsDiscoveryUnlessAGoodOneIsSet) {
    const struct {
        const char* value;
        // Only plain decimal text from 1 to 65535 is taken. Zero, 65536, empty text, a trailing
        // letter, a sign or a leading space all give 3702, the WS-Discovery port.
        uint16_t port;
    } cases[] = {{nullptr, 3702}, {"3702", 3702},  {"40000", 40000}, {"65535", 65535},
                 {"0", 3702},     {"65536", 3702}, {"", 3702},       {"12a", 3702},
                 {"-1", 3702},    {" 80", 3702}};
    for (const auto& c : cases) {
        const OnvifSettings settings = ReadOnvifSettings([&](const char* name) -> const char* {
            // Every other name, the users among them, reads as unset.
            return std::string_view(name) == "ZQ_NETSDK_ONVIF_PORT" ? c.value : nullptr;
        });
        EXPECT_EQ(settings.port, c.port) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace quorlin::netsdk::onvif

// Which devices answer a probe by its scopes: WS-Discovery's RFC 3986 rule and strcmp0.
#include "ProbeScopes.h"

#include <gtest/gtest.h>

namespace quorlin::devsim::onvif {
namespace {

// The scope list every case is matched against; its name segment holds %20, the escaped form
// ScopeSegment gives a space.
const std::vector<std::string> kCamera{
    "onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/type/video_encoder",
    "onvif://www.onvif.org/hardware/HX1100", "onvif://www.onvif.org/name/Front%20Door",
    "onvif://www.onvif.org/location/country/unknown"};

TEST(ProbeScopes, TheRfc3986RuleComparesWholeSegmentsAfterDecoding) {
    // Each row pairs the wanted scopes with whether kCamera answers. As the rows show, scheme and
    // host compare without case, and query and fragment are dropped. A trailing slash is ignored,
    // an empty list answers, and every wanted scope must match.
    const struct {
        std::vector<std::string> wanted;
        bool answers;
    } cases[] = {
        {{}, true},
        {{"onvif://www.onvif.org/Profile/Streaming"}, true},
        {{"onvif://www.onvif.org/location"}, true},
        {{"onvif://www.onvif.org/location/"}, true},
        {{"ONVIF://WWW.ONVIF.ORG/hardware/HX1100"}, true},
        {{"onvif://www.onvif.org/hardware/HX1100?x=1#f"}, true},
        {{"onvif://www.onvif.org/name/Front%20Door"}, true},
        {{"onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/type"}, true},
        // A segment is compared whole, and case counts in the path.
        {{"onvif://www.onvif.org/hardware/HX11"}, false},
        {{"onvif://www.onvif.org/profile/streaming"}, false},
        {{"onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/name/Back"}, false},
        {{"onvif://www.onvif.org/Profile/G"}, false},
        {{"http://www.onvif.org/Profile/Streaming"}, false},
        {{"onvif://onvif.org/Profile/Streaming"}, false},
        {{"onvif://www.onvif.org/Profile/Streaming/more"}, false},
        {{"onvif://www.onvif.org/location/../hardware"}, false},
        {{"onvif://www.onvif.org/name/Front%2"}, false},
    };
    for (const auto& c : cases) {
        const ScopeQuery query{c.wanted, kMatchByRfc3986};
        // The failure message names the last wanted scope, or (none) for the empty row, so a
        // failing row can be told apart.
        EXPECT_EQ(ScopesMatch(query, kCamera), c.answers)
            << (c.wanted.empty() ? "(none)" : c.wanted.back());
    }
}

TEST(ProbeScopes, Strcmp0WantsTheSameStringAndAnUnknownRuleIsNotAnswered) {
    EXPECT_TRUE(
        ScopesMatch({{"onvif://www.onvif.org/type/video_encoder"}, kMatchByStrcmp0}, kCamera));
    EXPECT_FALSE(ScopesMatch({{"onvif://www.onvif.org/type"}, kMatchByStrcmp0}, kCamera));
    EXPECT_FALSE(ScopesMatch(
        {{"onvif://www.onvif.org/type"}, "http://schemas.xmlsoap.org/ws/2005/04/discovery/ldap"},
        kCamera));
}

TEST(ProbeScopes, AProbeGivesItsScopesAndRule) {
    const std::string probe =
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
        R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Body><d:Probe>)"
        R"(<d:Scopes MatchBy="http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0">)"
        "\n onvif://www.onvif.org/a  onvif://www.onvif.org/b\n</d:Scopes></d:Probe></s:Body>"
        "</s:Envelope>";
    // The scopes text is split on whitespace, so the newline and the double space leave exactly
    // two scopes; MatchBy comes from the Scopes element's attribute.
    const auto query =
        ReadProbeScopes({reinterpret_cast<const uint8_t*>(probe.data()), probe.size()});
    ASSERT_TRUE(query);
    EXPECT_EQ(query->scopes,
              (std::vector<std::string>{"onvif://www.onvif.org/a", "onvif://www.onvif.org/b"}));
    EXPECT_EQ(query->matchBy, kMatchByStrcmp0);
    // Both the space and the slash are escaped, so a name with a slash stays one segment.
    EXPECT_EQ(ScopeSegment("Front Door/1"), "Front%20Door%2F1");
}

}  // namespace
}  // namespace quorlin::devsim::onvif

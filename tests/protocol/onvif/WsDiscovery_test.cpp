// The WS-Discovery messages: what the SDK's probe asks for, and which ProbeMatches it believes.
#include "WsDiscovery.h"

#include <gtest/gtest.h>

#include "Namespaces.h"
#include "OnvifFixtures.h"

namespace quorlin::protocol::onvif {
namespace {

using testing::Bytes;
using testing::ReadFixture;

// The fixtures' RelatesTo holds this id, so it is the probe they answer.
constexpr const char* kProbeId = "urn:uuid:0a6dc791-2be6-4991-9af1-454778a1917a";

TEST(WsDiscovery, ProbesAskForTransmittersOrForEveryDeviceByNamespace) {
    const std::string id = NewMessageId();
    // urn:uuid: and a version-4 UUID: 8-4-4-4-12 lower-case hex digits, "4" and a variant digit.
    ASSERT_EQ(id.size(), 45u);
    EXPECT_EQ(id.substr(0, 9), "urn:uuid:");
    // The id is 9 characters of prefix plus a 36-character UUID. Dashes fall at 17, 22, 27 and 32,
    // which are 8, 13, 18 and 23 within the UUID. Index 23 starts the third group, holding the
    // version, and index 28 starts the fourth, holding the variant.
    for (std::size_t i = 9; i < id.size(); ++i) {
        const bool dash = i == 17 || i == 22 || i == 27 || i == 32;
        EXPECT_EQ(id[i] == '-', dash) << id;
        if (!dash) {
            EXPECT_NE(std::string_view("0123456789abcdef").find(id[i]), std::string_view::npos)
                << id;
        }
    }
    EXPECT_EQ(id[23], '4');
    EXPECT_NE(std::string_view("89ab").find(id[28]), std::string_view::npos);
    // Each call must make a fresh id.
    EXPECT_NE(id, NewMessageId());

    // Reading back each built probe checks both its MessageId and its single type.
    const struct {
        ProbeKind kind;
        QualifiedName type;
    } cases[] = {{ProbeKind::Transmitters, {ns::kNetworkWsdl, "NetworkVideoTransmitter"}},
                 {ProbeKind::Devices, {ns::kDeviceWsdl, "Device"}}};
    std::string probe;
    for (const auto& c : cases) {
        probe = BuildProbe(id, c.kind);
        const auto parsed = ParseProbe(Bytes(probe));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->messageId, id);
        EXPECT_EQ(parsed->types, std::vector<QualifiedName>{c.type});
    }
    // The last probe built must carry the discovery To address.
    EXPECT_NE(probe.find(ns::kDiscoveryTo), std::string::npos);
}

TEST(WsDiscovery, RealWorldMatchesAreReadWhateverTheirPrefixes) {
    const std::string camera = ReadFixture("probe-matches-camera.xml");
    // XAddrs is split on spaces into two addresses, five scopes are read, and the metadata version
    // is read as a number.
    const auto matches = ParseProbeMatches(Bytes(camera), kProbeId);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 1u);
    const ProbeMatch& match = matches->front();
    EXPECT_EQ(match.endpoint, "urn:uuid:4d454930-0000-1000-8000-bcbac2e1f0a3");
    const std::vector<QualifiedName> types{{ns::kNetworkWsdl, "NetworkVideoTransmitter"},
                                           {ns::kDeviceWsdl, "Device"}};
    EXPECT_EQ(match.types, types);
    EXPECT_EQ(match.scopes.size(), 5u);
    ASSERT_EQ(match.xaddrs.size(), 2u);
    EXPECT_EQ(match.xaddrs[1], "http://127.40.0.2:8080/onvif/device_service");
    EXPECT_EQ(match.metadataVersion, 10u);

    // Default namespaces and prefixes declared on the element itself.
    const std::string recorder = ReadFixture("probe-matches-recorder.xml");
    // The recorder fixture binds its namespaces in another way, so the types only compare equal
    // when matched by URI and local name.
    const auto stored = ParseProbeMatches(Bytes(recorder), kProbeId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->front().types.front(),
              (QualifiedName{ns::kNetworkWsdl, "NetworkVideoStorage"}));
    EXPECT_EQ(stored->front().xaddrs.front(), "http://127.40.0.9/onvif/device_service");
}

TEST(WsDiscovery, MatchesTheSimulatorBuildsReadBack) {
    // The "&" in a scope must be escaped when built and restored when read for the round trip to
    // compare equal.
    ProbeMatch match{"urn:uuid:5e1a0000-0000-4000-8000-000000000001",
                     {{ns::kNetworkWsdl, "NetworkVideoTransmitter"}, {ns::kDeviceWsdl, "Device"}},
                     {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/name/A&B"},
                     {"http://127.0.0.5:8080/onvif/device_service"},
                     3};
    const std::string text = BuildProbeMatches(NewMessageId(), kProbeId, match);
    const auto parsed = ParseProbeMatches(Bytes(text), kProbeId);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->front(), match);
}

// Each case spoils the camera's answer in one way; every one must be dropped whole.
TEST(WsDiscovery, ForeignMalformedAndOversizedMatchesAreDropped) {
    const std::string good = ReadFixture("probe-matches-camera.xml");
    // Each case starts from a fresh copy of the good text and changes only the first match.
    // EXPECT_NE flags a fixture that no longer holds the text to replace.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The oversized case pads with a comment of kMaxDiscoveryDatagram characters, so the XML stays
    // well formed but exceeds the limit. The DOCTYPE case must be refused just for declaring a
    // document type.
    const struct {
        const char* what;
        std::string datagram;
    } cases[] = {
        {"answers another probe", replaced("0a6dc791", "0a6dc792")},
        {"relates to nothing",
         replaced(std::string("<wsa:RelatesTo>") + kProbeId + "</wsa:RelatesTo>", "")},
        {"another action", replaced("discovery/ProbeMatches", "discovery/Hello")},
        {"discovery namespace of another version",
         replaced("ws/2005/04/discovery\" xmlns:tdn", "ws/2009/01/discovery\" xmlns:tdn")},
        {"SOAP 1.1 envelope", replaced("http://www.w3.org/2003/05/soap-envelope",
                                       "http://schemas.xmlsoap.org/soap/envelope/")},
        {"no endpoint reference", replaced("urn:uuid:4d454930-0000-1000-8000-bcbac2e1f0a3", "")},
        {"no XAddrs", replaced("http://[fe80::bed:c2ff:fee1:f0a3]/onvif/device_service "
                               "http://127.40.0.2:8080/onvif/device_service",
                               "")},
        {"cut short", good.substr(0, good.size() / 2)},
        {"not XML", "\x01\x02garbage"},
        {"a document type",
         replaced("<SOAP-ENV:Envelope", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><SOAP-ENV:Envelope")},
        {"oversized",
         replaced("<wsdd:ProbeMatches>",
                  "<!--" + std::string(kMaxDiscoveryDatagram, 'x') + "--><wsdd:ProbeMatches>")},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseProbeMatches(Bytes(c.datagram), kProbeId)) << c.what;
    }
    // An empty expected id relates to nothing, so even the good reply is refused.
    EXPECT_FALSE(ParseProbeMatches(Bytes(good), "")) << "no probe to relate to";

    // Among the probes of a pass, a reply to any one of them counts.
    const struct {
        std::vector<std::string> ids;
        bool taken;
    } passes[] = {
        {{NewMessageId(), kProbeId, NewMessageId()}, true},
        {{NewMessageId(), NewMessageId()}, false},
        {{}, false},
        {{""}, false},
    };
    // With a list of ids, the reply is taken when kProbeId is any one of them. An empty list, or
    // one holding only an empty id, takes nothing.
    for (const auto& pass : passes)
        EXPECT_EQ(ParseProbeMatches(Bytes(good), pass.ids).has_value(), pass.taken);
}

// An empty probe matches, and so do one or both of the device's own types. A device local name
// under the wrong namespace does not, nor does a type the device lacks.
TEST(WsDiscovery, ProbeTypesMatchByUriAndLocalName) {
    const std::vector<QualifiedName> device{{ns::kNetworkWsdl, "NetworkVideoTransmitter"},
                                            {ns::kDeviceWsdl, "Device"}};
    const struct {
        std::vector<QualifiedName> probe;
        bool matches;
    } cases[] = {
        {{}, true},
        {{{ns::kDeviceWsdl, "Device"}}, true},
        {device, true},
        {{{ns::kDeviceWsdl, "NetworkVideoTransmitter"}}, false},
        {{{ns::kNetworkWsdl, "NetworkVideoStorage"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypesMatch(c.probe, device), c.matches);
}

// Renaming the prefix to zz leaves it bound to no namespace, so the type has no URI and the whole
// probe is refused rather than matched by local name.
TEST(WsDiscovery, ProbeWithAnUndeclaredTypePrefixIsNotAnswered) {
    std::string probe = BuildProbe(kProbeId, ProbeKind::Transmitters);
    probe.replace(probe.find("dn:NetworkVideoTransmitter"), 2, "zz");
    EXPECT_FALSE(ParseProbe(Bytes(probe)));
}

}  // namespace
}  // namespace quorlin::protocol::onvif

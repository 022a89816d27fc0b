// A simulated ONVIF device's answers, without sockets: who may ask what, and what a change does.
#include "DeviceServiceAnswers.h"

#include <gtest/gtest.h>

#include "DeviceService.h"
#include "Namespaces.h"
#include "Security.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::protocol::onvif;

// A fixed instant used as the device's clock in every call; token times are written as offsets
// from it, so tests never depend on the real clock.
const auto kNow = std::chrono::sys_days(std::chrono::year(2026) / 12 / 12) + std::chrono::hours(20);

OnvifDeviceState Camera() {
    // A fresh camera with id 7 at the given address and service port; the other two state members
    // start empty.
    return {MakeCamera(7, "127.42.0.7", 8080), {}, {}};
}

// The span only views the string's bytes and owns nothing. At the call sites the string is a
// temporary from ask() or a member of a ServiceAnswer, and it lives until the end of the full
// expression, so it is valid while the parser runs.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An empty body means the operation's default empty body, so a caller cannot send a literally
// empty body through this helper.
std::string Request(Operation operation, const std::optional<UsernameToken>& token,
                    std::string body = {}) {
    return BuildRequest(body.empty() ? EmptyRequestBody(operation) : body, token);
}

// The nonce cache is shared by all cases, so their order matters: "good" must come before
// "replayed", which reuses the same token and nonce one second later and is refused only because
// the cache still holds that nonce.
TEST(OnvifDeviceAnswers, OnlyTheRightFreshUnreplayedTokenIsAccepted) {
    OnvifDeviceState device = Camera();
    NonceCache nonces;
    const UsernameToken good = MakeUsernameToken({"admin", "admin"}, kNow);
    UsernameToken tampered = good;
    // A second call to MakeUsernameToken makes a digest from a nonce of its own, while the token
    // keeps the nonce of good, so the digest no longer matches what the token carries.
    tampered.passwordDigest = MakeUsernameToken({"admin", "admin"}, kNow).passwordDigest;
    const struct {
        const char* what;
        std::optional<UsernameToken> token;
        std::chrono::system_clock::time_point now;
        const char* outcome;
    } cases[] = {
        {"no token", std::nullopt, kNow, "refused"},
        {"wrong password", MakeUsernameToken({"admin", "wrong"}, kNow), kNow, "refused"},
        {"wrong user", MakeUsernameToken({"root", "admin"}, kNow), kNow, "refused"},
        {"digest of another nonce", tampered, kNow, "refused"},
        {"created too long ago",
         MakeUsernameToken({"admin", "admin"}, kNow - std::chrono::minutes(6)), kNow, "refused"},
        {"created in the future",
         MakeUsernameToken({"admin", "admin"}, kNow + std::chrono::minutes(6)), kNow, "refused"},
        {"good", good, kNow + std::chrono::seconds(30), "ok"},
        {"replayed", good, kNow + std::chrono::seconds(31), "refused"},
    };
    for (const auto& c : cases) {
        // Each case sends GetDeviceInformation at the case's own clock. Six minutes off in either
        // direction is refused, while thirty seconds after creation is accepted.
        const ServiceAnswer answer = AnswerDeviceService(
            device, Request(Operation::GetDeviceInformation, c.token), c.now, nonces);
        EXPECT_EQ(answer.outcome, c.outcome) << c.what;
        // Only refusals carry a fault to check. Ok answers are checked by outcome alone.
        if (answer.outcome == std::string("refused")) {
            const auto fault = ParseFault(Bytes(answer.body));
            ASSERT_TRUE(fault) << c.what;
            EXPECT_TRUE(fault->IsNotAuthorized()) << c.what;
            // A refusal is a NotAuthorized SOAP fault carried with HTTP status 400, not 401.
            EXPECT_EQ(answer.httpStatus, 400) << c.what;
        }
    }
}

// Clients write Created in any xs:dateTime form; the digest covers the text as sent.
TEST(OnvifDeviceAnswers, ATokenCreatedWithAnOffsetOrFractionsIsAccepted) {
    OnvifDeviceState device = Camera();
    NonceCache nonces;
    const struct {
        const char* created;
        const char* outcome;
    } cases[] = {
        {"2026-12-12T20:00:00+00:00", "ok"},       {"2026-12-12T21:00:00.123+01:00", "ok"},
        {"2026-12-12T15:00:00-05:00", "ok"},       {"2026-12-12T20:00:00", "ok"},
        {"2026-12-12T20:00:00+01:00", "refused"},  // an hour away
        {"2026-12-12T20:00:00 +00:00", "refused"},
    };
    for (const auto& c : cases) {
        // A new random nonce for each case, so the shared cache never refuses a case as a replay.
        // Only its Created text decides the outcome.
        const std::vector<uint8_t> nonce = RandomBytes(16);
        // The digest is computed over c.created exactly as written. The device must check it
        // against the raw text, and compare the time it parses from that text against kNow. For
        // example, "21:00:00.123+01:00" is 20:00:00.123 UTC, which is accepted. Plain
        // "20:00:00+01:00" is 19:00 UTC, an hour away, and is refused. The form with a space
        // before the offset is refused too.
        const UsernameToken token{"admin", PasswordDigest(nonce, c.created, "admin"),
                                  Base64Encode(nonce), c.created};
        EXPECT_EQ(AnswerDeviceService(device, Request(Operation::GetDeviceInformation, token), kNow,
                                      nonces)
                      .outcome,
                  c.outcome)
            << c.created;
    }
}

TEST(OnvifDeviceAnswers, ALenientDeviceTakesARepeatedNonceButNothingElseWrong) {
    OnvifDeviceState device = Camera();
    // With this flag off the nonce cache no longer refuses a second use of a nonce; the password
    // and user checks still apply.
    device.spec.rejectRepeatedNonce = false;
    NonceCache nonces;
    const UsernameToken good = MakeUsernameToken({"admin", "admin"}, kNow);
    // The same token, and therefore the same nonce, is sent twice, and both calls succeed.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(
            AnswerDeviceService(device, Request(Operation::GetDNS, good), kNow, nonces).outcome,
            "ok");
    }
    // A wrong password is still refused on the lenient device.
    EXPECT_EQ(AnswerDeviceService(
                  device, Request(Operation::GetDNS, MakeUsernameToken({"admin", "x"}, kNow)), kNow,
                  nonces)
                  .outcome,
              "refused");
}

TEST(OnvifDeviceAnswers, TheFiveReadsReadBackThroughTheSdkParsers) {
    OnvifDeviceState device = Camera();
    device.spec.user.clear();  // open to anyone
    // Its link-local address is listed beside, and leaves the IPv4 settings as they are.
    device.spec.linkLocal = LinkLocalAddress(device.spec.hwAddress);
    NonceCache nonces;
    // Every read goes without a token and must come back with HTTP 200. The body is returned so a
    // parser can read it.
    auto ask = [&](Operation operation) {
        const ServiceAnswer answer =
            AnswerDeviceService(device, Request(operation, std::nullopt), kNow, nonces);
        EXPECT_EQ(answer.httpStatus, 200) << OperationName(operation);
        return answer.body;
    };
    // The serial comes from the camera's id 7, zero-padded after the ONVIF prefix.
    EXPECT_EQ(ParseDeviceInformation(Bytes(ask(Operation::GetDeviceInformation)))->serialNumber,
              "ONVIF000007");
    const auto interfaces = ParseNetworkInterfaces(Bytes(ask(Operation::GetNetworkInterfaces)));
    ASSERT_TRUE(interfaces);
    EXPECT_EQ(interfaces->front(),
              (NetworkInterface{"eth0", true, "02:0f:00:00:00:07", true, false, "127.42.0.7", 8}));
    // The link-local address follows the modified EUI-64 rule. The first octet 02 has its 0x02 bit
    // flipped to 00, and ff:fe is inserted in the middle. That gives 0000:000f:00ff:fe00:0007,
    // which is written fe80::f:ff:fe00:7.
    EXPECT_NE(ask(Operation::GetNetworkInterfaces).find("<tt:Address>fe80::f:ff:fe00:7<"),
              std::string::npos);
    EXPECT_EQ(ParseNetworkDefaultGateway(Bytes(ask(Operation::GetNetworkDefaultGateway))),
              std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(ParseDns(Bytes(ask(Operation::GetDNS))), std::vector<std::string>{"127.0.0.53"});
    // The protocol list holds exactly two entries.
    EXPECT_EQ(ParseNetworkProtocols(Bytes(ask(Operation::GetNetworkProtocols)))->size(), 2u);
}

TEST(OnvifDeviceAnswers, AnAddressChangeWaitsForTheReboot) {
    OnvifDeviceState device = Camera();
    NonceCache nonces;
    // A new token for each call gives each request a fresh nonce. Reusing one token would be
    // refused as a replay by the default device.
    auto token = [] { return MakeUsernameToken({"admin", "admin"}, kNow); };
    const ServiceAnswer set =
        AnswerDeviceService(device,
                            Request(Operation::SetNetworkInterfaces, token(),
                                    SetNetworkInterfacesBody("eth0", "127.42.1.9", 16)),
                            kNow, nonces);
    // The set is accepted, yet the address in the spec stays as it was. The change is held as
    // pending until the reboot.
    EXPECT_EQ(ParseSetNetworkInterfaces(Bytes(set.body)), true);
    EXPECT_EQ(device.spec.address, "127.42.0.7");
    const ServiceAnswer gateway =
        AnswerDeviceService(device,
                            Request(Operation::SetNetworkDefaultGateway, token(),
                                    SetNetworkDefaultGatewayBody("127.42.0.1")),
                            kNow, nonces);
    EXPECT_TRUE(ParseSetNetworkDefaultGateway(Bytes(gateway.body)));
    // SystemReboot only flags the answer with reboot. It is ApplyPendingAddress that moves the
    // pending address, prefix length and gateway into the spec.
    const ServiceAnswer reboot =
        AnswerDeviceService(device, Request(Operation::SystemReboot, token()), kNow, nonces);
    EXPECT_TRUE(reboot.reboot);
    EXPECT_TRUE(ApplyPendingAddress(device));
    EXPECT_EQ(device.spec.address, "127.42.1.9");
    EXPECT_EQ(device.spec.prefixLength, 16);
    EXPECT_EQ(device.spec.gateway, "127.42.0.1");

    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"another interface", SetNetworkInterfacesBody("eth1", "127.42.1.9", 16)},
        {"not an address", SetNetworkInterfacesBody("eth0", "127.42.1", 16)},
        {"prefix too long", SetNetworkInterfacesBody("eth0", "127.42.1.9", 33)},
    };
    // Each bad body is answered with a fault, not a refusal, because the credentials are good.
    // None of them leaves a pending address. The cases are a different interface, a three-part
    // address, and a prefix length above 32.
    for (const auto& c : refused) {
        const ServiceAnswer answer = AnswerDeviceService(
            device, Request(Operation::SetNetworkInterfaces, token(), c.body), kNow, nonces);
        EXPECT_EQ(answer.outcome, "fault") << c.what;
        EXPECT_FALSE(device.pendingAddress) << c.what;
    }
}

TEST(OnvifDeviceAnswers, AnOperationMadeToFaultFaultsForTheRightUserOnly) {
    OnvifDeviceState device = Camera();
    // Operations are listed by their names; the listed ones fault and the rest answer normally.
    device.spec.faults = {"GetNetworkInterfaces", "GetDNS"};
    NonceCache nonces;
    const struct {
        Operation operation;
        const char* password;
        const char* outcome;
        int status;
    } cases[] = {
        {Operation::GetNetworkInterfaces, "admin", "fault", 500},
        {Operation::GetDNS, "admin", "fault", 500},
        {Operation::GetDeviceInformation, "admin", "ok", 200},
        {Operation::GetNetworkDefaultGateway, "admin", "ok", 200},
        // The credentials are checked first, as a device that lacks the operation still would.
        {Operation::GetDNS, "wrong", "refused", 400},
    };
    for (const auto& c : cases) {
        const ServiceAnswer answer = AnswerDeviceService(
            device, Request(c.operation, MakeUsernameToken({"admin", c.password}, kNow)), kNow,
            nonces);
        EXPECT_EQ(answer.outcome, c.outcome) << OperationName(c.operation);
        EXPECT_EQ(answer.httpStatus, c.status) << OperationName(c.operation);
        // A listed operation answers HTTP 500 with an ActionNotSupported subcode, the same as an
        // operation the device does not have.
        if (answer.outcome == std::string("fault")) {
            const auto fault = ParseFault(Bytes(answer.body));
            ASSERT_TRUE(fault && !fault->subcodes.empty());
            EXPECT_EQ(fault->subcodes.front().local, "ActionNotSupported");
        }
    }
}

// onvif-util puts SetNetworkInterfaces' parameters in the schema's namespace, where the device
// service's schema has them in its own: a strict device says which it expected, a loose one
// takes them, as many field devices do.
TEST(OnvifDeviceAnswers, ParametersInTheSchemasNamespaceAreTakenByALooseDeviceOnly) {
    // The parameters sit in the tt namespace, while the operation element is in tds.
    const std::string asOnvifUtilSends =
        "<tds:SetNetworkInterfaces><tt:InterfaceToken>eth0</tt:InterfaceToken>"
        "<tt:NetworkInterface><tt:IPv4><tt:DHCP>false</tt:DHCP><tt:Manual><tt:Address>"
        "127.42.1.9</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:Manual></tt:IPv4>"
        "</tt:NetworkInterface></tds:SetNetworkInterfaces>";
    // Each pass builds a new device and nonce cache, so the strict pass leaves nothing behind for
    // the loose one.
    for (const bool loose : {false, true}) {
        OnvifDeviceState device = Camera();
        device.spec.looseNamespaces = loose;
        NonceCache nonces;
        const ServiceAnswer answer = AnswerDeviceService(
            device, BuildRequest(asOnvifUtilSends, MakeUsernameToken({"admin", "admin"}, kNow)),
            kNow, nonces);
        // The loose device takes the request and holds the address as pending.
        if (loose) {
            EXPECT_EQ(answer.outcome, "ok");
            EXPECT_EQ(device.pendingAddress, "127.42.1.9");
            continue;
        }
        // The strict device answers 400 with InvalidArgs. The reason names the element it
        // expected, tds:InterfaceToken, and no address is held.
        EXPECT_EQ(answer.httpStatus, 400);
        EXPECT_FALSE(device.pendingAddress);
        const auto fault = ParseFault(Bytes(answer.body));
        ASSERT_TRUE(fault && !fault->subcodes.empty());
        EXPECT_EQ(fault->subcodes.front().local, "InvalidArgs");
        EXPECT_NE(fault->reason.find("tds:InterfaceToken"), std::string::npos) << fault->reason;
    }
}

// A device makes its link-local address from its hardware address, as real ones do.
TEST(OnvifDeviceAnswers, TheLinkLocalAddressComesFromTheHardwareAddress) {
    EXPECT_EQ(LinkLocalAddress("02:51:cb:00:71:15"), "fe80::51:cbff:fe00:7115");
    // Uppercase hex is accepted and comes out lowercase. The first octet 00 becomes 02 when its
    // 0x02 bit is flipped, giving 021a:2bff:fe3c:4d5e.
    EXPECT_EQ(LinkLocalAddress("00:1A:2B:3C:4D:5E"), "fe80::21a:2bff:fe3c:4d5e");
    // Anything other than six octets, whether five or seven, gives an empty string.
    EXPECT_EQ(LinkLocalAddress("00:1a:2b:3c:4d"), "");
    EXPECT_EQ(LinkLocalAddress("00:1a:2b:3c:4d:5e:6f"), "");
}

// What clients read when they log in: the services, a profile, and where its stream and
// snapshot are.
TEST(OnvifDeviceAnswers, TheMediaServiceNamesAProfileAndItsAddresses) {
    OnvifDeviceState device = Camera();
    NonceCache nonces;
    const std::string media = "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"";
    auto ask = [&](const std::string& body) {
        return AnswerDeviceService(
            device, BuildRequest(body, MakeUsernameToken({"admin", "admin"}, kNow)), kNow, nonces);
    };
    const ServiceAnswer services =
        ask("<tds:GetServices><tds:IncludeCapability>false"
            "</tds:IncludeCapability></tds:GetServices>");
    // GetServices lists the media service at the device's own address and port, on the same HTTP
    // endpoint as the device service.
    EXPECT_NE(services.body.find("<tds:XAddr>http://127.42.0.7:8080/onvif/media_service<"),
              std::string::npos);
    const ServiceAnswer profiles = ask("<GetProfiles " + media + "/>");
    EXPECT_EQ(profiles.httpStatus, 200);
    EXPECT_NE(profiles.body.find("token=\"Profile_1\""), std::string::npos);
    // The stream URI uses RTSP on port 554 at the device's address. The snapshot URI is served
    // over HTTP on the service port.
    const ServiceAnswer stream =
        ask("<GetStreamUri " + media + "><StreamSetup><Stream xmlns=\"" + ns::kSchema +
            "\">RTP-Unicast</Stream></StreamSetup><ProfileToken>Profile_1</ProfileToken>"
            "</GetStreamUri>");
    EXPECT_NE(stream.body.find("<tt:Uri>rtsp://127.42.0.7:554/Streaming/Channels/101</tt:Uri>"),
              std::string::npos)
        << stream.body;
    const ServiceAnswer snapshot = ask("<GetSnapshotUri " + media +
                                       "><ProfileToken>Profile_1</ProfileToken></GetSnapshotUri>");
    EXPECT_NE(snapshot.body.find("<tt:Uri>http://127.42.0.7:8080/onvif/snapshot.jpg</tt:Uri>"),
              std::string::npos);
    EXPECT_EQ(ask("<GetVideoSources " + media + "/>").httpStatus, 200);
    // A profile token the device does not have is answered with a fault and HTTP 400.
    const ServiceAnswer otherProfile =
        ask("<GetStreamUri " + media + "><ProfileToken>Profile_9</ProfileToken></GetStreamUri>");
    EXPECT_EQ(otherProfile.httpStatus, 400);
    EXPECT_EQ(otherProfile.outcome, "fault");
    // Media, like the device service, wants the right credentials.
    EXPECT_EQ(AnswerDeviceService(
                  device, BuildRequest("<GetProfiles " + media + "/>", std::nullopt), kNow, nonces)
                  .outcome,
              "refused");
}

TEST(OnvifDeviceAnswers, UnknownAndMalformedRequestsGetFaults) {
    OnvifDeviceState device = Camera();
    NonceCache nonces;
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"not XML", "hello", 400},
        {"SOAP 1.1",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<GetDNS xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>",
         400},
        {"another service",
         BuildRequest("<GetPresets xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"/>",
                      MakeUsernameToken({"admin", "admin"}, kNow)),
         500},
        {"unknown operation",
         BuildRequest("<tds:GetUsers/>", MakeUsernameToken({"admin", "admin"}, kNow)), 500},
    };
    for (const auto& c : cases) {
        const ServiceAnswer answer = AnswerDeviceService(device, c.request, kNow, nonces);
        EXPECT_EQ(answer.httpStatus, c.status) << c.what;
        // Every case must still come back with a body that parses as a SOAP fault.
        EXPECT_TRUE(ParseFault(Bytes(answer.body))) << c.what;
    }
    // The clock is open to anyone, so that a client can set its token's time by it.
    EXPECT_EQ(AnswerDeviceService(device, BuildRequest("<tds:GetSystemDateAndTime/>", std::nullopt),
                                  kNow, nonces)
                  .httpStatus,
              200);
}

}  // namespace
}  // namespace quorlin::devsim::onvif

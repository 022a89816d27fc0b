// The device-service requests and the readers of their replies and faults.
#include "DeviceService.h"

#include <gtest/gtest.h>

#include "Namespaces.h"
#include "OnvifFixtures.h"
#include "Xml.h"

namespace quorlin::protocol::onvif {
namespace {

using testing::Bytes;
using testing::ReadFixture;
using testing::Reply;

// Checks that each field of the token lands under Header/Security/UsernameToken and that the
// Password element carries the digest type. The operation's empty element must go into the Body in
// the device-service namespace.
TEST(DeviceService, RequestCarriesTheUsernameTokenInTheSecurityNamespace) {
    // The first, third and fourth fields reappear below as Username, Nonce and Created. The nonce
    // text must pass through unchanged.
    const UsernameToken token{"admin", "digest=", "bm9uY2U=", "2026-12-12T19:45:00Z"};
    const std::string request = BuildRequest(EmptyRequestBody(Operation::GetDNS), token);
    const auto doc = XmlDocument::Parse(request);
    ASSERT_TRUE(doc);
    // Header is looked up in the SOAP namespace and Security/UsernameToken in the security
    // namespace. If either is written under another URI, the lookup comes back empty and the
    // ASSERT stops the test.
    const auto usernameToken = doc->Root()
                                   .Path(ns::kSoapEnvelope, {"Header"})
                                   ->Path(ns::kSecurity, {"Security", "UsernameToken"});
    ASSERT_TRUE(usernameToken);
    EXPECT_EQ(usernameToken->Child(ns::kSecurity, "Username")->Text(), "admin");
    EXPECT_EQ(usernameToken->Child(ns::kSecurity, "Password")->Attribute("Type"),
              std::string(ns::kPasswordDigest));
    EXPECT_EQ(usernameToken->Child(ns::kSecurity, "Nonce")->Text(), "bm9uY2U=");
    EXPECT_EQ(usernameToken->Child(ns::kSecurityUtility, "Created")->Text(), token.created);
    EXPECT_TRUE(doc->Root().Path(ns::kSoapEnvelope, {"Body"})->Child(ns::kDeviceWsdl, "GetDNS"));

    // With nullopt instead of a token, no Header element is written at all. The action is the
    // device-service namespace followed by the operation name.
    const std::string anonymous = BuildRequest(EmptyRequestBody(Operation::GetDNS), std::nullopt);
    EXPECT_FALSE(XmlDocument::Parse(anonymous)->Root().Child(ns::kSoapEnvelope, "Header"));
    EXPECT_EQ(OperationAction(Operation::SystemReboot),
              "http://www.onvif.org/ver10/device/wsdl/SystemReboot");
}

// The body names the interface beside NetworkInterface, puts the address and prefix under
// IPv4/Manual, and sets DHCP to false. The prefix 24 is written as its decimal text.
TEST(DeviceService, SetNetworkInterfacesAsksForManualAddressWithoutDhcp) {
    const auto doc = XmlDocument::Parse(
        BuildRequest(SetNetworkInterfacesBody("eth0", "192.0.2.7", 24), std::nullopt));
    ASSERT_TRUE(doc);
    const auto set = doc->Root()
                         .Path(ns::kSoapEnvelope, {"Body"})
                         ->Child(ns::kDeviceWsdl, "SetNetworkInterfaces");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Child(ns::kDeviceWsdl, "InterfaceToken")->Text(), "eth0");
    // InterfaceToken is in the device-service namespace, while NetworkInterface's contents are in
    // the schema namespace; the lookups follow that split.
    const auto ipv4 = set->Child(ns::kDeviceWsdl, "NetworkInterface")->Child(ns::kSchema, "IPv4");
    EXPECT_EQ(ipv4->Path(ns::kSchema, {"Manual", "Address"})->Text(), "192.0.2.7");
    EXPECT_EQ(ipv4->Path(ns::kSchema, {"Manual", "PrefixLength"})->Text(), "24");
    EXPECT_EQ(ipv4->Child(ns::kSchema, "DHCP")->Text(), "false");
}

TEST(DeviceService, DeviceInformationAndInterfacesAreRead) {
    const std::string info = Reply(
        "<d:GetDeviceInformationResponse><d:Manufacturer>Acme</d:Manufacturer>"
        "<d:Model>Dome 4</d:Model><d:FirmwareVersion>V5.5.3 build 180507</d:FirmwareVersion>"
        "<d:SerialNumber>DS0001</d:SerialNumber><d:HardwareId>88</d:HardwareId>"
        "</d:GetDeviceInformationResponse>");
    // Each field is the text of the element of the same name, in the order Manufacturer, Model,
    // FirmwareVersion, SerialNumber, HardwareId. Text with spaces, like the firmware string, is
    // kept whole.
    EXPECT_EQ(ParseDeviceInformation(Bytes(info)),
              (DeviceInformation{"Acme", "Dome 4", "V5.5.3 build 180507", "DS0001", "88"}));

    // The fixture must yield exactly one interface, compared as a whole struct so that every field
    // is checked at once.
    const std::string interfaces = ReadFixture("get-network-interfaces.xml");
    const auto parsed = ParseNetworkInterfaces(Bytes(interfaces));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->front(),
              (NetworkInterface{"eth0", true, "BC:BA:C2:E1:F0:A3", true, false, "192.0.2.64", 24}));

    // With DHCP on, the address the server gave is the one in use.
    const std::string dhcp = Reply(
        "<d:GetNetworkInterfacesResponse><d:NetworkInterfaces "
        "token=\"e1\"><s:Enabled>true</s:Enabled>"
        "<s:IPv4><s:Enabled>true</s:Enabled><s:Config><s:Manual><s:Address>10.0.0.1</s:Address>"
        "<s:PrefixLength>8</s:PrefixLength></s:Manual><s:FromDHCP><s:Address>192.0.2.9</s:Address>"
        "<s:PrefixLength>25</s:PrefixLength></s:FromDHCP><s:DHCP>true</s:DHCP></s:Config></s:IPv4>"
        "</d:NetworkInterfaces></d:GetNetworkInterfacesResponse>");
    // The reply has a Manual block with prefix 8 and a FromDHCP block with prefix 25. Expecting 25
    // shows that DHCP true makes the reader take the FromDHCP block.
    const auto fromDhcp = ParseNetworkInterfaces(Bytes(dhcp));
    ASSERT_TRUE(fromDhcp);
    EXPECT_EQ(fromDhcp->front().address, "192.0.2.9");
    EXPECT_EQ(fromDhcp->front().prefixLength, 25);
}

TEST(DeviceService, GatewayDnsAndProtocolsAreRead) {
    // Only the IPv4Address of the gateway ends up in the result; the IPv6 one is dropped.
    EXPECT_EQ(ParseNetworkDefaultGateway(Bytes(Reply(
                  "<d:GetNetworkDefaultGatewayResponse><d:NetworkGateway>"
                  "<s:IPv4Address>192.0.2.1</s:IPv4Address><s:IPv6Address>fe80::1</s:IPv6Address>"
                  "</d:NetworkGateway></d:GetNetworkDefaultGatewayResponse>"))),
              std::vector<std::string>{"192.0.2.1"});

    // Both cases share one reply: one DNSFromDHCP entry and three DNSManual entries, one of them
    // IPv6. FromDHCP false must give the two manual IPv4 servers in document order, and true only
    // the DHCP one. The IPv6 entry is dropped either way.
    const struct {
        const char* fromDhcp;
        std::vector<std::string> servers;
    } dnsCases[] = {{"false", {"192.0.2.53", "198.51.100.53"}}, {"true", {"203.0.113.53"}}};
    for (const auto& c : dnsCases) {
        const std::string reply = Reply(
            std::string("<d:GetDNSResponse><d:DNSInformation><s:FromDHCP>") + c.fromDhcp +
            "</s:FromDHCP><s:DNSFromDHCP><s:Type>IPv4</s:Type><s:IPv4Address>203.0.113.53"
            "</s:IPv4Address></s:DNSFromDHCP><s:DNSManual><s:Type>IPv4</s:Type><s:IPv4Address>"
            "192.0.2.53</s:IPv4Address></s:DNSManual><s:DNSManual><s:Type>IPv6</s:Type>"
            "<s:IPv6Address>2001:db8::53</s:IPv6Address></s:DNSManual><s:DNSManual><s:Type>IPv4"
            "</s:Type><s:IPv4Address>198.51.100.53</s:IPv4Address></s:DNSManual>"
            "</d:DNSInformation></d:GetDNSResponse>");
        // Streaming the flag names the failing case in the test output.
        EXPECT_EQ(ParseDns(Bytes(reply)), c.servers) << c.fromDhcp;
    }

    // Each NetworkProtocols element becomes one entry with its name, enabled flag and every Port
    // in document order, so HTTP keeps 8080 before 80.
    const auto protocols = ParseNetworkProtocols(Bytes(Reply(
        "<d:GetNetworkProtocolsResponse><d:NetworkProtocols><s:Name>HTTP</s:Name>"
        "<s:Enabled>true</s:Enabled><s:Port>8080</s:Port><s:Port>80</s:Port></d:NetworkProtocols>"
        "<d:NetworkProtocols><s:Name>RTSP</s:Name><s:Enabled>false</s:Enabled><s:Port>554</s:Port>"
        "</d:NetworkProtocols></d:GetNetworkProtocolsResponse>")));
    ASSERT_TRUE(protocols);
    EXPECT_EQ(*protocols,
              (std::vector<NetworkProtocol>{{"HTTP", true, {8080, 80}}, {"RTSP", false, {554}}}));
}

TEST(DeviceService, SetAndRebootRepliesAreRead) {
    const struct {
        const char* value;
        std::optional<bool> reboot;
    } cases[] = {{"true", true}, {"false", false}, {"1", true}, {"maybe", std::nullopt}};
    for (const auto& c : cases) {
        const std::string reply =
            Reply(std::string("<d:SetNetworkInterfacesResponse><d:RebootNeeded>") + c.value +
                  "</d:RebootNeeded></d:SetNetworkInterfacesResponse>");
        EXPECT_EQ(ParseSetNetworkInterfaces(Bytes(reply)), c.reboot) << c.value;
    }
    EXPECT_TRUE(
        ParseSetNetworkDefaultGateway(Bytes(Reply("<d:SetNetworkDefaultGatewayResponse/>"))));
    // The gateway reply counts only when its own response element is in the Body; a
    // SystemRebootResponse in its place gives false.
    EXPECT_FALSE(ParseSetNetworkDefaultGateway(Bytes(Reply("<d:SystemRebootResponse/>"))));
    // The Message text is returned as is.
    EXPECT_EQ(ParseSystemReboot(
                  Bytes(Reply("<d:SystemRebootResponse><d:Message>Rebooting in 3 s</d:Message>"
                              "</d:SystemRebootResponse>"))),
              std::string("Rebooting in 3 s"));
}

// Every case must make ParseDeviceInformation return nothing. The cases are: the response in the
// schema namespace instead of the device one, a response with no Envelope or Body, text cut at 80
// bytes so the XML is not well formed, a SOAP fault, and empty input.
TEST(DeviceService, RepliesOfAnotherShapeAreRefused) {
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"response in the schema namespace", Reply("<s:GetDeviceInformationResponse><s:Model>x</"
                                                   "s:Model></s:GetDeviceInformationResponse>")},
        {"not in a body",
         "<d:GetDeviceInformationResponse xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\"/>"},
        {"cut short", Reply("<d:GetDeviceInformationResponse>").substr(0, 80)},
        {"a fault", ReadFixture("fault-not-authorized.xml")},
        {"empty", ""},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParseDeviceInformation(Bytes(c.reply))) << c.what;
    // A prefix of 33 exceeds the 32 bits of an IPv4 address. The whole reply is refused, not just
    // that one interface.
    EXPECT_FALSE(ParseNetworkInterfaces(Bytes(Reply(
        "<d:GetNetworkInterfacesResponse><d:NetworkInterfaces token=\"e\"><s:IPv4><s:Enabled>true"
        "</s:Enabled><s:Config><s:Manual><s:Address>1.2.3.4</s:Address><s:PrefixLength>33"
        "</s:PrefixLength></s:Manual></s:Config></s:IPv4></d:NetworkInterfaces>"
        "</d:GetNetworkInterfacesResponse>"))))
        << "prefix length out of range";
    // 70000 does not fit a 16-bit port, whose largest value is 65535, so the whole list is
    // refused.
    EXPECT_FALSE(ParseNetworkProtocols(Bytes(Reply(
        "<d:GetNetworkProtocolsResponse><d:NetworkProtocols><s:Name>HTTP</s:Name><s:Port>70000"
        "</s:Port></d:NetworkProtocols></d:GetNetworkProtocolsResponse>"))))
        << "port out of range";
}

TEST(DeviceService, FaultsAreReadAndRefusalsRecognised) {
    const auto refused = ParseFault(Bytes(ReadFixture("fault-not-authorized.xml")));
    ASSERT_TRUE(refused);
    // The fault code is compared as a namespace URI and local name, not as prefixed text.
    EXPECT_EQ(refused->code, (QualifiedName{ns::kSoapEnvelope, "Sender"}));
    EXPECT_EQ(refused->reason, "Sender not Authorized");
    EXPECT_TRUE(refused->IsNotAuthorized());

    // A subcode's prefix is resolved on its own Value element. WS-Security's FailedAuthentication
    // counts as a refusal. NotAuthorized counts only in the ONVIF error namespace, and it is still
    // found one Subcode deeper, under OperationProhibited.
    const struct {
        const char* what;
        std::string subcodes;
        bool notAuthorized;
    } cases[] = {
        {"WS-Security's failed authentication",
         "<e:Subcode><e:Value xmlns:w=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-"
         "wssecurity-secext-1.0.xsd\">w:FailedAuthentication</e:Value></e:Subcode>",
         true},
        {"action not supported",
         "<e:Subcode><e:Value xmlns:ter=\"http://www.onvif.org/ver10/error\">ter:ActionNotSupported"
         "</e:Value></e:Subcode>",
         false},
        {"NotAuthorized in a foreign namespace",
         "<e:Subcode><e:Value xmlns:ter=\"urn:other\">ter:NotAuthorized</e:Value></e:Subcode>",
         false},
        {"nested",
         "<e:Subcode><e:Value "
         "xmlns:ter=\"http://www.onvif.org/ver10/error\">ter:OperationProhibited"
         "</e:Value><e:Subcode><e:Value "
         "xmlns:ter=\"http://www.onvif.org/ver10/error\">ter:NotAuthorized"
         "</e:Value></e:Subcode></e:Subcode>",
         true},
    };
    for (const auto& c : cases) {
        // The top code is always Sender here, so only the subcodes differ between cases.
        const std::string reply =
            Reply("<e:Fault><e:Code><e:Value>e:Sender</e:Value>" + c.subcodes +
                  "</e:Code><e:Reason><e:Text>no</e:Text></e:Reason></e:Fault>");
        const auto fault = ParseFault(Bytes(reply));
        ASSERT_TRUE(fault) << c.what;
        EXPECT_EQ(fault->IsNotAuthorized(), c.notAuthorized) << c.what;
    }
    // A reply with no Fault in its Body gives nothing.
    EXPECT_FALSE(ParseFault(Bytes(Reply("<d:GetDNSResponse/>"))));
}

}  // namespace
}  // namespace quorlin::protocol::onvif

// WsDiscovery.cpp: Probe and ProbeMatches in the WS-Discovery 2005/04 form ONVIF requires.
#include "WsDiscovery.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Namespaces.h"
#include "Security.h"

namespace quorlin::protocol::onvif {
namespace {

// The header and body of a SOAP 1.2 envelope whose wsa:Action is `action`.
struct Envelope {
    XmlElement header;
    XmlElement body;
};

// Checks that the root is a SOAP 1.2 Envelope with both Header and Body and that the header's
// wsa:Action text equals `action` exactly; any failure yields nullopt, so callers never get a
// half-checked envelope.
std::optional<Envelope> OpenEnvelope(const XmlDocument& doc, std::string_view action) {
    const XmlElement root = doc.Root();
    if (!root.Is(ns::kSoapEnvelope, "Envelope"))
        return std::nullopt;
    auto header = root.Child(ns::kSoapEnvelope, "Header");
    auto body = root.Child(ns::kSoapEnvelope, "Body");
    if (!header || !body)
        return std::nullopt;
    const auto actionElement = header->Child(ns::kAddressing, "Action");
    if (!actionElement || actionElement->Text() != action)
        return std::nullopt;
    return Envelope{*header, *body};
}

// A datagram parsed as a discovery message with `action`; the envelope's elements live as long
// as the document does.
struct DiscoveryMessage {
    XmlDocument doc;
    Envelope envelope;
};

// Shared entry of ParseProbe and ParseProbeMatches: oversized datagrams are refused before any XML
// parsing, then the document is parsed and its envelope checked against `action`.
std::optional<DiscoveryMessage> OpenMessage(std::span<const uint8_t> datagram,
                                            std::string_view action) {
    if (datagram.size() > kMaxDiscoveryDatagram)
        return std::nullopt;
    auto doc = XmlDocument::Parse(datagram);
    if (!doc)
        return std::nullopt;
    const auto envelope = OpenEnvelope(*doc, action);
    if (!envelope)
        return std::nullopt;
    return DiscoveryMessage{std::move(*doc), *envelope};
}

// Resolves each whitespace-separated prefixed name through the namespaces in scope at `types`; an
// item whose prefix is not declared is dropped silently, so the result can be shorter than the
// list.
std::vector<QualifiedName> ReadTypes(const XmlElement& types) {
    std::vector<QualifiedName> names;
    for (const std::string& item : SplitList(types.Text())) {
        if (auto name = types.ResolveQName(item))
            names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace

std::string NewMessageId() {
    // Sixteen random bytes are formatted as a version 4 UUID URN: the high nibble of byte 6 is
    // forced to 4 and the top two bits of byte 8 to binary 10, the RFC 4122 variant.
    std::vector<uint8_t> b = RandomBytes(16);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[64];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return text;
}

// The dn and tds prefixes are declared on the Envelope, so the single name written into d:Types
// resolves to the network or device WSDL namespace; only `messageId` is escaped, the rest is fixed
// text.
std::string BuildProbe(std::string_view messageId, ProbeKind kind) {
    std::string m;
    m += R"(<?xml version="1.0" encoding="UTF-8"?>)";
    m += R"(<s:Envelope xmlns:s=")" + std::string(ns::kSoapEnvelope) + R"(" xmlns:a=")" +
         ns::kAddressing + R"(" xmlns:d=")" + ns::kDiscovery + R"(" xmlns:dn=")" +
         ns::kNetworkWsdl + R"(" xmlns:tds=")" + ns::kDeviceWsdl + R"(">)";
    m += "<s:Header><a:MessageID>" + XmlEscape(messageId) + "</a:MessageID>";
    m += "<a:To>" + std::string(ns::kDiscoveryTo) + "</a:To>";
    m += "<a:Action>" + std::string(ns::kProbeAction) + "</a:Action></s:Header>";
    m += "<s:Body><d:Probe><d:Types>";
    m += kind == ProbeKind::Transmitters ? "dn:NetworkVideoTransmitter" : "tds:Device";
    m += "</d:Types>";
    m += "</d:Probe></s:Body></s:Envelope>";
    return m;
}

// Parses an incoming Probe; its MessageID is required because a reply has to echo it in RelatesTo.
std::optional<Probe> ParseProbe(std::span<const uint8_t> datagram) {
    const auto message = OpenMessage(datagram, ns::kProbeAction);
    if (!message)
        return std::nullopt;
    const Envelope* envelope = &message->envelope;
    const auto probe = envelope->body.Child(ns::kDiscovery, "Probe");
    const auto messageId = envelope->header.Child(ns::kAddressing, "MessageID");
    if (!probe || !messageId || messageId->Text().empty())
        return std::nullopt;
    Probe parsed{messageId->Text(), {}};
    // With no Types element the probe's types stay empty, which TypesMatch treats as matching
    // every device.
    if (const auto types = probe->Child(ns::kDiscovery, "Types")) {
        const std::vector<std::string> items = SplitList(types->Text());
        parsed.types = ReadTypes(*types);
        // A type whose prefix is not declared cannot be matched; such a probe asks for nothing
        // we can recognise, so it is not a probe we answer.
        if (parsed.types.size() != items.size())
            return std::nullopt;
    }
    return parsed;
}

std::optional<std::vector<ProbeMatch>> ParseProbeMatches(std::span<const uint8_t> datagram,
                                                         std::string_view probeMessageId) {
    // Wraps the single id in a one-element array and defers to the span overload.
    const std::string ids[] = {std::string(probeMessageId)};
    return ParseProbeMatches(datagram, ids);
}

// Accepts a ProbeMatches only if its RelatesTo names one of `probeMessageIds`, which ties each
// reply to a probe this client sent.
std::optional<std::vector<ProbeMatch>> ParseProbeMatches(
    std::span<const uint8_t> datagram, std::span<const std::string> probeMessageIds) {
    const auto message = OpenMessage(datagram, ns::kProbeMatchesAction);
    if (!message)
        return std::nullopt;
    const Envelope* envelope = &message->envelope;
    const auto relatesTo = envelope->header.Child(ns::kAddressing, "RelatesTo");
    if (!relatesTo)
        return std::nullopt;
    const std::string related = relatesTo->Text();
    // An empty RelatesTo is refused even if an empty id was passed in.
    if (related.empty() ||
        std::find(probeMessageIds.begin(), probeMessageIds.end(), related) == probeMessageIds.end())
        return std::nullopt;
    const auto matches = envelope->body.Child(ns::kDiscovery, "ProbeMatches");
    if (!matches)
        return std::nullopt;
    std::vector<ProbeMatch> parsed;
    // Every ProbeMatch element is read; Types, Scopes and MetadataVersion are optional, while an
    // endpoint address and at least one XAddr are required.
    for (const XmlElement& element : matches->Children(ns::kDiscovery, "ProbeMatch")) {
        ProbeMatch match;
        if (const auto address = element.Path(ns::kAddressing, {"EndpointReference", "Address"}))
            match.endpoint = address->Text();
        if (const auto types = element.Child(ns::kDiscovery, "Types"))
            match.types = ReadTypes(*types);
        if (const auto scopes = element.Child(ns::kDiscovery, "Scopes"))
            match.scopes = SplitList(scopes->Text());
        if (const auto xaddrs = element.Child(ns::kDiscovery, "XAddrs"))
            match.xaddrs = SplitList(xaddrs->Text());
        if (const auto version = element.Child(ns::kDiscovery, "MetadataVersion")) {
            const std::string text = version->Text();
            // from_chars stops at the first non-digit, so "7x" reads as 7, and leaves
            // metadataVersion untouched when the text does not start with a number.
            std::from_chars(text.data(), text.data() + text.size(), match.metadataVersion);
        }
        // One incomplete match rejects the whole datagram rather than being skipped.
        if (match.endpoint.empty() || match.xaddrs.empty())
            return std::nullopt;
        parsed.push_back(std::move(match));
    }
    // A ProbeMatches with no ProbeMatch children counts as no reply at all.
    if (parsed.empty())
        return std::nullopt;
    return parsed;
}

// Writes a reply carrying exactly one ProbeMatch; `relatesTo` goes into wsa:RelatesTo, the value
// ParseProbeMatches on the receiving side compares with the ids of its probes.
std::string BuildProbeMatches(std::string_view messageId, std::string_view relatesTo,
                              const ProbeMatch& match) {
    // Each type gets a prefix of its own, declared on the element that uses it.
    std::string typeDeclarations;
    std::string typeList;
    for (std::size_t i = 0; i < match.types.size(); ++i) {
        // For types {uri A, local X} and {uri B, local Y} this yields xmlns:t0="A" xmlns:t1="B" on
        // wsd:Types and the text "t0:X t1:Y", which ReadTypes resolves back to the same pairs.
        const std::string prefix = "t" + std::to_string(i);
        typeDeclarations += " xmlns:" + prefix + "=\"" + XmlEscape(match.types[i].uri) + "\"";
        typeList += (i ? " " : "") + prefix + ":" + match.types[i].local;
    }
    // Joins escaped items with single spaces and no leading space; an empty vector gives an empty
    // element.
    auto joined = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : " ") + XmlEscape(item);
        return text;
    };
    std::string m;
    m += R"(<?xml version="1.0" encoding="UTF-8"?>)";
    m += R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV=")" + std::string(ns::kSoapEnvelope) +
         R"(" xmlns:wsa=")" + ns::kAddressing + R"(" xmlns:wsd=")" + ns::kDiscovery + R"(">)";
    m += "<SOAP-ENV:Header><wsa:MessageID>" + XmlEscape(messageId) + "</wsa:MessageID>";
    m += "<wsa:RelatesTo>" + XmlEscape(relatesTo) + "</wsa:RelatesTo>";
    m += "<wsa:To>" + std::string(ns::kAnonymousReplyTo) + "</wsa:To>";
    m += "<wsa:Action>" + std::string(ns::kProbeMatchesAction) + "</wsa:Action>";
    m += "</SOAP-ENV:Header><SOAP-ENV:Body><wsd:ProbeMatches><wsd:ProbeMatch>";
    m += "<wsa:EndpointReference><wsa:Address>" + XmlEscape(match.endpoint) +
         "</wsa:Address></wsa:EndpointReference>";
    m += "<wsd:Types" + typeDeclarations + ">" + typeList + "</wsd:Types>";
    m += "<wsd:Scopes>" + joined(match.scopes) + "</wsd:Scopes>";
    m += "<wsd:XAddrs>" + joined(match.xaddrs) + "</wsd:XAddrs>";
    // metadataVersion is written in decimal, the form the from_chars read in ParseProbeMatches
    // takes.
    m += "<wsd:MetadataVersion>" + std::to_string(match.metadataVersion) + "</wsd:MetadataVersion>";
    m += "</wsd:ProbeMatch></wsd:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return m;
}

// True when every probe type appears among the device types, compared with QualifiedName's ==; an
// empty probe list matches any device, and a probe for {tds:Device} matches a device offering
// {dn:NetworkVideoTransmitter, tds:Device}.
bool TypesMatch(std::span<const QualifiedName> probeTypes,
                std::span<const QualifiedName> deviceTypes) {
    for (const QualifiedName& wanted : probeTypes) {
        bool found = false;
        for (const QualifiedName& offered : deviceTypes)
            found = found || offered == wanted;
        if (!found)
            return false;
    }
    return true;
}

}  // namespace quorlin::protocol::onvif

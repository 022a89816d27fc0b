// Hello.cpp
#include "Hello.h"

#include "Namespaces.h"
#include "WsDiscovery.h"
#include "Xml.h"

namespace quorlin::protocol::onvif {

// Accepts a datagram only if it is a SOAP 1.2 envelope whose header wsa:Action equals the Hello
// action and whose body holds a discovery Hello; every failed check returns nullopt, never an
// empty list.
std::optional<std::vector<std::string>> ParseHelloXAddrs(std::span<const uint8_t> datagram) {
    if (datagram.size() > kMaxDiscoveryDatagram)
        return std::nullopt;
    const auto doc = XmlDocument::Parse(datagram);
    if (!doc)
        return std::nullopt;
    const XmlElement root = doc->Root();
    if (!root.Is(ns::kSoapEnvelope, "Envelope"))
        return std::nullopt;
    const auto header = root.Child(ns::kSoapEnvelope, "Header");
    const auto body = root.Child(ns::kSoapEnvelope, "Body");
    if (!header || !body)
        return std::nullopt;
    const auto action = header->Child(ns::kAddressing, "Action");
    const auto hello = body->Child(ns::kDiscovery, "Hello");
    // A message with any other action is refused even if its body holds a Hello element.
    if (!action || action->Text() != kHelloAction || !hello)
        return std::nullopt;
    const auto endpoint = hello->Path(ns::kAddressing, {"EndpointReference", "Address"});
    const auto xaddrs = hello->Child(ns::kDiscovery, "XAddrs");
    // The endpoint address has to be present and non-empty, but only the XAddrs are returned.
    if (!endpoint || endpoint->Text().empty() || !xaddrs)
        return std::nullopt;
    std::vector<std::string> list = SplitList(xaddrs->Text());
    // An XAddrs element whose text splits into no items is treated like a missing one.
    if (list.empty())
        return std::nullopt;
    return list;
}

}  // namespace quorlin::protocol::onvif

// Announcements.cpp
#include "Announcements.h"

#include "Namespaces.h"
#include "Xml.h"

namespace quorlin::devsim::onvif {
namespace {

namespace ns = quorlin::protocol::onvif::ns;
using quorlin::protocol::onvif::XmlEscape;

// Wraps a body in a SOAP envelope. Its header carries the message id (escaped), the discovery To
// address, the action and the AppSequence counters as attributes.
std::string Message(std::string_view messageId, const char* action, const AppSequence& sequence,
                    const std::string& body) {
    std::string m = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    m += R"(<s:Envelope xmlns:s=")" + std::string(ns::kSoapEnvelope) + R"(" xmlns:a=")" +
         ns::kAddressing + R"(" xmlns:d=")" + ns::kDiscovery + R"("><s:Header>)";
    m += "<a:MessageID>" + XmlEscape(messageId) + "</a:MessageID>";
    m += "<a:To>" + std::string(ns::kDiscoveryTo) + "</a:To>";
    m += "<a:Action>" + std::string(action) + "</a:Action>";
    m += "<d:AppSequence InstanceId=\"" + std::to_string(sequence.instanceId) +
         "\" MessageNumber=\"" + std::to_string(sequence.messageNumber) + "\"/>";
    m += "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
    return m;
}

// Places the device's address, escaped, inside an EndpointReference.
std::string Endpoint(std::string_view endpoint) {
    return "<a:EndpointReference><a:Address>" + XmlEscape(endpoint) +
           "</a:Address></a:EndpointReference>";
}

// Joins the items with single spaces, each one escaped. An empty list gives empty text, so the
// element is written with no content.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : " ") + XmlEscape(item);
    return text;
}

}  // namespace

std::string BuildHello(std::string_view messageId,
                       const quorlin::protocol::onvif::ProbeMatch& device,
                       const AppSequence& sequence) {
    // Each type gets a prefix of its own, declared where it is used.
    std::string declarations;
    std::string types;
    // For example, two types give xmlns:t0 and xmlns:t1 on the Types element and the content "t0:A
    // t1:B". The URIs are escaped, and the local names are used as given.
    for (std::size_t i = 0; i < device.types.size(); ++i) {
        const std::string prefix = "t" + std::to_string(i);
        declarations += " xmlns:" + prefix + "=\"" + XmlEscape(device.types[i].uri) + "\"";
        types += (i ? " " : "") + prefix + ":" + device.types[i].local;
    }
    std::string body = "<d:Hello>" + Endpoint(device.endpoint);
    body += "<d:Types" + declarations + ">" + types + "</d:Types>";
    body += "<d:Scopes>" + Joined(device.scopes) + "</d:Scopes>";
    body += "<d:XAddrs>" + Joined(device.xaddrs) + "</d:XAddrs>";
    body += "<d:MetadataVersion>" + std::to_string(device.metadataVersion) +
            "</d:MetadataVersion></d:Hello>";
    return Message(messageId, kHelloAction, sequence, body);
}

std::string BuildBye(std::string_view messageId, std::string_view endpoint,
                     const AppSequence& sequence) {
    // A Bye carries only the endpoint, under the same envelope and sequence as a Hello.
    return Message(messageId, kByeAction, sequence, "<d:Bye>" + Endpoint(endpoint) + "</d:Bye>");
}

}  // namespace quorlin::devsim::onvif

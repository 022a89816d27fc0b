// SoapReplies.cpp
#include "SoapReplies.h"

#include "Namespaces.h"
#include "Xml.h"

namespace quorlin::devsim::onvif {
namespace {

namespace ns = quorlin::protocol::onvif::ns;
using quorlin::protocol::onvif::XmlEscape;

// Wraps a finished body in a SOAP 1.2 envelope that declares the env, tds, tt and ter prefixes
// once at the top, so bodies and fault subcodes can use them without declaring them. The body goes
// in as given, unescaped.
std::string Envelope(const std::string& body) {
    std::string m = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    m += R"(<env:Envelope xmlns:env=")";
    m += ns::kSoapEnvelope;
    m += R"(" xmlns:tds=")";
    m += ns::kDeviceWsdl;
    m += R"(" xmlns:tt=")";
    m += ns::kSchema;
    m += R"(" xmlns:ter=")";
    m += ns::kErrors;
    m += R"("><env:Body>)";
    m += body;
    m += "</env:Body></env:Envelope>";
    return m;
}

}  // namespace

// An Ok answer always has status 200 and outcome "ok", with reboot and moveNow left false.
ServiceAnswer Ok(std::string operation, const std::string& body) {
    return {200, Envelope(body), std::move(operation), "ok"};
}

ServiceAnswer Fault(std::string operation, bool sender, std::string_view subcode,
                    std::string_view reason, std::string outcome) {
    std::string body = "<env:Fault><env:Code><env:Value>";
    body += sender ? "env:Sender" : "env:Receiver";
    body += "</env:Value><env:Subcode><env:Value>";
    // The subcode is written raw, so the caller must pass a well-formed qualified name; only the
    // reason text below is escaped.
    body += subcode;
    body += "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">";
    body += XmlEscape(reason);
    body += "</env:Text></env:Reason></env:Fault>";
    return {sender ? 400 : 500, Envelope(body), std::move(operation), std::move(outcome)};
}

// Only the value is escaped; the name is inserted raw, so it must already be a valid, possibly
// prefixed, element name.
std::string Element(std::string_view name, std::string_view value) {
    std::string text = "<";
    text += name;
    text += ">";
    text += XmlEscape(value);
    text += "</";
    text += name;
    text += ">";
    return text;
}

}  // namespace quorlin::devsim::onvif

// SoapReplies.h: how a simulated ONVIF device writes a reply: a SOAP 1.2 envelope declaring the
// device-service, schema and error namespaces, a response or a fault.
#pragma once

#include <string>
#include <string_view>

namespace quorlin::devsim::onvif {

struct ServiceAnswer {
    int httpStatus = 200;
    std::string body;
    std::string operation;  // the body element's local name, or "invalid"
    std::string outcome;    // "ok", "refused" (credentials), "fault"
    // SystemReboot: the device restarts after sending this answer.
    bool reboot = false;
    // A new address taken without a restart, right after this answer.
    bool moveNow = false;
};

ServiceAnswer Ok(std::string operation, const std::string& body);

// A SOAP 1.2 fault; a sender's fault travels with HTTP 400, the receiver's with 500, as the
// SOAP 1.2 HTTP binding says.
ServiceAnswer Fault(std::string operation, bool sender, std::string_view subcode,
                    std::string_view reason, std::string outcome = "fault");

// <name>escaped value</name>
std::string Element(std::string_view name, std::string_view value);

}  // namespace quorlin::devsim::onvif

// OnvifFixtures.h: reading the ONVIF reply fixtures of tests/data/onvif.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

namespace quorlin::protocol::onvif::testing {

inline std::string ReadFixture(const std::string& name) {
    const char* dir = std::getenv("QUORLIN_TEST_DATA");
    std::ifstream in(std::string(dir ? dir : "tests/data") + "/onvif/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A SOAP 1.2 envelope around `body`, with the device-service and schema prefixes of `tds`/`tt`
// bound to their URIs under other names, as a device is free to choose.
inline std::string Reply(const std::string& body) {
    return R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" )"
           R"(xmlns:d="http://www.onvif.org/ver10/device/wsdl" xmlns:s="http://www.onvif.org/ver10/schema">)"
           R"(<e:Body>)" +
           body + "</e:Body></e:Envelope>";
}

}  // namespace quorlin::protocol::onvif::testing

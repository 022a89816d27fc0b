// OnvifDeviceSpec.h: what one simulated ONVIF device is and how it behaves.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Xml.h"
#include "ZQ_NetSDK.h"

namespace quorlin::devsim::onvif {

struct OnvifDeviceSpec {
    std::string endpoint;  // "urn:uuid:..."
    std::vector<quorlin::onvif::QualifiedName> types;
    std::vector<std::string> scopes;
    std::string manufacturer = "Quorlin Lab";
    std::string model = "SIM-ONVIF";
    std::string firmwareVersion = "V1.0 build 2024-01-01";
    std::string serialNumber;
    std::string hardwareId = "1";

    std::string interfaceToken = "eth0";
    std::string hwAddress;  // "02:51:7f:28:00:02"
    std::string address;    // IPv4, also where the device service listens
    int prefixLength = 8;
    std::string gateway = "127.0.0.1";
    std::vector<std::string> dnsServers;
    uint16_t servicePort = 8080;  // the XAddr's port, HTTP
    uint16_t rtspPort = 554;

    // Empty user: every operation is open to anyone.
    std::string user = "admin";
    std::string password = "admin";

    // Answers the probe, but nothing listens on its XAddr.
    bool serviceSilent = false;
    // A nonce already used is refused, as WS-Security recommends against replays. Some clients
    // send one nonce with every request of a session; field devices often let that pass.
    bool rejectRepeatedNonce = true;
    // Whether SetNetworkInterfaces asks for a reboot; the address then moves at SystemReboot.
    bool rebootNeeded = true;
    // Refuses to move outside 127.0.0.0/8: a simulator on the machine's own network must not
    // take an address of it.
    bool loopbackOnly = false;
    // Operations it answers with a fault whoever asks, as many cheap and older devices do with
    // one operation or another.
    std::set<std::string, std::less<>> faults;

    std::string XAddr() const {
        return "http://" + address + ":" + std::to_string(servicePort) + "/onvif/device_service";
    }
};

// A camera at `address` with the usual types and scopes, an endpoint and serial derived from
// `index`.
OnvifDeviceSpec MakeCamera(int index, const std::string& address, uint16_t servicePort);

// The ONVIF device that reports `record` to the SDK: the record's Eth0 settings, SN, user and
// password; `Port.Private` as the XAddr's port and `Port.Rtsp` as RTSP; the model after its
// "XXX-" type, the type (IPC, NVR, DEC; DVR as a recorder) as discovery type and scope; the
// version and build date as a firmware text. The endpoint reference is derived from SN and MAC.
OnvifDeviceSpec OnvifSpecFromRecord(const DiscoveredDevice& record);

}  // namespace quorlin::devsim::onvif

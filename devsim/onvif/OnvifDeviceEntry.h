// OnvifDeviceEntry.h: what one simulated ONVIF device is and how it behaves.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Xml.h"
#include "ZQ_NetSDK.h"

namespace quorlin::devsim::onvif {

struct OnvifDeviceEntry {
    std::string endpoint;  // "urn:uuid:..."
    std::vector<quorlin::protocol::onvif::QualifiedName> types;
    std::vector<std::string> scopes;
    std::string manufacturer = "Quorlin Lab";
    std::string model = "SIM-ONVIF";
    std::string firmwareVersion = "V1.0 build 2024-01-01";
    std::string serialNumber;
    std::string hardwareId = "1";

    std::string interfaceToken = "eth0";
    std::string hwAddress;  // "02:51:7f:28:00:02"
    std::string address;    // IPv4, also where the device service listens
    // Its IPv6 link-local address ("fe80::..."), where it also listens and answers probes on
    // FF02::C; empty for none.
    std::string linkLocal;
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
    // How long SystemReboot keeps it away, answering nothing; 0: it moves at once.
    std::chrono::milliseconds rebootTime{0};
    // Takes a device-service request's parameters in the schema's namespace too.
    bool looseNamespaces = false;
    // Operations it answers with a fault whoever asks, as many cheap and older devices do with
    // one operation or another.
    std::set<std::string, std::less<>> faults;

    // An URL of the device at `host` (its IPv4 address, or "[fe80::...]"), on its service port.
    std::string UrlAt(const std::string& host, const char* path) const {
        return "http://" + host + ":" + std::to_string(servicePort) + path;
    }
    std::string XAddr() const { return UrlAt(address, "/onvif/device_service"); }
    // Every XAddr it gives: IPv4 first, for clients that take the first one.
    std::vector<std::string> XAddrs() const {
        std::vector<std::string> xaddrs{XAddr()};
        if (!linkLocal.empty())
            xaddrs.push_back(UrlAt("[" + linkLocal + "]", "/onvif/device_service"));
        return xaddrs;
    }
};

// The scopes a device of discovery type `typeScope` ("Network_Video_Transmitter"), hardware
// `model` and name `name` announces: those the ONVIF profiles and core name.
std::vector<std::string> StandardScopes(const std::string& typeScope, const std::string& model,
                                        const std::string& name);

// A camera at `address` with the usual types and scopes, an endpoint and serial derived from
// `index`.
OnvifDeviceEntry MakeCamera(int index, const std::string& address, uint16_t servicePort);

// The link-local address a device of hardware address `hwAddress` ("02:51:7f:28:00:02") makes
// for itself from it (modified EUI-64), as real devices do; empty when it is not one.
std::string LinkLocalAddress(const std::string& hwAddress);

// The ONVIF device that reports `record` to the SDK: the record's Eth0 settings, SN, user and
// password; `Port.Private` as the XAddr's port and `Port.Rtsp` as RTSP; the model after its
// "XXX-" type, the type (IPC, NVR, DEC; DVR as a recorder) as discovery type and scope; the
// version and build date as a firmware text. The endpoint reference is derived from SN and MAC.
OnvifDeviceEntry OnvifEntryFromRecord(const DiscoveredDevice& record);

}  // namespace quorlin::devsim::onvif

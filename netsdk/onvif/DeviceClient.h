// DeviceClient.h: what the SDK does with one ONVIF device: read it into a DiscoveredDevice
// (anonymous first, then each configured credential) and re-address it. Blocking calls, safe on
// any number of threads at once; each HTTP exchange is bounded by the limits' time-out.
#pragma once

#include <span>

#include "DeviceMapping.h"
#include "HttpClient.h"
#include "LoginMemory.h"
#include "Security.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk::onvif {

// How one device-service call ended.
enum class CallStatus {
    Ok,
    NotAuthorized,  // the device refused the credentials (SOAP fault or HTTP 401)
    Unreachable,    // no HTTP reply at all: refused, timed out, cancelled
    Failed,         // a reply, but not the expected one (another fault, malformed)
};

struct CallResult {
    CallStatus status = CallStatus::Failed;
    std::string body;  // the reply body when Ok
};

// One call of `operation` with `bodyXml`, as `credentials` (anonymous when null).
CallResult CallDevice(const XAddr& xaddr, Operation operation, const std::string& bodyXml,
                      const Credentials* credentials, const CallLimits& limits);

struct DeviceReadResult {
    DiscoveredDevice record;
    ReadState state = ReadState::NoAnswer;
};

// Reads the device with the five Get operations, offering the logins `logins` plans for it until
// one is accepted, and tells `logins` which worked and which were refused. Every field any
// operation answered is kept. A device that refuses every login is reported locked (MapLocked);
// one that does not answer over HTTP, from its probe match alone (MapProbeOnly). `xaddr` is the
// match's PickXAddr.
DeviceReadResult ReadDevice(const ProbeMatch& match, const XAddr& xaddr, LoginMemory& logins,
                            const CallLimits& limits);
// One read on its own, offering anonymous and then `credentials` in turn; its record.
DiscoveredDevice ReadDevice(const ProbeMatch& match, const XAddr& xaddr,
                            std::span<const Credentials> credentials, const CallLimits& limits);

// Puts `record`'s Eth0.IP, Eth0.Mask and Eth0.GW on the device: SetNetworkInterfaces (manual
// IPv4, DHCP off) on the interface whose MAC is Eth0.MAC (else the first enabled one), then
// SetNetworkDefaultGateway, then SystemReboot when the device asks for one, logged in as
// User.U/User.P (anonymous when User.U is empty). True only when the device accepted every call.
// A bad address or a netmask that is not contiguous gives false before anything is sent.
bool SendModify(const XAddr& xaddr, const DiscoveredDevice& record, const CallLimits& limits);

}  // namespace quorlin::netsdk::onvif

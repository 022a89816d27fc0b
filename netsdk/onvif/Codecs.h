// Codecs.h: the ONVIF messages the client sends and reads, under the client's own namespace.
#pragma once

#include "DeviceService.h"
#include "Hello.h"
#include "Namespaces.h"
#include "Security.h"
#include "WsDiscovery.h"
#include "Xml.h"

namespace quorlin::netsdk::onvif {

// The client and the SDK above it speak in the codecs' terms throughout (a ProbeMatch, the
// Credentials, the parsers of each reply), so the names it uses read the same here as in
// protocol/onvif.
namespace ns = quorlin::protocol::onvif::ns;
using quorlin::protocol::onvif::BuildProbe;
using quorlin::protocol::onvif::BuildRequest;
using quorlin::protocol::onvif::Credentials;
using quorlin::protocol::onvif::DeviceInformation;
using quorlin::protocol::onvif::EmptyRequestBody;
using quorlin::protocol::onvif::kMaxDiscoveryDatagram;
using quorlin::protocol::onvif::kProbeKinds;
using quorlin::protocol::onvif::kWsDiscoveryGroup;
using quorlin::protocol::onvif::kWsDiscoveryGroup6;
using quorlin::protocol::onvif::kWsDiscoveryPort;
using quorlin::protocol::onvif::MakeUsernameToken;
using quorlin::protocol::onvif::NetworkInterface;
using quorlin::protocol::onvif::NetworkProtocol;
using quorlin::protocol::onvif::NewMessageId;
using quorlin::protocol::onvif::Operation;
using quorlin::protocol::onvif::OperationAction;
using quorlin::protocol::onvif::ParseDeviceInformation;
using quorlin::protocol::onvif::ParseDns;
using quorlin::protocol::onvif::ParseFault;
using quorlin::protocol::onvif::ParseHelloXAddrs;
using quorlin::protocol::onvif::ParseNetworkDefaultGateway;
using quorlin::protocol::onvif::ParseNetworkInterfaces;
using quorlin::protocol::onvif::ParseNetworkProtocols;
using quorlin::protocol::onvif::ParseProbeMatches;
using quorlin::protocol::onvif::ParseSetNetworkDefaultGateway;
using quorlin::protocol::onvif::ParseSetNetworkInterfaces;
using quorlin::protocol::onvif::ParseSystemReboot;
using quorlin::protocol::onvif::Probe;
using quorlin::protocol::onvif::ProbeKind;
using quorlin::protocol::onvif::ProbeMatch;
using quorlin::protocol::onvif::QualifiedName;
using quorlin::protocol::onvif::SetNetworkDefaultGatewayBody;
using quorlin::protocol::onvif::SetNetworkInterfacesBody;
using quorlin::protocol::onvif::UsernameToken;
using quorlin::protocol::onvif::XmlDocument;
using quorlin::protocol::onvif::XmlElement;

}  // namespace quorlin::netsdk::onvif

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
// Credentials, the parsers of each reply), so those names read the same here as in
// protocol/onvif.
using namespace quorlin::protocol::onvif;

}  // namespace quorlin::netsdk::onvif

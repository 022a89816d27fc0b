// MediaServiceAnswers.h: the little of the ONVIF media service (ver10) that clients read when
// they log in: one profile with its video source and H.264 encoder, the video source, and the
// stream and snapshot addresses. Nothing streams there; the addresses only have to be right.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OnvifDeviceEntry.h"
#include "SoapReplies.h"
#include "Xml.h"

namespace quorlin::devsim::onvif {

inline constexpr const char* kMediaWsdl = "http://www.onvif.org/ver10/media/wsdl";

// Whether the media service answers `operation`.
bool IsMediaOperation(std::string_view operation);

// The answer of the media service to `call`, a request of kMediaWsdl, for device `d` reached at
// `host` (an IPv4 address, or "[fe80::...]").
ServiceAnswer AnswerMediaService(const OnvifDeviceEntry& d, const std::string& host,
                                 const quorlin::protocol::onvif::XmlElement& call);

// The media service's address at `host`.
std::string MediaXAddr(const OnvifDeviceEntry& d, const std::string& host);

}  // namespace quorlin::devsim::onvif

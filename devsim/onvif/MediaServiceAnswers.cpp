// MediaServiceAnswers.cpp
#include "MediaServiceAnswers.h"

#include <algorithm>
#include <iterator>

namespace quorlin::devsim::onvif {
namespace {

// These are the only profile and video source the service has. Width, height and frame rate are
// shared by the profile's encoder and the video source, so both always report the same 1920x1080
// at 25.
constexpr const char* kProfileToken = "Profile_1";
constexpr const char* kSourceToken = "VideoSource_1";
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 25;

// GetProfiles and GetVideoSources are answered before this list is checked; the list then decides
// which of the remaining calls fault as unsupported.
constexpr std::string_view kOperations[] = {"GetProfiles", "GetProfile", "GetVideoSources",
                                            "GetStreamUri", "GetSnapshotUri"};

// For example, "GetProfile" with some content becomes <trt:GetProfileResponse
// xmlns:trt="…">content</trt:GetProfileResponse>.
std::string Response(const std::string& operation, const std::string& content) {
    return "<trt:" + operation + "Response xmlns:trt=\"" + kMediaWsdl + "\">" + content +
           "</trt:" + operation + "Response>";
}

std::string Resolution() {
    return Element("tt:Width", std::to_string(kWidth)) +
           Element("tt:Height", std::to_string(kHeight));
}

// The one profile, under the element name the operation gives it.
std::string Profile(const std::string& element) {
    // The element is "Profiles" for GetProfiles and "Profile" for GetProfile. Either way, the body
    // is the same fixed H.264 main-stream profile.
    std::string m = "<trt:" + element + " token=\"" + kProfileToken + "\" fixed=\"true\">";
    m += Element("tt:Name", "MainStream");
    m += "<tt:VideoSourceConfiguration token=\"VideoSourceConfig_1\">";
    m += Element("tt:Name", "VideoSourceConfig_1") + Element("tt:UseCount", "1") +
         Element("tt:SourceToken", kSourceToken);
    m += "<tt:Bounds x=\"0\" y=\"0\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
         std::to_string(kHeight) + "\"/></tt:VideoSourceConfiguration>";
    m += "<tt:VideoEncoderConfiguration token=\"VideoEncoderConfig_1\">";
    m += Element("tt:Name", "VideoEncoderConfig_1") + Element("tt:UseCount", "1") +
         Element("tt:Encoding", "H264");
    m += "<tt:Resolution>" + Resolution() + "</tt:Resolution>" + Element("tt:Quality", "4");
    m += "<tt:RateControl>" + Element("tt:FrameRateLimit", std::to_string(kFrameRate)) +
         Element("tt:EncodingInterval", "1") + Element("tt:BitrateLimit", "4096") +
         "</tt:RateControl>";
    m += "<tt:H264>" + Element("tt:GovLength", "50") + Element("tt:H264Profile", "Main") +
         "</tt:H264>";
    m += "<tt:Multicast><tt:Address>" + Element("tt:Type", "IPv4") +
         Element("tt:IPv4Address", "0.0.0.0") + "</tt:Address>" + Element("tt:Port", "0") +
         Element("tt:TTL", "1") + Element("tt:AutoStart", "false") + "</tt:Multicast>";
    m += Element("tt:SessionTimeout", "PT60S") + "</tt:VideoEncoderConfiguration>";
    m += "</trt:" + element + ">";
    return m;
}

std::string MediaUri(const std::string& uri) {
    // The URI is reported as valid after both connect and reboot, with a zero timeout.
    return "<trt:MediaUri>" + Element("tt:Uri", uri) + Element("tt:InvalidAfterConnect", "false") +
           Element("tt:InvalidAfterReboot", "false") + Element("tt:Timeout", "PT0S") +
           "</trt:MediaUri>";
}

// A request naming a profile must name ours.
bool NamesOurProfile(const quorlin::protocol::onvif::XmlElement& call) {
    // The token is looked up only in the media namespace. A missing token, or any token other than
    // "Profile_1", fails the check.
    const auto token = call.Child(kMediaWsdl, "ProfileToken");
    return token && token->Text() == kProfileToken;
}

}  // namespace

bool IsMediaOperation(std::string_view operation) {
    return std::find(std::begin(kOperations), std::end(kOperations), operation) !=
           std::end(kOperations);
}

std::string MediaXAddr(const OnvifDeviceEntry& d, const std::string& host) {
    return "http://" + host + ":" + std::to_string(d.servicePort) + "/onvif/media_service";
}

ServiceAnswer AnswerMediaService(const OnvifDeviceEntry& d, const std::string& host,
                                 const quorlin::protocol::onvif::XmlElement& call) {
    // The order matters. The two calls that take no profile token are answered first. Anything
    // else outside the list faults as unsupported before its profile token is read. Only then does
    // a call need to name "Profile_1".
    const std::string operation(call.LocalName());
    if (operation == "GetProfiles")
        return Ok(operation, Response(operation, Profile("Profiles")));
    if (operation == "GetVideoSources")
        return Ok(
            operation,
            Response(operation, "<trt:VideoSources token=\"" + std::string(kSourceToken) + "\">" +
                                    Element("tt:Framerate", std::to_string(kFrameRate)) +
                                    "<tt:Resolution>" + Resolution() +
                                    "</tt:Resolution></trt:VideoSources>"));
    if (!IsMediaOperation(operation))
        return Fault(operation, false, "ter:ActionNotSupported", "Not supported by this device");
    if (!NamesOurProfile(call))
        return Fault(operation, true, "ter:InvalidArgVal/ter:NoProfile", "No such profile");
    if (operation == "GetProfile")
        return Ok(operation, Response(operation, Profile("Profile")));
    // Every transport asked for is served over RTSP, as most cameras do; a device without an
    // RTSP port of its own names none, which is RTSP's 554.
    if (operation == "GetStreamUri")
        return Ok(
            operation,
            Response(operation, MediaUri("rtsp://" + host +
                                         (d.rtspPort ? ":" + std::to_string(d.rtspPort) : "") +
                                         "/Streaming/Channels/101")));
    return Ok(operation,
              Response(operation, MediaUri("http://" + host + ":" + std::to_string(d.servicePort) +
                                           "/onvif/snapshot.jpg")));
}

}  // namespace quorlin::devsim::onvif

#include "Options.h"

#include <charconv>

#include "AddressRules.h"
#include "Wire.h"

namespace quorlin::devsim {
namespace {

bool Number(const std::string& text, long low, long high, long& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && value >= low &&
           value <= high;
}

}  // namespace

const char* Usage() {
    return "usage: quorlin-devsim (--fleet FILE | --demo) [--port N] [--log FILE]\n"
           "                      [--onvif-discovery-port N]\n"
           "                      [--udp-address ADDR | --interface CARD]\n"
           "                      [--allow-any-address] [--hello-to ADDR:PORT]\n"
           "                      [--malformed KIND[:REPLY]] [--flood K]\n"
           "  --fleet FILE          play the devices of a fleet file\n"
           "  --demo                play the built-in demo fleet\n"
           "  --port N              discovery port (default 41894; 0 picks a free one)\n"
           "  --onvif-discovery-port N  WS-Discovery port of the ONVIF devices (default 3702;\n"
           "                        0 picks a free one)\n"
           "  --log FILE            one JSON line per request received\n"
           "  --udp-address ADDR    address of the discovery socket (default 127.0.0.1)\n"
           "  --interface CARD      play the devices on this card of a test namespace: put\n"
           "                        their addresses on it and answer on all of them and its\n"
           "                        broadcasts (needs --allow-any-address)\n"
           "  --allow-any-address   allow addresses outside 127.0.0.0/8 (only inside a\n"
           "                        network namespace made for a test)\n"
           "  --hello-to ADDR:PORT  send the ONVIF devices' Hello and Bye there too (an\n"
           "                        address in 127.0.0.0/8); with --interface they go to\n"
           "                        the WS-Discovery group on the card anyway\n"
           "  --malformed KIND[:REPLY]  every device spoils that reply (default Probe); KIND:\n"
           "                        short long truncated magic version type sequence status\n"
           "                        garbage empty; REPLY: Probe Modify Login Config Logout\n"
           "  --flood K             every device answers each probe with K distinct replies\n";
}

bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    options.port = wire::kDiscoveryPort;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        long number = 0;
        auto port = [&](uint16_t& out) {
            if (!value(text))
                return false;
            if (!Number(text, 0, 65535, number)) {
                error = argument + ": '" + text + "' is not a port number";
                return false;
            }
            out = static_cast<uint16_t>(number);
            return true;
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--demo") {
            options.demo = true;
        } else if (argument == "--allow-any-address") {
            options.allowAnyAddress = true;
        } else if (argument == "--fleet") {
            if (!value(options.fleetPath))
                return false;
        } else if (argument == "--log") {
            if (!value(options.logPath))
                return false;
        } else if (argument == "--udp-address") {
            if (!value(options.udpAddress))
                return false;
            options.udpAddressGiven = true;
        } else if (argument == "--interface") {
            if (!value(options.card))
                return false;
            if (options.card.empty() || options.card.size() >= 16 ||
                options.card.find('/') != std::string::npos) {
                error = "--interface: '" + options.card + "' is not a network card name";
                return false;
            }
        } else if (argument == "--port") {
            if (!port(options.port))
                return false;
            options.portGiven = true;
        } else if (argument == "--hello-to") {
            if (!value(text))
                return false;
            const auto colon = text.rfind(':');
            const auto address =
                ParseIPv4(colon == std::string::npos ? text : text.substr(0, colon));
            if (!address || !IsLoopback(*address) || colon == std::string::npos ||
                !Number(text.substr(colon + 1), 1, 65535, number)) {
                error = "--hello-to: '" + text + "' is not an address in 127.0.0.0/8 and a port";
                return false;
            }
            options.helloAddress = text.substr(0, colon);
            options.helloPort = static_cast<uint16_t>(number);
        } else if (argument == "--onvif-discovery-port") {
            if (!port(options.onvifDiscoveryPort))
                return false;
        } else if (argument == "--flood") {
            if (!value(text))
                return false;
            if (!Number(text, 0, kMaxFlood, number)) {
                error = "--flood: '" + text + "' is not a number from 0 to " +
                        std::to_string(kMaxFlood);
                return false;
            }
            options.flood = static_cast<int>(number);
        } else if (argument == "--malformed") {
            if (!value(text))
                return false;
            const auto colon = text.find(':');
            const auto kind = MalformationFromName(text.substr(0, colon));
            if (!kind) {
                error = "--malformed: unknown kind '" + text.substr(0, colon) + "'";
                return false;
            }
            options.malformed = *kind;
            if (colon != std::string::npos) {
                const auto reply = ReplyKindFromName(text.substr(colon + 1));
                if (!reply) {
                    error = "--malformed: unknown reply '" + text.substr(colon + 1) + "'";
                    return false;
                }
                options.malformedReply = *reply;
            }
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    if (options.help)
        return true;
    if (options.demo == !options.fleetPath.empty()) {
        error = "give either --fleet FILE or --demo";
        return false;
    }
    if (!options.card.empty() && options.udpAddressGiven) {
        error = "give either --interface CARD or --udp-address ADDR";
        return false;
    }
    if (!options.card.empty() && !options.allowAnyAddress) {
        error = "--interface needs --allow-any-address";
        return false;
    }
    return true;
}

void ApplyOverrides(const Options& options, std::vector<DeviceSpec>& fleet) {
    for (auto& device : fleet) {
        // An ONVIF device speaks through cpp-httplib and the WS-Discovery codecs, which have no
        // such faults to play.
        if (device.protocol == DeviceProtocol::Onvif)
            continue;
        if (options.malformed) {
            device.behaviour.malformed = *options.malformed;
            device.behaviour.malformedReply = options.malformedReply.value_or(ReplyKind::Probe);
        }
        if (options.flood)
            device.behaviour.flood = *options.flood;
    }
}

}  // namespace quorlin::devsim

#include "Options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <functional>

#include "DeviceAddressRules.h"
#include "Ipv4.h"
#include "Wire.h"

namespace quorlin::devsim {
namespace {

bool Number(const std::string& text, long low, long high, long& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && value >= low &&
           value <= high;
}

bool InRange(const std::string& text, long low, long high) {
    long ignored = 0;
    return Number(text, low, high, ignored);
}

// A check whose refusal reads "--option: 'TEXT' is not <what>".
CLI::Validator Accepts(std::function<bool(const std::string&)> accepts, const std::string& what) {
    return CLI::Validator(
        [accepts = std::move(accepts), what](std::string& text) {
            return accepts(text) ? std::string() : "'" + text + "' is not " + what;
        },
        // No description: CLI11 would add it to the type name in its "missing" message.
        std::string());
}

CLI::Validator PortNumber() {
    return Accepts([](const std::string& text) { return InRange(text, 0, 65535); },
                   "a port number");
}

bool IsCardName(const std::string& text) {
    return !text.empty() && text.size() < 16 && text.find('/') == std::string::npos;
}

void SetHelloTarget(const std::string& text, Options& options) {
    const auto colon = text.rfind(':');
    const auto address =
        ParseIpv4(colon == std::string::npos ? text : text.substr(0, colon), Ipv4Digits::UpToThree);
    long port = 0;
    if (!address || !IsLoopback(*address) || colon == std::string::npos ||
        !Number(text.substr(colon + 1), 1, 65535, port)) {
        throw CLI::ValidationError("--hello-to",
                                   "'" + text + "' is not an address in 127.0.0.0/8 and a port");
    }
    options.helloAddress = text.substr(0, colon);
    options.helloPort = static_cast<uint16_t>(port);
}

void SetMalformation(const std::string& text, Options& options) {
    const auto colon = text.find(':');
    const auto kind = MalformationFromName(text.substr(0, colon));
    if (!kind)
        throw CLI::ValidationError("--malformed", "unknown kind '" + text.substr(0, colon) + "'");
    options.malformed = *kind;
    if (colon == std::string::npos)
        return;
    const auto reply = ReplyKindFromName(text.substr(colon + 1));
    if (!reply)
        throw CLI::ValidationError("--malformed", "unknown reply '" + text.substr(colon + 1) + "'");
    options.malformedReply = *reply;
}

void DeclareOptions(CLI::App& app, Options& options) {
    // As before the switch to CLI11: a switch given twice, the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Usage() is the help text, and unknown arguments get our own message.
    app.set_help_flag();
    app.allow_extras();
    app.add_flag("-h,--help", options.help);
    app.add_flag("--demo", options.demo);
    app.add_flag("--allow-any-address", options.allowAnyAddress);
    app.add_option("--fleet", options.fleetPath)->type_name("FILE");
    app.add_option("--log", options.logPath)->type_name("FILE");
    app.add_option("--udp-address", options.udpAddress)->type_name("ADDR");
    app.add_option("--interface", options.card)
        ->type_name("CARD")
        ->check(Accepts(IsCardName, "a network card name"));
    app.add_option("--port", options.port)->type_name("N")->check(PortNumber());
    app.add_option("--onvif-discovery-port", options.onvifDiscoveryPort)
        ->type_name("N")
        ->check(PortNumber());
    app.add_option_function<std::string>(
           "--hello-to", [&options](const std::string& text) { SetHelloTarget(text, options); })
        ->type_name("ADDR:PORT");
    app.add_option_function<int>("--flood", [&options](const int& count) { options.flood = count; })
        ->type_name("K")
        ->check(Accepts([](const std::string& text) { return InRange(text, 0, kMaxFlood); },
                        "a number from 0 to " + std::to_string(kMaxFlood)));
    app.add_option_function<std::string>(
           "--malformed", [&options](const std::string& text) { SetMalformation(text, options); })
        ->type_name("KIND[:REPLY]");
}

// The choices no single switch can check.
bool CheckCombination(const Options& options, std::string& error) {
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
    options.port = protocol::kDiscoveryPort;
    CLI::App app("quorlin-devsim");
    DeclareOptions(app, options);
    try {
        // CLI11 takes the arguments last first.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& refusal) {
        error = refusal.what();
        return false;
    }
    if (const auto unknown = app.remaining(); !unknown.empty()) {
        error = "unknown argument '" + unknown.front() + "'";
        return false;
    }
    options.portGiven = app.count("--port") > 0;
    options.udpAddressGiven = app.count("--udp-address") > 0;
    return options.help || CheckCombination(options, error);
}

void ApplyOverrides(const Options& options, std::vector<DeviceEntry>& fleet) {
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

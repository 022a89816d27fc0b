// DeviceMapping.cpp: filling the fixed-width record from the ONVIF replies. Every text is cut to
// its field with room for the terminator, and only dotted IPv4 texts go into address fields.
#include "DeviceMapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "Ipv4.h"
#include "ShownText.h"

namespace quorlin::netsdk::onvif {
namespace {

// A text longer than its field loses its last characters whole: a device's UTF-8 name is never
// cut inside a character.
template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    // CutAtCharacter is asked for at most N - 1 bytes, which keeps the last byte of the field for
    // the terminator.
    const std::size_t length = CutAtCharacter(text, N - 1).size();
    // An empty text may have a null data(), so the copy is skipped and the memset alone clears the
    // field.
    if (length > 0)
        std::memcpy(field, text.data(), length);
    // Every byte after the text is zeroed, so a field written twice keeps nothing of its first
    // text, as when MapLocked rewrites Model.
    std::memset(field + length, 0, N - length);
}

template <std::size_t N>
void CopyAddress(char (&field)[N], std::string_view text) {
    CopyText(field, ParseIpv4(text, Ipv4Digits::NoLeadingZeros) ? text : std::string_view());
}

// Bytes go through unsigned char so values above 127 reach tolower as valid arguments, and every
// underscore is dropped: "Network_Video_Storage" becomes "networkvideostorage".
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.erase(std::remove(out.begin(), out.end(), '_'), out.end());
    return out;
}

// The type scopes' values and the discovery types' local names, lower case, without '_'.
std::vector<std::string> TypeWords(const ProbeMatch& match) {
    std::vector<std::string> words;
    for (const QualifiedName& type : match.types)
        words.push_back(Lower(type.local));
    // The type prefix is compared after Lower, so its case does not matter, and a scope that is
    // only the prefix adds no word.
    constexpr std::string_view kTypeScope = "onvif://www.onvif.org/type/";
    for (const std::string& scope : match.scopes) {
        if (scope.size() > kTypeScope.size() &&
            Lower(scope.substr(0, kTypeScope.size())) == Lower(kTypeScope))
            words.push_back(Lower(std::string_view(scope).substr(kTypeScope.size())));
    }
    return words;
}

// Unlike the type scopes, this prefix is matched case-sensitively; the first scope with a
// non-empty value after it wins, and none gives an empty string.
std::string ScopeValue(const ProbeMatch& match, std::string_view name) {
    const std::string prefix = "onvif://www.onvif.org/" + std::string(name) + "/";
    for (const std::string& scope : match.scopes) {
        if (scope.starts_with(prefix) && scope.size() > prefix.size())
            return scope.substr(prefix.size());
    }
    return {};
}

// A position past the end is not a digit, and that includes the wrapped value of i - 1 at i = 0,
// so callers can test the character before the first one.
bool IsDigit(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

std::size_t DigitsEnd(std::string_view text, std::size_t at) {
    while (IsDigit(text, at))
        ++at;
    return at;
}

// A run of at most nine digits.
std::optional<uint32_t> Number(std::string_view digits) {
    uint32_t value = 0;
    // Nine digits keep the value below 2^32, so from_chars cannot overflow; callers pass runs
    // bounded by DigitsEnd, so every character is a digit.
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

template <std::size_t N>
void CopyModel(char (&field)[N], std::string_view type, std::string_view model) {
    // Type "IPC" with model "X100" gives "IPC-X100", and an empty model gives "IPC"; the joined
    // text is then cut to the field like any other.
    std::string text(type);
    if (!model.empty()) {
        text.push_back('-');
        text.append(model);
    }
    CopyText(field, text);
}

}  // namespace

std::optional<XAddr> ParseXAddr(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    // Only plain http URLs of at most 256 characters are taken, so an https XAddr is never picked.
    if (!url.starts_with(kScheme) || url.size() > 256)
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t pathStart = rest.find('/');
    const std::string_view authority = rest.substr(0, pathStart);
    XAddr parsed;
    parsed.url = std::string(url);
    const std::size_t colon = authority.find(':');
    parsed.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The port must be digits only and within 1..65535, so ":", ":0", ":80x" and ":70000"
        // refuse the URL; without a colon the port stays 80.
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        parsed.port = static_cast<uint16_t>(value);
    }
    // A host name is refused even with a valid port, since the host must itself be dotted IPv4.
    if (!ParseIpv4(parsed.host, Ipv4Digits::NoLeadingZeros))
        return std::nullopt;
    return parsed;
}

std::optional<XAddr> PickXAddr(const std::vector<std::string>& xaddrs) {
    // XAddrs are tried in the order given, so a device listing a non-IPv4 URL first is still
    // reached at a later IPv4 one.
    for (const std::string& url : xaddrs) {
        if (auto parsed = ParseXAddr(url))
            return parsed;
    }
    return std::nullopt;
}

std::string ShownAddress(const ProbeMatch& match, const XAddr& xaddr) {
    if (ParseIpv4(xaddr.host, Ipv4Digits::NoLeadingZeros))
        return xaddr.host;
    const auto ipv4 = PickXAddr(match.xaddrs);
    return ipv4 ? ipv4->host : std::string();
}

std::string_view DeviceType(const ProbeMatch& match) {
    const std::vector<std::string> words = TypeWords(match);
    auto any = [&](std::initializer_list<std::string_view> wanted) {
        for (const std::string& word : words) {
            for (const std::string_view w : wanted) {
                if (word == w)
                    return true;
            }
        }
        return false;
    };
    // Whole words are compared, not substrings; storage is tested before display and decoder, so a
    // match naming both kinds becomes "NVR".
    if (any({"networkvideostorage", "storage", "nvr", "recorder"}))
        return "NVR";
    if (any({"networkvideodisplay", "networkvideodecoder", "display", "decoder"}))
        return "DEC";
    return "IPC";
}

uint32_t ParseFirmwareVersion(std::string_view firmware) {
    // Only the first 128 characters are searched, here and for the build date.
    const std::string_view text = firmware.substr(0, 128);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A run starts at a digit whose predecessor is not one, so in "V12.3" the number is 12,
        // not 2.
        if (!IsDigit(text, i) || IsDigit(text, i - 1))
            continue;
        const std::size_t dot = DigitsEnd(text, i);
        // The run must be followed by '.' and a digit: in "v5 build 2.1" the "5" is passed over
        // and "2.1" is taken.
        if (dot >= text.size() || text[dot] != '.' || !IsDigit(text, dot + 1))
            continue;
        const std::size_t end = DigitsEnd(text, dot + 1);
        // The first "N.N" decides; numbers that do not fit make the version unknown.
        const auto major = Number(text.substr(i, dot - i));
        const auto minor = Number(text.substr(dot + 1, end - dot - 1));
        if (!major || !minor || *major > 0xFFFF || *minor > 0xFFFF)
            return 0;
        // Major goes in the high 16 bits and minor in the low: "5.12" gives 5 << 16 | 12 = 327692.
        return *major << 16 | *minor;
    }
    return 0;
}

uint32_t ParseFirmwareBuildDate(std::string_view firmware) {
    const std::string_view text = firmware.substr(0, 128);
    std::optional<uint32_t> year, month, day;
    // "YYYY-MM-DD", also with '/' or '.'.
    for (std::size_t i = 0; !year && i + 10 <= text.size(); ++i) {
        const auto separator = [&](std::size_t at) {
            return text[at] == '-' || text[at] == '/' || text[at] == '.';
        };
        // DigitsEnd must stop exactly at each boundary, so a five-digit year, a one-digit month or
        // a digit right before or after the ten characters all fail the match.
        if (DigitsEnd(text, i) == i + 4 && separator(i + 4) && DigitsEnd(text, i + 5) == i + 7 &&
            separator(i + 7) && DigitsEnd(text, i + 8) == i + 10 && !IsDigit(text, i - 1)) {
            year = Number(text.substr(i, 4));
            month = Number(text.substr(i + 5, 2));
            day = Number(text.substr(i + 8, 2));
        }
    }
    // "build YYMMDD" or "build YYYYMMDD".
    for (const std::string_view word : {"build", "Build"}) {
        // The "build" texts are searched only when no separated date was found, and only at their
        // first occurrence; "Build" is tried only when "build" gave no six- or eight-digit run.
        std::size_t at = year ? std::string_view::npos : text.find(word);
        if (at == std::string_view::npos)
            continue;
        at += word.size();
        // Spaces, colons and underscores between the word and its digits are skipped, so "build:",
        // "build_" and "build " all lead to the digits.
        while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '_'))
            ++at;
        const std::size_t digits = DigitsEnd(text, at) - at;
        if (digits != 6 && digits != 8)
            continue;
        // Six digits give a two-digit year, to which 2000 is added; eight give a four-digit year.
        const std::size_t yearDigits = digits - 4;
        year = Number(text.substr(at, yearDigits));
        if (year && yearDigits == 2)
            *year += 2000;
        month = Number(text.substr(at + yearDigits, 2));
        day = Number(text.substr(at + yearDigits + 2, 2));
    }
    if (!year || !month || !day)
        return 0;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(*month), std::chrono::day(*day)};
    // ok() rejects a month above 12 or a day past the month's end, and the year must lie in
    // 1990..2099; either failure gives 0.
    if (*year < 1990 || *year > 2099 || !date.ok())
        return 0;
    // Year in bits 16 and up, month in bits 8 to 15, day in bits 0 to 7.
    return *year << 16 | *month << 8 | *day;
}

std::string EndpointUuid(std::string_view endpoint) {
    constexpr std::string_view kPrefix = "urn:uuid:";
    // The prefix is compared case-insensitively; an endpoint that is only the prefix, or has
    // another one, comes back unchanged.
    if (endpoint.size() > kPrefix.size() && Lower(endpoint.substr(0, kPrefix.size())) == kPrefix)
        endpoint.remove_prefix(kPrefix.size());
    return std::string(endpoint);
}

std::optional<int> PrefixLengthOfMask(std::string_view mask) {
    const auto bits = ParseIpv4(mask, Ipv4Digits::NoLeadingZeros);
    // The text must first parse as IPv4 without leading zeros; PrefixLength then decides whether
    // the bits are contiguous.
    return bits ? PrefixLength(*bits) : std::nullopt;
}

std::string MaskOfPrefixLength(int prefixLength) {
    return Ipv4Text(*NetmaskOfPrefix(std::clamp(prefixLength, 0, 32)));
}

constexpr std::string_view kNoAddress = "0.0.0.0";

DiscoveredDevice MapDevice(const ProbeMatch& match, const XAddr& xaddr,
                           const DeviceSettings& settings, const Credentials* credentials) {
    DiscoveredDevice device{};
    // Only the first interface that has both itself and IPv4 enabled is used, so address, mask and
    // MAC always come from one interface.
    const auto wired =
        std::find_if(settings.interfaces.begin(), settings.interfaces.end(),
                     [](const NetworkInterface& i) { return i.enabled && i.ipv4Enabled; });
    if (wired != settings.interfaces.end()) {
        CopyAddress(device.Eth0.IP, wired->address);
        CopyAddress(device.Eth0.Mask, MaskOfPrefixLength(wired->prefixLength));
        // A MAC text that is not one leaves the MAC all zeros: the device did not say.
        if (const auto mac = ParseMac(wired->hwAddress, MacSeparators::ColonOrDash))
            std::copy(mac->begin(), mac->end(), device.Eth0.MAC);
    } else {
        // Without such an interface, only the address is filled, taken from the XAddr; the mask
        // and MAC stay empty.
        CopyAddress(device.Eth0.IP, ShownAddress(match, xaddr));
    }
    // Only the first gateway and the first two DNS servers fit; any beyond are dropped, and one
    // that is not dotted IPv4 leaves its field empty.
    if (!settings.gateways.empty())
        CopyAddress(device.Eth0.GW, settings.gateways.front());
    if (settings.dnsServers.size() > 0)
        CopyAddress(device.Eth0.DNS1, settings.dnsServers[0]);
    if (settings.dnsServers.size() > 1)
        CopyAddress(device.Eth0.DNS2, settings.dnsServers[1]);
    // The tool checks all five wired addresses, DNS servers included, before it sends a change:
    // a DNS server the device does not have (or not as IPv4) is reported as the unspecified
    // address, so that a device with fewer than two can still be re-addressed.
    if (device.Eth0.DNS1[0] == '\0')
        CopyAddress(device.Eth0.DNS1, kNoAddress);
    if (device.Eth0.DNS2[0] == '\0')
        CopyAddress(device.Eth0.DNS2, kNoAddress);
    // Private holds the device-service port from the XAddr, which is 80 when the URL named none.
    device.Port.Private = xaddr.port;
    // Names are compared case-sensitively; the first enabled HTTP or RTSP entry with a port sets
    // that port from its first listed one, and later entries never replace it.
    for (const NetworkProtocol& protocol : settings.protocols) {
        if (!protocol.enabled || protocol.ports.empty())
            continue;
        if (protocol.name == "HTTP" && device.Port.Http == 0)
            device.Port.Http = protocol.ports.front();
        if (protocol.name == "RTSP" && device.Port.Rtsp == 0)
            device.Port.Rtsp = protocol.ports.front();
    }
    const std::string& serial = settings.information.serialNumber;
    CopyText(device.SN, serial.empty() ? EndpointUuid(match.endpoint) : serial);
    const std::string& model = settings.information.model;
    CopyModel(device.Model, DeviceType(match),
              model.empty() ? ScopeValue(match, "hardware") : model);
    // Both numbers come from the one firmware text, and either is 0 when that text holds none.
    device.Version = ParseFirmwareVersion(settings.information.firmwareVersion);
    device.BuildDate = ParseFirmwareBuildDate(settings.information.firmwareVersion);
    // Anonymous reads leave User empty, so SendModify later logs in anonymously for this record.
    if (credentials) {
        CopyText(device.User.U, credentials->user);
        CopyText(device.User.P, credentials->password);
    }
    return device;
}

DiscoveredDevice MapProbeOnly(const ProbeMatch& match, const XAddr& xaddr) {
    DiscoveredDevice device{};
    CopyAddress(device.Eth0.IP, ShownAddress(match, xaddr));
    device.Port.Private = xaddr.port;
    CopyText(device.SN, EndpointUuid(match.endpoint));
    CopyModel(device.Model, DeviceType(match), ScopeValue(match, "hardware"));
    return device;
}

DiscoveredDevice MapLocked(const ProbeMatch& match, const XAddr& xaddr,
                           const DeviceSettings& answered) {
    DiscoveredDevice device = answered.hasInformation || answered.hasInterfaces
                                  ? MapDevice(match, xaddr, answered, nullptr)
                                  : MapProbeOnly(match, xaddr);
    // The mark must show whole: the model gives way to it.
    const std::string_view type = DeviceType(match);
    std::string model = answered.information.model.empty() ? ScopeValue(match, "hardware")
                                                           : answered.information.model;
    // The terminator, type, '-' and mark are set aside first, so the model is what gets cut; with
    // a 32-byte field, "IPC" and the 12-character mark leave 32 - 1 - 3 - 1 - 12 = 15 characters
    // for the model.
    const std::size_t room = sizeof device.Model - 1 - type.size() - 1 - kLockedMark.size();
    std::string text(type);
    if (!model.empty())
        text += "-" + model.substr(0, room);
    text += kLockedMark;
    // The marked text replaces whatever model the mapping above wrote.
    CopyText(device.Model, text);
    return device;
}

}  // namespace quorlin::netsdk::onvif

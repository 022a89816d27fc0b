#include "LinkLocalXAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace quorlin::netsdk::onvif {
namespace {

constexpr std::string_view kScheme = "http://";
// Longer URLs are no device's service address.
constexpr std::size_t kMaxUrl = 256;

// Only plain digits from 1 to 65535 pass: "", "0", "70000" and "80x" all give nullopt.
std::optional<uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The zone of a bracketed host, as written: "%25eth0" (RFC 6874) or "%eth0".
std::string_view ZoneName(std::string_view zone) {
    // "%25eth0" and "%eth0" both give "eth0"; "%25" is checked first, so it is never read as part
    // of the name.
    if (zone.starts_with("%25"))
        return zone.substr(3);
    return zone.substr(1);
}

struct Parsed {
    std::string address;  // canonical
    uint16_t port = 80;
    std::string path;
};

std::optional<Parsed> ParseLinkLocalUrl(std::string_view url, std::string_view card) {
    if (!url.starts_with(kScheme) || url.size() > kMaxUrl)
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (!rest.starts_with('['))
        return std::nullopt;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest.substr(1, close - 1);
    if (const std::size_t percent = host.find('%'); percent != std::string_view::npos) {
        // A zone naming another card is a service on another link.
        if (ZoneName(host.substr(percent)) != card)
            return std::nullopt;
        host = host.substr(0, percent);
    }
    Parsed parsed;
    const auto address = CanonicalLinkLocal(host);
    if (!address)
        return std::nullopt;
    parsed.address = *address;
    // After the ']' only "", ":port", "/path" or ":port/path" is accepted; any other text gives
    // nullopt.
    rest.remove_prefix(close + 1);
    const std::size_t pathStart = rest.find('/');
    const std::string_view portPart = rest.substr(0, pathStart);
    if (!portPart.empty()) {
        if (!portPart.starts_with(':'))
            return std::nullopt;
        const auto port = ParsePort(portPart.substr(1));
        if (!port)
            return std::nullopt;
        parsed.port = *port;
    }
    parsed.path = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    return parsed;
}

}  // namespace

std::optional<std::string> CanonicalLinkLocal(std::string_view text) {
    // Text that long cannot be an address. The copy supplies the NUL-terminated string inet_pton
    // needs.
    if (text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string copy(text);
    in6_addr address{};
    if (inet_pton(AF_INET6, copy.c_str(), &address) != 1 || !IN6_IS_ADDR_LINKLOCAL(&address))
        return std::nullopt;
    char canonical[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, canonical, sizeof canonical);
    return std::string(canonical);
}

std::optional<XAddr> PickLinkLocalXAddr(const std::vector<std::string>& xaddrs,
                                        std::string_view source, std::string_view card) {
    // The source is made canonical so that "FE80:0::1" matches a URL written "fe80::1". An empty
    // card gives nullopt, since the URL must carry a zone.
    const auto answered = CanonicalLinkLocal(source);
    if (!answered || card.empty())
        return std::nullopt;
    for (const std::string& url : xaddrs) {
        const auto parsed = ParseLinkLocalUrl(url, card);
        if (!parsed || parsed->address != *answered)
            continue;
        XAddr xaddr;
        xaddr.host = parsed->address + "%" + std::string(card);
        xaddr.port = parsed->port;
        xaddr.url = std::string(kScheme) + "[" + parsed->address + "%25" + std::string(card) +
                    "]:" + std::to_string(parsed->port) + parsed->path;
        return xaddr;
    }
    return std::nullopt;
}

bool IsLinkLocal(const XAddr& xaddr) {
    const std::string_view host = xaddr.host;
    // With no '%', find gives npos and the whole host is tested.
    return CanonicalLinkLocal(host.substr(0, host.find('%'))).has_value();
}

}  // namespace quorlin::netsdk::onvif

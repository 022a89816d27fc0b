#include "Ipv4.h"

#include <charconv>

namespace quorlin {
namespace {

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One group of a dotted address, digits only. The value stops growing past 255 so that a group
// of any length is judged by its whole value without overflow.
std::optional<uint32_t> Group(std::string_view digits, Ipv4Digits form) {
    if (digits.empty())
        return std::nullopt;
    if (form == Ipv4Digits::UpToThree && digits.size() > 3)
        return std::nullopt;
    if (form == Ipv4Digits::NoLeadingZeros && digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<uint32_t> ParseIpv4(std::string_view text, Ipv4Digits digits) {
    uint32_t address = 0;
    for (int group = 0; group < 4; ++group) {
        const auto dot = text.find('.');
        if ((group < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto value = Group(text.substr(0, dot), digits);
        if (!value)
            return std::nullopt;
        address = (address << 8) | *value;
        text.remove_prefix(group < 3 ? dot + 1 : text.size());
    }
    return address;
}

std::string Ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFFu) + '.' +
           std::to_string((address >> 8) & 0xFFu) + '.' + std::to_string(address & 0xFFu);
}

std::optional<int> PrefixLength(uint32_t netmask) {
    if (!IsContiguousNetmask(netmask))
        return std::nullopt;
    int bits = 0;
    for (uint32_t m = netmask; m & 0x80000000u; m <<= 1)
        ++bits;
    return bits;
}

std::optional<uint32_t> NetmaskOfPrefix(int prefixLength) {
    if (prefixLength < 0 || prefixLength > 32)
        return std::nullopt;
    // A shift by the type's whole width is undefined, so /0 is written out.
    return prefixLength == 0 ? 0u : ~uint32_t{0} << (32 - prefixLength);
}

std::optional<MacAddress> ParseMac(std::string_view text, MacSeparators separators) {
    MacAddress mac{};
    if (text.size() != mac.size() * 3 - 1)
        return std::nullopt;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * 3;
        if (i > 0) {
            const char separator = text[at - 1];
            if (separator != ':' && !(separator == '-' && separators == MacSeparators::ColonOrDash))
                return std::nullopt;
        }
        // Two hexadecimal digits of either case; from_chars takes no sign, prefix or space.
        const char* pair = text.data() + at;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(pair, pair + 2, value, 16);
        if (error != std::errc() || end != pair + 2)
            return std::nullopt;
        mac[i] = static_cast<uint8_t>(value);
    }
    return mac;
}

}  // namespace quorlin

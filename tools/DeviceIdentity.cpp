#include "DeviceIdentity.h"

#include <arpa/inet.h>

#include <cstring>

#include "DeviceRecord.h"

namespace quorlin::scan {

bool SameMac(const DiscoveredDevice& a, const DiscoveredDevice& b) {
    return std::memcmp(a.Eth0.MAC, b.Eth0.MAC, sizeof a.Eth0.MAC) == 0;
}

bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b) {
    return FieldText(a.SN) == FieldText(b.SN) && SameMac(a, b);
}

std::optional<std::array<uint8_t, 6>> ParseMacText(std::string_view text) {
    if (text.size() != 17)
        return std::nullopt;
    std::array<uint8_t, 6> mac{};
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const int high = hex(text[i * 3]);
        const int low = hex(text[i * 3 + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (i < 5 && text[i * 3 + 2] != ':' && text[i * 3 + 2] != '-')
            return std::nullopt;
        mac[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return mac;
}

std::optional<uint32_t> ParseIPv4(std::string_view text) {
    const std::string terminated(text);
    in_addr address{};
    if (::inet_pton(AF_INET, terminated.c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string AddressesText(const DiscoveredDevice& device) {
    return std::string(FieldText(device.Eth0.IP)) + ' ' + std::string(FieldText(device.Eth0.Mask)) +
           ' ' + std::string(FieldText(device.Eth0.GW));
}

}  // namespace quorlin::scan

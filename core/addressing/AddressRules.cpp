#include "AddressRules.h"

#include <cstring>

#include "DeviceRecord.h"
#include "Ipv4.h"

namespace {

bool HasAddressForm(std::string_view text) {
    if (text.empty())
        return false;
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

// The address form, and four groups between the three dots, each with a digit and a value of at
// most 255 however many leading zeros it has.
bool IsValidAddressText(std::string_view text) {
    return quorlin::ParseIpv4(text, quorlin::Ipv4Digits::Any).has_value();
}

}  // namespace

bool IsAddressForm(const char* text) {
    return text != nullptr && HasAddressForm(text);
}

bool IsValidAddress(const char* text) {
    return text != nullptr && IsValidAddressText(text);
}

bool CopyAddressText(char (&field)[16], std::string_view text) {
    if (text.size() > sizeof field - 1)
        return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

bool HasValidWiredAddresses(const DiscoveredDevice& device) {
    const NetInterface& eth0 = device.Eth0;
    for (std::string_view address : {FieldText(eth0.IP), FieldText(eth0.Mask), FieldText(eth0.GW),
                                     FieldText(eth0.DNS1), FieldText(eth0.DNS2)}) {
        if (!IsValidAddressText(address))
            return false;
    }
    return true;
}

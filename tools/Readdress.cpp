/*
 * Checks address texts by the window's edit-box rules and builds the record that "Modify" would
 * send. MakeChange copies the reported device, refuses first for the ONVIF reasons, then checks
 * and copies IP, mask and gateway in that order, then checks the whole wired set. HasAddresses
 * compares a later report with the requested addresses by numeric value, so dropped leading zeros
 * still match.
 */
#include "Readdress.h"

#include "AddressRules.h"
#include "DeviceRecord.h"
#include "Ipv4.h"

namespace quorlin::tools {

std::string AddressProblem(std::string_view text) {
    // 16 bytes hold at most 15 characters plus the terminator; a longer text makes CopyAddressText
    // return false.
    char field[16] = {};
    if (!CopyAddressText(field, text))
        return std::string("'") + std::string(text) + "' is longer than 15 characters";
    if (!IsValidAddress(field))
        return std::string("'") + std::string(text) +
               "' is not a dotted address of four numbers up to 255";
    return {};
}

// ParseIpv4 only sees text that AddressProblem has already accepted, so leading zeros such as
// "010" are parsed rather than refused.
std::optional<uint32_t> AddressValue(std::string_view text) {
    if (!AddressProblem(text).empty())
        return std::nullopt;
    return ParseIpv4(text, Ipv4Digits::Any);
}

bool MakeChange(const DiscoveredDevice& device, const NewAddresses& to, DiscoveredDevice& change,
                std::string& why, const OnvifStateLookup& onvifState) {
    // The copy comes first, so even a refused change leaves `change` holding the reported device.
    change = device;
    if (std::string refusal = OnvifRefusal(device, onvifState); !refusal.empty()) {
        why = std::move(refusal);
        return false;
    }
    // Each entry binds a name to the destination field of `change` and to its new text, so one
    // loop both checks and copies. The order decides which problem is reported first.
    const struct {
        const char* name;
        char (&field)[16];
        const std::string& text;
    } edits[] = {{"IP", change.Eth0.IP, to.ip},
                 {"mask", change.Eth0.Mask, to.mask},
                 {"gateway", change.Eth0.GW, to.gw}};
    for (const auto& edit : edits) {
        if (const std::string problem = AddressProblem(edit.text); !problem.empty()) {
            why = std::string("the new ") + edit.name + " " + problem;
            return false;
        }
        // AddressProblem has already accepted the text, so it fits the field.
        CopyAddressText(edit.field, edit.text);
    }
    if (!HasValidWiredAddresses(change)) {
        // The edited three passed, so the device's own DNS entries are what the window refuses.
        why = std::string("the device's DNS1 '") + std::string(FieldText(change.Eth0.DNS1)) +
              "' or DNS2 '" + std::string(FieldText(change.Eth0.DNS2)) +
              "' is not a dotted address, and the window sends nothing for such a device";
        return false;
    }
    return true;
}

namespace {

// A device reports "10.0.0.5" for the "010.0.0.5" it was sent.
bool SameAddress(std::string_view reported, std::string_view sent) {
    const auto a = AddressValue(reported);
    return a ? a == AddressValue(sent) : reported == sent;
}

}  // namespace

// Only IP, mask and gateway are compared; the device's DNS entries are not.
bool HasAddresses(const DiscoveredDevice& device, const NewAddresses& to) {
    return SameAddress(FieldText(device.Eth0.IP), to.ip) &&
           SameAddress(FieldText(device.Eth0.Mask), to.mask) &&
           SameAddress(FieldText(device.Eth0.GW), to.gw);
}

}  // namespace quorlin::tools

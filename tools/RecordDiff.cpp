/*
 * Compares two lists of devices by serial number and returns readable lines. Each list is first
 * cut to the first entry of each serial. Old serials missing from the new list are reported as
 * removed, then new ones missing from the old list as added. For serials in both lists, a table of
 * field extractors is applied to each side, and each differing field is described. The table is
 * built once, on first use, and lists each interface's addresses and MAC, the ports, the user, the
 * password (marked secret) and the model.
 */
#include "RecordDiff.h"

#include <functional>
#include <map>

#include "DeviceRecord.h"

namespace quorlin::tools {
namespace {

// The first entry of each serial number, in file order.
std::vector<const DiscoveredDevice*> FirstOfEachSerial(std::span<const DiscoveredDevice> devices) {
    std::vector<const DiscoveredDevice*> firsts;
    // The map serves as a set. Its string_view keys point into the SN fields of the span's
    // devices, so it must not outlive them. emplace's second is true only for the first entry of a
    // serial.
    std::map<std::string_view, bool> seen;
    for (const DiscoveredDevice& device : devices) {
        if (seen.emplace(FieldText(device.SN), true).second)
            firsts.push_back(&device);
    }
    return firsts;
}

// Linear scan, so DiffRecords takes time in proportion to old count times new count.
const DiscoveredDevice* FindSerial(const std::vector<const DiscoveredDevice*>& devices,
                                   std::string_view serial) {
    for (const DiscoveredDevice* device : devices) {
        if (FieldText(device->SN) == serial)
            return device;
    }
    return nullptr;
}

// "SN (Model, IP)", with the IP taken from Eth0.
std::string Summary(const DiscoveredDevice& device) {
    return std::string(FieldText(device.SN)) + " (" + std::string(FieldText(device.Model)) + ", " +
           std::string(FieldText(device.Eth0.IP)) + ")";
}

// One compared field: its name as shown in the output, a function giving its text from a device,
// and whether its values must stay hidden.
struct Field {
    std::string name;
    std::function<std::string(const DiscoveredDevice&)> text;
    bool secret = false;
};

// The pointer to an interface member lets this one function add the same six fields for Eth0, Wifi
// and G3, named like "Wifi.DNS1".
void AddInterface(std::vector<Field>& fields, const std::string& name,
                  NetInterface DiscoveredDevice::*member) {
    // Returns a function for one char[16] field of the chosen interface. Both member pointers are
    // captured by value, so each returned function stands alone.
    const auto text = [member](char(NetInterface::*field)[16]) {
        return [member, field](const DiscoveredDevice& d) {
            return std::string(FieldText((d.*member).*field));
        };
    };
    fields.push_back({name + ".IP", text(&NetInterface::IP)});
    fields.push_back({name + ".Mask", text(&NetInterface::Mask)});
    fields.push_back({name + ".GW", text(&NetInterface::GW)});
    fields.push_back({name + ".DNS1", text(&NetInterface::DNS1)});
    fields.push_back({name + ".DNS2", text(&NetInterface::DNS2)});
    // The MAC is not one of the 16-character text fields, so it goes through MacText instead.
    fields.push_back(
        {name + ".MAC", [member](const DiscoveredDevice& d) { return MacText((d.*member).MAC); }});
}

const std::vector<Field>& Fields() {
    // A lambda invoked at once builds the table on the first call; a function-local static is
    // initialised only once, even if called from several threads.
    static const std::vector<Field> fields = [] {
        std::vector<Field> list;
        AddInterface(list, "Eth0", &DiscoveredDevice::Eth0);
        AddInterface(list, "Wifi", &DiscoveredDevice::Wifi);
        AddInterface(list, "G3", &DiscoveredDevice::G3);
        list.push_back({"Port.Private", [](const auto& d) { return PortText(d.Port.Private); }});
        list.push_back({"Port.Http", [](const auto& d) { return PortText(d.Port.Http); }});
        list.push_back({"Port.Rtsp", [](const auto& d) { return PortText(d.Port.Rtsp); }});
        list.push_back({"User.U", [](const auto& d) { return std::string(FieldText(d.User.U)); }});
        // Marked secret, so a changed password appears as "User.P changed", with neither value.
        list.push_back(
            {"User.P", [](const auto& d) { return std::string(FieldText(d.User.P)); }, true});
        list.push_back({"Model", [](const auto& d) { return std::string(FieldText(d.Model)); }});
        return list;
    }();
    return fields;
}

}  // namespace

std::vector<std::string> DiffRecords(std::span<const DiscoveredDevice> before,
                                     std::span<const DiscoveredDevice> after) {
    const auto old = FirstOfEachSerial(before);
    const auto now = FirstOfEachSerial(after);
    std::vector<std::string> lines;
    // Removed lines come in old-file order, and added lines in new-file order.
    for (const DiscoveredDevice* device : old) {
        if (!FindSerial(now, FieldText(device->SN)))
            lines.push_back(std::string("removed ") + Summary(*device));
    }
    for (const DiscoveredDevice* device : now) {
        if (!FindSerial(old, FieldText(device->SN)))
            lines.push_back(std::string("added ") + Summary(*device));
    }
    for (const DiscoveredDevice* device : now) {
        const DiscoveredDevice* was = FindSerial(old, FieldText(device->SN));
        if (!was)
            continue;
        std::string changes;
        for (const Field& field : Fields()) {
            const std::string from = field.text(*was);
            const std::string to = field.text(*device);
            if (from == to)
                continue;
            // The first difference is introduced by ": ", and each later one by "; ".
            changes += changes.empty() ? ": " : "; ";
            changes += field.secret ? field.name + " changed"
                                    : field.name + " '" + from + "' -> '" + to + "'";
        }
        if (!changes.empty())
            lines.push_back(std::string("changed ") + std::string(FieldText(device->SN)) + changes);
    }
    return lines;
}

}  // namespace quorlin::tools

/*
 * Chooses where a device's label comes from: a sensor query for "0262" IP cameras; otherwise a
 * name-table entry for the serial prefix, falling back to Model.
 */
#include "DeviceLabel.h"

#include "DeviceRecord.h"

namespace {

constexpr const char* kSensorQueryPrefix = "0262";

}  // namespace

bool IsLabelledBySensor(const DiscoveredDevice& device) {
    return DeviceTypeOf(device) == DeviceType::IPC && SerialPrefix(device) == kSensorQueryPrefix;
}

std::string NamedLabel(const DiscoveredDevice& device, const NameTable& names) {
    const auto named = names.find(SerialPrefix(device));
    return named != names.end() ? named->second : std::string(FieldText(device.Model));
}

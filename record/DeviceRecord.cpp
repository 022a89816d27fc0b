/*
 * Derives what the tool shows from a reported DiscoveredDevice: its type, a serial prefix, the
 * MAC, version and ports as text, and the ten texts of a list row. Text fields are read through
 * FieldText, so a field filled to its width without a terminator is cut at the width, and the
 * formatted texts are built in fixed local buffers sized for their largest output.
 */
#include "DeviceRecord.h"

#include <cstdio>

DeviceType DeviceTypeOf(const DiscoveredDevice& device) {
    // Only the first three bytes count; no terminator is needed after them.
    const std::string_view type(device.Model, 3);
    // A Model of "IPC-B12" gives IPC, while "ipc" or a two-character "IP" (whose third byte is the
    // terminator) gives Unknown.
    if (type == "IPC")
        return DeviceType::IPC;
    if (type == "DVR")
        return DeviceType::DVR;
    if (type == "DEC")
        return DeviceType::DEC;
    if (type == "NVR")
        return DeviceType::NVR;
    return DeviceType::Unknown;
}

std::string SerialPrefix(const DiscoveredDevice& device) {
    return std::string(FieldText(device.SN).substr(0, 4));
}

std::string MacText(const uint8_t (&mac)[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string VersionText(const DiscoveredDevice& device) {
    char text[64];
    // Version 0x00020005 prints "V2.5". BuildDate is split 16/8/8 bits into year, month and day;
    // even all-ones values fit the 64 bytes.
    std::snprintf(text, sizeof text, "V%u.%u build %04u-%02u-%02u", device.Version >> 16,
                  device.Version & 0xFFFFu, device.BuildDate >> 16, (device.BuildDate >> 8) & 0xFFu,
                  device.BuildDate & 0xFFu);
    return text;
}

std::string PortText(uint16_t port) {
    return std::to_string(port);
}

std::array<std::string, kRowTextCount> RowTexts(const DiscoveredDevice& device,
                                                std::string_view column1) {
    return {std::string(FieldText(device.SN)),
            std::string(column1),
            MacText(device.Eth0.MAC),
            std::string(FieldText(device.Eth0.IP)),
            std::string(FieldText(device.Eth0.Mask)),
            std::string(FieldText(device.Eth0.GW)),
            PortText(device.Port.Private),
            PortText(device.Port.Http),
            PortText(device.Port.Rtsp),
            VersionText(device)};
}

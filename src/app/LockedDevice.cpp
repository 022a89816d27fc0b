#include "LockedDevice.h"

#include <string_view>

#include "DeviceRecord.h"

namespace {

// The end of a locked camera's Model, as the SDK writes it (docs/protocol.md).
constexpr std::string_view kLockedMark = " (password?)";

}  // namespace

bool IsLockedDevice(const DiscoveredDevice& device) {
    if (ZQ_NET_DVR_GetOnvifState(&device) == ZQ_ONVIF_NEEDS_PASSWORD)
        return true;
    return FieldText(device.Model).ends_with(kLockedMark);
}

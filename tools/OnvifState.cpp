/*
 * Turns the SDK's ONVIF state for a device into a refusal message, or into nothing when the state
 * calls for no action.
 */
#include "OnvifState.h"

#include "DeviceRecord.h"

namespace quorlin::tools {

int SdkOnvifState(const DiscoveredDevice& device) {
    return ZQ_NET_DVR_GetOnvifState(&device);
}

std::string OnvifRefusal(const DiscoveredDevice& device, const OnvifStateLookup& onvifState) {
    switch (onvifState(device)) {
        case ZQ_ONVIF_NEEDS_PASSWORD:
            // A record that already names a user yields no refusal for this state.
            if (!FieldText(device.User.U).empty())
                return {};
            return "the device refused every ONVIF user and password this tool has; give its "
                   "password in the site's keyring entry, a --users-file or ZQ_NETSDK_ONVIF_USERS "
                   "(user:password) and run again";
        case ZQ_ONVIF_XADDR_ELSEWHERE:
            return "the device's ONVIF service address is on another host than the one that "
                   "answered, and this tool sends nothing there";
        // Every other state, including unknown values, gives no refusal.
        default:
            return {};
    }
}

}  // namespace quorlin::tools

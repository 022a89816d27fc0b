/*
 * Queries one camera for its sensor label: it logs in with retries paced by the hooks, reads the
 * parameters block, hands a known label to the label hook and then logs out.
 */
#include "SensorLabelQuery.h"

#include <cstring>

#include "SensorLabel.h"

namespace {

constexpr int kLoginAttempts = 3;
constexpr uint32_t kLoginRetryMilliseconds = 1000;

}  // namespace

void RunSensorQuery(const DiscoveredDevice& camera, const SensorQueryHooks& hooks) {
    // The record's address is also its Eth0.IP text, the address the login expects.
    unsigned char loginInfo[ZQ_LOGIN_INFO_SIZE] = {};
    int32_t login = -1;
    // The loop stops at the first login other than -1, and a stop seen before an attempt returns
    // with no login held, so there is nothing to log out.
    for (int attempt = 0; attempt < kLoginAttempts && login == -1; ++attempt) {
        if (attempt > 0)
            hooks.pause(kLoginRetryMilliseconds);
        if (hooks.stopRequested())
            return;
        login = ZQ_NET_DVR_Login(camera.Eth0.IP, camera.Port.Private, camera.User.U, camera.User.P,
                                 loginInfo);
    }
    if (login == -1)
        return;

    // Once a login is held, every path below reaches the logout.
    if (!hooks.stopRequested()) {
        ZQ_ConfigBlock block;
        std::memset(&block, 0, sizeof block);
        uint32_t returned = 0;
        if (ZQ_NET_DVR_GetDVRConfig(login, ZQ_NET_DVR_GET_PARAMETERS, 0, &block, sizeof block,
                                    &returned) != 0) {
            const char* label = SensorLabel(block);
            if (label != nullptr && !hooks.stopRequested())
                hooks.label(label);
        }
    }
    ZQ_NET_DVR_Logout(login);
}

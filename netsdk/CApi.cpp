// CApi.cpp: the C entry points. Each takes a reference to the current SDK instance, so that
// Cleanup on another thread never frees what a call still uses, and no exception leaves through
// them.
#include "ZQ_NetSDK.h"

#include <memory>
#include <mutex>

#include "Sdk.h"

namespace {

using quorlin::netsdk::Sdk;

// Guards only the g_sdk pointer; no SDK call runs while it is held.
std::mutex g_mutex;
std::shared_ptr<Sdk> g_sdk;  // guarded by g_mutex

// Returns a shared owner of the current instance, or null before Init and after Cleanup; that copy
// keeps the instance alive for the call even if Cleanup runs meanwhile.
std::shared_ptr<Sdk> Current() {
    std::lock_guard lock(g_mutex);
    return g_sdk;
}

// Runs the call on the current instance and returns the failure value when there is none or when
// anything is thrown.
template <typename Result, typename Call>
Result Guarded(Result failure, Call&& call) {
    try {
        const auto sdk = Current();
        if (!sdk)
            return failure;
        return call(*sdk);
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

int ZQ_NET_DVR_Init(void) {
    try {
        std::lock_guard lock(g_mutex);
        // A second Init while an instance exists keeps that instance and still returns 1.
        if (!g_sdk)
            g_sdk = std::make_shared<Sdk>(quorlin::netsdk::ReadSettingsFromEnvironment());
        return 1;
    } catch (...) {
        return 0;
    }
}

int ZQ_NET_DVR_Cleanup(void) {
    try {
        std::shared_ptr<Sdk> sdk;
        {
            std::lock_guard lock(g_mutex);
            // Swapping empties g_sdk under the lock, so every later Current() sees no instance.
            sdk.swap(g_sdk);
        }
        // Cleanup with no instance returns 0.
        if (!sdk)
            return 0;
        // Outside the lock: pending calls finish (with failure) while new calls already fail.
        sdk->Shutdown();
        // The instance itself is freed only once the last call holding a copy has returned.
        return 1;
    } catch (...) {
        return 0;
    }
}

int ZQ_NET_DVR_SetDiscoveryCallBack(ZQ_DISCOVERY_CALLBACK callback, void* user) {
    return Guarded(0, [&](Sdk& sdk) {
        sdk.SetDiscoveryCallback(callback, user);
        return 1;
    });
}

int ZQ_NET_DVR_StartDiscoveryIPC(void) {
    return Guarded(0, [](Sdk& sdk) { return sdk.StartDiscovery(); });
}

int ZQ_NET_DVR_StopDiscoveryIPC(void) {
    return Guarded(0, [](Sdk& sdk) {
        sdk.StopDiscovery();
        return 1;
    });
}

int32_t ZQ_NET_DVR_Login(const char* address, uint16_t port, const char* user, const char* password,
                         void* loginInfo) {
    // Login fails with -1 rather than 0.
    return Guarded(int32_t{-1},
                   [&](Sdk& sdk) { return sdk.Login(address, port, user, password, loginInfo); });
}

int ZQ_NET_DVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer,
                            uint32_t size, uint32_t* returned) {
    return Guarded(0, [&](Sdk& sdk) {
        return sdk.GetConfig(login, command, channel, buffer, size, returned);
    });
}

int ZQ_NET_DVR_Logout(int32_t login) {
    return Guarded(0, [&](Sdk& sdk) { return sdk.Logout(login); });
}

int ZQ_NET_DVR_ModifyIPC(const DiscoveredDevice* device) {
    // A null device fails before the instance is looked up.
    if (!device)
        return 0;
    return Guarded(0, [&](Sdk& sdk) { return sdk.Modify(*device); });
}

int ZQ_NET_DVR_SetOnvifUsers(const ZQ_OnvifUser* users, uint32_t count) {
    return Guarded(0, [&](Sdk& sdk) { return sdk.SetOnvifUsers(users, count); });
}

int ZQ_NET_DVR_GetOnvifState(const DiscoveredDevice* device) {
    // A null device or a missing instance both give ZQ_ONVIF_NONE.
    if (!device)
        return ZQ_ONVIF_NONE;
    return Guarded(int{ZQ_ONVIF_NONE}, [&](Sdk& sdk) { return sdk.OnvifState(*device); });
}

int ZQ_NET_DVR_WatchOnvifHello(void) {
    return Guarded(0, [](Sdk& sdk) { return sdk.WatchOnvifHello(); });
}

int ZQ_NET_DVR_WaitOnvifHello(char* address, uint32_t waitMs) {
    return Guarded(0, [&](Sdk& sdk) { return sdk.WaitOnvifHello(address, waitMs); });
}

int ZQ_NET_DVR_IsOnvifServedAt(const DiscoveredDevice* device, const char* address) {
    // Either pointer null fails with 0 before the instance is looked up.
    if (!device || !address)
        return 0;
    return Guarded(0, [&](Sdk& sdk) { return sdk.IsOnvifServedAt(*device, address); });
}

}  // extern "C"

// SensorLabelQuery.h: one camera's sensor query through the SDK: log in (up to three attempts a
// second apart), read its configuration block (command 533), hand over the label its sensor
// gives, log out. The window runs it on a thread per camera; quorlin-scan runs it for its list.
#pragma once

#include <cstdint>
#include <functional>

#include "ZQ_NetSDK.h"

// What the thread running a query lends it.
struct SensorQueryHooks {
    // Asked before each step; once true, nothing more is started (a login held is logged out).
    std::function<bool()> stopRequested = [] { return false; };
    // The wait between two login attempts.
    std::function<void(uint32_t milliseconds)> pause;
    // Given a known sensor's label while the camera is still logged in.
    std::function<void(const char* label)> label;
};

void RunSensorQuery(const DiscoveredDevice& camera, const SensorQueryHooks& hooks);

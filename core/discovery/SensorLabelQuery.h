// SensorLabelQuery.h: one camera's sensor query through the SDK: log in (up to three attempts a
// second apart), read its configuration block (command 533), hand over the label its sensor
// gives, log out. The window runs it on a thread per camera; quorlin-scan runs it for its list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "ZQ_NetSDK.h"

// What the thread running a query lends it.
struct SensorQueryHooks {
    // Asked before each step; once true, nothing more is started (a login held is logged out).
    std::function<bool()> stopRequested = [] { return false; };
    // The wait between two login attempts.
    std::function<void(uint32_t milliseconds)> pause = [](uint32_t milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    // Given a known sensor's label while the camera is still logged in.
    std::function<void(const char* label)> label = [](const char*) {};
};

void RunSensorQuery(const DiscoveredDevice& camera, const SensorQueryHooks& hooks);

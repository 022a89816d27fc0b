// DiscoveryCollector.h: an SDK session for discovery tests, whose callback collects every
// report and checks that it is never entered twice at once.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "TestDevices.h"

namespace quorlin::netsdk::test {

// Collects what the callback is given, and checks that it is never entered twice at once.
struct Collector {
    std::mutex mutex;
    std::vector<DiscoveredDevice> devices;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::chrono::milliseconds work{0};

    static void Callback(const DiscoveredDevice* device, void* user) {
        auto* self = static_cast<Collector*>(user);
        if (self->inside.fetch_add(1) != 0)
            ++self->overlaps;
        std::this_thread::sleep_for(self->work);
        {
            std::lock_guard lock(self->mutex);
            self->devices.push_back(*device);
            self->threads.insert(std::this_thread::get_id());
        }
        self->inside.fetch_sub(1);
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return devices.size();
    }
};

// An SDK session aimed at `targets`, with further settings, whose discovery callback feeds a
// collector taking `work` for each report.
struct Discovering {
    Discovering(const std::string& targets, Env settings = {}, std::chrono::milliseconds work = 0ms)
        : sdk(WithTargets(targets, std::move(settings))) {
        collector.work = work;
        registered = ZQ_NET_DVR_SetDiscoveryCallBack(&Collector::Callback, &collector) != 0;
    }
    static Env WithTargets(const std::string& targets, Env settings) {
        settings["ZQ_NETSDK_TARGETS"] = targets;
        return settings;
    }

    SdkSession sdk;
    Collector collector;
    bool registered = false;
};

// Quiet time and pass limit long enough that only a stop or a cleanup ends a pass.
inline const Env kUntilStopped{{"ZQ_NETSDK_QUIET_MS", "60000"}, {"ZQ_NETSDK_PASS_MS", "60000"}};

inline std::future<int> StartInBackground() {
    return std::async(std::launch::async, [] { return ZQ_NET_DVR_StartDiscoveryIPC(); });
}

}  // namespace quorlin::netsdk::test

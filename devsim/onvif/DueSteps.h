// DueSteps.h: one thread that runs steps at the times they fall due, in time order, one at a
// time: the simulated devices' restarts, which may wait seconds for a reboot without holding up
// another device's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quorlin::devsim::onvif {

class DueSteps {
public:
    // `run(device, step)` is called on the thread of these steps.
    using Run = std::function<void(std::size_t device, int step)>;

    DueSteps() = default;
    ~DueSteps() { Stop(); }
    DueSteps(const DueSteps&) = delete;
    DueSteps& operator=(const DueSteps&) = delete;

    void Start(Run run);
    // Runs `step` of `device` `after` from now; from any thread, also from a step.
    void Add(std::size_t device, int step, std::chrono::milliseconds after);
    // Waits for a step under way; the steps not yet due are dropped.
    void Stop();

private:
    void Loop();

    Run m_run;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<std::size_t, int>> m_due;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quorlin::devsim::onvif

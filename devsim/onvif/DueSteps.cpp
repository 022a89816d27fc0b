// DueSteps.cpp
#include "DueSteps.h"

namespace quorlin::devsim::onvif {

// The run function is stored before the thread starts, so Loop never calls an empty m_run; the
// thread captures this, and the destructor's Stop joins it before the members go away.
void DueSteps::Start(Run run) {
    m_run = std::move(run);
    m_thread = std::thread([this] { Loop(); });
}

void DueSteps::Add(std::size_t device, int step, std::chrono::milliseconds after) {
    std::lock_guard lock(m_lock);
    // The multimap orders steps by due time, and steps due at the same time are all kept. The
    // notify wakes Loop so it looks again at the earliest step, since a new one may fall due
    // before the one it is waiting for.
    m_due.emplace(std::chrono::steady_clock::now() + after, std::make_pair(device, step));
    m_wake.notify_one();
}

void DueSteps::Stop() {
    {
        std::lock_guard lock(m_lock);
        // The flag is set under the lock, so Loop cannot check it and then start waiting after the
        // notify has already gone out; a step already running finishes before join returns.
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void DueSteps::Loop() {
    std::unique_lock lock(m_lock);
    // Every wake, whether spurious, from Add, or at a due time, loops back to check the stop flag
    // and the earliest entry again.
    while (!m_stopping) {
        if (m_due.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto next = m_due.begin();
        if (next->first > std::chrono::steady_clock::now()) {
            m_wake.wait_until(lock, next->first);
            continue;
        }
        const auto [device, step] = next->second;
        m_due.erase(next);
        // The entry is erased before unlocking, so each step runs once. The lock is released while
        // the step runs, so Add from the step itself or from other threads does not block.
        lock.unlock();
        m_run(device, step);
        lock.lock();
    }
}

}  // namespace quorlin::devsim::onvif

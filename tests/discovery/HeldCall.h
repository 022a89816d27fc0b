// HeldCall.h: holds one call of a wrapped function (a write, a sync) until the test lets it go,
// as a slow disk would, so that a test can look at what the rest of the program does meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorlin::test {

class HeldCall {
public:
    // The next call is held; calls before this one, and after the held one, pass at once.
    void Arm() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_held = false;
        m_released = false;
    }

    // Called by the wrapper before it makes the real call.
    void PassOrHold() {
        std::unique_lock lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }

    // Whether the armed call has come, and is held, within `limit`.
    bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_held; });
    }

    // Lets the held call go, and disarms a call that has not come.
    void Release() {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_held = false;
    bool m_released = false;
};

}  // namespace quorlin::test

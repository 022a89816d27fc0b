// HeldCall.h: holds one call of a wrapped function (a write, a sync) until the test lets it go,
// as a slow disk would, so that a test can look at what the rest of the program does meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace quorlin::test {

class HeldCall {
public:
    // The next call is held, for at most `limit`; calls before this one, and after the held
    // one, pass at once. The limit lets a program that waits for the held call, where it must
    // not, go on, so that the test fails instead of hanging. With a `marker`, only a call whose
    // content holds it is held.
    void Arm(std::chrono::milliseconds limit = std::chrono::seconds(20), std::string marker = {}) {
        std::lock_guard lock(m_mutex);
        m_marker = std::move(marker);
        m_armed = true;
        m_held = false;
        m_released = false;
        m_heldTooLong = false;
        m_limit = limit;
    }

    // Called by the wrapper before it makes the real call, with what the call carries.
    void PassOrHold(std::string_view content = {}) {
        std::unique_lock lock(m_mutex);
        if (!m_armed || content.find(m_marker) == std::string_view::npos)
            return;
        m_armed = false;
        m_held = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, m_limit, [&] { return m_released; }))
            m_heldTooLong = true;
    }

    // Whether the held call went on by its limit, not by Release.
    bool HeldTooLong() {
        std::lock_guard lock(m_mutex);
        return m_heldTooLong;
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
    bool m_heldTooLong = false;
    std::chrono::milliseconds m_limit{0};
    std::string m_marker;
};

}  // namespace quorlin::test

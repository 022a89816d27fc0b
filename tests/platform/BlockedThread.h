// BlockedThread.h: whether a thread of this process is blocked in the kernel (on a lock, a
// condition or a future), read from /proc. A test sees by it that a call has reached its wait,
// rather than sleeping and assuming it has.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quorlin::test {

inline pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The state letter of thread `tid` of this process: 'S' while it sleeps, '?' when it is gone.
inline char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// Waits until thread `tid` sleeps in the kernel or `done()` holds, whichever comes first; false
// when neither within `limit`. The caller tells the two apart by `done()`.
inline bool WaitUntilBlockedOrDone(pid_t tid, const std::function<bool()>& done,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done() || ThreadState(tid) == 'S')
            return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace quorlin::test

/*
 * Turns a wait status into one exit code and reaps children against a deadline by polling waitpid
 * without blocking every 5 ms. EndChild builds on ReapBy: it signals, waits out the grace period,
 * then sends SIGKILL and waits without a deadline.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <sys/wait.h>

#include <csignal>

namespace quorlin::test {

int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::optional<int> ReapBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ExitCodeOf(status);
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        ::poll(nullptr, 0, 5);
    }
}

int EndChild(pid_t pid, int signal, std::chrono::milliseconds grace) {
    ::kill(pid, signal);
    if (const auto code = ReapBy(pid, std::chrono::steady_clock::now() + grace))
        return *code;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace quorlin::test

// ChildProcess.h: waiting for and ending a child process of a test within a bounded time, so
// that no test hangs on a child that will not end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace quorlin::test {

// A wait status as one number: the exit code, 128 + the signal that killed it, or -1.
int ExitCodeOf(int status);

// Reaps `pid` once it has ended, waiting until `deadline`; its exit code, or nullopt while it
// still runs (-1 when it is not our child).
std::optional<int> ReapBy(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Sends `signal`, gives the child `grace` to end, then kills it; its exit code, or -1 when it
// had to be killed.
int EndChild(pid_t pid, int signal, std::chrono::milliseconds grace);

}  // namespace quorlin::test

// LabProcess.h: the programs the lab runs: one run to its end with its output (ip, nft), or
// one left running (a simulator, say) whose stdout lines a test reads while it runs. Every
// child is killed when the thread that started it dies, so a crashed test leaves none behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorlin::test {

struct ProgramResult {
    int exitCode = -1;   // 128 + signal when killed by one; -1 when it could not start or timed out
    std::string output;  // stdout and stderr together
};

// The full path of a program: `name` itself when it holds a slash, else the first match in
// PATH and then in the sbin folders (a test's PATH often lacks them); empty when not found.
std::string FindProgram(std::string_view name);

// Runs `argv` with no shell, `input` on its stdin, and waits for its end; killed after `timeout`.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

class LabProcess {
public:
    // Starts `argv` with stdout on a pipe and stderr shared with the test. Throws LabError
    // when it cannot start.
    explicit LabProcess(const std::vector<std::string>& argv);
    ~LabProcess();
    LabProcess(const LabProcess&) = delete;
    LabProcess& operator=(const LabProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // The next whole line of its stdout, without the newline; nullopt when none comes within
    // `timeout` or its stdout has closed.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // Waits up to `timeout` for it to end by itself; its exit code, as for ProgramResult, or
    // nullopt while it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

    // Sends `signal`, waits a bounded time (then SIGKILL) and reaps it. Its exit code; the code
    // it ended with when it has ended already.
    int Stop(int signal = SIGTERM);

private:
    void ReadUntilClosed();
    int Reaped(int exitCode);

    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_wake[2] = {-1, -1};
    std::optional<int> m_exitCode;
    std::thread m_reader;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;  // guarded by m_mutex
    bool m_closed = false;            // guarded by m_mutex
};

}  // namespace quorlin::test

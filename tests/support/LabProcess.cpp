#include "LabProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "ChildProcess.h"
#include "LabError.h"

extern char** environ;

namespace quorlin::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSbinFolders = "/usr/local/sbin:/usr/sbin:/sbin";

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Forks and execs `argv` with the given descriptors as stdin and stdout (stderr: `errFd`, or
// the test's own when -1). Throws LabError when the program is missing or fork fails.
pid_t StartChild(const std::vector<std::string>& argv, int inFd, int outFd, int errFd) {
    if (argv.empty())
        throw LabError("no program to run");
    const std::string program = FindProgram(argv.front());
    if (program.empty())
        throw LabError("program not found: " + argv.front());
    std::vector<char*> pointers;
    for (const auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw LabError("cannot fork to run " + argv.front());
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. SIGKILL rather than SIGTERM: a child
        // that outlives its test would hold lab addresses and sockets.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(inFd, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        if (errFd >= 0)
            ::dup2(errFd, STDERR_FILENO);
        // Sockets a test opened without SOCK_CLOEXEC must not live on in a simulator.
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), pointers.data(), environ);
        ::_exit(127);
    }
    return pid;
}

class Pipe {
public:
    Pipe() {
        if (::pipe2(m_fds, O_CLOEXEC) != 0)
            throw LabError("cannot make a pipe");
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int Read() const { return m_fds[0]; }
    int Write() const { return m_fds[1]; }
    int ReleaseRead() { return std::exchange(m_fds[0], -1); }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    int m_fds[2] = {-1, -1};
};

}  // namespace

std::string FindProgram(std::string_view name) {
    if (name.find('/') != std::string_view::npos)
        return std::string(name);
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    folders.append(":").append(kSbinFolders);
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start).append("/").append(name);
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds timeout) {
    ProgramResult result;
    Pipe in;
    Pipe out;
    const pid_t pid = StartChild(argv, in.Read(), out.Write(), out.Write());
    in.CloseRead();
    out.CloseWrite();
    if (input.empty())
        in.CloseWrite();
    else
        ::fcntl(in.Write(), F_SETFL, O_NONBLOCK);

    // Feed stdin and drain stdout together, so that neither side can block the other.
    const auto deadline = Clock::now() + timeout;
    std::size_t written = 0;
    bool timedOut = false;
    while (out.Read() >= 0) {
        pollfd fds[2] = {{out.Read(), POLLIN, 0}, {in.Write(), POLLOUT, 0}};
        const int ready = ::poll(fds, in.Write() >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0)
            continue;
        if (fds[1].revents != 0) {
            const ssize_t sent =
                ::write(in.Write(), input.data() + written, input.size() - written);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            if (sent < 0 || written == input.size())
                in.CloseWrite();
        }
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(out.Read(), buffer, sizeof buffer);
            if (got <= 0)
                out.CloseRead();
            else
                result.output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    in.CloseWrite();
    // Its stdout has closed, so it is ending; a program that closed it early is still bounded.
    const auto code = timedOut ? std::nullopt : ReapBy(pid, Clock::now() + timeout);
    if (!code) {
        EndChild(pid, SIGKILL, std::chrono::milliseconds(0));
        result.output += "\n(killed after " + std::to_string(timeout.count()) + " ms)";
        return result;
    }
    result.exitCode = *code;
    return result;
}

LabProcess::LabProcess(const std::vector<std::string>& argv) {
    Pipe out;
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw LabError("cannot make a pipe");
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    try {
        m_pid = StartChild(argv, devNull, out.Write(), -1);
    } catch (...) {
        ::close(devNull);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        throw;
    }
    ::close(devNull);
    out.CloseWrite();
    m_stdout = out.ReleaseRead();
    // Drained all the time, so that a chatty child never blocks on a full pipe.
    m_reader = std::thread([this] { ReadUntilClosed(); });
}

LabProcess::~LabProcess() {
    Stop(SIGTERM);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::close(m_stdout);
}

void LabProcess::ReadUntilClosed() {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // What the child wrote before it ended is read before the wake-up is heeded.
        if (fds[0].revents == 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(m_stdout, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::lock_guard lock(m_mutex);
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

std::optional<std::string> LabProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return !m_lines.empty() || m_closed; });
    if (m_lines.empty())
        return std::nullopt;
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

std::optional<int> LabProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_exitCode)
        return m_exitCode;
    const auto code = ReapBy(m_pid, Clock::now() + timeout);
    if (!code)
        return std::nullopt;
    return Reaped(*code);
}

int LabProcess::Stop(int signal) {
    if (m_exitCode)
        return *m_exitCode;
    // Generous: a sanitizer build on a loaded machine ends slowly.
    return Reaped(EndChild(m_pid, signal, std::chrono::seconds(15)));
}

int LabProcess::Reaped(int exitCode) {
    m_exitCode = exitCode;
    // A grandchild may still hold the pipe open; the reader must not wait for it.
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(m_wake[1], &wake, 1);
    m_reader.join();
    return exitCode;
}

}  // namespace quorlin::test

/*
 * Starts the simulator as a child process and gives tests what they need from it: the port from
 * its first stdout line, the JSON lines of its request log, and a stop within a bounded time.
 * Spawn forks and execs with stdout on a pipe, ReadLine waits on that pipe for the ready line, and
 * KillAndReap ends the child through EndChild. The fleet file, log and stderr file sit in a
 * temporary directory per instance, which the destructor removes after stopping the child.
 * RunProgram instead runs a program to its end and collects its output until a deadline.
 */
#include "DevsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "ChildProcess.h"

// environ is handed to execve, so the child inherits this process's environment, including
// anything set with setenv before the spawn.
extern char** environ;

namespace quorlin::test {
namespace {

using Clock = std::chrono::steady_clock;

// The child gets fifteen seconds after the signal before SIGKILL.
int KillAndReap(pid_t pid, int signal) {
    return EndChild(pid, signal, std::chrono::seconds(15));
}

// Starts a program with stdout on a pipe (returned through `out`) and stderr into
// `errorPath` (or the same pipe when empty). The child gets SIGTERM when the thread that
// started it dies, so that a crashed test never leaves a simulator holding its addresses.
pid_t Spawn(const std::string& name, const std::vector<std::string>& arguments, int& out,
            const std::string& errorPath) {
    // A name that does not start with "/" is looked up in BinDir, never on PATH.
    const std::string program = name.starts_with("/") ? name : DevsimProcess::BinDir() + "/" + name;
    // argv points into program and arguments, so both must stay alive until execve; they do,
    // because the child calls it before this function returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of any program exec'd later. dup2 does not copy that
    // flag, so the child's new stdout stays open across its own exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // Taken before fork so the child can compare getppid against it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, the death signal was armed too late and the
        // child already has a new parent, so it exits rather than run unowned.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (errorPath.empty()) {
            ::dup2(pipeFds[1], STDERR_FILENO);
        } else {
            // If the error file cannot be opened, stderr stays as inherited.
            const int fd = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        }
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed before this check, so a failed fork leaks no descriptor.
    // Reads on the pipe see end of file once the child's copies close.
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    out = pipeFds[0];
    return pid;
}

// Reads from `fd` until a whole line is there, the pipe closes or `deadline` passes.
std::optional<std::string> ReadLine(int fd, std::string& pending, Clock::time_point deadline) {
    for (;;) {
        // A line left in pending by an earlier read is returned before any new read. Bytes after
        // the newline stay in pending for the next call.
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // left is rounded down to whole milliseconds, so less than 1 ms remaining counts as the
        // deadline having passed.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or interruption goes back to the deadline check instead of failing.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // End of file or a read error ends the wait with nullopt, even when pending holds part of
        // a line.
        if (got <= 0)
            return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first member named `key` in `value` and the objects and arrays inside it, in the order
// they were written: the member itself before what it holds.
const nlohmann::ordered_json* FindMember(const nlohmann::ordered_json& value,
                                         std::string_view key) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (name == key)
                return &member;
            if (const auto* found = FindMember(member, key))
                return found;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (const auto* found = FindMember(element, key))
                return found;
        }
    }
    return nullptr;
}

}  // namespace

// Parsing without exceptions turns a line that is not JSON into a discarded value with no members,
// so the result is nullopt. A string member comes back without quotes; any other value comes back
// as its JSON text, e.g. the number 8080 as "8080".
std::optional<std::string> JsonField(std::string_view line, std::string_view key) {
    const auto json = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
    const auto* member = FindMember(json, key);
    if (!member)
        return std::nullopt;
    return member->is_string() ? member->get<std::string>() : member->dump();
}

std::string DevsimProcess::BinDir() {
    // An empty QUORLIN_BIN_DIR counts as unset. Otherwise the directory of the running executable
    // is used, or "." if /proc/self/exe cannot be read.
    if (const char* dir = std::getenv("QUORLIN_BIN_DIR"); dir && *dir)
        return dir;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlin-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the created path. On failure m_path
    // stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

DevsimProcess::DevsimProcess(const std::string& fleetXml, std::vector<std::string> extraArgs,
                             bool pointSdk) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlin-devsim-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_error = "cannot make a temporary directory";
        return;
    }
    m_directory = pattern;
    const std::string fleetPath = m_directory + "/fleet.xml";
    std::ofstream(fleetPath, std::ios::binary) << fleetXml;
    m_logPath = m_directory + "/requests.log";
    // Port 0 leaves the choice to the simulator, which reports the port it took on its ready line.
    std::vector<std::string> arguments{"--fleet", fleetPath, "--port", "0", "--log", m_logPath};
    arguments.insert(arguments.end(), extraArgs.begin(), extraArgs.end());

    const std::string errorPath = m_directory + "/stderr.txt";
    // stderr goes to a file so that it can be quoted in m_error if start-up fails.
    m_pid = Spawn("quorlin-devsim", arguments, m_stdout, errorPath);
    if (m_pid < 0) {
        m_error = "cannot start " + BinDir() + "/quorlin-devsim";
        return;
    }
    // Generous: a sanitizer build on a loaded machine starts slowly.
    std::string pending;
    const auto line = ReadLine(m_stdout, pending, Clock::now() + std::chrono::seconds(60));
    unsigned port = 0;
    // Both port and devices must be read for the line to count. onvif-port is optional and is read
    // after the 12-character key " onvif-port=", e.g. " onvif-port=8081" gives 8081.
    if (line && std::sscanf(line->c_str(), "quorlin-devsim ready port=%u devices=%d", &port,
                            &m_devices) == 2) {
        m_port = static_cast<uint16_t>(port);
        if (const auto at = line->find(" onvif-port="); at != std::string::npos)
            m_onvifPort = static_cast<uint16_t>(std::stoul(line->substr(at + 12)));
        m_ready = true;
        // setenv changes the environment of this whole process, so every program started later
        // inherits ZQ_NETSDK_TARGETS set to Target().
        if (pointSdk)
            ::setenv("ZQ_NETSDK_TARGETS", Target().c_str(), 1);
        return;
    }
    // Any failure to get ready kills the child outright. Clearing m_pid makes the destructor's
    // Stop do nothing more.
    const int code = KillAndReap(m_pid, SIGKILL);
    m_pid = -1;
    m_error = "quorlin-devsim did not get ready (exit " + std::to_string(code) +
              "): " + ReadFile(errorPath);
}

DevsimProcess::~DevsimProcess() {
    // The child is stopped before its pipe is closed and its directory removed, so it is no longer
    // writing into files being deleted.
    Stop(SIGTERM);
    if (m_stdout >= 0)
        ::close(m_stdout);
    std::error_code ignored;
    if (!m_directory.empty())
        std::filesystem::remove_all(m_directory, ignored);
}

int DevsimProcess::Stop(int signal) {
    if (m_pid < 0)
        return -1;
    const int code = KillAndReap(m_pid, signal);
    // Reset so that a second Stop, or the destructor, returns -1 without signalling a pid that may
    // since have been reused.
    m_pid = -1;
    return code;
}

std::vector<std::string> DevsimProcess::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(m_logPath, std::ios::binary);
    std::string line;
    // Only whole lines: the last one may still be being written.
    while (std::getline(in, line)) {
        // getline sets eof only when it reaches end of file before a newline, so a final line
        // still missing its newline is left out.
        if (!in.eof())
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> DevsimProcess::Events(std::string_view event) const {
    std::vector<std::string> matching;
    for (auto& line : LogLines()) {
        // A line with no event member, or one that is not JSON, gives nullopt and never matches.
        if (JsonField(line, "event") == event)
            matching.push_back(std::move(line));
    }
    return matching;
}

bool DevsimProcess::WaitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                               std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The whole log is read again on each 10 ms pass. done is asked at least once, even with a
        // zero timeout.
        if (done(LogLines()))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DevsimProcess::RunResult DevsimProcess::Run(const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout) {
    return RunProgram("quorlin-devsim", arguments, timeout);
}

DevsimProcess::RunResult DevsimProcess::RunProgram(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   std::chrono::milliseconds timeout) {
    RunResult result;
    int out = -1;
    // An empty errorPath sends stderr into the same pipe, so output holds both streams
    // interleaved.
    const pid_t pid = Spawn(program, arguments, out, "");
    if (pid < 0)
        return result;
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Reading stops at the deadline or at end of file, whichever comes first.
        if (left.count() <= 0)
            break;
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t got = ::read(out, buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out);
    // ReapBy waits only until the same deadline. A child still running then is killed, and its
    // code is the one KillAndReap reports after SIGKILL.
    const auto code = ReapBy(pid, deadline);
    result.exitCode = code ? *code : KillAndReap(pid, SIGKILL);
    return result;
}

}  // namespace quorlin::test

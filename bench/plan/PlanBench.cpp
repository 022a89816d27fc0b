// quorlin-bench-plan: the peak resident memory of `quorlin-scan plan` on a site plan of a
// million lines (about 44 MB), ten of which name devices that answer. The goal: under 100 MB.
//
//   quorlin-bench-plan [--lines N] [--scan PATH] [--apply]
//
// --scan measures another build of quorlin-scan (an older one, to compare). Prints the peak
// resident size and the time of the run; exits 1 when the goal is missed or the run failed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "DevsimProcess.h"

namespace {

constexpr int kDevices = 10;
constexpr long kGoalKiB = 100 * 1024;

std::string Fleet() {
    std::string fleet = "<Fleet>";
    for (int n = 0; n < kDevices; ++n) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:68:%02x", n);
        fleet += "<Device><Eth0 IP=\"127.68.0." + std::to_string(n + 10) +
                 "\" Mask=\"255.0.0.0\" GW=\"127.0.0.1\" DNS1=\"127.0.0.53\" DNS2=\"127.0.0.53\" "
                 "MAC=\"" +
                 mac + "\" /><Port Private=\"34567\" Http=\"80\" Rtsp=\"554\" /><SN A=\"BENCH-" +
                 std::to_string(n) +
                 "\" /><User U=\"admin\" P=\"pw\" /><Model A=\"IPC-BENCH\" /></Device>";
    }
    return fleet + "</Fleet>";
}

// A header, the ten devices moved, then lines for devices that are not on this network.
void WritePlan(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    out << "SN,IP,Mask,Gateway\n";
    char line[96];
    for (long n = 0; n < lines; ++n) {
        if (n < kDevices) {
            std::snprintf(line, sizeof line, "BENCH-%ld,127.68.1.%ld,255.0.0.0,127.0.0.1\n", n,
                          n + 10);
        } else {
            std::snprintf(line, sizeof line,
                          "SITE-CAMERA-%08ld,10.%ld.%ld.%ld,255.0.0.0,10.0.0.1\n", n,
                          (n >> 16) & 255, (n >> 8) & 255, n & 255);
        }
        out << line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    long lines = 1000000;
    std::string scan = quorlin::test::DevsimProcess::BinDir() + "/quorlin-scan";
    bool apply = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc)
            lines = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--scan") == 0 && i + 1 < argc)
            scan = argv[++i];
        else if (std::strcmp(argv[i], "--apply") == 0)
            apply = true;
    }
    quorlin::test::DevsimProcess sim(Fleet());
    if (!sim.Ready()) {
        std::fprintf(stderr, "quorlin-bench-plan: %s\n", sim.Error().c_str());
        return 2;
    }
    quorlin::test::TempDir folder;
    const std::string plan = folder.Path() + "/site.csv";
    WritePlan(plan, lines);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        const char* args[] = {scan.c_str(), "plan", plan.c_str(), apply ? "--apply" : nullptr,
                              nullptr};
        ::execv(scan.c_str(), const_cast<char* const*>(args));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        std::fprintf(stderr, "quorlin-bench-plan: cannot run %s\n", scan.c_str());
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Every line but the ten conflicts ("not found"), so exit 1 is the expected outcome.
    std::printf("%s plan%s, %ld lines: exit %d, %.1f s, peak resident %.1f MB\n", scan.c_str(),
                apply ? " --apply" : "", lines, exitCode, seconds, usage.ru_maxrss / 1024.0);
    const bool met = exitCode == 1 && usage.ru_maxrss < kGoalKiB;
    std::printf("goal: under 100 MB resident: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}

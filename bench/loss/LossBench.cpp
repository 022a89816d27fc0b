// quorlin-bench-loss: discovery passes of the real SDK on a lossy LAN built in the namespace lab.
// The tool's machine and a host playing 250 devices (200 on the tool's subnet, 50 on a subnet no
// card is on) share one segment; nftables drops datagrams at random, the same share in each
// direction. For each loss level it runs the passes and prints how many devices each pass
// listed, how often each device was listed, repeated reports, and when each pass ended.
//
//   quorlin-bench-loss [--passes N] [--loss P[,P...]]     (as root; default 20 passes, 0,5,20)
//
// Goals: at 20% loss every device in at least 19 of 20 passes; at 5% every device in every pass;
// no device reported twice in a pass; with no loss a pass ends within quiet time + 50 ms of its
// last reply. Exits 1 when a goal is missed, 2 when no lab can be built here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceRecord.h"
#include "SiteLab.h"

namespace {

using namespace quorlin;
using namespace quorlin::test;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 250;

struct Timed {
    std::mutex mutex;
    Clock::time_point last;
};
Timed g_timed;

void OnReport(const DiscoveredDevice* device, void* reports) {
    {
        std::lock_guard lock(g_timed.mutex);
        g_timed.last = Clock::now();
    }
    Reports::Callback(device, reports);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Fleet() {
    return "<Fleet>"
           "<Generate Type=\"IPC\" Count=\"200\" FirstIP=\"192.0.2.10\" SNPrefix=\"NEAR\">"
           "<Eth0 Mask=\"255.255.255.0\" GW=\"192.0.2.1\" /></Generate>"
           "<Generate Type=\"NVR\" Count=\"50\" FirstIP=\"203.0.113.10\" SNPrefix=\"FAR\">"
           "<Eth0 Mask=\"255.255.255.0\" GW=\"203.0.113.1\" /></Generate>"
           "</Fleet>";
}

bool RunLevel(Lab& lab, int loss, int passes, double quietMs) {
    lab.SetLoss("tool", "eth0", LossDirection::ToHost, loss);
    lab.SetLoss("tool", "eth0", LossDirection::FromHost, loss);

    auto inside = lab.Enter("tool");
    ::setenv("ZQ_NETSDK_TARGETS", "all", 1);
    Reports reports;
    ZQ_NET_DVR_Init();
    ZQ_NET_DVR_SetDiscoveryCallBack(OnReport, &reports);

    std::map<std::string, int> passesListed;
    std::vector<double> listed, passTimes, afterLast;
    int repeated = 0;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        {
            std::lock_guard lock(g_timed.mutex);
            g_timed.last = start;
        }
        ZQ_NET_DVR_StartDiscoveryIPC();
        const auto end = Clock::now();
        const auto counts = CountBySerial(reports.Take());
        for (const auto& [serial, count] : counts) {
            ++passesListed[serial];
            repeated += count - 1;
        }
        std::lock_guard lock(g_timed.mutex);
        listed.push_back(static_cast<double>(counts.size()));
        passTimes.push_back(Ms(end - start));
        afterLast.push_back(Ms(end - g_timed.last));
    }
    ZQ_NET_DVR_Cleanup();
    ::unsetenv("ZQ_NETSDK_TARGETS");

    int fewest = passesListed.size() < kDevices ? 0 : passes;
    for (const auto& entry : passesListed)
        fewest = std::min(fewest, entry.second);
    const int everyPass =
        static_cast<int>(std::count_if(passesListed.begin(), passesListed.end(),
                                       [&](const auto& e) { return e.second == passes; }));
    std::printf("loss %2d%% each way, %d passes of %d devices\n", loss, passes, kDevices);
    std::printf("  devices listed per pass: min %.0f, median %.0f, max %.0f\n",
                *std::min_element(listed.begin(), listed.end()), Median(listed),
                *std::max_element(listed.begin(), listed.end()));
    std::printf("  devices listed in every pass: %d of %d; fewest passes for one device: %d\n",
                everyPass, kDevices, fewest);
    std::printf("  repeated reports: %d\n", repeated);
    std::printf(
        "  pass: median %.1f ms, max %.1f ms; end after last reply: median %.1f ms, "
        "max %.1f ms\n",
        Median(passTimes), *std::max_element(passTimes.begin(), passTimes.end()), Median(afterLast),
        *std::max_element(afterLast.begin(), afterLast.end()));

    bool met = repeated == 0;
    if (loss == 0)
        met = met && *std::max_element(afterLast.begin(), afterLast.end()) <= quietMs + 50;
    if (loss <= 5)
        met = met && fewest == passes;
    else if (loss <= 20)
        met = met && fewest >= passes - passes / 20;
    std::printf("  goals: %s\n", met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 20;
    std::vector<int> levels{0, 5, 20};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--passes") == 0)
            passes = std::clamp(std::atoi(argv[i + 1]), 1, 200);
        if (std::strcmp(argv[i], "--loss") == 0) {
            levels.clear();
            std::istringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                levels.push_back(std::clamp(std::atoi(item.c_str()), 0, 90));
        }
    }
    if (const std::string reason = LabUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "quorlin-bench-loss: %s\n", reason.c_str());
        return 2;
    }
    const char* quietSetting = std::getenv("ZQ_NETSDK_QUIET_MS");
    const double quietMs = quietSetting ? std::atof(quietSetting) : 300.0;

    bool met = true;
    try {
        Lab lab;
        lab.AddHost("tool");
        lab.AddHost("dev");
        lab.AddSegment("lana");
        lab.Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
        lab.Connect("dev", "lana", "eth0", {"192.0.2.254/24"});
        TempDir folder;
        PlayDevices(lab, folder, "dev", "eth0", Fleet());
        for (const int loss : levels)
            met = RunLevel(lab, loss, passes, quietMs) && met;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorlin-bench-loss: %s\n", error.what());
        return 2;
    }
    return met ? 0 : 1;
}

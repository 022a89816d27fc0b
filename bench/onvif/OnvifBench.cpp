// quorlin-bench-onvif: the same fleet of 250 ONVIF cameras listed by quorlin-scan and by the npm
// onvif client, on a LAN built in the namespace lab. quorlin-devsim plays the fleet on the card
// of a host "cams", as real cameras on the LAN; both tools run on the host "tool", on the same
// subnet, and find the cameras by multicast WS-Discovery, which stays on the lab's link.
// nftables drops frames at random on the tool's card, the same share each way.
//
// quorlin-scan runs one pass with ZQ_NETSDK_TARGETS=all and the fleet's user; its list is
// complete when it prints it (time from its start, process start-up included). The npm client
// sends its one probe, waits its default 5 s and then reads every device it found with
// getDeviceInformation, all at once (time from Node's own start). For each it prints how many
// of the 250 devices it listed and when.
//
//   quorlin-bench-onvif [--runs N] [--loss P[,P...]]     (as root; default 3 runs, 0,5)
//
// Goals: with no loss quorlin-scan's list is complete at least 5 times sooner than the npm
// client's; at 5% loss it lists all 250 in every run. Exits 1 when a goal is missed, 2 when no
// lab can be built here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SiteLab.h"

namespace {

using namespace quorlin::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 250;

// A listing: how many of the fleet's devices it gave, and when it was complete. A device that
// could not be read within the pass is still listed, from its probe (its address, type and
// endpoint); `whole` counts those read whole, with their serial number.
struct Listing {
    int devices = 0;
    int whole = 0;
    double ms = 0;
};

// A quorlin-scan row's cells.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');)
        cells.push_back(cell);
    return cells;
}

std::string Fleet() {
    return "<Fleet><Generate Protocol=\"onvif\" Type=\"IPC\" Count=\"" + std::to_string(kDevices) +
           "\" FirstIP=\"198.51.100.2\" SNPrefix=\"CAM\">"
           "<Eth0 Mask=\"255.255.255.0\" GW=\"198.51.100.1\" DNS1=\"198.51.100.1\" "
           "DNS2=\"198.51.100.1\" />"
           "<Port Private=\"80\" Http=\"80\" Rtsp=\"554\" /><User U=\"admin\" P=\"admin\" />"
           "</Generate></Fleet>";
}

// Every stdout line of `process` until it closes or `limit` passes.
std::vector<std::string> Output(LabProcess& process, Clock::time_point limit) {
    std::vector<std::string> lines;
    while (Clock::now() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        const auto line = process.ReadLine(left);
        if (!line)
            break;
        lines.push_back(*line);
    }
    process.Stop();
    return lines;
}

Listing RunScan(Lab& lab) {
    const auto start = Clock::now();
    LabProcess& scan =
        lab.Start("tool", {"env", "ZQ_NETSDK_TARGETS=all", "ZQ_NETSDK_ONVIF_USERS=admin:admin",
                           DevsimProcess::BinDir() + "/quorlin-scan"});
    std::set<std::string> addresses;
    std::set<std::string> serials;
    Listing listing;
    for (const std::string& line : Output(scan, start + 60s)) {
        if (line.starts_with("found ")) {
            listing.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            continue;
        }
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() > 3 && cells[3].starts_with("198.51.100."))
            addresses.insert(cells[3]);
        if (line.starts_with("CAM"))
            serials.insert(cells[0]);
    }
    listing.devices = static_cast<int>(addresses.size());
    listing.whole = static_cast<int>(serials.size());
    return listing;
}

Listing RunNpm(Lab& lab, int& discovered) {
    LabProcess& node =
        lab.Start("tool", {"env", std::string("NODE_PATH=") + QUORLIN_NPM_MODULES, "node",
                           QUORLIN_NPM_LIST_SCRIPT, "--user", "admin", "--password", "admin"});
    Listing listing;
    for (const std::string& line : Output(node, Clock::now() + 60s)) {
        if (!line.starts_with("{"))
            continue;
        listing.devices = std::atoi(JsonField(line, "read").value_or("0").c_str());
        listing.ms = std::atof(JsonField(line, "completeMs").value_or("0").c_str());
        discovered = std::atoi(JsonField(line, "found").value_or("0").c_str());
    }
    return listing;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool RunLevel(Lab& lab, int loss, int runs) {
    lab.SetLoss("tool", "eth0", LossDirection::ToHost, loss);
    lab.SetLoss("tool", "eth0", LossDirection::FromHost, loss);
    std::printf("loss %d%% each way, %d devices, %d runs\n", loss, kDevices, runs);
    std::vector<double> scanMs, npmMs;
    int scanFewest = kDevices;
    for (int run = 0; run < runs; ++run) {
        const Listing scan = RunScan(lab);
        int discovered = 0;
        const Listing npm = RunNpm(lab, discovered);
        std::printf(
            "  run %d: quorlin-scan %3d listed (%3d read whole) in %7.1f ms; npm onvif %3d found, "
            "%3d read, complete in %7.1f ms\n",
            run + 1, scan.devices, scan.whole, scan.ms, discovered, npm.devices, npm.ms);
        std::fflush(stdout);
        scanMs.push_back(scan.ms);
        npmMs.push_back(npm.ms);
        scanFewest = std::min(scanFewest, scan.devices);
    }
    const double scanMedian = Median(scanMs);
    const double npmMedian = Median(npmMs);
    std::printf("  median: quorlin-scan %.1f ms, npm onvif %.1f ms (%.1f times sooner)\n",
                scanMedian, npmMedian, scanMedian > 0 ? npmMedian / scanMedian : 0.0);
    bool met = scanFewest == kDevices;
    if (loss == 0)
        met = met && scanMedian * 5 <= npmMedian;
    std::printf("  goals: %s\n", met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<int> levels{0, 5};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        if (std::strcmp(argv[i], "--loss") == 0) {
            levels.clear();
            std::istringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                levels.push_back(std::clamp(std::atoi(item.c_str()), 0, 50));
        }
    }
    if (const std::string reason = LabUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "quorlin-bench-onvif: %s\n", reason.c_str());
        return 2;
    }
    bool met = true;
    try {
        Lab lab;
        lab.AddHost("tool");
        lab.AddHost("cams");
        lab.AddSegment("lan");
        lab.Connect("tool", "lan", "eth0", {"198.51.100.1/24"});
        lab.Connect("cams", "lan", "eth0", {"198.51.100.254/24"});
        // Multicast stays on the lab's link: the group is routed out of the tool's one card.
        lab.MustRun("tool", {"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"});
        TempDir folder;
        PlayDevices(lab, folder, "cams", "eth0", Fleet());
        for (const int loss : levels)
            met = RunLevel(lab, loss, runs) && met;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorlin-bench-onvif: %s\n", error.what());
        return 2;
    }
    return met ? 0 : 1;
}

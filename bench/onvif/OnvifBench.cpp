// quorlin-bench-onvif: the same fleet of 250 ONVIF cameras listed by quorlin-scan, by the npm
// onvif client and by node-onvif, on a LAN built in the namespace lab. quorlin-devsim plays the
// fleet on the card of a host "cams", as real cameras on the LAN; the three tools run on the host
// "tool", on the same subnet, and find the cameras by multicast WS-Discovery, which stays on the
// lab's link. nftables drops frames at random on the tool's card, the same share each way.
//
// quorlin-scan runs one pass with ZQ_NETSDK_TARGETS=all and the fleet's user; its list is
// complete when its last line arrives (time from its start, process start-up included). A row of
// it counts as read whole only with what every read operation gives: the fleet's serial, its MAC,
// mask, gateway and HTTP and RTSP ports. The npm client sends its one probe, waits its default
// 5 s and then reads every device it found with getDeviceInformation, all at once; node-onvif
// probes with its default 3 s wait and then runs every device's init(), all at once (both timed
// from Node's own start). For each it prints how many of the 250 devices it read whole (with
// their serial number) and when; at the end, for each loss level and client, the fewest read
// whole, the median time and the spread over the runs, how many times sooner quorlin-scan is,
// and how far its list comes after WS-Discovery's floor: a device may hold its answer up to
// 500 ms, so no client that waits for every answer can be done sooner. The machine's load average
// is printed with each level: the figures mean little on a machine busy with other work.
//
//   quorlin-bench-onvif [--runs N] [--loss P[,P...]]     (as root; default 3 runs, 0,5)
//
// Goals, at every loss level: quorlin-scan reads all 250 whole in every run, and its median is at
// least 5 times sooner than the fastest other client's. Exits 1 when a goal is missed, 2 when no
// lab can be built here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// A quorlin-scan CSV line's cells (the fleet's texts hold no comma or quote).
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');)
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

// quorlin-scan --csv prints its whole list at once, after the pass: the list is complete when
// its last line arrives. A row read whole carries the fleet's serial number.
Listing RunScan(Lab& lab) {
    const auto start = Clock::now();
    LabProcess& scan =
        lab.Start("tool", {"env", "ZQ_NETSDK_TARGETS=all", "ZQ_NETSDK_ONVIF_USERS=admin:admin",
                           DevsimProcess::BinDir() + "/quorlin-scan", "--csv"});
    std::vector<std::string> header;
    std::set<std::string> addresses;
    std::set<std::string> serials;
    Listing listing;
    const auto limit = start + 60s;
    while (Clock::now() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        const auto line = scan.ReadLine(left);
        if (!line)
            break;
        listing.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const std::vector<std::string> cells = Cells(*line);
        if (header.empty()) {
            header = cells;
            continue;
        }
        const auto cell = [&](std::string_view name) -> std::string {
            const auto at = std::find(header.begin(), header.end(), name);
            const auto n = static_cast<std::size_t>(at - header.begin());
            return n < cells.size() ? cells[n] : std::string();
        };
        if (cell("LocalIP").starts_with("198.51.100."))
            addresses.insert(cell("LocalIP"));
        if (cell("SN").starts_with("CAM") && cell("MAC") != "00:00:00:00:00:00" &&
            cell("NetMask") == "255.255.255.0" && cell("Gateway") == "198.51.100.1" &&
            cell("HttpPort") == "80" && cell("RtspPort") == "554")
            serials.insert(cell("SN"));
    }
    scan.Stop();
    listing.devices = static_cast<int>(addresses.size());
    listing.whole = static_cast<int>(serials.size());
    return listing;
}

// A Node client's one JSON line: `read` is the devices it read whole, `found` those it found.
Listing RunNode(Lab& lab, const char* script) {
    LabProcess& node =
        lab.Start("tool", {"env", std::string("NODE_PATH=") + QUORLIN_NPM_MODULES, "node", script,
                           "--user", "admin", "--password", "admin"});
    Listing listing;
    for (const std::string& line : Output(node, Clock::now() + 90s)) {
        if (!line.starts_with("{"))
            continue;
        listing.whole = std::atoi(JsonField(line, "read").value_or("0").c_str());
        listing.ms = std::atof(JsonField(line, "completeMs").value_or("0").c_str());
        listing.devices = std::atoi(JsonField(line, "found").value_or("0").c_str());
    }
    return listing;
}

struct Client {
    const char* name;
    Listing (*run)(Lab&);
};

const Client kClients[] = {
    {"quorlin-scan", RunScan},
    {"npm onvif", [](Lab& lab) { return RunNode(lab, QUORLIN_NPM_LIST_SCRIPT); }},
    {"node-onvif", [](Lab& lab) { return RunNode(lab, QUORLIN_NODE_ONVIF_LIST_SCRIPT); }},
};
constexpr std::size_t kClientCount = std::size(kClients);

// WS-Discovery lets a device hold its ProbeMatch up to this long.
constexpr double kAnswerDelayFloorMs = 500;

// One client's times over the runs of a level.
struct Spread {
    double median = 0;
    double least = 0;
    double most = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// The one-, five- and fifteen-minute load averages, as the kernel gives them.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One level's figures, for the table at the end.
struct LevelResult {
    int loss = 0;
    int fewestWhole[kClientCount] = {};
    Spread ms[kClientCount] = {};
    bool met = false;
};

LevelResult RunLevel(Lab& lab, int loss, int runs) {
    lab.SetLoss("tool", "eth0", LossDirection::ToHost, loss);
    lab.SetLoss("tool", "eth0", LossDirection::FromHost, loss);
    std::printf("loss %d%% each way, %d devices, %d runs (load average %s)\n", loss, kDevices, runs,
                LoadAverage().c_str());
    LevelResult result;
    result.loss = loss;
    std::vector<double> ms[kClientCount];
    std::fill(std::begin(result.fewestWhole), std::end(result.fewestWhole), kDevices);
    for (int run = 0; run < runs; ++run) {
        std::printf("  run %d:", run + 1);
        for (std::size_t c = 0; c < kClientCount; ++c) {
            const Listing listing = kClients[c].run(lab);
            std::printf(" %s %3d found, %3d whole, %7.1f ms;", kClients[c].name, listing.devices,
                        listing.whole, listing.ms);
            std::fflush(stdout);
            // A run that read nothing (a client that failed to start or crashed) has no time to
            // compare: it counts in the fewest read whole, and the times are of the others.
            if (listing.whole > 0)
                ms[c].push_back(listing.ms);
            result.fewestWhole[c] = std::min(result.fewestWhole[c], listing.whole);
        }
        std::printf("\n");
    }
    double fastestOther = 0;
    for (std::size_t c = 0; c < kClientCount; ++c) {
        result.ms[c] = SpreadOf(ms[c]);
        if (c > 0 && (fastestOther == 0 || result.ms[c].median < fastestOther))
            fastestOther = result.ms[c].median;
    }
    result.met = result.fewestWhole[0] == kDevices && result.ms[0].median * 5 <= fastestOther;
    std::printf("  goals: %s\n", result.met ? "met" : "MISSED");
    return result;
}

void PrintTable(const std::vector<LevelResult>& levels, int runs) {
    std::printf(
        "\n| loss each way | client | read whole (fewest of %d runs) | median time | spread "
        "(least–most) | quorlin-scan sooner by (median; least) |\n|---|---|---|---|---|---|\n",
        runs);
    for (const LevelResult& level : levels) {
        const Spread& scan = level.ms[0];
        for (std::size_t c = 0; c < kClientCount; ++c) {
            const Spread& client = level.ms[c];
            std::printf("| %d%% | %s | %d of %d | %.0f ms | %.0f–%.0f ms |", level.loss,
                        kClients[c].name, level.fewestWhole[c], kDevices, client.median,
                        client.least, client.most);
            // The least: this client's quickest run against quorlin-scan's slowest.
            if (c > 0 && scan.median > 0 && scan.most > 0)
                std::printf(" %.1f×; %.1f× |\n", client.median / scan.median,
                            client.least / scan.most);
            else
                std::printf(" |\n");
        }
    }
    std::printf("\nquorlin-scan against WS-Discovery's %.0f ms answer-delay floor:\n",
                kAnswerDelayFloorMs);
    for (const LevelResult& level : levels) {
        const Spread& scan = level.ms[0];
        std::printf(
            "  %d%% loss: list complete at %.0f ms (%.0f–%.0f), %.0f ms after the floor (%.2f× "
            "it)\n",
            level.loss, scan.median, scan.least, scan.most, scan.median - kAnswerDelayFloorMs,
            scan.median / kAnswerDelayFloorMs);
    }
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
        std::vector<LevelResult> results;
        for (const int loss : levels) {
            results.push_back(RunLevel(lab, loss, runs));
            met = results.back().met && met;
        }
        PrintTable(results, runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorlin-bench-onvif: %s\n", error.what());
        return 2;
    }
    return met ? 0 : 1;
}

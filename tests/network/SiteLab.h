// SiteLab.h: an installer's site built in the namespace lab. The installer's machine ("tool")
// runs the real SDK in this process; devices are played by the real simulator on a card of a
// host of their own, as real devices on the LAN would be, and the SDK reaches them with `all`.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DevsimProcess.h"
#include "Lab.h"
#include "ZQ_NetSDK.h"

namespace quorlin::test {

// A device of a lab fleet: its address with mask and gateway, its serial number and ports.
struct LabDevice {
    std::string ip;
    std::string mask = "255.255.255.0";
    std::string gw;
    std::string serial;
    uint16_t port = 34567;
    std::string behaviour;  // attributes of its Behaviour element
    std::string dns;        // DNS1 and DNS2; empty ones stop the window's Modify
    std::string model = "IPC-LAB";
};

// A device on a /24 at `ip`, whose gateway is `gw`.
LabDevice OnSubnet(const std::string& serial, const std::string& ip, const std::string& gw,
                   uint16_t port = 34567, const std::string& behaviour = "");

std::string LabFleet(const std::vector<LabDevice>& devices);

// Collects the reports of the SDK's discovery callback.
class Reports {
public:
    static void Callback(const DiscoveredDevice* device, void* self);
    std::vector<DiscoveredDevice> Take();

private:
    std::mutex m_mutex;
    std::vector<DiscoveredDevice> m_devices;
};

// Serial number -> how many times it was reported.
std::map<std::string, int> CountBySerial(const std::vector<DiscoveredDevice>& devices);
// The report of `serial`, when there is one.
std::optional<DiscoveredDevice> Find(const std::vector<DiscoveredDevice>& devices,
                                     const std::string& serial);

// Whether this thread is in a namespace with no route beyond its own links, where `all` may
// broadcast out of every card there is.
bool InLabNamespace();

// The real SDK inside the lab's "tool" host, aimed at every card. Everything it sends leaves
// from there: the thread that makes it, and every SDK thread, stay in that namespace.
class ToolSdk {
public:
    ToolSdk(const Lab& lab, std::map<std::string, std::string> settings = {});
    ~ToolSdk();
    ToolSdk(const ToolSdk&) = delete;
    ToolSdk& operator=(const ToolSdk&) = delete;

    bool InsideTheLab() const { return m_insideTheLab; }
    std::vector<DiscoveredDevice> Pass();

private:
    NamespaceScope m_inside;
    std::map<std::string, std::string> m_settings;
    bool m_insideTheLab = false;
    Reports m_reports;
};

// Starts the simulator on `card` of `host` with `fleetXml`, and waits for its ready line. The
// fleet file and the request log are kept in `folder`.
LabProcess& PlayDevices(Lab& lab, const TempDir& folder, const std::string& host,
                        const std::string& card, const std::string& fleetXml);

// A site of one segment: the tool's machine ("tool", 192.0.2.1/24) and a host "dev" whose card
// has `devCardAddress` and plays `devices` on it. The fleet and the request log go in `folder`.
std::unique_ptr<Lab> OneSegmentSite(const TempDir& folder, const std::string& devCardAddress,
                                    const std::vector<LabDevice>& devices);

// Skips the test, with the reason, where no lab can be built.
#define QUORLIN_REQUIRE_LAB()                                                                      \
    do {                                                                                           \
        if (const std::string reason = ::quorlin::test::LabUnavailableReason(); !reason.empty()) { \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (false)

}  // namespace quorlin::test

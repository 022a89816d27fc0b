/*
 * Builds lab sites for discovery tests and drives the SDK against them. LabFleet turns device
 * descriptions into the fleet XML the simulator reads. PlayDevices writes that XML into a folder,
 * starts the simulator on one card of a host and waits for its ready line. OneSegmentSite wires a
 * tool host and a device host onto one segment and plays the fleet there. ToolSdk enters the tool
 * host's namespace, sets the SDK's environment and routes discovery callbacks into a Reports,
 * whose locked list each Pass drains.
 */
#include "SiteLab.h"

#include <cstdlib>

#include "DeviceAddressRules.h"
#include "DeviceRecord.h"

namespace quorlin::test {

using namespace std::chrono_literals;

LabDevice OnSubnet(const std::string& serial, const std::string& ip, const std::string& gw,
                   uint16_t port, const std::string& behaviour) {
    LabDevice device;
    device.serial = serial;
    device.ip = ip;
    device.gw = gw;
    device.port = port;
    device.behaviour = behaviour;
    return device;
}

std::string LabFleet(const std::vector<LabDevice>& devices) {
    std::string text = "<Fleet>";
    for (const LabDevice& d : devices) {
        // DNS1 and DNS2 both take `dns`, and the Http and Rtsp ports and the admin user are fixed.
        // `behaviour` is pasted in raw as attributes, so it must already be well formed, e.g.
        // `ModifyFails="1"`.
        text += "<Device><Eth0 IP=\"" + d.ip + "\" Mask=\"" + d.mask + "\" GW=\"" + d.gw +
                "\" DNS1=\"" + d.dns + "\" DNS2=\"" + d.dns + "\" />" + "<Port Private=\"" +
                std::to_string(d.port) + "\" Http=\"80\" Rtsp=\"554\" /><SN A=\"" + d.serial +
                "\" /><User U=\"admin\" P=\"pw\" /><Model A=\"" + d.model + "\" /><Behaviour " +
                d.behaviour + " /></Device>";
    }
    return text + "</Fleet>";
}

// Static so it can be registered as a plain function pointer; `self` is the Reports given at
// registration. The lock guards against SDK threads adding while Take runs on the test thread.
void Reports::Callback(const DiscoveredDevice* device, void* self) {
    auto& reports = *static_cast<Reports*>(self);
    std::lock_guard lock(reports.m_mutex);
    reports.m_devices.push_back(*device);
}

std::vector<DiscoveredDevice> Reports::Take() {
    std::lock_guard lock(m_mutex);
    // Hands back everything gathered so far and leaves the list empty, so each Take returns only
    // what arrived since the last one.
    return std::exchange(m_devices, {});
}

std::map<std::string, int> CountBySerial(const std::vector<DiscoveredDevice>& devices) {
    std::map<std::string, int> counts;
    // A serial reported twice counts 2, which is how tests spot duplicate reports.
    for (const auto& device : devices)
        ++counts[std::string(FieldText(device.SN))];
    return counts;
}

std::optional<DiscoveredDevice> Find(const std::vector<DiscoveredDevice>& devices,
                                     const std::string& serial) {
    for (const auto& device : devices) {
        // The first match wins; later reports of the same serial are ignored.
        if (FieldText(device.SN) == serial)
            return device;
    }
    return std::nullopt;
}

bool InLabNamespace() {
    return devsim::InTestNetworkNamespace();
}

// m_inside is declared before m_settings, so it is built first and the body below already runs
// inside the tool host's namespace.
ToolSdk::ToolSdk(const Lab& lab, std::map<std::string, std::string> settings)
    : m_inside(lab.Enter("tool")), m_settings(std::move(settings)) {
    // `all` broadcasts out of every card there is: only ever where nothing can leave.
    m_insideTheLab = InLabNamespace();
    // Outside the lab nothing is set or started, and Pass then returns an empty list.
    if (!m_insideTheLab)
        return;
    // emplace keeps a ZQ_NETSDK_TARGETS the caller passed; it only adds `all` when none was given.
    m_settings.emplace("ZQ_NETSDK_TARGETS", "all");
    for (const auto& [name, value] : m_settings)
        ::setenv(name.c_str(), value.c_str(), 1);
    ZQ_NET_DVR_Init();
    // The context is m_reports, a member, so it lives until the destructor's Cleanup.
    ZQ_NET_DVR_SetDiscoveryCallBack(&Reports::Callback, &m_reports);
}

ToolSdk::~ToolSdk() {
    if (!m_insideTheLab)
        return;
    ZQ_NET_DVR_Cleanup();
    // Unsets every name set by the constructor, including the added ZQ_NETSDK_TARGETS; earlier
    // values are not restored.
    for (const auto& entry : m_settings)
        ::unsetenv(entry.first.c_str());
}

std::vector<DiscoveredDevice> ToolSdk::Pass() {
    if (!m_insideTheLab)
        return {};
    ZQ_NET_DVR_StartDiscoveryIPC();
    // Only reports delivered before Take returns are in this result; later ones wait for the next
    // Pass.
    return m_reports.Take();
}

LabProcess& PlayDevices(Lab& lab, const TempDir& folder, const std::string& host,
                        const std::string& card, const std::string& fleetXml) {
    const std::string fleet = folder.Write(host + "-fleet.xml", fleetXml);
    LabProcess& process = lab.Start(
        host, {DevsimProcess::BinDir() + "/quorlin-devsim", "--fleet", fleet, "--interface", card,
               "--allow-any-address", "--log", folder.Path() + "/" + host + "-log.jsonl"});
    const auto ready = process.ReadLine(30s);
    // find(...) != 0 demands the line begin with the ready text. With no line at all, the error
    // says "nothing".
    if (!ready || ready->find("quorlin-devsim ready") != 0)
        throw LabError("the simulator on " + host + " did not start: " + ready.value_or("nothing"));
    return process;
}

std::unique_ptr<Lab> OneSegmentSite(const TempDir& folder, const std::string& devCardAddress,
                                    const std::vector<LabDevice>& devices) {
    auto lab = std::make_unique<Lab>();
    lab->AddHost("tool");
    lab->AddSegment("lana");
    lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
    lab->AddHost("dev");
    lab->Connect("dev", "lana", "eth0", {devCardAddress});
    PlayDevices(*lab, folder, "dev", "eth0", LabFleet(devices));
    return lab;
}

}  // namespace quorlin::test

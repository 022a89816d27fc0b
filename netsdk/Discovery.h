// Discovery.h: discovery passes. A pass probes every target over UDP in rounds, and over
// WS-Discovery for ONVIF devices, on the discovery thread, and queues each device it hears for
// the registered callback, which the delivery thread calls one at a time in the order heard;
// Start() returns when the pass is over and every report it kept has been delivered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "IoRuntime.h"
#include "OnvifDirectory.h"
#include "OnvifRoute.h"
#include "ReportQueue.h"
#include "Settings.h"
#include "ZQ_NetSDK.h"

namespace quorlin::netsdk {

// A pass probes in rounds, kProbeRoundInterval apart. Each round lists the answers already heard,
// so that only a device whose answer is still missing (never sent, or lost on the way) answers
// again. Rounds go on while they bring new answers and pause after kEmptyRoundsToPause rounds in a
// row that brought none; a new answer after that starts them again. At 20% loss each way a device
// stays unheard through one round with a chance of about 1 in 3, and through the eight rounds
// after the last other device was heard with about 1 in 5000. The pause comes 160 ms after the
// last new answer, well inside the default quiet time, so rounds never lengthen a pass.
constexpr Milliseconds kProbeRoundInterval{20};
constexpr int kEmptyRoundsToPause = 8;

class DiscoveryPass;

class Discovery {
public:
    // `onvifDevices` is told, at the end of each pass, the ONVIF devices it reported.
    Discovery(Settings settings, OnvifDirectory& onvifDevices);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    void SetCallback(ZQ_DISCOVERY_CALLBACK callback, void* user);
    // The users and passwords offered to ONVIF devices, and what the run has learnt of them.
    onvif::LoginMemory& Logins() { return *m_logins; }

    // Runs one pass; calls from several threads run one after another. 1 when a pass ran (or was
    // stopped before it began), 0 when discovery is shut down or no socket could be opened.
    int Start();
    // Ends every pass started before this call, within a few milliseconds unless the callback is
    // running (the pass then ends when it returns). Once this returns, no report of those passes
    // reaches the callback but the one it may be busy with. Harmless when none runs.
    void Stop();
    // Stops every pass, waits for a callback in progress and joins the discovery and delivery
    // threads.
    void Shutdown();

private:
    friend class DiscoveryPass;
    bool IsCancelled(uint64_t ticket) const { return ticket < m_cancelBelow.load(); }
    // On the delivery thread; a report of a pass stopped meanwhile is skipped.
    void Deliver(uint64_t ticket, const DiscoveredDevice& device);

    Settings m_settings;
    OnvifDirectory& m_onvifDevices;
    // Shared with the read pools, which may outlive a pass.
    std::shared_ptr<onvif::LoginMemory> m_logins;
    // The cancelled reads of the last pass that had any, joined when the next such pass ends
    // or at shutdown, so that neither a stop nor the end of a pass waits for them.
    std::unique_ptr<OnvifReads> m_retiredReads;  // discovery thread only, then Shutdown()
    IoRuntime m_runtime;                         // the discovery thread
    std::mutex m_callbackMutex;
    ZQ_DISCOVERY_CALLBACK m_callback = nullptr;
    void* m_user = nullptr;
    std::mutex m_startMutex;  // one pass at a time
    std::atomic<uint64_t> m_nextTicket{0};
    std::atomic<uint64_t> m_cancelBelow{0};
    std::atomic<uint32_t> m_nextProbeId;       // one per round, on from a random start
    std::shared_ptr<DiscoveryPass> m_current;  // discovery thread only
    // Last, so that its thread starts once everything Deliver() uses is in place.
    ReportQueue m_reports;  // the delivery thread
};

}  // namespace quorlin::netsdk

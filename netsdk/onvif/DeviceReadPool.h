// DeviceReadPool.h: the reads of a discovery pass's ONVIF devices, run at most N at a time on
// threads of their own, so that a few slow devices do not hold up the rest. Finished records
// are collected for the discovery thread, which delivers them through the callback itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DeviceClient.h"

namespace quorlin::onvif {

// A finished read and the device service address it went to.
struct DeviceRead {
    DiscoveredDevice record;
    XAddr xaddr;
};

class DeviceReadPool {
public:
    // `limits.cancel`, when set, must outlive the pool; raising it ends reads in flight early.
    DeviceReadPool(std::vector<Credentials> credentials, CallLimits limits, std::size_t maxThreads);
    // Stops taking reads and joins every thread (each ends within its calls' time-outs).
    ~DeviceReadPool();
    DeviceReadPool(const DeviceReadPool&) = delete;
    DeviceReadPool& operator=(const DeviceReadPool&) = delete;

    void Submit(const ProbeMatch& match, const XAddr& xaddr);
    // A finished record, waiting up to `timeout`; nullopt when none finished by then.
    std::optional<DiscoveredDevice> WaitForRecord(std::chrono::milliseconds timeout);
    // The same, with the address the record was read from.
    std::optional<DeviceRead> WaitForRead(std::chrono::milliseconds timeout);
    // Reads submitted and not yet taken by WaitForRecord.
    std::size_t Outstanding() const;

private:
    void Work();

    const std::vector<Credentials> m_credentials;
    const CallLimits m_limits;
    const std::size_t m_maxThreads;
    mutable std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::pair<ProbeMatch, XAddr>> m_queue;
    std::deque<DeviceRead> m_reads;
    std::size_t m_outstanding = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace quorlin::onvif

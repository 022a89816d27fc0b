// DeviceReadPool.h: the reads of a discovery pass's ONVIF devices, run at most N at a time on
// threads of their own, so that a few slow devices do not hold up the rest. Reads are shared
// fairly between addresses: each address has its own queue, the queues are served in turn, and
// an address has one read at a time, so that a box claiming many devices cannot hold the threads
// nor be offered one password twice at once. Finished records are collected for the discovery
// thread, which delivers them through the callback itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DeviceClient.h"

namespace quorlin::netsdk::onvif {

// A read to be made: the match and the device service address it names.
struct DeviceReadJob {
    ProbeMatch match;
    XAddr xaddr;
};

// A finished read and the device service address it went to.
struct DeviceRead {
    DiscoveredDevice record;
    XAddr xaddr;
    ReadState state = ReadState::Read;
};

class DeviceReadPool {
public:
    // `limits.cancel`, when set, must outlive the pool; raising it ends reads in flight early.
    // The reads are hedged against the times the pool's own reads see.
    DeviceReadPool(std::shared_ptr<LoginMemory> logins, CallLimits limits, std::size_t maxThreads);
    // Stops taking reads and joins every thread (each ends within its calls' time-outs).
    ~DeviceReadPool();
    DeviceReadPool(const DeviceReadPool&) = delete;
    DeviceReadPool& operator=(const DeviceReadPool&) = delete;

    void Submit(const ProbeMatch& match, const XAddr& xaddr);
    // A finished read, waiting up to `timeout`; nullopt when none finished by then.
    std::optional<DeviceRead> WaitForRead(std::chrono::milliseconds timeout);
    // Reads submitted and not yet taken by WaitForRead.
    std::size_t Outstanding() const;
    // Gives up every read not yet taken, waiting or under way, and hands back their jobs; what
    // the reads under way find is dropped. Outstanding() is 0 afterwards, and Submit runs the
    // reads submitted later as usual.
    std::vector<DeviceReadJob> Abandon();

private:
    struct Address {
        std::deque<DeviceReadJob> waiting;
        std::optional<DeviceReadJob> reading;
        uint64_t round = 0;  // of the reads under way when Abandon() ran: theirs are dropped
    };
    void Work();
    void MarkReady(const std::string& host, Address& address);

    const std::shared_ptr<LoginMemory> m_logins;
    // What the pass's devices take to connect and answer, so that a late one is raced.
    ResponseTimes m_times;
    const CallLimits m_limits;
    const std::size_t m_maxThreads;
    mutable std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::map<std::string, Address> m_addresses;  // by host
    std::deque<std::string> m_ready;  // hosts with reads waiting and none under way, in turn
    std::deque<DeviceRead> m_reads;
    std::size_t m_outstanding = 0;
    std::size_t m_idle = 0;
    uint64_t m_round = 0;  // one more for each Abandon()
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace quorlin::netsdk::onvif

// ReportQueue.h: the SDK's delivery thread. Discovery passes queue the reports they hear, and
// this thread hands them to the application's callback one at a time, in the order queued, so
// that a slow callback never holds up the reading of replies or the sending of probe rounds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ZQ_NetSDK.h"

namespace quorlin::netsdk {

class ReportQueue {
public:
    // Called on the delivery thread with each report and the ticket of the pass that heard it.
    using DeliverFunction = std::function<void(uint64_t ticket, const DiscoveredDevice&)>;

    // Far more than any site's fleet, yet a callback that never returns cannot take all memory.
    static constexpr std::size_t kDefaultBound = 4096;

    explicit ReportQueue(DeliverFunction deliver, std::size_t bound = kDefaultBound);
    ~ReportQueue();
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // False when `bound` reports are already waiting, or the queue is shut down.
    bool Push(uint64_t ticket, const DiscoveredDevice& device);
    // Runs `then` on the delivery thread once every item queued before it was handled; at once,
    // on the caller's thread, after Shutdown(), since a caller may be waiting on it.
    void Then(std::function<void()> then);
    // Drops the reports still waiting; closures stay, and a report being delivered finishes.
    void DropWaiting();
    // Drops the waiting reports, runs the waiting closures and joins the delivery thread. Safe
    // to call more than once, from any thread but the delivery thread.
    void Shutdown();

private:
    // A report, or a closure when `then` is set.
    struct Item {
        uint64_t ticket = 0;
        DiscoveredDevice device{};
        std::function<void()> then;
    };

    void Run();
    void DropWaitingLocked();

    DeliverFunction m_deliver;
    const std::size_t m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_items;          // guarded by m_mutex
    std::size_t m_waitingReports = 0;  // guarded by m_mutex
    bool m_closing = false;            // guarded by m_mutex
    std::mutex m_joinMutex;            // one Shutdown() joins, the others wait for it
    std::thread m_thread;
};

}  // namespace quorlin::netsdk

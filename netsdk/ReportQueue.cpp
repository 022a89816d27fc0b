/*
 * One delivery thread drains a deque shared under m_mutex, which holds reports and closures in the
 * order queued. Push and Then append an item and wake the thread. Run takes the front item, drops
 * the lock while it delivers or runs it, then takes the lock again. Only reports count against the
 * bound, so a closure is never refused while the queue is open. Shutdown sets m_closing, drops the
 * waiting reports and joins the thread, which runs any closures left before it returns.
 */
#include "ReportQueue.h"

#include <algorithm>
#include <utility>

namespace quorlin::netsdk {

ReportQueue::ReportQueue(DeliverFunction deliver, std::size_t bound)
    : m_deliver(std::move(deliver)), m_bound(bound), m_thread([this] { Run(); }) {}

ReportQueue::~ReportQueue() {
    Shutdown();
}

bool ReportQueue::Push(uint64_t ticket, const DiscoveredDevice& device) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_waitingReports >= m_bound)
            return false;
        m_items.push_back(Item{ticket, device, {}});
        ++m_waitingReports;
    }
    m_wake.notify_one();
    return true;
}

void ReportQueue::Then(std::function<void()> then) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_closing) {
            m_items.push_back(Item{0, {}, std::move(then)});
            // Clearing `then` marks it as queued; after Shutdown it is kept and runs below, on the
            // caller's thread.
            then = nullptr;
        }
    }
    if (then)
        return then();
    m_wake.notify_one();
}

void ReportQueue::DropWaiting() {
    std::lock_guard lock(m_mutex);
    DropWaitingLocked();
}

void ReportQueue::DropWaitingLocked() {
    std::erase_if(m_items, [](const Item& item) { return !item.then; });
    m_waitingReports = 0;
}

void ReportQueue::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        DropWaitingLocked();
    }
    m_wake.notify_one();
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void ReportQueue::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_items.empty(); });
        // The predicate lets the thread see an empty queue only when closing, so closures queued
        // before closing all run first.
        if (m_items.empty())
            return;  // closing, and every closure has run
        Item item = std::move(m_items.front());
        m_items.pop_front();
        if (!item.then)
            --m_waitingReports;
        // The lock is dropped here so that a slow callback does not hold up Push and Then on other
        // threads.
        lock.unlock();
        if (item.then)
            item.then();
        else
            m_deliver(item.ticket, item.device);
        lock.lock();
    }
}

}  // namespace quorlin::netsdk

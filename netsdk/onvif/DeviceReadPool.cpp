// DeviceReadPool.cpp: threads are started as reads arrive, up to the bound, and wait for more
// work until the pool ends.
#include "DeviceReadPool.h"

namespace quorlin::onvif {

DeviceReadPool::DeviceReadPool(std::vector<Credentials> credentials, CallLimits limits,
                               std::size_t maxThreads)
    : m_credentials(std::move(credentials)),
      m_limits(limits),
      m_maxThreads(maxThreads == 0 ? 1 : maxThreads) {}

DeviceReadPool::~DeviceReadPool() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void DeviceReadPool::Submit(const ProbeMatch& match, const XAddr& xaddr) {
    std::lock_guard lock(m_lock);
    m_queue.emplace_back(match, xaddr);
    ++m_outstanding;
    if (m_idle == 0 && m_threads.size() < m_maxThreads)
        m_threads.emplace_back([this] { Work(); });
    else
        m_work.notify_one();
}

std::optional<DiscoveredDevice> DeviceReadPool::WaitForRecord(std::chrono::milliseconds timeout) {
    auto read = WaitForRead(timeout);
    if (!read)
        return std::nullopt;
    return read->record;
}

std::optional<DeviceRead> DeviceReadPool::WaitForRead(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    if (!m_done.wait_for(lock, timeout, [this] { return !m_reads.empty(); }))
        return std::nullopt;
    DeviceRead read = std::move(m_reads.front());
    m_reads.pop_front();
    --m_outstanding;
    return read;
}

std::size_t DeviceReadPool::Outstanding() const {
    std::lock_guard lock(m_lock);
    return m_outstanding;
}

void DeviceReadPool::Work() {
    std::unique_lock lock(m_lock);
    while (true) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        auto [match, xaddr] = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        DiscoveredDevice record = ReadDevice(match, xaddr, m_credentials, m_limits);
        lock.lock();
        m_reads.push_back({record, std::move(xaddr)});
        m_done.notify_one();
    }
}

}  // namespace quorlin::onvif

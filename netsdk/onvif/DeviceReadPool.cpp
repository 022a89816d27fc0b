// DeviceReadPool.cpp: threads are started as reads arrive, up to the bound, and wait for more
// work until the pool ends. An address goes to the back of the turn after each of its reads.
#include "DeviceReadPool.h"

namespace quorlin::netsdk::onvif {
namespace {

CallLimits WithTimes(CallLimits limits, ResponseTimes& times) {
    // Every read made by the pool reports into the pool's own m_times through these limits.
    limits.times = &times;
    return limits;
}

}  // namespace

DeviceReadPool::DeviceReadPool(std::shared_ptr<LoginMemory> logins, CallLimits limits,
                               std::size_t maxThreads)
    : m_logins(std::move(logins)),
      m_limits(WithTimes(limits, m_times)),
      m_maxThreads(maxThreads == 0 ? 1 : maxThreads) {}

DeviceReadPool::~DeviceReadPool() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        // Queued hosts are dropped, and woken workers see m_stopping and return; a read already
        // running finishes before its thread is joined.
        m_ready.clear();
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void DeviceReadPool::MarkReady(const std::string& host, Address& address) {
    // A host enters m_ready only when none of its reads is running and a job is waiting, so it
    // never has two reads at once.
    if (!address.reading && !address.waiting.empty())
        m_ready.push_back(host);
}

void DeviceReadPool::Submit(const ProbeMatch& match, const XAddr& xaddr) {
    std::lock_guard lock(m_lock);
    Address& address = m_addresses[xaddr.host];
    const bool wasIdle = !address.reading && address.waiting.empty();
    address.waiting.push_back({match, xaddr});
    ++m_outstanding;
    // A host that is busy or already queued gets its job appended behind the others, and it needs
    // no new wake-up.
    if (!wasIdle)
        return;
    MarkReady(xaddr.host, address);
    // A thread is started only when none is waiting and the bound allows; otherwise one waiting
    // thread is woken.
    if (m_idle == 0 && m_threads.size() < m_maxThreads)
        m_threads.emplace_back([this] { Work(); });
    else
        m_work.notify_one();
}

std::optional<DeviceRead> DeviceReadPool::WaitForRead(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    if (!m_done.wait_for(lock, timeout, [this] { return !m_reads.empty(); }))
        return std::nullopt;
    DeviceRead read = std::move(m_reads.front());
    m_reads.pop_front();
    // A read counts as outstanding from Submit until it is taken here.
    --m_outstanding;
    return read;
}

std::size_t DeviceReadPool::Outstanding() const {
    std::lock_guard lock(m_lock);
    return m_outstanding;
}

std::vector<DeviceReadJob> DeviceReadPool::Abandon() {
    std::lock_guard lock(m_lock);
    std::vector<DeviceReadJob> jobs;
    for (auto& [host, address] : m_addresses) {
        if (address.reading)
            jobs.push_back(*address.reading);
        for (DeviceReadJob& job : address.waiting)
            jobs.push_back(std::move(job));
        address.waiting.clear();
    }
    m_ready.clear();
    m_reads.clear();
    m_outstanding = 0;
    // The round changes, so the reads now running are returned here as jobs and their results are
    // dropped when they finish.
    ++m_round;
    return jobs;
}

void DeviceReadPool::Work() {
    std::unique_lock lock(m_lock);
    while (true) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        const std::string host = std::move(m_ready.front());
        m_ready.pop_front();
        Address& address = m_addresses[host];
        address.reading = std::move(address.waiting.front());
        address.waiting.pop_front();
        address.round = m_round;
        const DeviceReadJob job = *address.reading;
        lock.unlock();
        DeviceReadResult result = ReadDevice(job.match, job.xaddr, *m_logins, m_limits);
        lock.lock();
        // A round that changed while the lock was released means Abandon ran; the host is still
        // re-queued if anything new waits for it.
        const bool abandoned = address.round != m_round;
        address.reading.reset();
        MarkReady(host, address);
        // Another worker is woken for any ready host, including this one re-queued, so it need not
        // wait for this thread to loop.
        if (!m_ready.empty())
            m_work.notify_one();
        if (abandoned)
            continue;
        m_reads.push_back({result.record, job.xaddr, result.state});
        m_done.notify_one();
    }
}

}  // namespace quorlin::netsdk::onvif

// The delivery thread's queue, held at its first report so that what waits behind it shows.
#include "ReportQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace quorlin::netsdk;
using namespace std::chrono_literals;

namespace {

// Records what the queue hands on, in order; holds the first report until let go.
class Recorder {
public:
    ReportQueue::DeliverFunction Deliver() {
        return [this](uint64_t ticket, const DiscoveredDevice& device) {
            std::unique_lock lock(m_mutex);
            m_log.push_back(std::to_string(ticket) + ":" + device.SN);
            m_changed.notify_all();
            m_changed.wait_for(lock, 10s, [this] { return m_letGo; });
        };
    }
    std::function<void()> Closure(std::string name) {
        return [this, name] { Note(name); };
    }
    void Note(const std::string& entry) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(entry);
        m_changed.notify_all();
    }
    // Waits until `count` entries are in, then returns them.
    std::vector<std::string> Log(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_log.size() >= count; });
        return m_log;
    }
    void LetGo() {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    bool m_letGo = false;
};

DiscoveredDevice Device(const char* serial) {
    DiscoveredDevice device{};
    std::snprintf(device.SN, sizeof device.SN, "%s", serial);
    return device;
}

TEST(ReportQueue, HandsOnInOrderAndRunsClosuresAfterWhatCameBefore) {
    Recorder recorder;
    ReportQueue queue(recorder.Deliver());
    ASSERT_TRUE(queue.Push(1, Device("a")));
    ASSERT_EQ(recorder.Log(1).size(), 1u);  // held at "a"
    ASSERT_TRUE(queue.Push(1, Device("b")));
    queue.Then(recorder.Closure("then"));
    ASSERT_TRUE(queue.Push(2, Device("c")));
    recorder.LetGo();
    EXPECT_EQ(recorder.Log(4), (std::vector<std::string>{"1:a", "1:b", "then", "2:c"}));
}

TEST(ReportQueue, RefusesReportsPastItsBoundAndDropsOnlyWaitingReports) {
    Recorder recorder;
    ReportQueue queue(recorder.Deliver(), /*bound=*/2);
    ASSERT_TRUE(queue.Push(1, Device("a")));
    ASSERT_EQ(recorder.Log(1).size(), 1u);  // "a" is being delivered and waits no more
    EXPECT_TRUE(queue.Push(1, Device("b")));
    EXPECT_TRUE(queue.Push(1, Device("c")));
    EXPECT_FALSE(queue.Push(1, Device("d")));
    queue.Then(recorder.Closure("kept"));
    queue.DropWaiting();
    EXPECT_TRUE(queue.Push(1, Device("e")));  // room again
    recorder.LetGo();
    EXPECT_EQ(recorder.Log(3), (std::vector<std::string>{"1:a", "kept", "1:e"}));

    // Once shut down, nothing more is taken, and a closure runs at once on the caller's thread.
    queue.Shutdown();
    EXPECT_FALSE(queue.Push(1, Device("f")));
    queue.Then(recorder.Closure("after"));
    EXPECT_EQ(recorder.Log(4).back(), "after");
}

}  // namespace

// The GUI call queue on its own, with no window: what a call's liveness token decides.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "BlockedThread.h"
#include "GuiCallQueue.h"
#include "Testing.h"

namespace {

using namespace std::chrono_literals;
using platform::Liveness;
namespace GuiCalls = platform::GuiCalls;

class GuiCallQueueTest : public ::testing::Test {
protected:
    platform::testing::GuiSession m_session;
    std::shared_ptr<const void> m_holder = std::make_shared<char>();
    Liveness m_token{m_holder};
    std::atomic<int> m_runs{0};

    // Calls from another thread, the way a worker does, while this (GUI) thread does `meanwhile`
    // and then carries out what is queued.
    template <typename Meanwhile>
    LRESULT CallFromWorker(Meanwhile meanwhile) {
        std::atomic<pid_t> caller{0};
        auto worker = std::async(std::launch::async, [&] {
            caller = quorlin::test::CurrentThreadId();
            return GuiCalls::Call(&m_token, [&]() -> LRESULT { return ++m_runs; });
        });
        while (caller == 0)
            std::this_thread::yield();
        // `meanwhile` comes while the call waits in the queue, never before it is queued.
        const bool waiting = quorlin::test::WaitUntilBlockedOrDone(
            caller, [&] { return worker.wait_for(0s) == std::future_status::ready; });
        EXPECT_TRUE(waiting && worker.wait_for(0s) != std::future_status::ready)
            << "the call did not wait for the GUI thread";
        meanwhile();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (worker.wait_for(1ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            GuiCalls::CarryOutPending(/*batch=*/false);
        return worker.get();
    }
};

TEST_F(GuiCallQueueTest, ACallRunsWhileItsHolderKeepsItsToken) {
    EXPECT_EQ(CallFromWorker([] {}), 1);
    EXPECT_EQ(GuiCalls::Call(&m_token, [&]() -> LRESULT { return ++m_runs; }), 2);
    EXPECT_EQ(GuiCalls::Call(nullptr, [&]() -> LRESULT { return ++m_runs; }), 3);
}

TEST_F(GuiCallQueueTest, ACallForATokenLetGoAnswersZeroWithoutRunning) {
    struct Case {
        const char* name;
        bool abandon;  // the holder also answers the waiting calls, as a window does
    };
    for (const Case& c : {Case{"let go while queued", false}, Case{"abandoned", true}}) {
        m_holder = std::make_shared<char>();
        m_token = m_holder;
        m_runs = 0;
        EXPECT_EQ(CallFromWorker([&] {
                      m_holder.reset();
                      if (c.abandon)
                          GuiCalls::AbandonCallsFor(m_token);
                  }),
                  0)
            << c.name;
        EXPECT_EQ(m_runs, 0) << c.name;
        // Later calls, from any thread, do not even queue.
        EXPECT_EQ(GuiCalls::Call(&m_token, [&]() -> LRESULT { return ++m_runs; }), 0) << c.name;
        EXPECT_EQ(m_runs, 0) << c.name;
    }
}

TEST_F(GuiCallQueueTest, AWaitOnTheGuiThreadCarriesOutCallsUntilItsConditionHolds) {
    std::atomic<bool> done{false};
    auto worker = std::async(std::launch::async, [&] {
        const LRESULT result = GuiCalls::Call(&m_token, [&]() -> LRESULT { return ++m_runs; });
        done = true;
        GuiCalls::WakeGui();
        return result;
    });
    EXPECT_TRUE(GuiCalls::WaitCarryingOut([&] { return done.load(); }, 60000));
    EXPECT_EQ(worker.get(), 1);
    EXPECT_FALSE(GuiCalls::WaitCarryingOut([] { return false; }, 10));
}

}  // namespace

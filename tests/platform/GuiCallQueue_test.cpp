// The GUI call queue on its own, with no window: what a call's liveness token decides, and the
// order of the changes other threads post without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

TEST_F(GuiCallQueueTest, APostIsNotWaitedForAndEveryLaterCallRunsAfterIt) {
    std::vector<int> order;  // touched on the GUI thread only
    auto push = [&order](int n) { return [&order, n] { order.push_back(n); }; };
    // The worker goes on while nothing is carried out.
    std::async(std::launch::async, [&] {
        GuiCalls::Post(&m_token, push(1));
        GuiCalls::Post(&m_token, push(2));
    }).get();
    EXPECT_TRUE(order.empty());
    // A call the GUI thread runs at once comes after them.
    GuiCalls::Post(&m_token, push(3));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // So does a call another thread waits for.
    auto worker = std::async(std::launch::async, [&] {
        GuiCalls::Post(&m_token, push(4));
        return GuiCalls::Call(&m_token, [&]() -> LRESULT {
            push(5)();
            return 5;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (worker.wait_for(1ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        GuiCalls::CarryOutPending(/*batch=*/false);
    EXPECT_EQ(worker.get(), 5);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(GuiCallQueueTest, APostIsDroppedWhenItsTargetGoesItsThreadStopsOrTheLayerEnds) {
    std::shared_ptr<std::atomic<bool>> stop;
    const struct {
        const char* name;
        std::function<void()> afterPosting;  // on the posting thread
    } cases[] = {
        {"target let go", [&] { m_holder.reset(); }},
        {"thread asked to stop", [&] { *stop = true; }},
        {"layer shut down", [] { GuiCalls::ShutDown(); }},  // last: nothing runs after it
    };
    for (const auto& c : cases) {
        m_holder = std::make_shared<char>();
        m_token = m_holder;
        stop = std::make_shared<std::atomic<bool>>(false);
        m_runs = 0;
        std::async(std::launch::async, [&] {
            GuiCalls::BindCallingThread(stop);
            GuiCalls::Post(&m_token, [&] { ++m_runs; });
            c.afterPosting();
        }).get();
        GuiCalls::CarryOutPending(/*batch=*/false);
        EXPECT_EQ(m_runs, 0) << c.name;
    }
}

}  // namespace

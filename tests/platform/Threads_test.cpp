// The layer's threading rules, against a real dialog on the GUI thread: sends from other
// threads, waits that carry them out, shutdown, and the cooperative stop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "BlockedThread.h"
#include "TestDialog.h"
#include "Threads.h"

namespace {

using namespace std::chrono_literals;

// Each test opens a GUI session and creates the test dialog on the thread running the test. That
// thread is the GUI thread whose waits the tests watch.
class LayerThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::testing::Create(m_dialog, kTemplate)); }
    void TearDown() override {
        // Every thread a test started has ended before its dialog goes.
        EXPECT_TRUE(StopAndWaitForAllThreads(30000));
    }

    // Sends WM_PING to `window` from a plain thread and returns once that send waits for the GUI
    // thread (queued: this thread carries nothing out meanwhile). The send's result comes later.
    std::future<LRESULT> QueuedSend(const CWnd* window) {
        std::atomic<pid_t> sender{0};
        // The lambda writes sender once, as its first step. The spin below waits for that write,
        // so it happens before sender goes out of scope when this function returns.
        auto result = std::async(std::launch::async, [&sender, window] {
            sender = quorlin::test::CurrentThreadId();
            return window->SendMessage(WM_PING, 1, 0);
        });
        while (sender == 0)
            std::this_thread::yield();
        // True once the sender thread is blocked or the send has already returned. The ready check
        // below tells those two outcomes apart.
        const bool waiting = quorlin::test::WaitUntilBlockedOrDone(
            sender, [&] { return result.wait_for(0s) == std::future_status::ready; });
        EXPECT_TRUE(waiting && result.wait_for(0s) != std::future_status::ready)
            << "the send did not wait for the GUI thread";
        return result;
    }

    // Declared before m_dialog, so the session is set up before the dialog and torn down after it.
    platform::testing::GuiSession m_session;
    TestDialog m_dialog;
};

// One worker's share of the sends. lastResult stays -1 and answered stays 0 until replies come
// back.
struct PingJob {
    CWnd* window;
    int sends;
    std::atomic<LRESULT> lastResult{-1};
    std::atomic<int> answered{0};
};

// OnPing answers 21 with 42, so answered counts the sends the dialog really handled. Exit code 7
// lets the test see that the thread ran to its end.
DWORD PingThread(LPVOID parameter) {
    auto* job = static_cast<PingJob*>(parameter);
    for (int i = 0; i < job->sends; ++i) {
        const LRESULT result = job->window->SendMessage(WM_PING, 21, 0);
        job->lastResult = result;
        if (result == 42)
            ++job->answered;
    }
    return 7;
}

// Four threads each send 50 times, so 200 pings are expected. m_pingThread must equal this thread,
// which shows that every handler ran on the GUI thread and not on a sender.
TEST_F(LayerThreads, SendsFromWorkersAreCarriedOutOnTheGuiThreadWhileItWaits) {
    constexpr int kThreads = 4;
    constexpr int kSends = 50;
    PingJob jobs[kThreads];
    HANDLE handles[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        jobs[i].window = &m_dialog;
        jobs[i].sends = kSends;
        // jobs outlives every wait below, so each thread's pointer stays valid for the thread's
        // whole life.
        handles[i] = CreateThread(nullptr, 0, PingThread, &jobs[i], 0, nullptr);
        ASSERT_NE(handles[i], nullptr);
    }
    for (int i = 0; i < kThreads; ++i) {
        // No event loop runs here: only the wait can carry the sends out.
        ASSERT_EQ(WaitForSingleObject(handles[i], 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(handles[i], &code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(CloseHandle(handles[i]));
        EXPECT_EQ(jobs[i].answered, kSends);
    }
    EXPECT_EQ(m_dialog.m_pings, kThreads * kSends);
    EXPECT_EQ(m_dialog.m_pingThread, std::this_thread::get_id());
}

TEST_F(LayerThreads, AWaitCarriesOutSendsButNothingElse) {
    bool posted = false;
    // A posted task, not a send. It stands for work that only the event loop may run.
    platform::testing::PostToGuiThread([&] { posted = true; });
    PingJob job{&m_dialog, 3};
    HANDLE thread = CreateThread(nullptr, 0, PingThread, &job, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(job.answered, 3);
    // The posted event (as user input would be) waited for the event loop.
    EXPECT_FALSE(posted);
    // Running the event loop is what finally delivers the posted task.
    platform::testing::ProcessEvents(50);
    EXPECT_TRUE(posted);
}

struct LockedSendJob {
    CWnd* window;
    CRITICAL_SECTION* lock;
    std::atomic<LRESULT> result{-1};
};

DWORD LockedSendThread(LPVOID parameter) {
    auto* job = static_cast<LockedSendJob*>(parameter);
    EnterCriticalSection(job->lock);
    job->result = job->window->SendMessage(WM_PING, 5, 0);
    LeaveCriticalSection(job->lock);
    return 0;
}

// The GUI thread never takes the lock itself. The test checks that a send made while holding the
// lock is still carried out by the wait, so the worker can leave the section and end. The reply is
// 5 * 2 = 10.
TEST_F(LayerThreads, AWorkerHoldingTheLockWhileSendingDoesNotBlockTheWaitForIt) {
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    LockedSendJob job{&m_dialog, &lock};
    HANDLE thread = CreateThread(nullptr, 0, LockedSendThread, &job, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(job.result, 10);
    DeleteCriticalSection(&lock);
}

TEST_F(LayerThreads, ATimedWaitForAThreadThatGoesOnTimesOut) {
    // The thread loops until asked to stop, so the 30 ms wait must time out while it is still
    // running.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (!IsThreadStopRequested())
                Sleep(10);
            return 0;
        },
        nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    // Acts as the stop request here. The loop then ends, and the code 3 given here is the exit
    // code reported, even though the lambda returns 0.
    TerminateThread(thread, 3);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(thread);
    // A null handle makes the wait fail rather than time out.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

// After ShutDownLayer, sends from a worker or from the GUI thread itself return 0 without reaching
// OnPing. The 60 s bound turns a hang into a failure.
TEST_F(LayerThreads, ASendAfterShutdownReturnsZeroAtOnce) {
    platform::testing::ShutDownLayer();
    // From a plain thread, while this thread dispatches nothing: it must not wait.
    auto fromWorker =
        std::async(std::launch::async, [&] { return m_dialog.SendMessage(WM_PING, 1, 0); });
    ASSERT_EQ(fromWorker.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(fromWorker.get(), 0);
    EXPECT_EQ(m_dialog.SendMessage(WM_PING, 1, 0), 0);
    EXPECT_EQ(m_dialog.m_pings, 0);
}

// The send is queued before the shutdown. It must then come back with 0 and never reach the
// handler.
TEST_F(LayerThreads, AWaitingSenderIsReleasedByTheShutdown) {
    auto fromWorker = QueuedSend(&m_dialog);
    platform::testing::ShutDownLayer();
    ASSERT_EQ(fromWorker.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(fromWorker.get(), 0);
    EXPECT_EQ(m_dialog.m_pings, 0);
}

TEST_F(LayerThreads, ASendToAWindowThatIsGoneReturnsZero) {
    // The pointer is kept so the same object can be asked again after its window is destroyed.
    const CWnd* window = &m_dialog;
    auto waiting = QueuedSend(window);
    ASSERT_TRUE(platform::testing::DestroyWindow(m_dialog));
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    auto later = std::async(std::launch::async, [&] { return window->SendMessage(WM_PING, 1, 0); });
    ASSERT_EQ(later.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(later.get(), 0);
    EXPECT_FALSE(platform::testing::IsWindow(*window));
    EXPECT_EQ(m_dialog.m_pings, 0);
}

// Every answer starts at -1, a value the control calls are not expected to return. A field a call
// never wrote is therefore visible.
struct ControlJob {
    TestDialog* dialog;
    CWnd* press;
    int rows = -1;
    int check = -1;
    BOOL enabled = -1;
    int textLength = -1;
};

// Every control call here runs on a worker, not on the GUI thread, including the insert that
// changes the list.
DWORD AskControlsThread(LPVOID parameter) {
    auto* job = static_cast<ControlJob*>(parameter);
    job->dialog->m_list.InsertItem(0, "row");
    job->rows = job->dialog->m_list.GetItemCount();
    job->check = job->dialog->m_tick.GetCheck();
    job->enabled = platform::testing::IsWindowEnabled(*job->press);
    job->textLength = platform::testing::GetWindowTextLength(*job->press);
    return 0;
}

// Runs AskControlsThread while this (GUI) thread carries out its calls.
ControlJob AskControls(TestDialog& dialog, CWnd* press) {
    // Only the first two fields are given, so the answers keep their -1 starting values until the
    // worker writes them.
    ControlJob job{&dialog, press};
    HANDLE thread = CreateThread(nullptr, 0, AskControlsThread, &job, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    return job;
}

TEST_F(LayerThreads, ControlCallsFromAnotherThreadReachTheControlsUntilTheirWindowIsGone) {
    // Both objects bound to controls and one handed out by GetDlgItem, which outlives its window.
    CWnd* press = m_dialog.GetDlgItem(kPressId);
    ASSERT_NE(press, nullptr);
    // Set on the GUI thread before the worker starts, so the worker's GetCheck should read it
    // back.
    m_dialog.m_tick.SetCheck(BST_CHECKED);
    const ControlJob live = AskControls(m_dialog, press);
    EXPECT_EQ(live.rows, 1);
    EXPECT_EQ(live.check, BST_CHECKED);
    EXPECT_TRUE(live.enabled);
    EXPECT_GT(live.textLength, 0);

    ASSERT_TRUE(platform::testing::DestroyWindow(m_dialog));
    EXPECT_FALSE(platform::testing::IsWindow(m_dialog.m_list));
    // The same worker calls on controls whose windows are gone must each answer zero, unchecked or
    // false, instead of failing.
    const ControlJob gone = AskControls(m_dialog, press);
    EXPECT_EQ(gone.rows, 0);
    EXPECT_EQ(gone.check, BST_UNCHECKED);
    EXPECT_FALSE(gone.enabled);
    EXPECT_EQ(gone.textLength, 0);
}

struct StepJob {
    std::atomic<int> steps{0};
    std::atomic<int> stepsAfterStop{0};
};

// Checks for the stop before each step, so at most one more step follows a stop request. It
// returns 1, but the test expects the code passed to TerminateThread.
DWORD SteppingThread(LPVOID parameter) {
    auto* job = static_cast<StepJob*>(parameter);
    for (;;) {
        if (IsThreadStopRequested())
            return 1;
        ++job->steps;
        Sleep(2);
    }
}

// Waits for at least five steps, with a 60 s bound, so the stop arrives while the loop is running.
// TerminateThread acts as the stop request, and its code 9 becomes the exit code.
TEST_F(LayerThreads, AStoppedThreadDoesNotRunPastItsNextCheck) {
    StepJob job;
    HANDLE thread = CreateThread(nullptr, 0, SteppingThread, &job, 0, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (job.steps < 5 && std::chrono::steady_clock::now() < deadline)
        Sleep(1);
    ASSERT_GE(job.steps, 5);
    EXPECT_TRUE(TerminateThread(thread, 9));
    const int atStop = job.steps;
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    // At most the step it was in when the stop came.
    EXPECT_LE(job.steps - atStop, 1);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 9u);
    CloseHandle(thread);
}

TEST_F(LayerThreads, SleepWakesEarlyWhenTheStopIsRequested) {
    std::atomic<bool> slept{false};
    // Sleeps 600000 ms, then marks that the code after Sleep ran. The stop request must cut the
    // sleep short without ending the thread there.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            Sleep(600000);
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &slept, 0, nullptr);
    TerminateThread(thread, 0);
    // Far below the ten minutes of the sleep.
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    // True shows the thread went on past Sleep after the stop, instead of being cut off mid-sleep.
    EXPECT_TRUE(slept);
    CloseHandle(thread);
}

// result stays -1 until the first send returns. The thread sets it to -2 if the second send gets a
// non-zero answer.
struct StoppedSenderJob {
    CWnd* window;
    std::atomic<pid_t> sender{0};
    std::atomic<LRESULT> result{-1};
};

DWORD StoppedSenderThread(LPVOID parameter) {
    auto* job = static_cast<StoppedSenderJob*>(parameter);
    job->sender = quorlin::test::CurrentThreadId();
    job->result = job->window->SendMessage(WM_PING, 1, 0);
    // After the stop: dropped at once, never carried out.
    if (job->window->SendMessage(WM_PING, 1, 0) != 0)
        job->result = -2;
    return 0;
}

TEST_F(LayerThreads, TheSendsOfAStoppedThreadAreDropped) {
    StoppedSenderJob job{&m_dialog};
    HANDLE thread = CreateThread(nullptr, 0, StoppedSenderThread, &job, 0, nullptr);
    while (job.sender == 0)
        std::this_thread::yield();
    // The send waits in the queue (this thread has carried nothing out) when the stop comes.
    ASSERT_TRUE(
        quorlin::test::WaitUntilBlockedOrDone(job.sender, [&] { return job.result != -1; }));
    ASSERT_EQ(job.result, -1) << "the send did not wait for the GUI thread";
    TerminateThread(thread, 0);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    // Runs the event loop, so any send still queued would reach OnPing now. m_pings at 0 shows
    // neither send was carried out.
    platform::testing::ProcessEvents(20);
    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(m_dialog.m_pings, 0);
}

// Four threads each add 2000 under a doubly entered section, so the total must be 8000. A lost
// update leaves it lower, and a section that could not be re-entered would block on the second
// Enter.
TEST_F(LayerThreads, TheCriticalSectionKeepsThreadsApartAndIsRecursive) {
    struct Shared {
        CRITICAL_SECTION lock;
        long counter = 0;
    } shared;
    InitializeCriticalSection(&shared.lock);
    auto work = [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        for (int i = 0; i < 2000; ++i) {
            EnterCriticalSection(&s->lock);
            EnterCriticalSection(&s->lock);
            ++s->counter;
            LeaveCriticalSection(&s->lock);
            LeaveCriticalSection(&s->lock);
        }
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(nullptr, 0, work, &shared, 0, nullptr);
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    EXPECT_EQ(shared.counter, 8000);
    DeleteCriticalSection(&shared.lock);
}

}  // namespace

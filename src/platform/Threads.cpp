/*
 * Builds thread handles with a cooperative stop on top of std::thread. Each thread shares one
 * ThreadState with its handle and with the running set gRunning. When the thread ends, Finish
 * records the exit code, wakes waiters on the state and on the set, and wakes the GUI thread.
 * TerminateThread only sets stopRequested and asks GuiCalls to drop the thread's calls; Sleep and
 * IsThreadStopRequested reach that flag through the thread-local tCurrent. A wait on the GUI
 * thread goes through GuiCalls::WaitCarryingOut so that queued sends keep running, while any other
 * thread waits on a condition variable.
 */
#include "Threads.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "GuiCallQueue.h"
#include "ThreadState.h"

namespace platform {

namespace {

// Set only on threads started by CreateThread, for as long as their procedure runs; null
// elsewhere, which is how Sleep and IsThreadStopRequested tell such threads apart.
thread_local std::shared_ptr<ThreadState> tCurrent;

std::mutex gRunningMutex;
std::set<std::shared_ptr<ThreadState>> gRunning;
std::condition_variable gRunningChanged;

// Once a stop has been requested, the code given to TerminateThread replaces the procedure's
// return value: TerminateThread(h, 5) followed by a return of 0 leaves exitCode at 5. WakeGui lets
// a GUI thread in WaitCarryingOut test its condition again.
void Finish(const std::shared_ptr<ThreadState>& state, DWORD code) {
    {
        std::lock_guard lock(state->mutex);
        state->exitCode = state->stopRequested ? state->terminateCode.load() : code;
        state->finished = true;
        state->changed.notify_all();
    }
    {
        std::lock_guard lock(gRunningMutex);
        gRunning.erase(state);
        gRunningChanged.notify_all();
    }
    GuiCalls::WakeGui();
}

}  // namespace

}  // namespace platform

using platform::ThreadState;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD) {
    if (start == nullptr)
        return nullptr;
    // The state joins gRunning before the thread starts, so RunningThreadCount and
    // StopAndWaitForAllThreads count it at once, and Finish can never erase it before it was
    // inserted.
    auto state = std::make_shared<ThreadState>();
    {
        std::lock_guard lock(platform::gRunningMutex);
        platform::gRunning.insert(state);
    }
    try {
        // The lambda holds its own shared_ptr, so the state outlives a handle that CloseHandle
        // deletes while the thread still runs.
        std::thread([state, start, parameter] {
            platform::tCurrent = state;
            // The queue drops this thread's calls once its stop has been requested.
            platform::GuiCalls::BindCallingThread(platform::StopFlag(state, &state->stopRequested));
            const DWORD code = start(parameter);
            platform::Finish(state, code);
            platform::tCurrent.reset();
            platform::GuiCalls::BindCallingThread(nullptr);
        }).detach();
    } catch (const std::system_error&) {
        // Starting the thread failed with std::system_error, so the insertion above is undone.
        std::lock_guard lock(platform::gRunningMutex);
        platform::gRunning.erase(state);
        return nullptr;
    }
    return new platform::ThreadHandle{std::move(state)};
}

DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) {
    ThreadState* state = platform::StateOf(thread);
    if (state == nullptr)
        return WAIT_FAILED;
    if (state->finished)
        return WAIT_OBJECT_0;
    // A plain condition wait here would block the very sends the awaited thread may be waiting on;
    // Finish calls WakeGui so that the predicate is tested again.
    if (platform::GuiCalls::IsGuiThread()) {
        return platform::GuiCalls::WaitCarryingOut([state] { return state->finished.load(); },
                                                   milliseconds)
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }
    // Finish sets finished under this same mutex, so a notification cannot slip in between the
    // test and the wait.
    std::unique_lock lock(state->mutex);
    auto finished = [state] { return state->finished.load(); };
    if (milliseconds == INFINITE) {
        state->changed.wait(lock, finished);
        return WAIT_OBJECT_0;
    }
    return state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), finished)
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE thread) {
    if (thread == nullptr)
        return FALSE;
    delete static_cast<platform::ThreadHandle*>(thread);
    return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    ThreadState* state = platform::StateOf(thread);
    if (state == nullptr)
        return FALSE;
    {
        std::lock_guard lock(state->mutex);
        // Only the first stop request sets the code; later TerminateThread calls leave it
        // unchanged.
        if (!state->stopRequested)
            state->terminateCode = exitCode;
        state->stopRequested = true;
        state->changed.notify_all();
    }
    platform::GuiCalls::AbandonCallsOf(&state->stopRequested);
    return TRUE;
}

bool IsThreadStopRequested() {
    const ThreadState* state = platform::tCurrent.get();
    return state != nullptr && state->stopRequested;
}

void Sleep(DWORD milliseconds) {
    ThreadState* state = platform::tCurrent.get();
    if (state == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    std::unique_lock lock(state->mutex);
    // The predicate is tested first, so a thread already asked to stop returns at once without
    // sleeping.
    state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [state] { return state->stopRequested.load(); });
}

int RunningThreadCount() {
    std::lock_guard lock(platform::gRunningMutex);
    return static_cast<int>(platform::gRunning.size());
}

bool StopAndWaitForAllThreads(DWORD milliseconds) {
    std::set<std::shared_ptr<ThreadState>> running;
    {
        std::lock_guard lock(platform::gRunningMutex);
        // A snapshot, so that TerminateThread runs without gRunningMutex held; a thread started
        // after this point is not asked to stop.
        running = platform::gRunning;
    }
    for (const auto& state : running) {
        // TerminateThread takes a HANDLE, so a ThreadHandle on the stack wraps each state for the
        // length of the call.
        platform::ThreadHandle handle{state};
        TerminateThread(&handle, 0);
    }
    if (platform::GuiCalls::IsGuiThread())
        return platform::GuiCalls::WaitCarryingOut([] { return RunningThreadCount() == 0; },
                                                   milliseconds);
    // Finish erases each state and notifies gRunningChanged under this mutex.
    std::unique_lock lock(platform::gRunningMutex);
    return platform::gRunningChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                              [] { return platform::gRunning.empty(); });
}

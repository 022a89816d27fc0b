// GuiCallQueue.h (private to the layer): the one way other threads reach the GUI thread.
//
// A call made on the GUI thread runs at once. A call made on another thread is queued; a Call's
// caller waits for the answer, which the GUI thread gives from its event loop or from a wait
// (WaitCarryingOut), while a Post's caller goes on at once. One queue keeps them in order, and
// the GUI thread carries out the posts at the head of the queue before it runs a call of its
// own, so every later call, from any thread, sees what was posted before it. A call or a post
// is dropped (a Call answers 0) when what it is for has gone, when the queue has been shut
// down, or when the calling thread has been asked to stop; no caller ever waits on a GUI thread
// that no longer carries out calls.
//
// The queue knows no windows and no threads of the layer: a call names its target by a liveness
// token whose owner lets it go, and a thread by the stop flag it binds to itself.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "WinTypes.h"

namespace platform {

// Held by what calls are made for (a window); a call whose token has expired is not carried out.
using Liveness = std::weak_ptr<const void>;
// Set when the thread that holds it has been asked to stop.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

namespace GuiCalls {

// The calling thread becomes the GUI thread; a QCoreApplication must exist.
void StartGui();
// Answers every waiting caller with 0; later calls answer 0 at once.
void ShutDown();
bool IsShutDown();
bool IsGuiThread();

// The calling thread's stop flag, for the rest of its life (null: a thread nobody stops).
void BindCallingThread(StopFlag stop);

// Runs `operation` on the GUI thread and returns its result, or 0 (see above). `target` may be
// null for a call made for nothing in particular.
LRESULT Call(const Liveness* target, const std::function<LRESULT()>& operation);

// Runs `operation` on the GUI thread without waiting for it (see above); for a change whose
// result nobody reads. False when it was dropped at once.
bool Post(const Liveness* target, std::function<void()> operation);

// Carries out the queued calls (GUI thread). With `batch`, also those that come in while it
// runs, for a bounded time, so that the window is painted once per batch of calls.
void CarryOutPending(bool batch);

// Answers with 0 the queued calls made for `target`, which is going away.
void AbandonCallsFor(const Liveness& target);
// Answers with 0 the queued calls of the thread whose stop flag is `stop`.
void AbandonCallsOf(const std::atomic<bool>* stop);

// Waits on the GUI thread until `done` holds or the time is up (0xFFFFFFFF: no limit), carrying
// out queued calls meanwhile and dispatching nothing else. `done` runs with the queue's lock
// held; WakeGui makes the wait evaluate it again.
bool WaitCarryingOut(const std::function<bool()>& done, DWORD milliseconds);
void WakeGui();

}  // namespace GuiCalls

}  // namespace platform

#include "GuiCallQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::GuiCalls {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::User + 0x464);

// A report's reads come one at a time, each waited for; carried out one per event-loop turn, each
// would be followed by a repaint, and a pass adding rows would spend most of the GUI thread's time
// painting half-filled rows. A turn of the event loop therefore carries out calls while they keep
// coming, waiting a moment for the next one, for at most a quarter of a frame: the window is
// painted once per batch, and a batch and the paint after it still fit in one frame.
constexpr auto kBatchLength = std::chrono::milliseconds(4);
constexpr auto kNextCallWait = std::chrono::microseconds(300);

// A sleep and the wake-up that ends it cost a scheduler round trip each (tens of µs here), more
// than a check-box read itself. The reads of a report come back to back, so each side first looks
// for the other for a short while before it sleeps: the caller for its answer, the GUI thread for
// the next call. It yields between looks rather than pausing: on two cores the two threads often
// share one, and a busy machine's other threads (the SDK's, the devices') need it too, so a look
// costs only the core's time nobody else wants.
constexpr auto kCallerLook = std::chrono::microseconds(80);
constexpr auto kGuiLook = std::chrono::microseconds(80);

// Looks until `ready` holds or `length` has passed; false when the time ran out.
template <typename Ready>
bool LookFor(std::chrono::microseconds length, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The answer to one call: given once, by the GUI thread or by whoever abandons the call.
class Answer {
public:
    void Give(LRESULT value) {
        m_value = value;
        m_state.store(kGiven, std::memory_order_release);
        m_state.notify_one();  // no system call while the caller still looks
    }

    LRESULT Await() {
        if (!LookFor(kCallerLook, [this] { return Given(); })) {
            while (!Given())
                m_state.wait(kNotYet, std::memory_order_acquire);
        }
        return m_value;
    }

private:
    static constexpr int kNotYet = 0;
    static constexpr int kGiven = 1;

    bool Given() const { return m_state.load(std::memory_order_acquire) == kGiven; }

    std::atomic<int> m_state{kNotYet};
    LRESULT m_value = 0;
};

// Shared by the queue and a waiting caller: the GUI thread may still be in Give when the caller,
// having seen the answer, returns.
struct Pending {
    Liveness target;
    bool hasTarget = false;
    bool waitedFor = true;  // false for a post
    std::function<LRESULT()> operation;
    StopFlag caller;
    Answer answer;
};
using PendingPtr = std::shared_ptr<Pending>;

struct Queue {
    std::mutex mutex;
    std::condition_variable guiWake;
    std::deque<PendingPtr> pending;
    // Counts the calls ever queued, so that the GUI thread can watch for the next one without the
    // lock.
    std::atomic<unsigned> queuedCount{0};
    QObject* dispatcher = nullptr;
    bool drainPosted = false;
    bool started = false;
    bool shutDown = false;
    std::thread::id guiThread;
};

Queue& TheQueue() {
    static Queue* queue = new Queue;  // never destroyed: threads may still call at exit
    return *queue;
}

thread_local StopFlag tCallerStop;

bool Stopped(const StopFlag& stop) {
    return stop != nullptr && stop->load();
}

// Lives on the GUI thread; a posted event makes it carry out the queued calls from whatever
// event loop runs (the modal loop of a dialog or of a message box).
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        // The event was made by a calling thread while it held the queue's lock. Taking that
        // lock here before reading the event lets ThreadSanitizer see the order, which Qt's
        // own (uninstrumented) queue lock hides from it.
        WakeGui();
        if (e->type() == kDrainEvent) {
            CarryOutPending(/*batch=*/true);
            return true;
        }
        return QObject::event(e);
    }
};

void PostDrainLocked(Queue& q) {
    q.guiWake.notify_all();
    if (!q.drainPosted && q.dispatcher != nullptr) {
        q.drainPosted = true;
        QCoreApplication::postEvent(q.dispatcher, new QEvent(kDrainEvent));
    }
}

// Takes the queued calls that match off the queue; the caller answers them once the lock is
// let go.
template <typename Matches>
std::vector<PendingPtr> TakeLocked(Queue& q, Matches matches) {
    std::vector<PendingPtr> taken;
    for (auto p = q.pending.begin(); p != q.pending.end();) {
        if (matches(**p)) {
            taken.push_back(std::move(*p));
            p = q.pending.erase(p);
        } else {
            ++p;
        }
    }
    return taken;
}

// Carries out the operation of a call taken off the queue, unless what it was for has gone or its
// thread was asked to stop (both happen on this thread, so the test is exact), and answers it.
void CarryOut(Pending& pending) {
    LRESULT result = 0;
    if (!Stopped(pending.caller) && !(pending.hasTarget && pending.target.expired()))
        result = pending.operation();
    pending.answer.Give(result);
}

// Carries out the posts at the head of the queue (GUI thread), so that an operation the GUI
// thread runs at once sees every change posted before it. Returns with the lock let go.
void CarryOutLeadingPosts(Queue& q, std::unique_lock<std::mutex>& lock) {
    while (!q.pending.empty() && !q.pending.front()->waitedFor) {
        PendingPtr post = std::move(q.pending.front());
        q.pending.pop_front();
        lock.unlock();
        CarryOut(*post);
        lock.lock();
    }
    lock.unlock();
}

LRESULT Enqueue(const Liveness* target, std::function<LRESULT()> operation, bool waitedFor) {
    if (Stopped(tCallerStop) || (target != nullptr && target->expired()))
        return 0;
    Queue& q = TheQueue();
    PendingPtr pending;
    {
        std::unique_lock lock(q.mutex);
        if (!q.started || q.shutDown)
            return 0;
        if (q.guiThread == std::this_thread::get_id()) {
            CarryOutLeadingPosts(q, lock);
            return operation();
        }
        pending = std::make_shared<Pending>();
        if (target != nullptr) {
            pending->target = *target;
            pending->hasTarget = true;
        }
        pending->waitedFor = waitedFor;
        pending->operation = std::move(operation);
        pending->caller = tCallerStop;
        q.pending.push_back(pending);
        q.queuedCount.fetch_add(1, std::memory_order_relaxed);
        PostDrainLocked(q);
    }
    return waitedFor ? pending->answer.Await() : TRUE;
}

template <typename Matches>
void Abandon(Matches matches) {
    Queue& q = TheQueue();
    std::vector<PendingPtr> released;
    {
        std::lock_guard lock(q.mutex);
        released = TakeLocked(q, matches);
    }
    for (auto& pending : released)
        pending->answer.Give(0);
}

// Waits a moment for the next call of a batch (GUI thread, lock held and held again on return):
// looking first, since the next read of a report usually comes within microseconds.
void WatchForNextCall(Queue& q, std::unique_lock<std::mutex>& lock) {
    const auto watchEnd = std::chrono::steady_clock::now() + kNextCallWait;
    const unsigned seen = q.queuedCount.load(std::memory_order_relaxed);
    lock.unlock();
    LookFor(kGuiLook, [&q, seen] { return q.queuedCount.load(std::memory_order_relaxed) != seen; });
    lock.lock();
    q.guiWake.wait_until(lock, watchEnd, [&q] { return !q.pending.empty() || q.shutDown; });
}

}  // namespace

void StartGui() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.guiThread = std::this_thread::get_id();
    q.started = true;
    q.shutDown = false;
    if (q.dispatcher == nullptr)
        q.dispatcher = new Dispatcher;
    q.drainPosted = false;
}

void ShutDown() {
    Queue& q = TheQueue();
    std::deque<PendingPtr> released;
    QObject* dispatcher = nullptr;
    {
        std::lock_guard lock(q.mutex);
        q.shutDown = true;
        released.swap(q.pending);
        dispatcher = std::exchange(q.dispatcher, nullptr);
        q.guiWake.notify_all();
    }
    for (auto& pending : released)
        pending->answer.Give(0);
    delete dispatcher;
}

bool IsShutDown() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.shutDown || !q.started;
}

bool IsGuiThread() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.started && q.guiThread == std::this_thread::get_id();
}

void BindCallingThread(StopFlag stop) {
    tCallerStop = std::move(stop);
}

LRESULT Call(const Liveness* target, const std::function<LRESULT()>& operation) {
    return Enqueue(target, operation, /*waitedFor=*/true);
}

bool Post(const Liveness* target, std::function<void()> operation) {
    return Enqueue(
               target,
               [operation = std::move(operation)]() -> LRESULT {
                   operation();
                   return TRUE;
               },
               /*waitedFor=*/false) != 0;
}

void CarryOutPending(bool batch) {
    Queue& q = TheQueue();
    const auto batchEnd = std::chrono::steady_clock::now() + kBatchLength;
    for (;;) {
        PendingPtr pending;
        {
            std::unique_lock lock(q.mutex);
            // The drain event stays marked as posted for the whole batch, so that callers only
            // wake it: one drain event at most is ever queued, and Qt's loop gets its turn (input,
            // timers, painting) between two batches. Operations that run an event loop of their
            // own (a modal dialog) are therefore not called from other threads.
            q.drainPosted = true;
            if (batch && q.pending.empty() && std::chrono::steady_clock::now() < batchEnd)
                WatchForNextCall(q, lock);
            const bool turnOver = batch && std::chrono::steady_clock::now() >= batchEnd;
            if (q.pending.empty() || turnOver) {
                q.drainPosted = false;
                if (!q.pending.empty())
                    PostDrainLocked(q);  // the rest in the next turn
                return;
            }
            pending = std::move(q.pending.front());
            q.pending.pop_front();
        }
        CarryOut(*pending);
    }
}

void AbandonCallsFor(const Liveness& target) {
    Abandon([&target](const Pending& p) {
        return p.hasTarget && !p.target.owner_before(target) && !target.owner_before(p.target);
    });
}

void AbandonCallsOf(const std::atomic<bool>* stop) {
    Abandon([stop](const Pending& p) { return p.caller.get() == stop; });
}

bool WaitCarryingOut(const std::function<bool()>& done, DWORD milliseconds) {
    Queue& q = TheQueue();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        CarryOutPending(/*batch=*/false);
        std::unique_lock lock(q.mutex);
        if (done())
            return true;
        if (!q.pending.empty())
            continue;
        if (milliseconds == 0xFFFFFFFF) {
            q.guiWake.wait(lock);
        } else if (q.guiWake.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (q.pending.empty())
                return done();
        }
    }
}

void WakeGui() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.guiWake.notify_all();
}

}  // namespace platform::GuiCalls

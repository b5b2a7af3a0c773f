// The library lock. Every waiting thread sleeps on the manual-reset event of its queue
// position; a release wakes only the head, which then takes the lock because it is the head,
// so the lock is acquired in arrival order. Events belong to positions and travel with the
// entries as the queue moves forward, so waiting never creates or closes one. The events are
// made and closed under the guard, and never closed while a thread is queued on one.
// Every entry takes and gives up the lock, so a free lock with nobody queued is taken by one
// atomic exchange and given up by a plain store: a thread about to wait first marks the lock
// queued, then passes a process-wide fence (or, where the system has none, both sides pass
// an ordinary one) before it looks at the lock again, so either it sees the lock given up or
// the releasing thread sees the mark and wakes the queue's head under the guard.
#include "base/library_lock.h"

#include <mutex>

#include "platform/d3d/d3d.h"
#include "platform/system/system.h"

namespace {

struct QueueEntry {
    uint32_t threadId;
    plat::Event* event;
};

constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

// held is taken by exchange and given up by a store. queued is set and cleared only under the
// guard: set by a thread before it may queue, and clear only while the queue is empty. The
// owner alone changes the depth and the owner while it holds the lock; others read them.
struct LibraryLock {
    std::atomic<uint32_t> held{0};
    std::atomic<uint32_t> queued{0};
    std::atomic<int> recursion{0};
    std::atomic<uint32_t> owner{0};
    QueueEntry queue[kLockQueueCapacity] = {};
    std::atomic<int> created{0};
    std::atomic<bool> plainRelease{false};  // the process-wide fence guards the releases
    int queueLength = 0;
    std::mutex guard;
};

LibraryLock g_lock;
std::atomic<bool> g_withoutProcessFence{false};  // tests: as on a system without one

// Guard held, so two first callers cannot both create. The fence is chosen before the first
// enter (every enter waits for creation), so no release ever meets a waiter without it.
void EnsureCreated() {
    if (g_lock.created.load(std::memory_order_relaxed)) return;
    for (auto& e : g_lock.queue) e.event = new plat::Event(true, false);
    g_lock.plainRelease.store(
        !g_withoutProcessFence.load(std::memory_order_relaxed) && plat::ProcessWideFenceAvailable(),
        std::memory_order_relaxed);
    g_lock.created.store(1, std::memory_order_release);
}

// Removes entry i; the entries behind move forward with their events and the departing
// entry's event goes to the freed last position. Guard held.
void RemoveQueueEntry(int i) {
    plat::Event* freed = g_lock.queue[i].event;
    for (int k = i; k < g_lock.queueLength - 1; ++k) g_lock.queue[k] = g_lock.queue[k + 1];
    g_lock.queue[g_lock.queueLength - 1] = QueueEntry{0, freed};
    g_lock.queueLength--;
}

// The mark as the queue stands, once it has changed under the guard.
void MarkQueue() {
    g_lock.queued.store(g_lock.queueLength > 0 ? 1 : 0, std::memory_order_relaxed);
}

// Takes a free lock; false when another thread holds it.
bool TakeHeld(std::memory_order order) {
    uint32_t expected = 0;
    return g_lock.held.compare_exchange_strong(expected, 1, order, std::memory_order_relaxed);
}

void Acquire(uint32_t self) {
    g_lock.owner.store(self, std::memory_order_relaxed);
    g_lock.recursion.store(1, std::memory_order_relaxed);
}

// A nested enter, or a free lock nobody waits for; false when the guard must decide.
bool TryEnterFast(uint32_t self) {
    if (g_lock.owner.load(std::memory_order_relaxed) == self) {
        g_lock.recursion.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Nobody overtakes a queue.
    if (!g_lock.created.load(std::memory_order_acquire) || g_lock.queued.load(std::memory_order_relaxed) ||
        !TakeHeld(std::memory_order_acquire))
        return false;
    Acquire(self);
    return true;
}

enum class Step { Acquired, Wait, Full };

// One pass of the entry loop with the guard held; on Wait, *event is where to sleep.
Step TryEnter(uint32_t self, plat::Event** event) {
    EnsureCreated();
    if (g_lock.owner.load(std::memory_order_relaxed) == self) {
        g_lock.recursion.fetch_add(1, std::memory_order_relaxed);
        return Step::Acquired;
    }
    // The queue's head (or anyone, with nobody queued) takes a free lock at once.
    const bool head = g_lock.queueLength == 0 || g_lock.queue[0].threadId == self;
    auto take = [&] {
        if (g_lock.queueLength > 0) RemoveQueueEntry(0);
        MarkQueue();
        Acquire(self);
        return Step::Acquired;
    };
    if (head && TakeHeld(std::memory_order_seq_cst)) return take();
    // About to wait: from here on the holder's release comes through the guard. It sees the
    // mark unless this thread sees the lock given up on its second look (the mark and the look
    // are ordered with the release's store and look by the process-wide fence, else by being
    // sequentially consistent on both sides).
    g_lock.queued.store(1, std::memory_order_seq_cst);
    if (g_lock.plainRelease.load(std::memory_order_relaxed)) plat::ProcessWideFence();
    if (head && TakeHeld(std::memory_order_seq_cst)) return take();
    // A woken waiter that is still queued keeps its place instead of queueing twice.
    for (int i = 0; i < g_lock.queueLength; ++i) {
        if (g_lock.queue[i].threadId == self) {
            *event = g_lock.queue[i].event;
            return Step::Wait;
        }
    }
    if (g_lock.queueLength == kLockQueueCapacity) return Step::Full;
    int n = g_lock.queueLength++;
    g_lock.queue[n].threadId = self;
    *event = g_lock.queue[n].event;
    return Step::Wait;
}

// Gives up one level; when the lock became free, wakes the head and says so. The head is woken
// under the guard: a shut-down that takes the lock next may close the events once it is out.
bool Release() {
    const int depth = g_lock.recursion.load(std::memory_order_relaxed);
    if (depth != 1) {
        if (depth > 1) g_lock.recursion.store(depth - 1, std::memory_order_relaxed);
        return false;
    }
    // The next holder may draw: the 3D device's context leaves this thread with the lock.
    plat::d3d::ReleaseContextOfThisThread();
    g_lock.owner.store(kNoOwner, std::memory_order_relaxed);
    g_lock.recursion.store(0, std::memory_order_relaxed);
    // The store comes before the look at the mark: the waiters' process-wide fence keeps the
    // two in order, else both are sequentially consistent.
    bool marked;
    if (g_lock.plainRelease.load(std::memory_order_relaxed)) {
        g_lock.held.store(0, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        marked = g_lock.queued.load(std::memory_order_relaxed);
    } else {
        g_lock.held.store(0, std::memory_order_seq_cst);
        marked = g_lock.queued.load(std::memory_order_seq_cst);
    }
    if (!marked) return false;
    std::lock_guard<std::mutex> g(g_lock.guard);
    if (g_lock.queueLength == 0) return false;
    g_lock.queue[0].event->Set();
    return true;
}

}  // namespace

void EnterLibraryLock() {
    uint32_t self = plat::CurrentThreadId();
    if (TryEnterFast(self)) return;
    for (;;) {
        plat::Event* event = nullptr;
        Step step;
        {
            std::lock_guard<std::mutex> g(g_lock.guard);
            step = TryEnter(self, &event);
        }
        if (step == Step::Acquired) return;
        if (step == Step::Full) {
            plat::SleepMs(1);
            continue;
        }
        event->Wait(-1);
        event->Reset();
    }
}

bool EnterLibraryLockSliced(int sliceMs, const std::atomic<int>& quit) {
    uint32_t self = plat::CurrentThreadId();
    for (;;) {
        plat::Event* event = nullptr;
        Step step;
        {
            std::lock_guard<std::mutex> g(g_lock.guard);
            if (quit.load()) {
                // Leave the queue; if we were the head and the lock is free, pass the turn on.
                plat::Event* wake = nullptr;
                const bool held = g_lock.held.load(std::memory_order_relaxed);
                for (int i = 0; i < g_lock.queueLength; ++i) {
                    if (g_lock.queue[i].threadId != self) continue;
                    RemoveQueueEntry(i);
                    if (i == 0 && !held && g_lock.queueLength > 0) wake = g_lock.queue[0].event;
                    break;
                }
                MarkQueue();
                if (wake) wake->Set();
                return false;
            }
            step = TryEnter(self, &event);
        }
        if (step == Step::Acquired) return true;
        if (step == Step::Full) {
            plat::SleepMs(1);
            continue;
        }
        if (event->Wait(sliceMs)) event->Reset();
    }
}

void WakeSlicedLockWaiter(uint32_t threadId) {
    // Under the guard: a waiter that read quit as 0 is queued by now, and its event stays set
    // until it has looked at quit again.
    std::lock_guard<std::mutex> g(g_lock.guard);
    for (int i = 0; i < g_lock.queueLength; ++i)
        if (g_lock.queue[i].threadId == threadId) g_lock.queue[i].event->Set();
}

void LeaveLibraryLock() {
    if (Release()) plat::SleepMs(0);
}

void LeaveLibraryLockNoYield() {
    Release();
}

bool PauseLibraryLock() {
    // Only this thread sets itself as the owner, so it reads both without the guard.
    if (g_lock.owner.load(std::memory_order_relaxed) != plat::CurrentThreadId() ||
        g_lock.recursion.load(std::memory_order_relaxed) != 1)
        return false;
    LeaveLibraryLock();
    return true;
}

void ResumeLibraryLock(bool paused) {
    if (paused) EnterLibraryLock();
}

namespace {
thread_local bool t_lockGivenUp = false;
}  // namespace

LibraryLockGivenUp::LibraryLockGivenUp() : paused_(PauseLibraryLock()), outer_(t_lockGivenUp) {
    if (paused_) t_lockGivenUp = true;
}

LibraryLockGivenUp::~LibraryLockGivenUp() {
    t_lockGivenUp = outer_;
    ResumeLibraryLock(paused_);
}

bool OutsideLibraryLockHere() {
    return t_lockGivenUp && g_lock.owner.load(std::memory_order_relaxed) != plat::CurrentThreadId();
}

void DestroyLibraryLock() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    // A queued thread sleeps on its event, or is about to: the events stay for it (a shut-down
    // while a program thread waits for the engine), and the lock stays usable.
    if (!g_lock.created.load(std::memory_order_relaxed) || g_lock.queueLength > 0) return;
    g_lock.created.store(0, std::memory_order_relaxed);
    for (auto& e : g_lock.queue) {
        delete e.event;
        e.event = nullptr;
    }
}

LibraryLockSnapshot GetLibraryLockSnapshot() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    return {g_lock.recursion.load(std::memory_order_relaxed),
            int(g_lock.held.load(std::memory_order_relaxed)), g_lock.owner.load(std::memory_order_relaxed),
            g_lock.queueLength, g_lock.created.load(std::memory_order_relaxed)};
}

void SetLibraryLockPlaceholderWaiters(int count) {
    std::lock_guard<std::mutex> g(g_lock.guard);
    EnsureCreated();
    constexpr uint32_t kPlaceholderBase = 0xF0000000u;
    for (int i = g_lock.queueLength - 1; i >= 0; --i)
        if (g_lock.queue[i].threadId >= kPlaceholderBase && g_lock.queue[i].threadId != 0xFFFFFFFFu)
            RemoveQueueEntry(i);
    for (int i = 0; i < count && g_lock.queueLength < kLockQueueCapacity; ++i)
        g_lock.queue[g_lock.queueLength++].threadId = kPlaceholderBase + uint32_t(i);
    MarkQueue();
}

void SetLibraryLockWithoutProcessFenceForTests(bool without) {
    g_withoutProcessFence.store(without, std::memory_order_relaxed);
}

void ResetLibraryLockState() {
    {
        std::lock_guard<std::mutex> g(g_lock.guard);
        g_lock.recursion.store(0, std::memory_order_relaxed);
        g_lock.held.store(0, std::memory_order_relaxed);
        g_lock.queued.store(0, std::memory_order_relaxed);
        g_lock.owner.store(0, std::memory_order_relaxed);
        g_lock.queueLength = 0;
        for (auto& e : g_lock.queue) e.threadId = 0;
    }
    DestroyLibraryLock();
}

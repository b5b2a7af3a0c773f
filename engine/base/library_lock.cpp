// The library lock. Every waiting thread sleeps on the manual-reset event of its queue
// position; a release wakes only the head, which then takes the lock because it is the head,
// so the lock is acquired in arrival order. Events belong to positions and travel with the
// entries as the queue moves forward, so waiting never creates or closes one. The events are
// made and closed under the guard, and never closed while a thread is queued on one.
#include "base/library_lock.h"

#include <mutex>

#include "platform/d3d/d3d.h"
#include "platform/system/system.h"

namespace {

struct QueueEntry {
    uint32_t threadId;
    plat::Event* event;
};

struct LibraryLock {
    int recursion = 0;
    int held = 0;
    uint32_t owner = 0;
    QueueEntry queue[kLockQueueCapacity] = {};
    int created = 0;
    int queueLength = 0;
    std::mutex guard;
};

LibraryLock g_lock;

// Guard held, so two first callers cannot both create.
void EnsureCreated() {
    if (g_lock.created) return;
    for (auto& e : g_lock.queue) e.event = new plat::Event(true, false);
    g_lock.created = 1;
}

// Removes entry i; the entries behind move forward with their events and the departing
// entry's event goes to the freed last position. Guard held.
void RemoveQueueEntry(int i) {
    plat::Event* freed = g_lock.queue[i].event;
    for (int k = i; k < g_lock.queueLength - 1; ++k) g_lock.queue[k] = g_lock.queue[k + 1];
    g_lock.queue[g_lock.queueLength - 1] = QueueEntry{0, freed};
    g_lock.queueLength--;
}

void Acquire(uint32_t self) {
    g_lock.recursion++;
    g_lock.held = 1;
    g_lock.owner = self;
}

enum class Step { Acquired, Wait, Full };

// One pass of the entry loop with the guard held; on Wait, *event is where to sleep.
Step TryEnter(uint32_t self, plat::Event** event) {
    EnsureCreated();
    if (g_lock.held) {
        if (g_lock.owner == self) {
            Acquire(self);
            return Step::Acquired;
        }
    } else {
        if (g_lock.queueLength == 0) {
            Acquire(self);
            return Step::Acquired;
        }
        if (g_lock.queue[0].threadId == self) {
            RemoveQueueEntry(0);
            Acquire(self);
            return Step::Acquired;
        }
    }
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
    bool woke = false;
    // The next holder may draw: the 3D device's context leaves this thread with the lock. Only
    // the owner changes the depth, so the owner reads it without the guard.
    if (g_lock.recursion == 1) plat::d3d::ReleaseContextOfThisThread();
    std::lock_guard<std::mutex> g(g_lock.guard);
    if (g_lock.recursion == 1) {
        g_lock.held = 0;
        g_lock.owner = 0xFFFFFFFFu;
        if (g_lock.queueLength > 0) {
            g_lock.queue[0].event->Set();
            woke = true;
        }
    }
    if (g_lock.recursion > 0) g_lock.recursion--;
    return woke;
}

}  // namespace

void EnterLibraryLock() {
    uint32_t self = plat::CurrentThreadId();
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
                for (int i = 0; i < g_lock.queueLength; ++i) {
                    if (g_lock.queue[i].threadId != self) continue;
                    RemoveQueueEntry(i);
                    if (i == 0 && !g_lock.held && g_lock.queueLength > 0) wake = g_lock.queue[0].event;
                    break;
                }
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

void LeaveLibraryLock() {
    if (Release()) plat::SleepMs(0);
}

void LeaveLibraryLockNoYield() {
    Release();
}

bool PauseLibraryLock() {
    uint32_t self = plat::CurrentThreadId();
    {
        std::lock_guard<std::mutex> g(g_lock.guard);
        if (!g_lock.held || g_lock.owner != self || g_lock.recursion != 1) return false;
    }
    LeaveLibraryLock();
    return true;
}

void ResumeLibraryLock(bool paused) {
    if (paused) EnterLibraryLock();
}

void DestroyLibraryLock() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    // A queued thread sleeps on its event, or is about to: the events stay for it (a shut-down
    // while a program thread waits for the engine), and the lock stays usable.
    if (!g_lock.created || g_lock.queueLength > 0) return;
    g_lock.created = 0;
    for (auto& e : g_lock.queue) {
        delete e.event;
        e.event = nullptr;
    }
}

LibraryLockSnapshot GetLibraryLockSnapshot() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    return {g_lock.recursion, g_lock.held, g_lock.owner, g_lock.queueLength, g_lock.created};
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
}

void ResetLibraryLockState() {
    {
        std::lock_guard<std::mutex> g(g_lock.guard);
        g_lock.recursion = 0;
        g_lock.held = 0;
        g_lock.owner = 0;
        g_lock.queueLength = 0;
        for (auto& e : g_lock.queue) e.threadId = 0;
    }
    DestroyLibraryLock();
}

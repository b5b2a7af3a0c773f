// The one library-wide lock: recursive for its owner, first come first served for others.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kLockQueueCapacity = 4096;

void EnterLibraryLock();
void LeaveLibraryLock();
void DestroyLibraryLock();

// The message-pump thread's take of the lock: waits in slices of sliceMs and checks quit
// between them. True once the lock is held; false when quit was seen (the thread's queue
// entry is then removed and, if it was the head, the next waiter is woken).
bool EnterLibraryLockSliced(int sliceMs, const std::atomic<int>& quit);
// Wakes the thread's sliced wait at once (after its quit was set), instead of at its slice's end.
void WakeSlicedLockWaiter(uint32_t threadId);
// Release without yielding the processor to the woken waiter.
void LeaveLibraryLockNoYield();
// A wait for something outside the engine (a peer, a name server) lets the other threads in:
// the lock is given up when this thread holds it once, as an entry does, and taken again in
// turn afterwards. A deeper hold is the program's own (its EnterLibraryLock around the call) and
// stays. True when the lock was given up.
bool PauseLibraryLock();
void ResumeLibraryLock(bool paused);

// A stretch of an entry's own work that needs no engine state (a load reading and decoding its
// file) runs with the lock given up, as a wait does (PauseLibraryLock); the entry looks again at
// what it uses afterwards. Within it, the tracked allocator hands out blocks that join its list
// only when adopted under the lock (AdoptTracked_NoLock), and a log line takes the lock for its
// moment. Where the lock is held deeper (the program's own hold) the work runs under it.
class LibraryLockGivenUp {
  public:
    LibraryLockGivenUp();
    ~LibraryLockGivenUp();
    LibraryLockGivenUp(const LibraryLockGivenUp&) = delete;
    LibraryLockGivenUp& operator=(const LibraryLockGivenUp&) = delete;

  private:
    bool paused_;
    bool outer_;
};
// Where a load reads and decodes its file: under the lock (the engine's own loads, made in the
// middle of its work), or with the lock given up (a program's call of a load entry, whose decode
// then holds no other thread up; the body looks again at what it uses afterwards).
enum class DecodeLock { Held, GivenUp };
// True on a thread inside such a stretch while it does not hold the lock (an entry called from
// within it, a program's image loader calling one, holds it again).
bool OutsideLibraryLockHere();

// For tests and diagnostics.
struct LibraryLockSnapshot {
    int recursion;
    int held;
    uint32_t owner;
    int queueLength;
    int created;
};
LibraryLockSnapshot GetLibraryLockSnapshot();
// Puts count placeholder waiters (ids that never run) into the queue, or takes them all out
// again with 0; lets a test drive the full-queue path without thousands of threads.
void SetLibraryLockPlaceholderWaiters(int count);
// With true, the lock orders its releases with its waiters as on a system without a
// process-wide fence; taken up when the lock is next created (after a destroy).
void SetLibraryLockWithoutProcessFenceForTests(bool without);
// Forgets the lock entirely, as filling its memory with zeros would; the next enter creates it.
void ResetLibraryLockState();

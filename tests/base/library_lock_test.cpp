#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "base/library_lock.h"
#include "platform/system/system.h"

namespace {

void WaitUntil(const std::function<bool()>& ready) {
    while (!ready()) plat::SleepMs(1);
}

int QueueLength() {
    return GetLibraryLockSnapshot().queueLength;
}

}  // namespace

TEST(LibraryLock, NestsOnOneThreadAndFreesAtTheOutermostLeave) {
    EnterLibraryLock();
    EnterLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().recursion, 2);
    LeaveLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().held, 1);
    LeaveLibraryLock();
    LibraryLockSnapshot s = GetLibraryLockSnapshot();
    EXPECT_EQ(s.recursion, 0);
    EXPECT_EQ(s.held, 0);
    EXPECT_EQ(s.owner, 0xFFFFFFFFu);
}

TEST(LibraryLock, WorksAgainAfterDestroy) {
    EnterLibraryLock();
    LeaveLibraryLock();
    DestroyLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().created, 0);
    EnterLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().created, 1);
    EXPECT_EQ(GetLibraryLockSnapshot().held, 1);
    LeaveLibraryLock();
}

// A shut-down that destroys the lock while a program thread waits for the engine leaves the
// waiter's event alone; the waiter still gets the lock, and a later destroy closes the events.
TEST(LibraryLockThreads, DestroyWhileAThreadWaitsKeepsItsEvent) {
    EnterLibraryLock();
    std::atomic<int> entered{0};
    std::thread waiter([&] {
        EnterLibraryLock();
        entered = 1;
        LeaveLibraryLock();
    });
    WaitUntil([] { return QueueLength() == 1; });
    DestroyLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().created, 1);
    LeaveLibraryLock();
    waiter.join();
    EXPECT_EQ(entered.load(), 1);
    DestroyLibraryLock();
    EXPECT_EQ(GetLibraryLockSnapshot().created, 0);
}

// Waiters acquire in the order they arrived, whatever order the scheduler wakes them in.
TEST(LibraryLockThreads, WaitersAcquireInArrivalOrder) {
    constexpr int kThreads = 6;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    EnterLibraryLock();
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            EnterLibraryLock();
            {
                std::lock_guard<std::mutex> g(orderMutex);
                order.push_back(i);
            }
            plat::SleepMs(2);
            LeaveLibraryLock();
        });
        WaitUntil([&] { return QueueLength() == i + 1; });
    }
    LeaveLibraryLock();
    for (auto& t : threads) t.join();
    std::vector<int> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

// A thread that releases and at once re-enters queues behind everyone who was waiting.
TEST(LibraryLockThreads, ReleasingThreadDoesNotOvertakeWaiters) {
    std::atomic<int> turn{0};
    int firstWaiterTurn = -1, mainTurn = -1;
    EnterLibraryLock();
    std::thread waiter([&] {
        EnterLibraryLock();
        firstWaiterTurn = turn++;
        LeaveLibraryLock();
    });
    WaitUntil([] { return QueueLength() == 1; });
    LeaveLibraryLock();
    EnterLibraryLock();
    mainTurn = turn++;
    LeaveLibraryLock();
    waiter.join();
    EXPECT_EQ(firstWaiterTurn, 0);
    EXPECT_EQ(mainTurn, 1);
}

// With the queue full, an arriving thread neither queues nor sleeps on an event: it retries
// until there is room, then takes the lock.
TEST(LibraryLockThreads, FullQueueMakesNewcomersRetry) {
    EnterLibraryLock();
    SetLibraryLockPlaceholderWaiters(kLockQueueCapacity);
    std::atomic<bool> acquired{false};
    std::thread late([&] {
        EnterLibraryLock();
        acquired = true;
        LeaveLibraryLock();
    });
    plat::SleepMs(50);
    EXPECT_FALSE(acquired);
    EXPECT_EQ(QueueLength(), kLockQueueCapacity);
    SetLibraryLockPlaceholderWaiters(0);
    LeaveLibraryLock();
    late.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(QueueLength(), 0);
}

// The pump thread's sliced wait gives up when asked to quit and leaves the queue clean.
TEST(LibraryLockThreads, SlicedEnterLeavesTheQueueOnQuit) {
    std::atomic<int> quit{0};
    std::atomic<int> result{-1};
    EnterLibraryLock();
    std::thread pump([&] { result = EnterLibraryLockSliced(10, quit) ? 1 : 0; });
    WaitUntil([] { return QueueLength() == 1; });
    quit = 1;
    pump.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QueueLength(), 0);
    LeaveLibraryLock();
}

// A quit wakes the sliced wait at once: a slice of an hour does not hold the waiter.
TEST(LibraryLockThreads, SlicedEnterWokenByQuitLeavesBeforeItsSliceEnds) {
    std::atomic<int> quit{0};
    std::atomic<int> result{-1};
    std::atomic<uint32_t> pumpId{0};
    EnterLibraryLock();
    std::thread pump([&] {
        pumpId = plat::CurrentThreadId();
        result = EnterLibraryLockSliced(3600 * 1000, quit) ? 1 : 0;
    });
    WaitUntil([] { return QueueLength() == 1; });
    quit = 1;
    WakeSlicedLockWaiter(pumpId);
    pump.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QueueLength(), 0);
    LeaveLibraryLock();
}

// Threads that take and give up the lock as fast as they can, nested now and then, with and
// without the process-wide fence: every increment made under the lock is kept and no waiter is
// left asleep (a lost wake-up would hang here, and the watchdog ends the run).
TEST(LibraryLockThreads, BusyThreadsLoseNoWakeUpAndNoUpdate) {
    constexpr int kThreads = 4, kRounds = 1500;
    for (bool withoutFence : {false, true}) {
        SCOPED_TRACE(withoutFence ? "without the process-wide fence" : "as the system offers");
        SetLibraryLockWithoutProcessFenceForTests(withoutFence);
        DestroyLibraryLock();
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 60000 && !done; ++i) plat::SleepMs(1);
            if (!done) {
                std::fprintf(stderr, "a waiter of the library lock was never woken\n");
                std::abort();
            }
        });
        long counter = 0;  // guarded by the library lock alone
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    EnterLibraryLock();
                    if ((i + t) % 7 == 0) {
                        EnterLibraryLock();
                        ++counter;
                        LeaveLibraryLock();
                    } else {
                        ++counter;
                    }
                    if (i % 3 == 0)
                        LeaveLibraryLockNoYield();
                    else
                        LeaveLibraryLock();
                }
            });
        for (auto& th : threads) th.join();
        done = true;
        watchdog.join();
        EXPECT_EQ(counter, long(kThreads) * kRounds);
        LibraryLockSnapshot s = GetLibraryLockSnapshot();
        EXPECT_EQ(s.held, 0);
        EXPECT_EQ(s.queueLength, 0);
    }
    SetLibraryLockWithoutProcessFenceForTests(false);
    DestroyLibraryLock();
}

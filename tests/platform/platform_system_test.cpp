#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/system.h"
#include "test_support.h"

namespace {

// Polls until the counter reaches the value or about five seconds have passed.
bool ReachesWithin(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 5000 && counter.load() < value; ++i) plat::SleepMs(1);
    return counter.load() >= value;
}

}  // namespace

// What Wait(0) sees after each step, for both kinds and both start states: an auto-reset
// event is used up by the one wait that finds it set, a manual-reset event stays set until
// Reset.
TEST(PlatformEventThreads, SetResetAndWaitTable) {
    struct Case {
        bool manual;
        bool initiallySet;
        bool first, second;  // two waits straight after construction
        bool afterSetTwice;  // second wait after two Sets with no wait between
    } cases[] = {
        {true, false, false, false, true},
        {true, true, true, true, true},
        {false, false, false, false, false},
        {false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "manual " << c.manual << " initially set " << c.initiallySet);
        plat::Event event(c.manual, c.initiallySet);
        EXPECT_EQ(event.Wait(0), c.first);
        EXPECT_EQ(event.Wait(0), c.second);
        event.Set();
        event.Set();  // a second Set does not count twice
        EXPECT_TRUE(event.Wait(0));
        EXPECT_EQ(event.Wait(0), c.afterSetTwice);
        event.Set();
        event.Reset();
        EXPECT_FALSE(event.Wait(0));
        EXPECT_FALSE(event.IsSet());
    }
}

TEST(PlatformEventThreads, TimedWaitOnAnUnsetEventTimesOut) {
    for (bool manual : {true, false}) {
        plat::Event event(manual, false);
        uint32_t start = plat::MilliClock();
        EXPECT_FALSE(event.Wait(30));
        EXPECT_GE(plat::MilliClock() - start, 29u) << "manual " << manual;
    }
}

// A Set from another thread ends both an unlimited and a timed wait, and a Set made before
// the other thread waits is not lost.
TEST(PlatformEventThreads, SetFromAnotherThreadEndsTheWait) {
    struct Case {
        bool manual;
        int timeoutMs;
        bool setBeforeWait;
    } cases[] = {
        {true, -1, false},     {false, -1, false}, {true, 10000, false},
        {false, 10000, false}, {false, 0, true},   {true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "manual " << c.manual << " timeout " << c.timeoutMs);
        plat::Event event(c.manual, false);
        std::atomic<int> woke{0};
        std::atomic<int> result{-1};
        if (c.setBeforeWait) event.Set();
        plat::Thread* waiter = plat::StartThread([&] {
            result.store(event.Wait(c.timeoutMs) ? 1 : 0);
            woke.store(1);
        });
        ASSERT_NE(waiter, nullptr);
        if (!c.setBeforeWait) {
            plat::SleepMs(20);
            event.Set();
        }
        EXPECT_TRUE(ReachesWithin(woke, 1));
        plat::JoinThread(waiter);
        EXPECT_EQ(result.load(), 1);
        EXPECT_EQ(event.Wait(0), c.manual);  // the auto-reset waiter used the Set up
    }
}

// One Set releases every waiter of a manual-reset event but only one of an auto-reset event.
TEST(PlatformEventThreads, OneSetWakesAllManualWaitersButOneAutoWaiter) {
    constexpr int kWaiters = 3;
    for (bool manual : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "manual " << manual);
        plat::Event event(manual, false);
        std::atomic<int> started{0}, woke{0};
        std::vector<plat::Thread*> threads;
        for (int i = 0; i < kWaiters; ++i)
            threads.push_back(plat::StartThread([&] {
                started.fetch_add(1);
                if (event.Wait(-1)) woke.fetch_add(1);
            }));
        ASSERT_TRUE(ReachesWithin(started, kWaiters));
        plat::SleepMs(20);  // let them reach the wait
        event.Set();
        if (manual) {
            EXPECT_TRUE(ReachesWithin(woke, kWaiters));
        } else {
            EXPECT_TRUE(ReachesWithin(woke, 1));
            plat::SleepMs(50);
            EXPECT_EQ(woke.load(), 1);
            // Each further Set releases one more waiter.
            for (int n = 2; n <= kWaiters; ++n) {
                event.Set();
                EXPECT_TRUE(ReachesWithin(woke, n));
            }
            EXPECT_FALSE(event.Wait(0));
        }
        // Whatever failed above, no thread may be left waiting on the event.
        for (int i = 0; i < 100 && woke.load() < kWaiters; ++i) {
            event.Set();
            plat::SleepMs(10);
        }
        for (plat::Thread* t : threads) plat::JoinThread(t);
        EXPECT_EQ(woke.load(), kWaiters);
    }
}

// A relative TMPDIR still gives full names, which stay valid after a change of directory.
TEST(PlatformTempFiles, RelativeTemporaryDirectoryGivesFullNames) {
    namespace fs = std::filesystem;
    std::string home = qvtest::CurrentDir();
    fs::create_directories("ps_tmp/inner");
    fs::create_directories("ps_elsewhere");
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    struct Case {
        const char* tmpdir;
        const char* dir;  // relative to the working directory
    } cases[] = {
        {"ps_tmp", "ps_tmp"},
        {"ps_tmp/inner/", "ps_tmp/inner"},
        {"./ps_tmp", "ps_tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        setenv("TMPDIR", c.tmpdir, 1);
        std::string dir = plat::TempDirectory();
        EXPECT_EQ(dir.front(), '/');
        EXPECT_EQ(dir.back(), '/');
        EXPECT_TRUE(fs::equivalent(dir, c.dir)) << dir;
        std::string path;
        plat::FileDesc fd = plat::CreateTempFile("ps", path);
        ASSERT_NE(fd, plat::kNoFile);
        plat::CloseFile(fd);
        ASSERT_TRUE(plat::SetCurrentDir("ps_elsewhere"));
        EXPECT_TRUE(plat::FileExists(path.c_str())) << path;
        ASSERT_TRUE(plat::SetCurrentDir(home.c_str()));
        EXPECT_TRUE(fs::equivalent(fs::path(path).parent_path(), c.dir)) << path;
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all("ps_tmp");
    fs::remove_all("ps_elsewhere");
}

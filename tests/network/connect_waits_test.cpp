// A program's own thread that waits for a peer inside the engine (a connect, an HTTP start, a
// size query) lets the other threads in meanwhile: the main thread goes on drawing frames while
// the peer stays silent, a connect on another thread than the network's own is answered, and a
// shut-down or a close ends a wait that is still running without leaving anything behind.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "network_test_support.h"

using namespace nettest;

namespace {

class ConnectWaitThreadsTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        sockets_ = plat::NetOpenSocketCount();
        UseWindowedMode();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        EXPECT_EQ(plat::NetOpenSocketCount(), sockets_) << "a socket outlived the library";
    }
    // What the main thread did while another thread waited: the engine's entries it made (a
    // frame of a game's loop is a dozen) and the longest single one, in ms.
    struct MainThreadRun {
        int calls = 0;
        int longest = 0;
    };
    // Draws frames until the flag is set. Each entry is timed by itself: a slow frame of a
    // loaded machine is many short entries, a held lock one long one.
    static MainThreadRun DrawUntil(const std::atomic<bool>& done) {
        MainThreadRun run;
        auto timed = [&](auto&& entry) {
            uint32_t start = plat::MilliClock();
            entry();
            run.longest = std::max(run.longest, int(plat::MilliClock() - start));
            run.calls++;
        };
        for (int frame = 0; !done.load(); ++frame) {
            timed([] { ProcessMessage(); });
            timed([] { ClearDrawTargetImage(); });
            for (int box = 0; box < 8; ++box)
                timed([&] {
                    DrawColorBox(box * 50, frame % 400, box * 50 + 40, frame % 400 + 40, 0xFF8000, 1);
                });
            timed([] { FlipOutputScreen(); });
        }
        return run;
    }

  private:
    int sockets_ = 0;
};

std::string UrlOf(int port) {
    char url[64];
    snprintf(url, sizeof url, "http://127.0.0.1:%d/file.bin", port);
    return url;
}

TEST_F(ConnectWaitThreadsTest, TheMainThreadKeepsDrawingWhileAProgramThreadWaitsForASilentHost) {
    // Long enough that an entry of the thread-checked build on a loaded machine fits into one
    // wait many times (such an entry was once seen to take 1.9 s).
    constexpr int kTimeoutMs = 3000;
    struct Case {
        const char* name;
        int calls;  // back to back, as a program that tries again would
        std::function<int(int port)> call;
    };
    const Case cases[] = {
        {"OpenNetWorkConnection", 2, [](int port) { return OpenNetWorkConnection(kLoopback, port); }},
        {"StartHttpDownload", 1,
         [](int port) {
             void* block = nullptr;
             return StartHttpDownload(UrlOf(port).c_str(), nullptr, &block, nullptr);
         }},
        {"QueryHttpFileSize", 1, [](int port) { return QueryHttpFileSize(UrlOf(port).c_str()); }},
    };
    ASSERT_EQ(SetNetWorkConnectTimeout(kTimeoutMs), 0);
    // The first frame sets the presentation up, which takes long by itself in the checked builds.
    ProcessMessage();
    ClearDrawTargetImage();
    FlipOutputScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentListener silent;
        std::atomic<bool> done{false};
        std::vector<int> results;
        plat::Thread* worker = plat::StartThread([&] {
            for (int i = 0; i < c.calls; ++i) results.push_back(c.call(silent.port()));
            done = true;
        });
        MainThreadRun run = DrawUntil(done);
        plat::JoinThread(worker);
        if (results[0] != -1) GTEST_SKIP() << "this system answered a connect beyond the listener's queue";
        EXPECT_EQ(results.back(), -1);
        // A main thread held for the waits would make an entry or two, the longest a whole
        // time-out; this one draws on, each entry as long as it takes by itself.
        EXPECT_GE(run.calls, 24);
        EXPECT_LT(run.longest, kTimeoutMs);
    }
}

TEST_F(ConnectWaitThreadsTest, AProgramThreadConnectsWhileTheMainThreadOwnsTheNetworkAndDoesNotPump) {
    int own = 0;
    ASSERT_EQ(GetOwnIPv4Address(&own), 0);  // the network starts on the main thread
    Peer peer;
    int port = peer.Listen();
    int handle = -1;
    // The main thread only waits for the worker: the worker hears its own connect.
    plat::Thread* worker = plat::StartThread([&] { handle = OpenNetWorkConnection(kLoopback, port); });
    plat::JoinThread(worker);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
    ASSERT_EQ(NetWorkSend(handle, "hello", 5), 0);
    EXPECT_EQ(peer.Receive(9), Frame("hello"));
    // The same address and port give the same connection, whichever thread asks.
    plat::Thread* again =
        plat::StartThread([&] { EXPECT_EQ(OpenNetWorkConnection(kLoopback, port), handle); });
    plat::JoinThread(again);
}

TEST_F(ConnectWaitThreadsTest, AShutDownOrACloseEndsAWaitThatIsStillRunningAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<int(int port)> wait;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"a connect ended by TerminateLibrary",
         [](int port) { return OpenNetWorkConnection(kLoopback, port); }, [] { TerminateLibrary(); }},
        {"a download ended by CloseAllHttpTransfers",
         [](int port) {
             void* block = nullptr;
             return StartHttpDownload(UrlOf(port).c_str(), nullptr, &block, nullptr);
         },
         [] { CloseAllHttpTransfers(); }},
        {"a size query ended by TerminateLibrary",
         [](int port) { return QueryHttpFileSize(UrlOf(port).c_str()); }, [] { TerminateLibrary(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Settings().mainWindow) {
            UseWindowedMode();
            ASSERT_EQ(InitializeLibrary(), 0);
        }
        ASSERT_EQ(SetNetWorkConnectTimeout(5000), 0);
        int blocks = GetAllocCount();
        SilentListener silent;
        std::atomic<bool> started{false};
        int result = 0, elapsed = 0;
        plat::Thread* worker = plat::StartThread([&] {
            started = true;
            uint32_t start = plat::MilliClock();
            result = c.wait(silent.port());
            elapsed = int(plat::MilliClock() - start);
        });
        while (!started.load()) plat::SleepMs(1);
        plat::SleepMs(100);  // well inside the wait
        c.end();
        plat::JoinThread(worker);
        EXPECT_EQ(result, -1);
        EXPECT_LT(elapsed, 4000) << "the wait ran on into its time-out";
        if (Settings().mainWindow) {
            EXPECT_EQ(GetAllocCount(), blocks) << "the transfer was not freed";
        }
    }
}

}  // namespace

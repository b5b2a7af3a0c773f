// A program's own thread that waits for a peer inside the engine (a connect, an HTTP start, a
// size query, the drain of a release) lets the other threads in meanwhile: the main thread goes
// on drawing frames while the peer stays silent or reads nothing, a connect on another thread
// than the network's own is answered, a released handle is released for every thread at once
// while its bytes still go out, and a shut-down or a close ends a wait that is still running
// without leaving anything behind.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "network_test_support.h"

using namespace nettest;
using lifetest::DrawFirstFrames;
using lifetest::DrawFramesUntil;
using lifetest::MainThreadRun;

namespace {

class ConnectWaitThreadsTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        sockets_ = plat::NetOpenSocketCount();
        UseWindowedMode();
        // On the 2D surfaces: the main thread's frames are its own work, which a software
        // rasteriser behind the 3D device would only make slower in the checked builds.
        UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        EXPECT_EQ(plat::NetOpenSocketCount(), sockets_) << "a socket outlived the library";
    }

  private:
    int sockets_ = 0;
};

// A framed connection from the engine to the peer, whose receive buffer is small, with a
// payload queued that the sockets cannot take at once: most of it waits in the send ring.
int ConnectWithQueuedPayload(Peer& peer, const std::string& payload) {
    int port = peer.Listen(64 << 10);
    int handle = OpenNetWorkConnection(kLoopback, port);
    EXPECT_NE(handle, -1);
    EXPECT_TRUE(peer.Accept());
    EXPECT_EQ(NetWorkSend(handle, payload.data(), int(payload.size())), 0);
    EXPECT_GT(GetNetWorkSendDataLength(handle), 0);
    return handle;
}

// A payload past the 4 MB a loopback socket may take, with a pattern that shows a lost or moved piece.
std::string PatternedPayload() {
    std::string payload(6 << 20, 'q');
    for (size_t i = 0; i < payload.size(); i += 4093) payload[i] = char(i / 4093);
    return payload;
}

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
    DrawFirstFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentListener silent;
        std::atomic<bool> done{false};
        std::vector<int> results;
        plat::Thread* worker = plat::StartThread([&] {
            for (int i = 0; i < c.calls; ++i) results.push_back(c.call(silent.port()));
            done = true;
        });
        MainThreadRun run = DrawFramesUntil(done);
        plat::JoinThread(worker);
        if (results[0] != -1) GTEST_SKIP() << "this system answered a connect beyond the listener's queue";
        EXPECT_EQ(results.back(), -1);
        // A main thread held for the waits would make an entry or two, the longest a whole
        // time-out; this one draws on, each entry as long as it takes by itself.
        EXPECT_GE(run.calls, 24);
        EXPECT_LT(run.longestCall, kTimeoutMs);
    }
}

TEST_F(ConnectWaitThreadsTest, TheMainThreadDrawsOnWhileAProgramThreadReleasesAConnectionItsPeerDoesNotRead) {
    struct Case {
        const char* name;
        int readAfterMs;  // -1: the peer never reads
    };
    const Case cases[] = {{"the peer reads nothing", -1}, {"the peer reads only after 100 ms", 100}};
    const std::string payload = PatternedPayload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        int handle = ConnectWithQueuedPayload(peer, payload);
        DrawFirstFrames();
        // The peer takes what comes straight into place, as fast as the socket gives it.
        const std::string expected = Frame(payload);
        std::string got(expected.size() + 1, 0);
        size_t received = 0;
        plat::Thread* reader = nullptr;
        if (c.readAfterMs >= 0)
            reader = plat::StartThread([&] {
                plat::SleepMs(c.readAfterMs);
                for (ssize_t n; (n = recv(peer.fd(), got.data() + received, got.size() - received, 0)) > 0;)
                    received += size_t(n);
            });
        std::atomic<bool> done{false};
        int released = 1, elapsed = 0;
        plat::Thread* worker = plat::StartThread([&] {
            uint32_t start = plat::MilliClock();
            released = ReleaseNetWorkHandle(handle);
            elapsed = int(plat::MilliClock() - start);
            done = true;
        });
        // The main thread asks after the handle every frame: it is the connection until the release
        // begins and released from then on, never anything half way. Frames that end while the
        // drain goes on are frames the release did not hold up.
        std::vector<int> states;
        int framesDuringDrain = 0;
        DrawFramesUntil(done, [&] {
            int state = GetNetWorkAcceptState(handle);
            if (states.empty() || states.back() != state) states.push_back(state);
            if (state == -1 && !done.load()) framesDuringDrain++;
        });
        plat::JoinThread(worker);
        EXPECT_EQ(released, 0);
        EXPECT_TRUE(states == std::vector<int>{-1} || states == (std::vector<int>{1, -1}));
        EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
        EXPECT_EQ(ReleaseNetWorkHandle(handle), -1);
        if (reader) {
            // The release ends once everything has gone out; the peer then sees the end.
            plat::JoinThread(reader);
            got.resize(received);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        } else {
            EXPECT_GE(elapsed, 900) << "the drain gave up before its second";
            // Held through the drain, the main thread would make none: it would wait in its
            // first entry for the whole second.
            EXPECT_GE(framesDuringDrain, 3);
        }
    }
}

TEST_F(ConnectWaitThreadsTest, AShutDownDuringTheDrainOfAReleaseEndsItAndLeavesNothing) {
    Peer peer;
    int handle = ConnectWithQueuedPayload(peer, PatternedPayload());
    int released = 1;
    plat::Thread* worker = plat::StartThread([&] { released = ReleaseNetWorkHandle(handle); });
    // The handle reads as released once the drain has begun; it goes on for a second.
    uint32_t start = plat::MilliClock();
    while (GetNetWorkAcceptState(handle) != -1 && int(plat::MilliClock() - start) < kWaitMs) plat::SleepMs(1);
    EXPECT_EQ(TerminateLibrary(), 0);
    plat::JoinThread(worker);
    EXPECT_EQ(released, 0);
    // The fixture's end finds every socket closed.
    EXPECT_EQ(GetAllocCount(), 0) << "the record or its rings were not freed";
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

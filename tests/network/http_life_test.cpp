// The HTTP client inside the running engine, with the message loop's pump thread beside the
// main thread: transfers move while the program calls ProcessMessage, python3's http.server
// and a python3 form handler answer them, the size query waits in the loop, and the
// shut-down closes what still runs.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "http_test_support.h"
#include "library_life_test_support.h"
#include "network_test_support.h"

using namespace httptest;

namespace {

// Echoes a form's pairs back as "name=value;..." in Shift-JIS.
constexpr const char* kFormHandler = R"(
import sys, http.server, urllib.parse
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        data = self.rfile.read(int(self.headers['Content-Length'])).decode('ascii')
        pairs = urllib.parse.parse_qsl(data, keep_blank_values=True, encoding='cp932')
        out = ';'.join(k + '=' + v for k, v in pairs).encode('cp932')
        self.send_response(200)
        self.send_header('Content-Length', str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

// Runs transfers inside an initialised library. Nothing here steps them by hand: they advance
// through ProcessMessage or inside QueryHttpFileSize, and the tests look at them from outside as a
// program would. The answers come from python3, from a scripted server served between the calls,
// or from one with its own thread where the main thread is busy in a query.
class HttpLifeThreadsTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        UseWindowedMode();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // initialised library.
        ASSERT_EQ(InitializeLibrary(), 0);
        // Stored as an absolute path, so it still names the same directory should the current
        // directory change before TearDown.
        dir_ = std::filesystem::current_path() / "served";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // ProcessMessage until the transfer has ended (serving the scripted server, if any).
    static bool RunInLoop(int slot, ScriptedServer* server = nullptr) {
        // True means that the transfer has ended, well or badly; the caller still has to read the
        // result. An empty slot also reads as -1 and would be waited for until the time is up.
        // False means that the time ran out or that ProcessMessage asked to stop.
        uint32_t start = plat::MilliClock();
        while (GetHttpTransferResult(slot) == -1) {
            if (int(plat::MilliClock() - start) > kHttpWaitMs || ProcessMessage() != 0) return false;
            if (server) server->Serve();
        }
        return true;
    }
    std::string Serve(const std::string& name, size_t size) {
        // A pattern of 251 bytes does not line up with any buffer or page size.
        std::string body(size, 0);
        // The factor 13 is odd, so the 251 bytes of one period are all different. Byte 4096 is at
        // 80 in its period and has the value 1040 & 0xFF = 16, while byte 0 is 0, so a page put in
        // the wrong place shows.
        for (size_t i = 0; i < size; ++i) body[i] = char((i % 251) * 13);
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before a server is asked for it.
        std::ofstream(dir_ / name, std::ios::binary) << body;
        return body;
    }
    std::filesystem::path dir_;
};

TEST_F(HttpLifeThreadsTest, FilesFromPythonsServerArriveWholeInFilesAndInMemory) {
    struct File {
        const char* name;
        size_t size;
    };
    const File files[] = {{"zero.bin", 0}, {"ten.bin", 10}, {"three.bin", 3u << 20}};
    std::vector<std::string> bodies;
    // Kept in the order of the table, so one index finds both the file and the bytes expected from
    // it.
    for (const File& f : files) bodies.push_back(Serve(f.name, f.size));
    PythonServer server(dir_.string());
    ASSERT_TRUE(server.ready());
    for (size_t i = 0; i < std::size(files); ++i) {
        for (bool toMemory : {false, true}) {
            SCOPED_TRACE(std::string(files[i].name) + (toMemory ? " to memory" : " to a file"));
            void* block = nullptr;
            // The save name is passed in both runs. When a block is given as well, the body goes
            // to the block.
            int slot = StartHttpDownload(server.Url(std::string("/") + files[i].name).c_str(), "saved.bin",
                                         toMemory ? &block : nullptr, nullptr);
            ASSERT_NE(slot, -1);
            ASSERT_TRUE(RunInLoop(slot));
            EXPECT_EQ(GetHttpTransferResult(slot), 0);
            EXPECT_EQ(GetHttpContentLength(slot), int(files[i].size));
            EXPECT_EQ(GetHttpReceivedLength(slot), int(files[i].size));
            EXPECT_EQ(CloseHttpTransfer(slot), 0);
            std::string got = toMemory ? std::string(static_cast<char*>(block), files[i].size)
                                       : qvtest::ReadFileBytes("saved.bin");
            EXPECT_TRUE(got == bodies[i]);
            FreeTracked(block);
        }
    }
    std::filesystem::remove("saved.bin");
    void* block = nullptr;
    int slot = StartHttpDownload(server.Url("/missing.bin").c_str(), nullptr, &block, nullptr);
    ASSERT_TRUE(RunInLoop(slot));
    EXPECT_EQ(GetHttpTransferResult(slot), 2);
    EXPECT_EQ(GetHttpTransferDetail(slot), 1);
    CloseHttpTransfer(slot);
}

TEST_F(HttpLifeThreadsTest, APostReachesAFormHandlerAsDecodedPairs) {
    PythonServer server("", kFormHandler);
    ASSERT_TRUE(server.ready());
    // The first "=" ends the name. A "+" sent unescaped would come back as a space, and a bare "&"
    // would break the pair in two. The handler decodes the data as ASCII, so the Japanese bytes
    // have to arrive as escapes, and it keeps blank values, so "empty=" comes back too.
    char* params[] = {const_cast<char*>("name=日本 語"), const_cast<char*>("sum=1+1=2&3"),
                      const_cast<char*>("empty="), nullptr};
    void* block = nullptr;
    int slot = StartHttpDownload(server.Url("/form").c_str(), nullptr, &block, params);
    ASSERT_NE(slot, -1);
    ASSERT_TRUE(RunInLoop(slot));
    // Fatal on purpose: a failed transfer leaves the block null, and a string must not be built
    // from that.
    ASSERT_EQ(GetHttpTransferResult(slot), 0);
    std::string echoed(static_cast<char*>(block), size_t(GetHttpReceivedLength(slot)));
    EXPECT_EQ(echoed, "name=日本 語;sum=1+1=2&3;empty=");
    CloseHttpTransfer(slot);
    FreeTracked(block);
}

TEST_F(HttpLifeThreadsTest, TheSizeQueryWaitsInTheLoopAndFailsForAMissingFileOrAnEarlyClose) {
    Serve("sized.bin", 12345);
    PythonServer server(dir_.string());
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(QueryHttpFileSize(server.Url("/sized.bin").c_str()), 12345);
    EXPECT_EQ(QueryHttpFileSize(server.Url("/missing.bin").c_str()), -1);
    // A server that closes at once, served on a thread while the query waits.
    ScriptedServer closer([](const Exchange&) { return std::string(); });
    std::atomic<bool> stop{false};
    // The query does not return before its transfer has ended, so the main thread cannot serve in
    // the meantime.
    std::thread serving([&] {
        while (!stop) {
            if (!closer.Serve()) plat::SleepMs(1);
        }
    });
    EXPECT_EQ(QueryHttpFileSize(closer.Url("/x").c_str()), -1);
    // A server that takes the request and then says nothing: the inactivity time ends it.
    ASSERT_EQ(SetHttpTimeout(200), 0);
    ScriptedServer silent([](const Exchange&) { return std::string(); });
    silent.SetHoldOpen(true);
    // A flag of its own, since the first serving thread is still running and is stopped later.
    std::atomic<bool> serveSilent{true};
    std::thread quiet([&] {
        while (serveSilent) {
            if (!silent.Serve()) plat::SleepMs(1);
        }
    });
    uint32_t start = plat::MilliClock();
    // A missing file, an early close and silence all give the same -1; the query does not say
    // which it was.
    EXPECT_EQ(QueryHttpFileSize(silent.Url("/x").c_str()), -1);
    EXPECT_LT(int(plat::MilliClock() - start), kHttpWaitMs);
    serveSilent = false;
    quiet.join();
    stop = true;
    serving.join();
    // The last query failed, so a transfer left open in slot 0 would read 2 here.
    EXPECT_EQ(GetHttpTransferResult(0), -1) << "the query closes its transfer";
}

TEST_F(HttpLifeThreadsTest, AFastDownloadLetsTheProgramSeeItsProgressBetweenPassesOfTheLoop) {
    std::string body(32u << 20, 0);
    // Adding the number of the mebibyte shifts the pattern from one to the next, so that a
    // misplaced piece of the large body is easier to notice.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char((i % 251) * 13 + (i >> 20));
    ScriptedServer server([&](const Exchange&) { return Ok(body); });
    std::atomic<bool> stop{false};
    // Yields instead of sleeping, so that the server stays ahead of the client and the body could
    // come in very few calls if nothing bounded them.
    std::thread serving([&] {
        while (!stop)
            if (!server.Serve()) std::this_thread::yield();
    });
    int slot = StartHttpDownload(server.Url("/fast.bin").c_str(), "fast.bin", nullptr, nullptr);
    ASSERT_NE(slot, -1);
    // What a program would draw between its calls: the part received so far.
    std::set<int> seen;
    uint32_t start = plat::MilliClock();
    while (GetHttpTransferResult(slot) == -1 && int(plat::MilliClock() - start) < kHttpWaitMs) {
        if (ProcessMessage() != 0) break;
        int received = GetHttpReceivedLength(slot);
        // Nothing yet and everything received are left out, and the set drops repeats, so its size
        // counts the different points on the way at which the program had control.
        if (received > 0 && received < int(body.size())) seen.insert(received);
    }
    stop = true;
    serving.join();
    EXPECT_EQ(GetHttpTransferResult(slot), 0);
    EXPECT_GE(seen.size(), 4u) << "the body came in a few calls of ProcessMessage";
    CloseHttpTransfer(slot);
    EXPECT_TRUE(qvtest::ReadFileBytes("fast.bin") == body);
    std::filesystem::remove("fast.bin");
}

TEST_F(HttpLifeThreadsTest, ASizeQueryWithoutLengthEndsAtTheEndOfTheAnswerWhileTheServerKeepsTheLine) {
    ScriptedServer server(
        [](const Exchange&) { return std::string("HTTP/1.0 200 OK\r\nServer: x\r\n\r\n"); });
    server.SetHoldOpen(true);
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        while (!stop)
            if (!server.Serve()) plat::SleepMs(1);
    });
    uint32_t start = plat::MilliClock();
    EXPECT_EQ(QueryHttpFileSize(server.Url("/unsized").c_str()), -1);
    // The answer is -1 either way, with no length given or with a failed transfer, so the time is
    // what shows that the query ended at the blank line.
    EXPECT_LT(int(plat::MilliClock() - start), kHttpWaitMs) << "not the inactivity time of 60 s";
    stop = true;
    serving.join();
}

TEST_F(HttpLifeThreadsTest, TheSystemProxyCarriesTheRequestAndTheShutdownClosesRunningTransfers) {
    ScriptedServer proxy([](const Exchange&) { return Ok(std::string(1000, 'p')); });
    // Ten bytes a time make the 1000 last: some 900 are still to come when the loop below stops at
    // 100, so the shut-down meets a transfer that is really running.
    proxy.SetTrickle(10);
    proxy.SetHoldOpen(true);
    std::string setting = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
    setenv("http_proxy", setting.c_str(), 1);
    ASSERT_EQ(LoadSystemHttpProxy(), 0);
    // Taken back at once, so the variable does not reach later tests or the programs they start.
    unsetenv("http_proxy");
    ASSERT_EQ(SetHttpProxy(1, "127.0.0.1", proxy.port()), 0);
    void* block = nullptr;
    // The name elsewhere.test needs no address, because the connection is made to the proxy.
    int slot = StartHttpDownload("http://elsewhere.test/page.html", nullptr, &block, nullptr);
    ASSERT_NE(slot, -1);
    uint32_t start = plat::MilliClock();
    while (GetHttpReceivedLength(slot) < 100 && int(plat::MilliClock() - start) < kHttpWaitMs) {
        ProcessMessage();
        proxy.Serve();
    }
    ASSERT_GE(GetHttpReceivedLength(slot), 100);
    ASSERT_EQ(proxy.exchanges().size(), 1u);
    EXPECT_EQ(proxy.exchanges()[0].request,
              "GET http://elsewhere.test/page.html HTTP/1.0\r\nHost: 127.0.0.1:" +
                  std::to_string(proxy.port()) + "\r\nConnection: close");
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_NE(block, nullptr) << "a transfer closed while running leaves its block with the caller";
    // The block has to stay valid after TerminateLibrary, since the program may free it as late as
    // this.
    FreeTracked(block);
    EXPECT_EQ(GetHttpTransferResult(slot), -1) << "the slot is empty";
}

}  // namespace

// The HTTP client against servers on 127.0.0.1: GET, POST and HEAD to files and memory, the
// status and header handling, the proxy, the refusals at start and the close of transfers.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "http_test_support.h"
#include "network_test_support.h"

using namespace httptest;

namespace {

// Gives the tests a cleared HTTP state on both sides and the helpers they share. A typical test
// starts a transfer and gets its slot, drives client and server together with RunTransfer, reads
// the queries while the slot is still taken, closes it, and then checks the file or the block. The
// queries need an open slot, so they come before CloseHttpTransfer. A block from a successful
// memory transfer outlives the close and is the test's to free with FreeTracked.
class HttpClientTest : public nettest::NetworkTest {
  protected:
    // The base fixture goes up first and comes down last, so ClearHttpState runs both times while
    // the base fixture's set-up is in force.
    void SetUp() override {
        NetworkTest::SetUp();
        ClearHttpState();
    }
    void TearDown() override {
        ClearHttpState();
        NetworkTest::TearDown();
    }
    static std::string Body(size_t size) {
        std::string body(size, 0);
        // The second term shifts the pattern by one every 251 bytes, so that it does not simply
        // repeat every 256. Byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1. A 256-byte piece
        // that is lost, doubled or swapped therefore shows in the comparison.
        for (size_t i = 0; i < size; ++i) body[i] = char((i * 7 + i / 251) & 0xFF);
        return body;
    }
    // The transfer's ending as the queries give it.
    static void ExpectEnding(int slot, int result, int detail, int length) {
        // The values as these tests meet them: result -1 is still running, 0 success, 2 failure.
        // Detail -1 means nothing to report, 0 a refused status, 1 a 404, 2 a length that memory
        // cannot take, 3 a connection closed too early, 4 the file limit, 5 silence, 6 an
        // oversized header. Length -1 means that no usable length was given.
        EXPECT_EQ(GetHttpTransferResult(slot), result);
        EXPECT_EQ(GetHttpTransferDetail(slot), detail);
        EXPECT_EQ(GetHttpContentLength(slot), length);
    }
    static std::string Memory(void* block, int size) {
        // The count has to come from the caller, since the block is raw bytes and a zero byte may
        // be part of the body. A null block reads as an empty string, so a failed transfer shows
        // as a mismatch and not as a crash.
        return block ? std::string(static_cast<char*>(block), size_t(size)) : std::string();
    }
};

TEST_F(HttpClientTest, GetStoresTheBodyInAFileOrInMemoryByteForByte) {
    // No bytes, a few bytes, and 3 MiB, which is 3145728 bytes and has to come in many reads. Both
    // destinations are tried with each size.
    for (size_t size : {size_t(0), size_t(10), size_t(3 << 20)}) {
        for (bool toMemory : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (toMemory ? " to memory" : " to a file"));
            std::string body = Body(size);
            // Bytes after the declared length are no part of the body.
            ScriptedServer server([&](const Exchange&) { return Ok(body) + "EXTRA"; });
            // A junk pointer that is not null: the memory runs work only if the client sets the
            // pointer itself and makes no use of what the caller left in it.
            void* block = reinterpret_cast<void*>(1);
            int slot = StartHttpDownload(server.Url("/dir/data.bin").c_str(), "", toMemory ? &block : nullptr,
                                         nullptr);
            ASSERT_NE(slot, -1);
            ASSERT_TRUE(RunTransfer(slot, &server));
            EXPECT_EQ(GetHttpTransferResult(slot), 0);
            EXPECT_EQ(GetHttpTransferDetail(slot), -1);
            EXPECT_EQ(GetHttpContentLength(slot), int(size));
            // For the ten-byte body 15 bytes follow the header, and the count must still say 10.
            EXPECT_EQ(GetHttpReceivedLength(slot), int(size));
            ASSERT_EQ(server.exchanges().size(), 1u);
            // Compared as a whole, so an added, dropped or reordered header line fails here. The
            // recorded text stops before the blank line that closes the header.
            EXPECT_EQ(server.exchanges()[0].request,
                      "GET /dir/data.bin HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                          "\r\nConnection: close");
            EXPECT_EQ(CloseHttpTransfer(slot), 0);
            if (toMemory) {
                // An empty body still yields a real block, so null is left to mean that there is
                // no result. Memory cannot tell the two apart for size 0, hence the separate
                // check.
                ASSERT_NE(block, nullptr);
                // A bare comparison inside EXPECT_TRUE keeps a failure from printing megabytes of
                // body, as EXPECT_EQ would.
                EXPECT_TRUE(Memory(block, int(size)) == body);
                FreeTracked(block);
            } else {
                EXPECT_TRUE(qvtest::ReadFileBytes("data.bin") == body) << "saved under the URL's file name";
                std::filesystem::remove("data.bin");
            }
        }
    }
}

TEST_F(HttpClientTest, AStatusOtherThan200FailsTheTransferWithItsDetail) {
    struct Case {
        const char* statusLine;
        int detail;
    };
    // Detail 1 belongs to 404 alone. A server error, a redirect, which is not followed, and a
    // first line that is no status line at all share detail 0.
    const Case cases[] = {
        {"HTTP/1.0 404 Not Found", 1},
        {"HTTP/1.0 500 Server Error", 0},
        {"HTTP/1.0 302 Found", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        // The three declared bytes do arrive, so the failure comes from the status and not from a
        // short body.
        ScriptedServer server(
            [&](const Exchange&) { return std::string(c.statusLine) + "\r\nContent-Length: 3\r\n\r\nabc"; });
        void* block = nullptr;
        int slot = StartHttpDownload(server.Url("/x").c_str(), nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), 2);
        EXPECT_EQ(GetHttpTransferDetail(slot), c.detail);
        // The text of an error answer is not handed over as if it were the file.
        EXPECT_EQ(block, nullptr);
        CloseHttpTransfer(slot);
    }
    EXPECT_TRUE(LogHas("接続に失敗しました (戻り値:404)"));
}

TEST_F(HttpClientTest, ABodyWithoutLengthEndsWhenTheServerClosesAndAShortOneFails) {
    std::string body = Body(200000);
    for (bool toMemory : {false, true}) {
        SCOPED_TRACE(toMemory ? "memory" : "file");
        ScriptedServer server([&](const Exchange&) { return Ok(body, false); });
        // Small pieces make the client take the body over many steps: 200000 bytes at 7000 a piece
        // are 29 pieces.
        server.SetTrickle(7000);
        void* block = nullptr;
        int slot =
            StartHttpDownload(server.Url("/open").c_str(), "open.bin", toMemory ? &block : nullptr, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), 0);
        // The length stays -1 even after success, because none was declared. A caller has to take
        // the size of the block from the received length, and before the close, since that empties
        // the slot.
        EXPECT_EQ(GetHttpContentLength(slot), -1);
        EXPECT_EQ(GetHttpReceivedLength(slot), int(body.size()));
        CloseHttpTransfer(slot);
        if (toMemory) {
            EXPECT_TRUE(Memory(block, int(body.size())) == body) << "the block grew for the body";
            FreeTracked(block);
        } else {
            EXPECT_TRUE(qvtest::ReadFileBytes("open.bin") == body);
            std::filesystem::remove("open.bin");
        }
    }
    // A server that closes before the declared length has come.
    ScriptedServer server(
        [&](const Exchange&) { return "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"; });
    // Here 11 of 100 declared bytes come. The same close that ended the transfers above with
    // success is a failure once a length was promised.
    void* block = nullptr;
    int slot = StartHttpDownload(server.Url("/short").c_str(), nullptr, &block, nullptr);
    ASSERT_TRUE(RunTransfer(slot, &server));
    EXPECT_EQ(GetHttpTransferResult(slot), 2);
    EXPECT_EQ(GetHttpTransferDetail(slot), 3);
    EXPECT_EQ(block, nullptr) << "a failed memory transfer frees its block";
    CloseHttpTransfer(slot);
}

TEST_F(HttpClientTest, HeaderLinesAreReadSoundly) {
    struct Case {
        const char* name;
        std::string header;
        int result, detail, length;
    };
    // At 610 bytes the line is too long for the client to keep. It stands before and after the
    // length, so the reader has to drop it up to its own line end and take up the next line from
    // its first character.
    std::string longLine = "X-Long: " + std::string(600, 'z') + "\r\n";
    // A length that is no number or is negative counts as not given, and the body then runs to the
    // close. A length that is a number but cannot be met fails the transfer: 99999999999 does not
    // fit an int, while 2000000000 fits (the largest is 2147483647) but is more than a memory
    // transfer accepts. Had the second of two lengths won, the body would have ended as "bo".
    const Case cases[] = {
        {"any case", "content-LENGTH: 4\r\n", 0, -1, 4},
        {"second length ignored", "Content-Length: 4\r\nContent-Length: 2\r\n", 0, -1, 4},
        {"overlong line skipped", longLine + "Content-Length: 4\r\n" + longLine, 0, -1, 4},
        {"no number", "Content-Length: four\r\n", 0, -1, -1},
        {"negative", "Content-Length: -5\r\n", 0, -1, -1},
        {"too large", "Content-Length: 99999999999\r\n", 2, 2, -1},
        {"over the memory cap", "Content-Length: 2000000000\r\n", 2, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's header brings its own line end, so the "\r\n" after it is the blank line that
        // closes the header.
        ScriptedServer server([&](const Exchange&) { return "HTTP/1.0 200 OK\r\n" + c.header + "\r\nbody"; });
        void* block = nullptr;
        int slot = StartHttpDownload(server.Url("/h").c_str(), nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        ExpectEnding(slot, c.result, c.detail, c.length);
        CloseHttpTransfer(slot);
        if (c.result == 0) {
            EXPECT_EQ(Memory(block, 4), "body");
        }
        FreeTracked(block);
    }
}

TEST_F(HttpClientTest, AHeaderPastItsBoundFailsTheTransferWhileALargeOneWithinItIsTaken) {
    // Adds whole lines until the size is reached, so the result may run over by less than one
    // line. The line must not be empty, or the loop would not end.
    auto repeat = [](const std::string& line, size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += line;
        return out;
    };
    const std::string status = "HTTP/1.0 200 OK\r\n";
    const std::string kiloLine = "X-Pad: " + std::string(1000, 'k') + "\r\n";  // each thrown away as overlong
    const std::string shortLine = "X-Short: " + std::string(80, 's') + "\r\n";
    struct Case {
        const char* name;
        std::string response;
        bool head;
        int result, detail;
    };
    const Case cases[] = {
        {"kilobyte lines", status + repeat(kiloLine, 100 << 10), false, 2, 6},
        {"short lines", status + repeat(shortLine, 100 << 10), false, 2, 6},
        {"one line without end", status + "X-Endless: " + std::string(100 << 10, 'e'), false, 2, 6},
        {"size query", status + repeat(kiloLine, 100 << 10), true, 2, 6},
        {"within the bound", status + repeat(shortLine, 60 << 10) + "Content-Length: 4\r\n\r\nbody", false, 0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Exchange&) { return c.response; });
        server.SetHoldOpen(true);  // only the bound ends the endless ones
        void* block = nullptr;
        // A size query has no destination, so in that case the block is simply never touched.
        int slot = c.head ? StartHttpSizeQuery(server.Url("/h").c_str())
                          : StartHttpDownload(server.Url("/h").c_str(), nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), c.result);
        EXPECT_EQ(GetHttpTransferDetail(slot), c.detail);
        CloseHttpTransfer(slot);
        if (c.result == 0) {
            EXPECT_EQ(Memory(block, 4), "body");
        } else {
            EXPECT_EQ(block, nullptr);
        }
        // Reached for the failed cases too, with a null block.
        FreeTracked(block);
    }
    EXPECT_TRUE(LogHas("HTTP の応答ヘッダが 65536 バイトを超えたため中止しました"));
}

TEST_F(HttpClientTest, AServerAsFastAsTheReaderFeedsABodyOverManyBoundedPasses) {
    constexpr size_t kSize = 16 << 20;
    const std::string body = Body(kSize);
    struct Case {
        const char* name;
        bool toMemory, withLength;
    };
    const Case cases[] = {
        {"file", false, true}, {"memory", true, true}, {"memory without length", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Exchange&) { return Ok(body, c.withLength); });
        std::atomic<bool> stop{false};
        // The server runs on its own thread here, so that new bytes can arrive while the client is
        // reading. Served in turn with the client, it could never keep up with it, and the bound
        // on a pass would not be tested.
        std::thread serving([&] {
            while (!stop)
                if (!server.Serve()) std::this_thread::yield();
        });
        void* block = nullptr;
        int slot = StartHttpDownload(server.Url("/fast").c_str(), "fast.bin", c.toMemory ? &block : nullptr,
                                     nullptr);
        ASSERT_NE(slot, -1);
        // Each pass of the loop, as the message loop makes it; the program looks in between.
        int passesWithBytes = 0, largestPass = 0, last = 0;
        uint32_t start = plat::MilliClock();
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32. The deadline turns a transfer that hangs into a failed check below.
        while (GetHttpTransferResult(slot) == -1 && int(plat::MilliClock() - start) < kHttpWaitMs) {
            // The transfers are stepped with the library lock held, and it is given back before
            // the progress is read. Each round is one pass, so the growth between two reads is
            // what that pass took.
            EnterLibraryLock();
            StepAllHttpTransfers();
            LeaveLibraryLock();
            int now = GetHttpReceivedLength(slot);
            // Passes that bring no body bytes, such as those that wait or read the header, are not
            // counted.
            if (now > last) {
                passesWithBytes++;
                largestPass = std::max(largestPass, now - last);
                last = now;
            }
        }
        // The thread uses the server and the flag by reference, so it has to be joined before
        // either goes out of scope.
        stop = true;
        serving.join();
        EXPECT_EQ(GetHttpTransferResult(slot), 0);
        EXPECT_EQ(GetHttpReceivedLength(slot), int(kSize));
        EXPECT_LE(largestPass, kHttpPassBodyBytes) << "no pass takes more than its share";
        // Follows from the bound: if no pass exceeds its share, at least size / share passes are
        // needed. With a share of 1 MiB, for example, that would be 16.
        EXPECT_GE(passesWithBytes, int(kSize / kHttpPassBodyBytes));
        CloseHttpTransfer(slot);
        if (c.toMemory) {
            EXPECT_TRUE(Memory(block, int(kSize)) == body);
            FreeTracked(block);
        } else {
            EXPECT_TRUE(qvtest::ReadFileBytes("fast.bin") == body);
            std::filesystem::remove("fast.bin");
        }
    }
}

TEST_F(HttpClientTest, AServerThatEndsInsideALineEndsTheTransfer) {
    // The cut falls within the status line, within a header name, and after a whole line but
    // before the blank line. In the last two a good status has been read already, yet without the
    // end of the header it does not count as success.
    const char* responses[] = {"HTTP/1.0 20", "HTTP/1.0 200 OK\r\nContent-Le",
                               "HTTP/1.0 200 OK\r\nServer: x\r\n"};
    // Kind 0 is a download to a file and kind 1 a size query; both have to end in the same way.
    for (int kind : {0, 1}) {
        for (const char* response : responses) {
            SCOPED_TRACE(response);
            ScriptedServer server([&](const Exchange&) { return std::string(response); });
            int slot = kind ? StartHttpSizeQuery(server.Url("/x").c_str())
                            : StartHttpDownload(server.Url("/x").c_str(), "cut.bin", nullptr, nullptr);
            ASSERT_NE(slot, -1);
            ASSERT_TRUE(RunTransfer(slot, &server));
            EXPECT_EQ(GetHttpTransferResult(slot), 2);
            EXPECT_EQ(GetHttpTransferDetail(slot), 3);
            CloseHttpTransfer(slot);
        }
    }
    // Removing a file that does not exist is no error, so it does not matter whether the failed
    // downloads left one.
    std::filesystem::remove("cut.bin");
}

TEST_F(HttpClientTest, PostSendsTheEncodedPairsAfterItsHeader) {
    std::string large = "big=" + std::string(3 << 20, 'v');
    // A null pointer ends the list. String literals go in through const_cast, so the client must
    // not write into the strings it is given.
    char* params[] = {const_cast<char*>("name=a b&c"), const_cast<char*>("path=/x:%"), large.data(), nullptr};
    ScriptedServer server([&](const Exchange&) { return Ok("thanks", false); });
    void* block = nullptr;
    int slot = StartHttpDownload(server.Url("/form.cgi").c_str(), nullptr, &block, params);
    ASSERT_NE(slot, -1);
    ASSERT_TRUE(RunTransfer(slot, &server));
    EXPECT_EQ(GetHttpTransferResult(slot), 0);
    EXPECT_EQ(GetHttpReceivedLength(slot), 6);
    CloseHttpTransfer(slot);
    EXPECT_EQ(Memory(block, 6), "thanks");
    FreeTracked(block);
    ASSERT_EQ(server.exchanges().size(), 1u);
    // The first "=" of a pair stays as the separator and "&" joins the pairs. Inside a value a
    // space becomes "+", and "&", "/", ":" and "%" become escapes. The first two pairs with their
    // "&" make 29 bytes and the large one 3145732, so Content-Length has to be 3145761: the size
    // after encoding, not before.
    std::string expected = "name=a+b%26c&path=%2Fx%3A%25&" + large;
    // Unlike the GET request, this header parts its lines with a bare "\n" and has no Connection
    // line. The comparison pins both.
    EXPECT_EQ(server.exchanges()[0].request,
              "POST /form.cgi HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\nContent-Length: " + std::to_string(expected.size()));
    EXPECT_TRUE(server.exchanges()[0].body == expected)
        << "the whole body arrives, however the socket takes it";
}

TEST_F(HttpClientTest, HeadEndsAtItsLengthOrAtTheEndOfTheHeaderWithoutWaitingForTheClose) {
    struct Case {
        std::string response;
        int result, detail, length;
    };
    // A HEAD answer has no body, so 123456 is reported though no such bytes follow, and that is no
    // short transfer. A header closed by bare "\n" is accepted as well. Success with length -1 is
    // possible, so a caller has to look at the length and not just at the result.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nServer: t\r\nContent-Length: 123456\r\n\r\n", 0, -1, 123456},
        {"HTTP/1.0 200 OK\r\nServer: t\r\n\r\n", 0, -1, -1},
        {"HTTP/1.0 200 OK\n\n", 0, -1, -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: none\r\n\r\n", 0, -1, -1},
        {"HTTP/1.0 404 Not Found\r\n\r\n", 2, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ScriptedServer server([&](const Exchange&) { return c.response; });
        server.SetHoldOpen(true);  // the answer alone ends the query, well before any time-out
        int slot = StartHttpSizeQuery(server.Url("/big.iso").c_str());
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        ExpectEnding(slot, c.result, c.detail, c.length);
        CloseHttpTransfer(slot);
        ASSERT_EQ(server.exchanges().size(), 1u);
        // The whole request is this one line, with no Host and no Connection.
        EXPECT_EQ(server.exchanges()[0].request, "HEAD /big.iso HTTP/1.0");
    }
}

TEST_F(HttpClientTest, TheRequestTargetKeepsTheUrlAsWrittenAndEscapesOnlyWhatCannotStandInIt) {
    ScriptedServer server([&](const Exchange&) { return Ok("ok"); });
    struct Case {
        const char* path;
        const char* target;
    };
    // The query marks and the other characters that may stand in a target pass unchanged, and
    // "%20" does not become "%2520". In the double-byte case the second byte is escaped with the
    // first: 0x41 is a plain "A" by itself, but after 0x83 it has to go out as %41.
    const Case cases[] = {
        {"/cgi?x=1&y=2", "/cgi?x=1&y=2"},
        {"/a:b/c;d=e,f+g!$'()*@~_-.[]", "/a:b/c;d=e,f+g!$'()*@~_-.[]"},
        {"/q?s=%E3%81%82&t=a%20b", "/q?s=%E3%81%82&t=a%20b"},  // escapes already made stay
        {"/a b?c d", "/a%20b?c%20d"},
        {"/\\\"<>^`{|}\x7F", "/%5C%22%3C%3E%5E%60%7B%7C%7D%7F"},
        {"/\x95\x5C?\x83\x41=1", "/%95%5C?%83%41=1"},  // a double-byte pair escapes whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        void* block = nullptr;
        int slot = StartHttpDownload(server.Url(c.path).c_str(), nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), 0);
        CloseHttpTransfer(slot);
        FreeTracked(block);
        // One server answers the whole table, so the request of this case is the last one
        // recorded.
        const std::string& request = server.exchanges().back().request;
        // Cuts the request at its first line end, which leaves the request line; the headers are
        // checked in other tests.
        EXPECT_EQ(request.substr(0, request.find("\r\n")), std::string("GET ") + c.target + " HTTP/1.0");
    }
}

TEST_F(HttpClientTest, ThroughAProxyTheRequestCarriesTheAbsoluteUrlAndNamesTheProxy) {
    ScriptedServer proxy([&](const Exchange&) { return Ok("via proxy"); });
    // From here on the connection goes to the proxy whatever host the URL names, so far.example
    // needs no address.
    ASSERT_EQ(SetHttpProxy(1, "127.0.0.1", proxy.port()), 0);
    struct Case {
        const char* url;
        const char* target;
    };
    // Port, query and even the "#top" part go to the proxy as written. The space is escaped just
    // as in a direct request.
    const Case cases[] = {
        {"http://far.example/a b.txt", "http://far.example/a%20b.txt"},
        {"http://far.example:8080/", "http://far.example:8080/"},
        {"http://far.example/cgi?x=1&y=a%2Fb#top", "http://far.example/cgi?x=1&y=a%2Fb#top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        void* block = nullptr;
        int slot = StartHttpDownload(c.url, nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &proxy));
        EXPECT_EQ(GetHttpTransferResult(slot), 0);
        CloseHttpTransfer(slot);
        EXPECT_EQ(Memory(block, 9), "via proxy");
        FreeTracked(block);
        // Host carries the proxy's address and port, not those of the URL. The real destination
        // stands in the request line alone.
        EXPECT_EQ(proxy.exchanges().back().request,
                  std::string("GET ") + c.target + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                      std::to_string(proxy.port()) + "\r\nConnection: close");
    }
}

TEST_F(HttpClientTest, StartsThatCannotWorkAreRefusedWithNothingLeftBehind) {
    ScriptedServer server([&](const Exchange&) { return Ok("x"); });
    // Taken before the first start, so a refused start that kept one tracked allocation would show
    // in the comparison at the end.
    int blocks = GetAllocCount();
    void* block = nullptr;
    // Neither a save name nor a block: the body would have nowhere to go.
    EXPECT_EQ(StartHttpDownload(server.Url("/a").c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(LogHas("保存先の指定が不正なためダウンロード出来ません"));
    EXPECT_EQ(StartHttpDownload("no-slashes", nullptr, &block, nullptr), -1);
    EXPECT_TRUE(LogHas("ＵＲＬ no-slashes の解析に失敗しました"));
    std::string longTarget = server.Url("/" + std::string(250, 'p'));
    EXPECT_EQ(StartHttpDownload(longTarget.c_str(), nullptr, &block, nullptr), -1)
        << "a path that does not fit";
    // A parameter needs a "=", even if its value is empty.
    char* bad[] = {const_cast<char*>("novalue"), nullptr};
    EXPECT_EQ(StartHttpDownload(server.Url("/a").c_str(), nullptr, &block, bad), -1);
    EXPECT_TRUE(LogHas("HTTP のパラメータ解析に失敗しました"));
    EXPECT_EQ(StartHttpDownload(server.Url("/a").c_str(), "no/such/dir/f", nullptr, nullptr), -1);
    EXPECT_TRUE(LogHas("ダウンロードしたファイルを保存するファイル no/such/dir/f を開けませんでした"));
    int closedPort = nettest::FreePort();
    std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    // Keeps the attempt on the port where nobody listens short.
    SetNetWorkConnectTimeout(300);
    EXPECT_EQ(StartHttpDownload(closed.c_str(), nullptr, &block, nullptr), -1);
    EXPECT_TRUE(LogHas("ダウンロード先ホスト 127.0.0.1 への接続に失敗しました"));
    EXPECT_EQ(block, nullptr);
    // GetHttpTransferCount_NoLock does not take the library lock, so the caller holds it.
    EnterLibraryLock();
    EXPECT_EQ(GetHttpTransferCount_NoLock(), 0);
    LeaveLibraryLock();
    EXPECT_EQ(GetAllocCount(), blocks);
    // An empty slot gives -1, the same as a running transfer. A loop that waits while the result
    // is -1 therefore needs a slot that was really started, or a deadline.
    EXPECT_EQ(GetHttpTransferResult(0), -1);
    EXPECT_EQ(CloseHttpTransfer(0), -1);
    EXPECT_EQ(CloseHttpTransfer(100), -1);
}

TEST_F(HttpClientTest, AHundredTransfersRunAtOnceEachOnItsOwnConnection) {
    // The answer is the path that was asked for: in "GET /7 HTTP/1.0" the next space is at 6, so
    // two characters from 4 give "/7". A body delivered to the wrong slot would carry the wrong
    // number.
    ScriptedServer server(
        [&](const Exchange& e) { return Ok(e.request.substr(4, e.request.find(' ', 4) - 4)); });
    // The program's own settings for its connections. The transfers have to work in spite of them
    // and leave them alone. The getters below ask for the opposite, so 1 set here reads as 0
    // there.
    SetNetWorkFramedMode(1);
    SetNetWorkAutoClose(1);
    std::vector<int> slots;
    // Full size from the start: the client is given the addresses of the elements, and a vector
    // that grew would move them.
    std::vector<void*> blocks(kHttpTransferSlots, nullptr);
    for (int i = 0; i < kHttpTransferSlots; ++i) {
        int slot = StartHttpDownload(server.Url("/" + std::to_string(i)).c_str(), nullptr, &blocks[size_t(i)],
                                     nullptr);
        // Slots are handed out from 0 upwards, which lets the later loops use one index for slot,
        // block and path.
        ASSERT_EQ(slot, i);
        slots.push_back(slot);
    }
    EXPECT_EQ(GetNetWorkRawMode(), 0) << "the program's settings read as before";
    EXPECT_EQ(GetNetWorkNoAutoClose(), 0);
    void* extra = nullptr;
    // With the last slot taken the next start is refused, and the count of exchanges at the end
    // confirms that it never reached the server.
    EXPECT_EQ(StartHttpDownload(server.Url("/extra").c_str(), nullptr, &extra, nullptr), -1);
    EXPECT_TRUE(
        LogHas("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした"));
    for (int slot : slots) ASSERT_TRUE(RunTransfer(slot, &server));
    for (int i = 0; i < kHttpTransferSlots; ++i) {
        std::string name = "/" + std::to_string(i);
        EXPECT_EQ(GetHttpTransferResult(i), 0);
        // The received length is read while the slot is open. The blocks of ended transfers can be
        // freed before the slots are closed.
        EXPECT_EQ(Memory(blocks[size_t(i)], GetHttpReceivedLength(i)), name);
        FreeTracked(blocks[size_t(i)]);
    }
    EXPECT_EQ(CloseAllHttpTransfers(), 0);
    EXPECT_EQ(server.exchanges().size(), size_t(kHttpTransferSlots));
}

TEST_F(HttpClientTest, ClosingARunningMemoryTransferLeavesItsBlockWithTheCaller) {
    std::string body = Body(100000);
    ScriptedServer server([&](const Exchange&) { return Ok(body); });
    server.SetTrickle(1000);
    server.SetHoldOpen(true);
    void* block = nullptr;
    int slot = StartHttpDownload(server.Url("/part").c_str(), nullptr, &block, nullptr);
    uint32_t start = plat::MilliClock();
    // Client and server take turns on this one thread, and the loop leaves off in the middle of
    // the body. RunTransfer would carry on to the end.
    while (GetHttpReceivedLength(slot) < 5000 && int(plat::MilliClock() - start) < kHttpWaitMs) {
        server.Serve();
        EnterLibraryLock();
        StepAllHttpTransfers();
        LeaveLibraryLock();
    }
    // Kept before the close, because afterwards the slot can no longer say how much of the block
    // is filled.
    int received = GetHttpReceivedLength(slot);
    ASSERT_GE(received, 5000);
    ASSERT_LT(received, int(body.size()));
    EXPECT_EQ(CloseHttpTransfer(slot), 0);
    ASSERT_NE(block, nullptr);
    // Just the received part may be read. This differs from a transfer that fails by itself, which
    // frees the block and sets the pointer to null.
    EXPECT_TRUE(Memory(block, received) == body.substr(0, size_t(received)));
    FreeTracked(block);
}

TEST_F(HttpClientTest, ASaveNameTakenFromTheUrlStaysInTheCurrentDirectory) {
    ScriptedServer server([&](const Exchange&) { return Ok("safe"); });
    struct Case {
        const char* path;
        const char* saved;
    };
    // Each "\" of the name becomes "_", so the name cannot lead out of the directory. A last part
    // of "." or ".." is no usable file name, and index.htm takes its place.
    const Case cases[] = {
        {"/..\\..\\evil.txt", ".._.._evil.txt"},  // "\" is a separator to the file layer
        {"/..", "index.htm"},
        {"/a/.", "index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int slot = StartHttpDownload(server.Url(c.path).c_str(), "", nullptr, nullptr);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), 0);
        CloseHttpTransfer(slot);
        EXPECT_EQ(qvtest::ReadFileBytes(c.saved), "safe");
        std::filesystem::remove(c.saved);
    }
}

TEST_F(HttpClientTest, AFileBodyStopsAtTheSizeLimitWithItsOwnDetail) {
    // The limit is lowered here; the real one (2 GiB - 1) is the same code path.
    constexpr int kLimit = 100000;
    // The limit belongs to the state that the transfers share, so it is set under the library
    // lock.
    EnterLibraryLock();
    SetHttpFileBodyLimit(kLimit);
    LeaveLibraryLock();
    struct Case {
        const char* name;
        std::string response;
        bool toMemory;
        int result, detail;
        size_t saved;  // bytes in the file afterwards
    };
    std::string atLimit = Body(kLimit), pastLimit = Body(3 * kLimit);
    // Exactly 100000 bytes are still a success; the limit is passed with the byte after them.
    // Without a length the file keeps the first 100000 bytes of the 300000, while a declared
    // length over the limit ends the transfer at the header, with nothing written. A length that
    // no int holds is a matter of the limit for a file and of memory for a block, hence detail 4
    // against 2.
    const Case cases[] = {
        {"no length, at the limit", Ok(atLimit, false), false, 0, -1, size_t(kLimit)},
        {"no length, past the limit", Ok(pastLimit, false), false, 2, 4, size_t(kLimit)},
        {"declared past the limit", Ok(pastLimit), false, 2, 4, 0},
        {"declared past what an int holds",
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + atLimit, false, 2, 4, 0},
        {"declared past what an int holds, to memory",
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + atLimit, true, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Exchange&) { return c.response; });
        server.SetHoldOpen(true);  // the limit, not the server, ends the transfer
        void* block = nullptr;
        int slot =
            StartHttpDownload(server.Url("/big").c_str(), "big.bin", c.toMemory ? &block : nullptr, nullptr);
        ASSERT_NE(slot, -1);
        // A body without a length ends in success only when the server closes, so the case that
        // should succeed must not be held open.
        if (c.result == 0) server.SetHoldOpen(false);
        ASSERT_TRUE(RunTransfer(slot, &server));
        EXPECT_EQ(GetHttpTransferResult(slot), c.result);
        EXPECT_EQ(GetHttpTransferDetail(slot), c.detail);
        EXPECT_LE(GetHttpReceivedLength(slot), kLimit);
        CloseHttpTransfer(slot);
        EXPECT_EQ(block, nullptr);
        if (!c.toMemory) {
            // A failed download to a file leaves the file behind with what was written so far; it
            // is not removed, unlike the block of a failed memory transfer.
            EXPECT_EQ(qvtest::ReadFileBytes("big.bin").size(), c.saved);
        }
        std::filesystem::remove("big.bin");
    }
    EXPECT_TRUE(LogHas("上限の 100000 バイトを超え"));
}

TEST_F(HttpClientTest, ASilentServerEndsTheTransferAfterTheInactivityTime) {
    ASSERT_EQ(SetHttpTimeout(150), 0);
    struct Case {
        const char* name;
        std::string response;  // sent, then the server says nothing more and keeps the line
        bool head;
    };
    // The silence sets in at a different stage each time: before the status line, inside it, in
    // the header and in the body. In the case without a length a quiet connection must not pass
    // for the end of the body, which is the close alone.
    const Case cases[] = {
        {"nothing at all", "", false},
        {"half a status line", "HTTP/1.0 20", false},
        {"a header without its end", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", false},
        {"a body short of its length", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nabc", false},
        {"a body without length", Ok("abc", false), false},
        {"a size query without the end of its header", "HTTP/1.0 200 OK\r\nServer: x\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Exchange&) { return c.response; });
        server.SetHoldOpen(true);
        void* block = nullptr;
        int slot = c.head ? StartHttpSizeQuery(server.Url("/quiet").c_str())
                          : StartHttpDownload(server.Url("/quiet").c_str(), nullptr, &block, nullptr);
        ASSERT_NE(slot, -1);
        uint32_t start = plat::MilliClock();
        ASSERT_TRUE(RunTransfer(slot, &server));
        // A little under the 150 set, so that the grain of the clock cannot fail a correct wait.
        // It shows that the transfer was not given up early.
        EXPECT_GE(int(plat::MilliClock() - start), 140);
        EXPECT_EQ(GetHttpTransferResult(slot), 2);
        EXPECT_EQ(GetHttpTransferDetail(slot), 5);
        EXPECT_EQ(block, nullptr);
        CloseHttpTransfer(slot);
    }
    EXPECT_TRUE(LogHas("HTTP の通信が 150 ミリ秒の間途絶えたため中止しました"));
    // A server that keeps sending, however slowly, is not cut off: each byte restarts the time.
    ScriptedServer slow([&](const Exchange&) { return Ok(std::string(40, 's')); });
    // One byte a round with 10 ms of sleep makes about 400 ms for the 40 body bytes, well over the
    // 150 allowed. A limit on the whole transfer would end it; a limit on the gap between bytes
    // does not.
    slow.SetTrickle(1);
    void* block = nullptr;
    int slot = StartHttpDownload(slow.Url("/slow").c_str(), nullptr, &block, nullptr);
    ASSERT_NE(slot, -1);
    uint32_t start = plat::MilliClock();
    while (GetHttpTransferResult(slot) == -1 && int(plat::MilliClock() - start) < kHttpWaitMs) {
        slow.Serve();
        EnterLibraryLock();
        StepAllHttpTransfers();
        LeaveLibraryLock();
        plat::SleepMs(10);
    }
    EXPECT_EQ(GetHttpTransferResult(slot), 0);
    CloseHttpTransfer(slot);
    FreeTracked(block);
}

TEST_F(HttpClientTest, ASavePathThatIsNoPlainFileIsRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    ScriptedServer server([&](const Exchange&) { return Ok("new body"); });
    fs::create_directory("dir.out");
    fs::create_directory_symlink("dir.out", "dirlink.out");
    fs::create_symlink("/dev/null", "devlink.out");
    // Opening a pipe for writing waits until somebody reads from it, so a client that opened first
    // and checked afterwards would hang here.
    ASSERT_EQ(mkfifo("pipe.out", 0600), 0);
    // The two links are judged by what they point to, a directory and a device.
    for (const char* path : {"dir.out", "dirlink.out", "devlink.out", "/dev/null", "pipe.out"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(StartHttpDownload(server.Url("/f").c_str(), path, nullptr, nullptr), -1);
        EXPECT_TRUE(LogHas(std::string("ダウンロードしたファイルの保存先 ") + path +
                           " は通常のファイルではありません"));
    }
    EXPECT_TRUE(fs::is_directory("dir.out"));
    // is_symlink looks at the link itself, so a link that had been replaced by a plain file would
    // be noticed.
    EXPECT_TRUE(fs::is_symlink("dirlink.out"));
    EXPECT_TRUE(fs::is_symlink("devlink.out"));
    EXPECT_TRUE(fs::is_fifo("pipe.out"));
    EXPECT_TRUE(fs::exists("/dev/null"));
    // A plain file that is there already is written over, not added to.
    std::ofstream("plain.out", std::ios::binary) << std::string(100, 'o');
    int slot = StartHttpDownload(server.Url("/f").c_str(), "plain.out", nullptr, nullptr);
    ASSERT_NE(slot, -1);
    ASSERT_TRUE(RunTransfer(slot, &server));
    EXPECT_EQ(GetHttpTransferResult(slot), 0);
    CloseHttpTransfer(slot);
    // Had the old file not been emptied, 92 of its 100 bytes would still follow the eight new
    // ones.
    EXPECT_EQ(qvtest::ReadFileBytes("plain.out"), "new body");
    // Removing a link leaves its target alone. A directory can be removed this way only when it is
    // empty, so this would also fail if a file had been put into dir.out.
    for (const char* path : {"dirlink.out", "devlink.out", "pipe.out", "plain.out", "dir.out"})
        fs::remove(path);
}

}  // namespace

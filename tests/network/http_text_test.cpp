// The text routines around the HTTP client: URLs, encoding, POST bodies, the request target
// through the proxy, the proxy settings and the size and duration texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "base/memory.h"
#include "network/http.h"
#include "test_support.h"

namespace {

// Checks the HTTP text routines against tables of inputs and expected results; no test here starts
// a transfer. The HTTP state is cleared before and after a test, because the proxy tests work
// through a setting that outlives the call: SetHttpProxy or LoadSystemHttpProxy stores it, and
// ResolveHttpTarget or GetHttpProxy reads it back. The other tests hand their input and output
// over as arguments.
class HttpTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvtest::StartFreshLog();
        ClearHttpState();
    }
    void TearDown() override { ClearHttpState(); }
};

// A refused URL is expected to leave the outputs alone, so its row repeats the starting values of
// the loop below: empty strings and port 0.
struct UrlCase {
    const char* url;
    int result;
    const char* host;
    const char* path;
    const char* fileName;
    int port;
};

TEST_F(HttpTextTest, UrlsSplitIntoHostPathFileNameAndPort) {
    // The limits lie between these pairs: 127 characters of host or path are accepted and 128
    // refused. The path counts its leading slash, so 1 + 126 fits and 1 + 127 does not.
    std::string longHost(127, 'h'), tooLongHost(128, 'h');
    std::string longPath = "/" + std::string(126, 'p'), tooLongPath = "/" + std::string(127, 'p');
    // Each oversized URL has only one part that is too long, so its refusal can be pinned to that
    // part. The strings must outlive the table, which keeps pointers into them.
    std::string fitting = "http://" + longHost + longPath, hostTooLong = "http://" + tooLongHost + "/",
                pathTooLong = "http://a" + tooLongPath;
    // Port -1 stands for a URL without a usable port: none given, zero, negative or not a number.
    // A path that is absent or ends in a slash gives the name "index.htm", and a query stays in
    // both path and name.
    const UrlCase cases[] = {
        {"http://example.com:8080/a/b.txt", 0, "example.com", "/a/b.txt", "b.txt", 8080},
        {"http://example.com", 0, "example.com", "/", "index.htm", -1},
        {"http://example.com/dir/", 0, "example.com", "/dir/", "index.htm", -1},
        {"ftp://host/x.cgi?a=1&b=2", 0, "host", "/x.cgi?a=1&b=2", "x.cgi?a=1&b=2", -1},
        {"//host:0/f", 0, "host", "/f", "f", -1},
        {"http://host:-5/f", 0, "host", "/f", "f", -1},
        {"http://host:web/f", 0, "host", "/f", "f", -1},
        {"http:/host/f", -1, "", "", "", 0},
        {fitting.c_str(), 0, longHost.c_str(), longPath.c_str(), longPath.c_str() + 1, -1},
        // Parts that do not fit their buffers are refused rather than cut.
        {hostTooLong.c_str(), -1, "", "", "", 0},
        {pathTooLong.c_str(), -1, "", "", "", 0},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        char host[kHttpNameBytes] = "", path[kHttpNameBytes] = "", name[kHttpNameBytes] = "";
        int port = 0;
        ASSERT_EQ(ParseHttpUrl(c.url, host, path, name, &port), c.result);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(name, c.fileName);
        EXPECT_EQ(port, c.port);
    }
    EXPECT_EQ(ParseHttpUrl("http://h/x", nullptr, nullptr, nullptr, nullptr), 0)
        << "every output may be null";
}

TEST_F(HttpTextTest, EncodingKeepsOrEscapesBytesByModeAndMeasuresWhatItWrites) {
    struct Case {
        const char* text;
        // Mode 0 leaves "/", ":" and "%" as they are, while mode 1 escapes them too.
        int mode;
        const char* encoded;
    };
    const Case cases[] = {
        {"a-Z_0.9*", 0, "a-Z_0.9*"},
        {"a b", 0, "a+b"},
        {"a b", 1, "a+b"},
        {"/p:%", 0, "/p:%"},
        {"/p:%", 1, "%2Fp%3A%25"},
        {"&=?~", 0, "%26%3D%3F%7E"},
        // A double-byte character: both bytes escaped in mode 0, even a second byte that is a letter.
        {"\x83\x41", 0, "%83%41"},
        {"\x83\x41", 1, "%83A"},
        // A lead byte at the end of the text stands alone.
        {"x\x83", 0, "x%83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        // The text is encoded in place and can triple in length, as "&=?~" grows from 4 to 12
        // characters, so the buffer needs room beyond the input.
        char text[64];
        strcpy(text, c.text);
        // A last argument of 1 only measures. It has to run before the encoding call, which
        // overwrites the text; both must return the same length, for example 10 for "%2Fp%3A%25".
        EXPECT_EQ(EncodeUrlText(text, c.mode, 1), int(strlen(c.encoded)));
        EXPECT_STREQ(text, c.text) << "measuring leaves the text";
        EXPECT_EQ(EncodeUrlText(text, c.mode, 0), int(strlen(c.encoded)));
        EXPECT_STREQ(text, c.encoded);
    }
}

TEST_F(HttpTextTest, PostBodiesJoinPairsWithEncodedValues) {
    struct Case {
        std::vector<const char*> items;
        int result;
        const char* body;
    };
    // The result is the length of the body without its terminator: "name=a+b" is 8, "&q=x%2Fy%26z"
    // is 12 and "&k=" is 3, together 23. An item without a "=" makes the whole list fail with -1.
    const Case cases[] = {
        {{"name=a b", "q=x/y&z", "k="}, 23, "name=a+b&q=x%2Fy%26z&k="},
        {{"n=v"}, 3, "n=v"},
        {{"empty="}, 6, "empty="},
        {{"n=v", "novalue"}, -1, nullptr},
        // A "=" that is the second byte of a double-byte character does not end the name.
        {{"\x83=a=v"}, 5, "\x83=a=v"},
        {{"x\x83"}, -1, nullptr},
        {{}, 0, nullptr},
    };
    // Taken before the first body is built, so the comparison after the loop covers both the
    // bodies freed here and the refused lists.
    int blocks = GetAllocCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::vector<char*> list;
        for (const char* item : c.items) list.push_back(const_cast<char*>(item));
        // The list carries no count; the null pointer ends it.
        list.push_back(nullptr);
        // A marker that is not null, so the empty list passes only if the call really stores null.
        // It must not be followed or freed.
        char* body = reinterpret_cast<char*>(1);
        ASSERT_EQ(BuildHttpPostBody(list.data(), &body), c.result);
        if (c.body) {
            ASSERT_NE(body, nullptr);
            EXPECT_STREQ(body, c.body);
            // The body belongs to the caller, who gives it back through FreeTracked.
            FreeTracked(body);
        } else if (c.result == 0) {
            EXPECT_EQ(body, nullptr) << "an empty list gives no body";
        }
    }
    EXPECT_EQ(GetAllocCount(), blocks) << "a refused list leaves nothing allocated";
    char* body = nullptr;
    // No list at all is an error, unlike an empty list, which gives 0.
    EXPECT_EQ(BuildHttpPostBody(nullptr, &body), -1);
}

TEST_F(HttpTextTest, TheTargetGoesThroughTheProxyWhenOneIsSetAndUsed) {
    struct Case {
        int use;
        const char* proxy;
        int proxyPort;
        const char* url;
        const char* host;
        const char* target;
        int port;
    };
    // Going direct, the target is the path alone, with a space as %20, and the port defaults to
    // 80. Through a proxy the target is the whole URL and host and port are the proxy's. A use
    // flag of 1 with an empty proxy host still goes direct.
    const Case cases[] = {
        {0, "", 0, "http://site/a b.txt", "site", "/a%20b.txt", 80},
        {1, "", 0, "http://site:81/x", "site", "/x", 81},
        {1, "proxy", 3128, "http://site/x", "proxy", "http://site/x", 3128},
        {1, "proxy", -1, "http://site:8080/x", "proxy", "http://site:8080/x", 80},
        {0, "proxy", 3128, "http://site/x", "site", "/x", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(SetHttpProxy(c.use, c.proxy, c.proxyPort), 0);
        char host[kHttpProxyHostBytes], target[kHttpTargetBytes], name[kHttpNameBytes];
        int port = 0;
        EnterLibraryLock();
        // The result is kept and checked after the unlock, because a failing ASSERT returns from
        // the test and would leave the lock held.
        int result = ResolveHttpTarget(c.use, c.url, host, target, name, &port);
        LeaveLibraryLock();
        ASSERT_EQ(result, 0);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(target, c.target);
        EXPECT_EQ(port, c.port);
    }
    // An absolute URL that outgrows the target is refused.
    SetHttpProxy(1, "proxy", 3128);
    std::string url =
        "http://" + std::string(100, 'h') + "/" + std::string(120, 'p') + "?" + std::string(6, ' ');
    char host[kHttpProxyHostBytes], target[kHttpTargetBytes], name[kHttpNameBytes];
    int port = 0;
    EXPECT_EQ(ResolveHttpTarget(1, url.c_str(), host, target, name, &port), -1);
}

TEST_F(HttpTextTest, TheProxySettingIsKeptAndReadFromTheEnvironment) {
    int use = -1, port = -1;
    char host[kHttpProxyHostBytes] = "x";
    // A port of -1 is stored as 80, as the read below shows.
    EXPECT_EQ(SetHttpProxy(1, "cache.lan", -1), 0);
    EXPECT_EQ(GetHttpProxy(&use, host, &port), 0);
    EXPECT_EQ(use, 1);
    EXPECT_STREQ(host, "cache.lan");
    EXPECT_EQ(port, 80);
    std::string tooLong(256, 'p');
    EXPECT_EQ(SetHttpProxy(0, tooLong.c_str(), 1), -1);
    GetHttpProxy(&use, host, &port);
    EXPECT_STREQ(host, "cache.lan") << "a host that does not fit leaves the setting";

    struct Case {
        // The values for http_proxy and HTTP_PROXY; null means that the variable is unset.
        const char* lower;
        const char* upper;
        int result;
        const char* host;
        int port;
    };
    // Scheme, login and trailing slash are stripped from the host. A missing port becomes 80, but
    // one that is not a number becomes -1. With neither variable set the load fails and the
    // earlier setting stays.
    const Case cases[] = {
        {"http://127.0.0.1:3128/", nullptr, 0, "127.0.0.1", 3128},
        {nullptr, "http://user:pw@upper:8000", 0, "upper", 8000},
        {"plain", nullptr, 0, "plain", 80},
        {"http://p:web/", nullptr, 0, "p", -1},
        {nullptr, nullptr, -1, "before", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // A known setting for each row, so the row without variables can show that nothing was
        // changed.
        SetHttpProxy(1, "before", 9);
        if (c.lower)
            setenv("http_proxy", c.lower, 1);
        else
            unsetenv("http_proxy");
        if (c.upper)
            setenv("HTTP_PROXY", c.upper, 1);
        else
            unsetenv("HTTP_PROXY");
        EXPECT_EQ(LoadSystemHttpProxy(), c.result);
        GetHttpProxy(&use, host, &port);
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(use, 1) << "the use flag is left as it was";
    }
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

TEST_F(HttpTextTest, SizesAndDurationsFormatForThePanel) {
    struct SizeCase {
        int bytes;
        const char* text;
        char unit;
    };
    // A unit takes over at 0.8 of its size. 0.8 MB is 838860.8 bytes, so 838860 still reads 819.2
    // k and 838861 reads 0.8 M; the step to G lies likewise just above 858993459. A negative size
    // counts as zero.
    const SizeCase sizes[] = {
        {838860, "819.2", 'k'}, {838861, "0.8", 'M'},      {-1, "0.0", 'k'},        {0, "0.0", 'k'},
        {1048576, "1.0", 'M'},  {858993459, "819.2", 'M'}, {858993460, "0.8", 'G'},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.bytes);
        char out[32];
        // The unit comes back as the return value and is not part of the text.
        EXPECT_EQ(FormatByteSize(out, c.bytes), c.unit);
        EXPECT_STREQ(out, c.text);
    }
    struct DurationCase {
        int ms;
        const char* text;
    };
    // Only the largest unit and the one after it appear, and smaller ones are dropped: 7500000 ms
    // is 2 hours 5 minutes. In the last row the hours are zero, so they are left out, and the 61
    // seconds do not move up in their place.
    const DurationCase durations[] = {
        {0, "0秒"},
        {90000, "1分 30秒"},
        {7500000, "2時間 5分 "},
        {90000000, "1日 1時間 "},
        {86400000 + 61000, "1日 "},
    };
    for (const DurationCase& c : durations) {
        SCOPED_TRACE(c.ms);
        char out[64];
        EXPECT_EQ(FormatDuration(out, c.ms), 0);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace

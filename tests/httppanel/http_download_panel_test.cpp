// The download with its panel inside the running engine, with the pump thread beside the main
// thread: files arrive byte for byte, failures return -1 with their log lines, the program's
// settings come back, and while the download runs the panel shows on the window (looked at
// from a window message hook, on the main thread) and the library lock stays free.
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/library_lock.h"
#include "http_panel_test_support.h"
#include "platform/window/window.h"

using namespace paneltest;

namespace {

// Looks at the panel's area each time the main window handles a message.
std::vector<PanelLook> g_looks;
void LookAtPanel(QvWindow* window, unsigned int, uintptr_t, intptr_t) {
    std::vector<uint32_t> client;
    int w = 0, h = 0;
    if (g_looks.size() < 400 && plat::ReadClientPixels(window, client, w, h) && w == kScreenW &&
        h == kScreenH)
        g_looks.push_back(CutPanel(client, w));
}

class HttpPanelThreadsTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        StartWithPattern("QvHttpPanel");
        server_ = std::make_unique<httptest::PythonServer>("", kTrickleServer);
        ASSERT_TRUE(server_->ready());
        g_looks.clear();
    }
    void TearDown() override {
        SetWindowMessageHook(nullptr);
        server_.reset();
        PanelTest::TearDown();
    }
    std::string Url(const char* kind, int ms, size_t bytes, const char* name = "data.bin") const {
        return server_->Url(TricklePath(kind, ms, bytes, name));
    }
    static std::vector<uint32_t> Client() {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        EXPECT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), pixels, w, h));
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    std::unique_ptr<httptest::PythonServer> server_;
};

TEST_F(HttpPanelThreadsTest, FilesArriveByteForByteInFilesAndInMemoryWithTheirSize) {
    for (size_t bytes : {size_t(0), size_t(10), size_t(1) << 20}) {
        for (bool toMemory : {false, true}) {
            SCOPED_TRACE(std::to_string(bytes) + (toMemory ? " bytes to memory" : " bytes to a file"));
            void* block = nullptr;
            int size = -2;
            ASSERT_EQ(
                DownloadHttpFileWithPanel(Url("length", 0, bytes).c_str(), toMemory ? nullptr : "saved.bin",
                                          toMemory ? &block : nullptr, &size, nullptr),
                0);
            EXPECT_EQ(size, int(bytes));
            const std::string got =
                toMemory ? std::string(static_cast<char*>(block), block ? bytes : 0) : ReadFile("saved.bin");
            EXPECT_TRUE(got == TrickleBody(bytes));
            FreeTracked(block);
        }
    }
    // Without a save name or a block the file takes the URL's name; a body without a length
    // still reports how much came.
    std::filesystem::remove("named.bin");
    int size = -2;
    ASSERT_EQ(DownloadHttpFileWithPanel(Url("nolength", 0, 5000, "named.bin").c_str(), nullptr, nullptr,
                                        &size, nullptr),
              0);
    EXPECT_EQ(size, 5000);
    EXPECT_TRUE(ReadFile("named.bin") == TrickleBody(5000));
    EXPECT_EQ(LockedCall([] { return GetHttpTransferCount_NoLock(); }), 0) << "every transfer is closed";
}

TEST_F(HttpPanelThreadsTest, FailuresGiveMinusOneTheirLogLineAndNoBlock) {
    httptest::PythonServer files(std::filesystem::current_path().string());
    ASSERT_TRUE(files.ready());
    struct Case {
        std::string url;
        const char* logged;
    };
    const Case cases[] = {
        {files.Url("/missing.bin"), "ファイル missing.bin のダウンロードでエラーが発生しました"},
        // Not a URL: the start fails before any connection, with no file name to show.
        {"gone.bin", "ファイル  のダウンロードに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        void* block = nullptr;
        int size = -2;
        EXPECT_EQ(DownloadHttpFileWithPanel(c.url.c_str(), nullptr, &block, &size, nullptr), -1);
        EXPECT_EQ(DownloadHttpFileWithPanel(nullptr, nullptr, &block, &size, nullptr), -1);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, -2) << "size is written only on success";
        EXPECT_NE(Log().find(c.logged), std::string::npos);
    }
    EXPECT_EQ(LockedCall([] { return GetHttpTransferCount_NoLock(); }), 0);
}

TEST_F(HttpPanelThreadsTest, TheProgramsSettingsComeBackAsTheyWere) {
    httptest::PythonServer files(std::filesystem::current_path().string());
    ASSERT_TRUE(files.ready());
    const int graph = CreateEmptyGraph(64, 48, 1);
    ASSERT_NE(graph, -1);
    struct Case {
        std::string url;
        int result, target, textureUse, softImage;
    };
    const Case cases[] = {
        {Url("length", 0, 100), 0, -2, 0, 0},
        {Url("length", 0, 100), 0, graph, 1, 1},
        {files.Url("/missing.bin"), -1, -2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " target " + std::to_string(c.target));
        ASSERT_EQ(SetDrawTarget(c.target), 0);
        SetDrawClipRect(3, 4, 30, 40);
        SetBlendModeAndParam(1, 100);
        SetDrawColorRGB(10, 20, 30);
        SetFontCacheTextureUse(c.textureUse);
        const int textureUse = GetFontCacheTextureUse();
        SetFontCacheCharCount(33);
        SetCreateSoftImageGraphFlag(c.softImage);
        const int softImage = GetCreateSoftImageGraphFlag();
        EXPECT_EQ(DownloadHttpFileWithPanel(c.url.c_str(), "settings.bin", nullptr, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(GetDrawTarget(), c.target);
        Rect clip{};
        GetDrawClipRect(&clip);
        EXPECT_EQ(clip.left, 3);
        EXPECT_EQ(clip.top, 4);
        EXPECT_EQ(clip.right, 30);
        EXPECT_EQ(clip.bottom, 40);
        int mode = -1, param = -1, r = -1, g = -1, b = -1;
        GetBlendModeAndParam(&mode, &param);
        GetDrawColorRGB(&r, &g, &b);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(param, 100);
        EXPECT_EQ(r * 65536 + g * 256 + b, 10 * 65536 + 20 * 256 + 30);
        EXPECT_EQ(GetFontCacheTextureUse(), textureUse);
        EXPECT_EQ(GetFontCacheCharCount(), 33);
        EXPECT_EQ(GetCreateSoftImageGraphFlag(), softImage);
    }
}

// While a file trickles in (for 4 s, so a loaded machine, the thread-checked build among others,
// still shows the figures that wait for the first second), the panel shows on the window with its figures,
// and the library lock stays free: another thread reads the transfer's progress as it goes. Afterwards the
// screen under the panel is as it was. Without a known total, or with a total of 0, no bar,
// percentage or time left is drawn.
TEST_F(HttpPanelThreadsTest, ThePanelShowsTheDownloadAndPutsTheScreenBack) {
    struct Case {
        const char* kind;
        size_t bytes;
        bool measured;  // a total to draw the bar, the percentage and the time left against
    };
    const Case cases[] = {{"length", 200000, true}, {"nolength", 200000, false}, {"lateheader", 0, false}};
    SetWindowMessageHook(&LookAtPanel);
    const std::vector<uint32_t> before = Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_looks.clear();
        std::atomic<bool> running{true};
        std::atomic<int> partial{0};
        std::thread watcher([&] {
            while (running) {
                const int received = GetHttpReceivedLength(0);
                if (received > 0 && received < int(c.bytes)) partial = received;
                plat::InjectMouseMove(GetMainWindowHwnd(), 1, 1);
                plat::SleepMs(40);
            }
        });
        void* block = nullptr;
        const int result =
            DownloadHttpFileWithPanel(Url(c.kind, 4000, c.bytes).c_str(), nullptr, &block, nullptr, nullptr);
        running = false;
        watcher.join();
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(std::string(static_cast<char*>(block), block ? c.bytes : 0) == TrickleBody(c.bytes));
        FreeTracked(block);

        int panels = 0, figures = 0, bars = 0, percentages = 0, timesLeft = 0;
        for (const PanelLook& look : g_looks) {
            if (!look.IsPanel()) continue;
            ++panels;
            EXPECT_TRUE(look.HasStatus());
            figures += look.HasSizes();
            bars += look.HasBar();
            percentages += look.HasPercentage();
            timesLeft += look.HasTimeLeft();
        }
        EXPECT_GT(panels, 0);
        EXPECT_GT(figures, 0) << "the sizes and the speed show after the first second";
        if (c.measured) {
            EXPECT_GT(bars, 0);
            EXPECT_GT(percentages, 0);
            EXPECT_GT(timesLeft, 0);
            EXPECT_GT(partial.load(), 0) << "the lock is free while the panel waits";
        } else {
            EXPECT_EQ(bars, 0);
            EXPECT_EQ(percentages, 0);
            EXPECT_EQ(timesLeft, 0);
        }
        EXPECT_TRUE(Client() == before) << "the screen under the panel is put back";
    }
}

// A program that runs in the background downloads while its window is inactive; nothing is
// drawn over the window then, nor put back at the end.
TEST_F(HttpPanelThreadsTest, AnInactiveWindowGetsNoPanelButTheDownloadCompletes) {
    ASSERT_EQ(SetRunWhileInactive(1), 0);
    ASSERT_TRUE(plat::InjectFocus(GetMainWindowHwnd(), false));
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(IsApplicationActive(), 0);
    SetWindowMessageHook(&LookAtPanel);
    const std::vector<uint32_t> before = Client();
    std::atomic<bool> running{true};
    std::thread nudger([&] {
        while (running) {
            plat::InjectMouseMove(GetMainWindowHwnd(), 1, 1);
            plat::SleepMs(40);
        }
    });
    void* block = nullptr;
    int size = 0;
    const int result =
        DownloadHttpFileWithPanel(Url("length", 300, 20000).c_str(), nullptr, &block, &size, nullptr);
    running = false;
    nudger.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(size, 20000);
    EXPECT_TRUE(std::string(static_cast<char*>(block), block ? 20000 : 0) == TrickleBody(20000));
    FreeTracked(block);
    EXPECT_FALSE(g_looks.empty());
    for (const PanelLook& look : g_looks) EXPECT_FALSE(look.IsPanel() && look.HasStatus());
    EXPECT_TRUE(Client() == before);
    plat::InjectFocus(GetMainWindowHwnd(), true);
}

TEST_F(HttpPanelThreadsTest, ClosingTheWindowEndsTheDownloadWithMinusOneAndNoLogLine) {
    std::thread closer([] {
        plat::SleepMs(300);
        plat::InjectCloseRequest(GetMainWindowHwnd());
    });
    void* block = nullptr;
    const uint32_t start = plat::MilliClock();
    EXPECT_EQ(
        DownloadHttpFileWithPanel(Url("length", 5000, 100000).c_str(), nullptr, &block, nullptr, nullptr),
        -1);
    closer.join();
    EXPECT_LT(int(plat::MilliClock() - start), 4000) << "the download did not run to its end";
    EXPECT_EQ(block, nullptr) << "a download cut short hands back no block";
    EXPECT_EQ(LockedCall([] { return GetHttpTransferCount_NoLock(); }), 0);
    EXPECT_EQ(Log().find("ファイル data.bin"), std::string::npos);
}

// Before start-up there is no screen to show a panel on: nothing starts.
using HttpPanelBeforeStartTest = lifetest::LibraryLifeTest;
TEST_F(HttpPanelBeforeStartTest, TheDownloadIsRefused) {
    void* block = nullptr;
    EXPECT_EQ(DownloadHttpFileWithPanel("http://127.0.0.1:1/x.bin", nullptr, &block, nullptr, nullptr), -1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(LockedCall([] { return GetHttpTransferCount_NoLock(); }), 0);
}

}  // namespace

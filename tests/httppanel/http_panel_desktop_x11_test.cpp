// The download panel on a real window: window dumps taken while a file trickles in show the
// panel with its status line, figures, bar and percentage, and a dump afterwards shows the
// screen as it was before. Runs only under the desktop runner (a headless X server).
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "http_panel_test_support.h"
#include "x11_window_dump.h"

using namespace paneltest;

namespace {

constexpr char kTitle[] = "QvHttpPanelDesktopX11";

class HttpPanelDesktopX11Test : public PanelTest {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        PanelTest::SetUp();
    }
};

TEST_F(HttpPanelDesktopX11Test, ThePanelShowsInTheWindowDuringTheDownloadAndTheScreenComesBack) {
    StartWithPattern(kTitle);
    httptest::PythonServer server("", kTrickleServer);
    ASSERT_TRUE(server.ready());
    x11dump::Screenshot before;
    ASSERT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, "before.xwd", before));
    ASSERT_EQ(before.width, kScreenW);
    ASSERT_EQ(before.height, kScreenH);

    // Dumps taken from another thread while the download waits in the message loop.
    std::atomic<bool> running{true};
    std::mutex lock;
    std::vector<PanelLook> looks;
    std::thread dumper([&] {
        for (int i = 0; running; ++i) {
            x11dump::Screenshot shot;
            if (x11dump::TakeWindowDump(kTitle, "during.xwd", shot) && shot.width == kScreenW &&
                shot.height == kScreenH) {
                std::lock_guard<std::mutex> hold(lock);
                looks.push_back(CutPanel(shot.pixels, shot.width));
            }
            plat::SleepMs(60);
        }
    });
    const size_t bytes = 300000;
    void* block = nullptr;
    int size = 0;
    const int result =
        DownloadHttpFileWithPanel(server.Url(TricklePath("length", 2500, bytes, "trickled.bin")).c_str(),
                                  nullptr, &block, &size, nullptr);
    running = false;
    dumper.join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(size, int(bytes));
    EXPECT_TRUE(std::string(static_cast<char*>(block), block ? bytes : 0) == TrickleBody(bytes));
    FreeTracked(block);

    bool status = false, whole = false;
    for (const PanelLook& look : looks) {
        if (!look.IsPanel()) continue;
        status |= look.HasStatus();
        whole |= look.HasStatus() && look.HasTimeLeft() && look.HasSizes() && look.HasBar() &&
                 look.HasPercentage();
    }
    EXPECT_TRUE(status) << looks.size() << " dumps, none with the panel";
    EXPECT_TRUE(whole) << "no dump shows the file name, the time left, the sizes, the bar and the percentage";

    // No present here: the front buffer must hold the screen by itself.
    ProcessMessage();
    plat::SleepMs(200);
    x11dump::Screenshot after;
    ASSERT_TRUE(x11dump::TakeWindowDump(kTitle, "after.xwd", after));
    EXPECT_TRUE(after.pixels == before.pixels) << "the screen under the panel is put back";
}

}  // namespace

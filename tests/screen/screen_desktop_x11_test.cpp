// The presented frame on a real X server, as a screenshot of the window (xwd) shows it: every
// pixel of the back buffer, doubled at window scale 2; and the video card read at start-up while
// Shift is held on the server's keyboard. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "graphics/draw_settings.h"
#include "platform/display/display.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "x11_window_dump.h"

namespace {

// Starts the engine and draws on the back buffer, as a program does after start-up (graph
// management leaves the front buffer selected).
int StartDrawingOnBackBuffer() {
    int result = InitializeLibrary();
    if (result == 0) SetDrawTarget(-2);
    return result;
}

namespace dd = plat::dd;

constexpr char kTitle[] = "QvScreenDesktopX11";

uint32_t Pattern(int x, int y) {
    return uint32_t((x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x + y) & 0xFF));
}

using x11dump::Screenshot;

bool TakeScreenshot(const std::string& path, Screenshot& out) {
    return x11dump::TakeWindowDump(kTitle, path, out);
}

class ScreenDesktopX11Test : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(ScreenDesktopX11Test, TheWindowShowsTheBackBufferPixelForPixelAtScalesOneAndTwo) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        UseWindowedMode(scale);
        SetMainWindowTitle(kTitle);
        ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
        ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                uint32_t v = Pattern(x, y);
                memcpy(info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * 4, &v, 4);
            }
        dd::Unlock(screen::Screen().back);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(FlipOutputScreen(), 0);
            ProcessMessage();
        }
        plat::SleepMs(200);
        Screenshot shot;
        ASSERT_TRUE(TakeScreenshot("screen_x11.xwd", shot));
        ASSERT_EQ(shot.width, 800 * scale);
        ASSERT_EQ(shot.height, 600 * scale);
        int wrong = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                wrong +=
                    shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)] != Pattern(x / scale, y / scale);
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

// Shift_L held on the X server's keyboard for the life of the object. The server lets go of the
// keys a client pressed when the client goes, so the pressing xdotool stays until then.
class HeldShift {
  public:
    HeldShift() {
        std::filesystem::remove("shift_down");
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execlp("xdotool", "xdotool", "keydown", "Shift_L", "exec", "--sync", "sh", "-c",
                   "echo > shift_down; sleep 60", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 5000; plat::SleepMs(10))
            if (std::filesystem::exists("shift_down")) {
                down_ = true;
                break;
            }
    }
    ~HeldShift() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool down() const { return down_; }

  private:
    pid_t pid_ = -1;
    bool down_ = false;
};

// The video card is read at start-up only while Shift is held on the desktop's keyboard: the
// log names it under its heading, and the system report gives the same texts and figures (from
// GL on the 3D device's road, from the display itself where no GL context can be had). Without
// Shift the heading stands alone and the report is empty with 16 MB.
TEST_F(ScreenDesktopX11Test, TheVideoCardIsReadOnlyWhileShiftIsHeldAtStartUp) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const struct {
        const char* name;
        bool shift, surfaceRoad;
    } cases[] = {
        {"Shift held, 3D device", true, false},
        {"Shift held, surface road", true, true},
        {"Shift not held", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseWindowedMode();
        UseSurfaceRoad(c.surfaceRoad);
        {
            std::unique_ptr<HeldShift> shift;
            if (c.shift) {
                shift = std::make_unique<HeldShift>();
                ASSERT_TRUE(shift->down());
            }
            ASSERT_EQ(InitializeLibrary(), 0);
        }
        char driver[256] = "?", description[256] = "?";
        double freeMB = -1, totalMB = -1;
        ASSERT_EQ(QuerySystemInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, driver, description,
                                  &freeMB, &totalMB),
                  0);
        ASSERT_EQ(TerminateLibrary(), 0);
        const std::vector<lifetest::LogLine> log = lifetest::ReadLog();
        const int heading = lifetest::FindLine(log, "ビデオカードの情報");
        ASSERT_GE(heading, 0);
        ASSERT_LT(size_t(heading + 2), log.size());
        const lifetest::LogLine& card = log[size_t(heading + 1)];
        if (!c.shift) {
            EXPECT_STREQ(driver, "");
            EXPECT_STREQ(description, "");
            EXPECT_EQ(freeMB, 0.0);
            EXPECT_EQ(totalMB, 16.0);
            EXPECT_NE(card.text.rfind("ビデオカードドライバ:", 0), 0u) << card.text;
            continue;
        }
        EXPECT_STRNE(driver, "");
        EXPECT_STRNE(description, "");
        EXPECT_GT(totalMB, 0.0);
        EXPECT_GE(freeMB, 0.0);
        EXPECT_LE(freeMB, totalMB);
        // One line holds the driver, its version and the description; the memory follows.
        EXPECT_EQ(card.indent, log[size_t(heading)].indent + 1);
        EXPECT_EQ(card.text.rfind(std::string("ビデオカードドライバ:") + driver + " バージョン:", 0), 0u)
            << card.text;
        const std::string described = std::string(" ドライバ記述:") + description + " ";
        EXPECT_EQ(card.text.size() - std::min(card.text.size(), described.size()), card.text.rfind(described))
            << card.text;
        char memory[128];
        snprintf(memory, sizeof memory, "ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", totalMB,
                 freeMB);
        EXPECT_EQ(log[size_t(heading + 2)].text.rfind(memory, 0), 0u) << log[size_t(heading + 2)].text;
    }
}

}  // namespace

// The presented frame on a real X server, as a screenshot of the window (xwd) shows it: every
// pixel of the back buffer, doubled at window scale 2. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "graphics/draw_settings.h"
#include "platform/ddraw.h"
#include "platform/system.h"
#include "screen/screen.h"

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

// A window dump: width, height and 0x00RRGGBB pixels, read from the XWD file format (a
// big-endian header of 25 words, the window's name, the colour map, then the rows).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool TakeScreenshot(const std::string& path, Screenshot& out) {
    std::string command = std::string("xwd -silent -name ") + kTitle + " -out " + path;
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 100) return false;
    auto word = [&](int i) { return BigEndian32(file.data() + 4 * i); };
    uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
             bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
    size_t start = headerSize + size_t(colours) * 12;
    if (bitsPerPixel != 32 || file.size() < start + size_t(bytesPerLine) * height) return false;
    out.width = int(width);
    out.height = int(height);
    out.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = file.data() + start + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t v = byteOrder
                             ? BigEndian32(p)
                             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            out.pixels[size_t(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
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

}  // namespace

// Screen capture end to end on a started library: the presented frames saved as numbered BMP
// pictures, the software mixer's tone in the WAV track, the AVI joining both, and the starts,
// frames and ends that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "avi_test_support.h"
#include "movie/screen_capture.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "softrender/soft_test_support.h"

using namespace avitest;

namespace {

// Run with software rendering (memory-image screens) and with display surfaces full screen.
class ScreenCaptureTest : public softtest::StartedScreenTest, public ::testing::WithParamInterface<bool> {
  protected:
    void StartWithTone() {
        if (GetParam()) {
            Start(true);
        } else {
            screen::ResetScreenState();
            ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
            ASSERT_EQ(InitializeLibrary(), 0);
        }
        ASSERT_EQ(SetSoftwareSoundMixing(1), 0);
        std::vector<int16_t> tone(441);  // ten periods of 1 kHz
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(std::lround(10000 * std::sin(2 * M_PI * double(i) / 44.1)));
        WaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
        const int sound = LoadSoundPcm(tone.data(), int(tone.size() * 2), &format, int(sizeof format));
        ASSERT_NE(sound, -1);
        ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    }
    void TearDown() override {
        EnterLibraryLock();
        movie::EndScreenCapture();
        LeaveLibraryLock();
        softtest::StartedScreenTest::TearDown();
    }
    // The scene of frame i: a box whose colour and place move with the frame.
    static uint32_t SceneColour(int i) { return 0x102030u + uint32_t(i) * 0x020301u; }
    static void PresentFrame(int i) {
        ASSERT_EQ(SetDrawTarget(-2), 0);
        DrawFilledColorBox(0, 0, 320, 240, 0);
        DrawFilledColorBox(i, 10, i + 40, 50, SceneColour(i));
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    static int Call(int (*step)()) {
        EnterLibraryLock();
        int r = step();
        LeaveLibraryLock();
        return r;
    }
    static int Begin(const char* name, double scale, int interval, int rate) {
        EnterLibraryLock();
        int r = movie::StartScreenCapture(name, scale, interval, rate);
        LeaveLibraryLock();
        return r;
    }
    static std::string Picture(const std::string& name, int n) {
        char file[64];
        snprintf(file, sizeof file, "%s/%s_image%06d.bmp", name.c_str(), name.c_str(), n);
        return file;
    }
};

// A pixel of a 24-bit bottom-up BMP as 0xRRGGBB.
uint32_t BmpPixel(const Bytes& bmp, int x, int y) {
    const int width = int(U32(bmp, 18)), height = int(U32(bmp, 22));
    const size_t at = 54 + size_t(height - 1 - y) * RowBytes(width) + size_t(x) * 3;
    return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16);
}

TEST_P(ScreenCaptureTest, HundredFramesMakePicturesSoundAndAnAviOfThem) {
    StartWithTone();
    ASSERT_EQ(Begin("run", 0.5, 1, 24), 0);
    for (int i = 0; i < 100; ++i) {
        PresentFrame(i);
        ASSERT_EQ(Call(movie::CaptureScreenFrame), 0);
    }
    ASSERT_EQ(Call(movie::EndScreenCapture), 0);

    // Pictures: half the screen's size, each showing its own frame.
    for (int i : {0, 1, 57, 99}) {
        Bytes bmp = ReadAll(Picture("run", i));
        ASSERT_EQ(bmp.size(), 54u + RowBytes(160) * 120) << i;
        EXPECT_EQ(U32(bmp, 18), 160u);
        EXPECT_EQ(U32(bmp, 22), 120u);
        EXPECT_EQ(BmpPixel(bmp, (i + 20) / 2, 15), SceneColour(i)) << i;
        EXPECT_EQ(BmpPixel(bmp, 150, 100), 0u) << i;
    }
    EXPECT_FALSE(plat::FileExists(Picture("run", 100).c_str()));

    // The WAV track: 1764 stereo frames per call, and the tone in it on both sides.
    Bytes wav = ReadAll("run/run_sound.wav");
    ASSERT_EQ(wav.size(), 46u + 100 * 1764 * 4);
    EXPECT_EQ(U32(wav, 42), 100u * 1764 * 4);
    int peak = 0;
    for (size_t at = 46; at + 4 <= wav.size(); at += 4) {
        const int left = int16_t(U16(wav, at)), right = int16_t(U16(wav, at + 2));
        EXPECT_EQ(left, right);
        peak = std::max(peak, std::abs(left));
    }
    EXPECT_GT(peak, 9000);

    // The AVI: 100 frames at 25 a second, each picture's chunk holding that BMP's pixels and
    // each sound chunk that stretch of the track.
    Bytes avi = ReadAll("run/run.avi");
    const uint32_t s = 7056, m = RowBytes(160) * 120;
    ASSERT_EQ(avi.size(), 2048u + 100 * (16 + s + m) + 8 + 100 * 32);
    EXPECT_EQ(U32(avi, 32), 40000u);
    EXPECT_EQ(U32(avi, 48), 100u);
    EXPECT_EQ(U32(avi, 132), 250000u);
    for (int i : {0, 42, 99}) {
        const size_t at = 2048 + size_t(i) * (16 + s + m);
        EXPECT_EQ(Slice(avi, at + 8, s), Slice(wav, 46 + size_t(i) * s, s)) << i;
        EXPECT_EQ(Slice(avi, at + 16 + s, m), Slice(ReadAll(Picture("run", i)), 54, m)) << i;
    }
}

TEST_P(ScreenCaptureTest, IntervalsTakeEveryNthPictureAndEveryFramesSound) {
    StartWithTone();
    ASSERT_EQ(Begin("every2", 1.0, 2, 30), 0);
    for (int i = 0; i < 5; ++i) {
        PresentFrame(i * 10);
        ASSERT_EQ(Call(movie::CaptureScreenFrame), 0);
    }
    ASSERT_EQ(Call(movie::EndScreenCapture), 0);
    for (int n = 0; n < 3; ++n) {
        Bytes bmp = ReadAll(Picture("every2", n));
        ASSERT_EQ(bmp.size(), 54u + 320 * 3 * 240) << n;
        EXPECT_EQ(BmpPixel(bmp, n * 20 + 5, 20), SceneColour(n * 20)) << n;  // calls 0, 2 and 4
    }
    EXPECT_FALSE(plat::FileExists(Picture("every2", 3).c_str()));
    EXPECT_EQ(ReadAll("every2/every2_sound.wav").size(), 46u + 5 * 1470 * 4);
    Bytes avi = ReadAll("every2/every2.avi");
    EXPECT_EQ(U32(avi, 48), 2u);               // 5 / 2 frames
    EXPECT_EQ(U32(avi, 132), 150000u);         // at 30 / 2 a second
    EXPECT_EQ(U32(avi, 2052), 2u * 1470 * 4);  // with the sound of two calls in each
}

TEST_P(ScreenCaptureTest, StartsFramesAndEndsOutOfTurnAreRefused) {
    StartWithTone();
    EXPECT_EQ(Call(movie::CaptureScreenFrame), -1);
    EXPECT_EQ(Call(movie::EndScreenCapture), -1);
    const struct {
        int interval, rate;
    } refused[] = {{1, 0}, {0, 30}, {2, 24} /* 25 a second cannot halve */, {31, 30}};
    for (auto& r : refused)
        EXPECT_EQ(Begin("bad", 1.0, r.interval, r.rate), -1) << r.interval << "," << r.rate;
    EXPECT_FALSE(plat::FileExists("bad"));
    EXPECT_EQ(Begin(std::string(300, 'n').c_str(), 1.0, 1, 30), -1);

    ASSERT_EQ(Begin("first", 1.0, 1, 30), 0);
    EXPECT_EQ(Begin("second", 1.0, 1, 30), -1);
    EXPECT_FALSE(plat::FileExists("second"));
    // Ended without a frame: an AVI of no frames, and the first capture's name kept.
    ASSERT_EQ(Call(movie::EndScreenCapture), 0);
    Bytes avi = ReadAll("first/first.avi");
    EXPECT_EQ(avi.size(), 2048u + 8);
    EXPECT_EQ(U32(avi, 48), 0u);
    EXPECT_EQ(ReadAll("first/first_sound.wav").size(), 46u);
    EXPECT_EQ(Call(movie::EndScreenCapture), -1);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenCaptureTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SoftwareRendering" : "DisplaySurfaces";
                         });

}  // namespace

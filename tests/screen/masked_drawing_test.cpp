// Masked drawing through the public calls a program makes: a disc pattern loaded from a picture
// and combined into the mask layer lets a full-screen picture through only inside the disc
// (only outside when inverted, nowhere with the whole layer set), in software rendering and
// on display surfaces, and again after a mode change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmp_picture.h"
#include "softrender/soft_test_support.h"

namespace masked_drawing_test {

namespace {

constexpr int kW = 320, kH = 240, kCx = 160, kCy = 120, kRadius = 60;
constexpr uint32_t kPicture = 0x3366CC;

bool InDisc(int x, int y) {
    return (x - kCx) * (x - kCx) + (y - kCy) * (y - kCy) < kRadius * kRadius;
}

// The disc picture: blue 0 inside (lets drawing through), 255 outside (blocks it).
void WriteDiscBmp(const char* name) {
    testbmp::WriteBmp24(name, kW, kH, [](int x, int y) { return uint8_t(InDisc(x, y) ? 0 : 255); });
}

class MaskedDrawingTest : public softtest::StartedScreenTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        Start(GetParam());
        WriteDiscBmp("disc.bmp");
    }
    // A fresh back buffer, the mask layer with the disc in it, and the picture drawn over all.
    void DrawThroughDisc(int invert, int whole) {
        ASSERT_EQ(SetDrawTarget(-2), 0);
        picture_ = softtest::MakeGraphFrom(kW, kH, false, [](int, int) { return 0xFF000000u | kPicture; });
        const int blank = softtest::MakeGraphFrom(kW, kH, false, [](int, int) { return 0xFF102030u; });
        ASSERT_GE(picture_, 0);
        ASSERT_EQ(DrawGraphAt(0, 0, blank, 0), 0);
        ASSERT_EQ(CreateMaskLayer(), 0);
        const int disc = LoadMaskPattern("disc.bmp");
        ASSERT_GE(disc, 0);
        ASSERT_EQ(CombineMaskPattern(0, 0, disc, 2), 0);
        ASSERT_EQ(SetMaskInvertFlag(invert), 0);
        if (whole) {
            ASSERT_EQ(SetWholeMaskLayer(1), 0);
        }
        ASSERT_EQ(DrawGraphAt(0, 0, picture_, 0), 0);
        ASSERT_EQ(DeleteMaskPattern(disc), 0);
        DeleteGraphHandleNoLog(blank);
    }
    // Every 7th pixel checked against where the drawing should have gone.
    template <class Through>
    void ExpectDrawnWhere(Through through) {
        for (int y = 0; y < kH; y += 7)
            for (int x = 0; x < kW; x += 7) {
                const uint32_t want = through(x, y) ? kPicture : 0x102030u;
                ASSERT_EQ(uint32_t(GetScreenPixel(x, y)) & 0xFFFFFF, want) << x << "," << y;
            }
    }
    int picture_ = -1;
};

TEST_P(MaskedDrawingTest, ADiscLetsThePictureThroughInsideOnly) {
    DrawThroughDisc(0, 0);
    ExpectDrawnWhere(InDisc);
    // Masking off: the next draw reaches everything.
    ASSERT_EQ(SetMaskEnable(0), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, picture_, 0), 0);
    ExpectDrawnWhere([](int, int) { return true; });
}

TEST_P(MaskedDrawingTest, InvertedTheDiscKeepsThePictureOut) {
    DrawThroughDisc(1, 0);
    ExpectDrawnWhere([](int x, int y) { return !InDisc(x, y); });
}

TEST_P(MaskedDrawingTest, AWholeLayerBlocksEverything) {
    DrawThroughDisc(0, 1);
    ExpectDrawnWhere([](int, int) { return false; });
}

TEST_P(MaskedDrawingTest, MaskingWorksAgainAfterAModeChange) {
    ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 0), 0);
    DrawThroughDisc(0, 0);
    ExpectDrawnWhere(InDisc);
}

INSTANTIATE_TEST_SUITE_P(Rendering, MaskedDrawingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Software" : "Surfaces");
                         });

}  // namespace

}  // namespace masked_drawing_test

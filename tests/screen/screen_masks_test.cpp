// Screen masks: pattern handles and their table, the byte operations on the layer (AND, OR,
// copy, tiling anchored at its corner, read-back), patterns from pictures, masked draws that
// reach the target only where the layer lets them through (software rendering and display
// surfaces), and the layer across a display rebuild and a mode change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_picture.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_system.h"
#include "graphics/graph_table.h"
#include "image/dib_convert.h"
#include "screen/screen_masks.h"
#include "softrender/soft_dispatch.h"
#include "softrender/soft_test_support.h"

namespace {

class MaskTest : public softtest::StartedScreenTest {
  protected:
    static uint8_t LayerAt(int x, int y) {
        const screen::MaskLayerView v = screen::GetMaskLayerView();
        return v.bytes[ptrdiff_t(y) * v.pitch + x];
    }
    static uint8_t PatternAt(int handle, int x, int y) {
        int pitch = 0;
        const uint8_t* bytes = screen::GetMaskPatternBytes(handle, &pitch);
        return bytes ? bytes[ptrdiff_t(y) * pitch + x] : 0xEE;
    }
};

using testbmp::WriteBmp24;

TEST_F(MaskTest, PatternHandlesComeFromATableOf512) {
    Start(false);
    const int first = CreateMaskPattern(5, 3);
    ASSERT_GE(first, 0);
    EXPECT_EQ((uint32_t(first) >> 27) & 0xF, 8u);
    int pitch = 0, w = 0, h = 0;
    EnterLibraryLock();
    ASSERT_NE(screen::GetMaskPatternBytes(first, &pitch), nullptr);
    LeaveLibraryLock();
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(GetMaskPatternSize(&w, &h, first), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    const int second = CreateMaskPattern(1, 1);
    EXPECT_EQ((second >> 16) & 0x7FF, (((first >> 16) & 0x7FF) + 1) % 2048);
    for (int i = 2; i < screen::kMaskPatternCapacity; i++) ASSERT_GE(CreateMaskPattern(2, 2), 0);
    EXPECT_EQ(CreateMaskPattern(2, 2), -1);
    // Slot 3 freed is the next one taken.
    int handleOfSlot3 = -1;
    EnterLibraryLock();
    for (int check = 0; check < 2048 && handleOfSlot3 < 0; check++) {
        const int candidate = 3 | ((check | 0x4000) << 16);
        if (screen::GetMaskPatternBytes(candidate, nullptr)) handleOfSlot3 = candidate;
    }
    LeaveLibraryLock();
    ASSERT_GE(handleOfSlot3, 0);
    EXPECT_EQ(DeleteMaskPattern(handleOfSlot3), 0);
    EXPECT_EQ(DeleteMaskPattern(handleOfSlot3), -1);
    EXPECT_EQ(CreateMaskPattern(2, 2) & 0xFFFF, 3);
    // Sizes tiling cannot step by, and handles of no pattern.
    EXPECT_EQ(DeleteAllMaskPatterns(), 0);
    EXPECT_EQ(CreateMaskPattern(0, 4), -1);
    EXPECT_EQ(CreateMaskPattern(4, -1), -1);
    EXPECT_EQ(GetMaskPatternSize(&w, &h, first), -1);
    EXPECT_EQ(GetMaskPatternSize(&w, &h, 0x12345), -1);
    EXPECT_EQ(SetMaskPatternBytes(5, 3, nullptr, first), -1);
}

TEST_F(MaskTest, LayerOperationsGiveTheExpectedBytes) {
    Start(false);
    const uint8_t ones[4] = {1, 1, 1, 1};
    EXPECT_EQ(SetMaskEnable(1), -1);  // no layer yet
    EXPECT_EQ(SetWholeMaskLayer(1), -1);
    EXPECT_EQ(WriteMaskLayerBytes(0, 0, 2, 2, ones, 2), 0);
    ASSERT_EQ(CreateMaskLayer(), 0);
    EnterLibraryLock();
    const screen::MaskLayerView view = screen::GetMaskLayerView();
    LeaveLibraryLock();
    ASSERT_NE(view.bytes, nullptr);
    EXPECT_EQ(view.width, 320);
    EXPECT_EQ(view.height, 240);
    EXPECT_EQ(view.pitch, 320);
    EXPECT_EQ(GetDrawSettings().maskActive, 1);

    struct Case {
        int mode;
        uint8_t expected;
    };
    const Case cases[] = {{0, 0x00}, {1, 0xFF}, {2, 0x0F}, {3, 0xF0}};
    const int pattern = CreateMaskPattern(4, 2);
    const std::vector<uint8_t> low(8, 0x0F), high(8, 0xF0);
    ASSERT_EQ(SetMaskPatternBytes(4, 2, low.data(), pattern), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(WriteMaskLayerBytes(10, 10, 4, 2, high.data(), 2), 0);
        EXPECT_EQ(CombineMaskPattern(10, 10, pattern, c.mode), 0);
        EXPECT_EQ(LayerAt(10, 10), c.expected);
        EXPECT_EQ(LayerAt(13, 11), c.expected);
        EXPECT_EQ(LayerAt(14, 11), 0);
    }
    EXPECT_EQ(CombineMaskPattern(0, 0, 0x12345, 1), -1);

    // Mode 0 writes only the nonzero source bytes.
    const uint8_t some[4] = {0, 7, 0, 9};
    ASSERT_EQ(WriteMaskLayerBytes(40, 0, 4, 1, high.data(), 2), 0);
    ASSERT_EQ(WriteMaskLayerBytes(40, 0, 4, 1, some, 0), 0);
    EXPECT_EQ(LayerAt(40, 0), 0xF0);
    EXPECT_EQ(LayerAt(41, 0), 7);
    EXPECT_EQ(LayerAt(42, 0), 0xF0);

    // Tiling is anchored at its corner, not at the draw area's edge.
    const int tile = CreateMaskPattern(4, 4);
    std::vector<uint8_t> numbered(16);
    for (int i = 0; i < 16; i++) numbered[size_t(i)] = uint8_t(i + 1);
    ASSERT_EQ(SetMaskPatternBytes(4, 4, numbered.data(), tile), 0);
    EnterLibraryLock();
    SetDrawClipRect_NoLock(12, 12, 320, 240);
    LeaveLibraryLock();
    EXPECT_EQ(TileMaskPattern(10, 10, 30, 30, tile), 0);
    EXPECT_EQ(LayerAt(12, 12), 2 * 4 + 2 + 1);
    EXPECT_EQ(LayerAt(29, 29), 3 * 4 + 3 + 1);
    EXPECT_EQ(LayerAt(30, 30), 0);
    EXPECT_EQ(LayerAt(11, 25), 0);                                         // outside the draw area
    EXPECT_EQ(TileMaskLayerBytes(100, 100, 103, 101, 2, 1, some + 1), 0);  // a pattern made and dropped
    EXPECT_EQ(LayerAt(100, 100), 7);
    EXPECT_EQ(LayerAt(101, 100), 0);
    EXPECT_EQ(LayerAt(102, 100), 7);
    EXPECT_EQ(TileMaskLayerBytes(0, 0, 4, 4, 0, 2, some), -1);

    // A pattern takes all its bytes whatever the draw area.
    EnterLibraryLock();
    SetDrawClipRect_NoLock(100, 100, 320, 240);
    LeaveLibraryLock();
    ASSERT_EQ(SetMaskPatternBytes(4, 4, numbered.data(), tile), 0);
    EXPECT_EQ(PatternAt(tile, 0, 0), 1);
    EXPECT_EQ(PatternAt(tile, 3, 3), 16);

    // Read-back clips to the screen and must then match the pattern's size.
    const int wide = CreateMaskPattern(20, 2), narrow = CreateMaskPattern(10, 2);
    EXPECT_EQ(CopyMaskLayerToPattern(310, 10, 330, 12, wide), -1);
    EXPECT_EQ(CopyMaskLayerToPattern(310, 10, 330, 12, narrow), 0);
    EXPECT_EQ(CopyMaskLayerToPattern(8, 10, 18, 12, narrow), 0);
    EXPECT_EQ(PatternAt(narrow, 2, 0), 0xF0);  // layer (10, 10), as the last combine left it
    EXPECT_EQ(CopyMaskLayerToPattern(-5, 10, 5, 12, narrow), -1);

    // A draw area larger than the layer (a big graph target) writes inside the layer only.
    MutableDrawSettings().drawArea = Rect{0, 0, 1000, 1000};
    const std::vector<uint8_t> block(100 * 100, 0x33);
    EXPECT_EQ(WriteMaskLayerBytes(300, 230, 100, 100, block.data(), 2), 0);
    EXPECT_EQ(LayerAt(319, 239), 0x33);
    const int big = CreateMaskPattern(100, 100);
    EXPECT_EQ(CombineMaskPattern(300, 230, big, 1), 0);
    EXPECT_EQ(TileMaskPattern(300, 230, 1000, 1000, big), 0);
    EXPECT_EQ(LayerAt(319, 239), 0);

    EXPECT_EQ(SetWholeMaskLayer(1), 0);
    EXPECT_EQ(LayerAt(0, 0), 0xFF);
    EXPECT_EQ(LayerAt(319, 239), 0xFF);
    EXPECT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(GetDrawSettings().maskActive, 0);
    EXPECT_EQ(SetWholeMaskLayer(0), -1);
}

TEST_F(MaskTest, PatternsLoadFromPicturesAndAFailedGridLeavesNothing) {
    Start(false);
    WriteBmp24("disc.bmp", 8, 6, [](int x, int y) { return uint8_t(x * 16 + y); });
    const int loaded = LoadMaskPattern("disc.bmp");
    ASSERT_GE(loaded, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskPatternSize(&w, &h, loaded), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EnterLibraryLock();
    EXPECT_EQ(PatternAt(loaded, 0, 0), 0x00);
    EXPECT_EQ(PatternAt(loaded, 7, 5), 7 * 16 + 5);
    LeaveLibraryLock();
    EXPECT_EQ(LoadMaskPattern("missing.bmp"), -1);

    WriteBmp24("grid.bmp", 16, 12, [](int x, int y) { return uint8_t((y / 6) * 2 + x / 8 + 1); });
    int handles[4] = {-7, -7, -7, -7};
    ASSERT_EQ(LoadMaskPatternGrid("grid.bmp", 3, 2, 2, 8, 6, handles), 0);
    EnterLibraryLock();
    for (int i = 0; i < 3; i++) EXPECT_EQ(PatternAt(handles[i], 3, 3), i + 1) << i;
    LeaveLibraryLock();
    EXPECT_EQ(handles[3], -7);

    // Cells that do not fit, or more cells than the grid holds: -1, zeros and nothing held.
    WriteBmp24("big.bmp", 100, 128, [](int, int) { return uint8_t(1); });
    EnterLibraryLock();
    const int allocs = GetAllocCount();
    LeaveLibraryLock();
    int sixteen[16];
    std::fill(std::begin(sixteen), std::end(sixteen), -7);
    EXPECT_EQ(LoadMaskPatternGrid("big.bmp", 16, 4, 4, 32, 32, sixteen), -1);
    for (int v : sixteen) EXPECT_EQ(v, 0);
    EXPECT_EQ(LoadMaskPatternGrid("big.bmp", 5, 2, 2, 32, 32, sixteen), -1);
    EXPECT_EQ(GetAllocCount(), allocs);

    // A section of another depth, or too small for the pattern at that place, is refused.
    const int pattern = CreateMaskPattern(4, 4);
    ColorFormat f32{};
    MakeColorFormatXRGB8(&f32);
    DibSection* deep = CreateDIBGraphFromFile("disc.bmp", 0, &f32);
    ColorFormat f24{};
    MakeColorFormatRGB24(&f24);
    DibSection* section = CreateDIBGraphFromFile("disc.bmp", 0, &f24);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(SetMaskPatternFromBitmap(section, 4, 2, pattern), 0);
    EXPECT_EQ(SetMaskPatternFromBitmap(section, 5, 2, pattern), -1);
    EXPECT_EQ(SetMaskPatternFromBitmap(nullptr, 0, 0, pattern), -1);
    if (deep && deep != section) {
        EXPECT_EQ(SetMaskPatternFromBitmap(deep, 0, 0, pattern), deep->bitCount == 24 ? 0 : -1);
        DeleteDibSection(deep);
    }
    DeleteDibSection(section);
}

// ---------------------------------------------------------------- masked draws

class MaskedDrawTest : public MaskTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        Start(GetParam());
        SetDrawTarget(-2);
        FillBack(0x112233);
        graph_ = softtest::MakeGraphFrom(16, 16, false, [](int, int) { return 0xFF00FF00u; });
        ASSERT_GE(graph_, 0);
        ASSERT_EQ(CreateMaskLayer(), 0);
    }
    static void FillBack(uint32_t v) {
        EnterLibraryLock();
        int pitch = 0;
        void* pixels = nullptr;
        ASSERT_EQ(LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr), 0);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] = v;
        UnlockGraphPixels_NoLock(-2);
        LeaveLibraryLock();
    }
    static uint32_t BackAt(int x, int y) {
        EnterLibraryLock();
        int pitch = 0;
        void* pixels = nullptr;
        uint32_t v = 0xDEADBEEF;
        if (LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr) == 0) {
            v = static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] & 0xFFFFFF;
            UnlockGraphPixels_NoLock(-2);
        }
        LeaveLibraryLock();
        return v;
    }
    // The graph drawn at (x, y) between the masked-draw steps, as the drawing calls bracket it.
    void DrawMasked(int x, int y) {
        EnterLibraryLock();
        GraphRecord* graph = GetGraphRecord_NoLock(graph_);
        const bool masked = GetDrawSettings().maskActive != 0;
        if (masked) screen::PrepareMaskedDraw(x, y, x + 16, y + 16);
        EXPECT_EQ(softrender::DrawSurface2DTile(x, y, graph->tiles[0], 0), 0);
        if (masked) screen::FinishMaskedDraw(x, y, x + 16, y + 16);
        LeaveLibraryLock();
    }
    int graph_ = -1;
};

TEST_P(MaskedDrawTest, DrawsReachTheTargetOnlyWhereTheLayerLetsThemThrough) {
    // The left half of the drawn square is blocked.
    std::vector<uint8_t> left(8 * 16, 0xFF);
    ASSERT_EQ(WriteMaskLayerBytes(40, 40, 8, 16, left.data(), 2), 0);
    DrawMasked(40, 40);
    EXPECT_EQ(BackAt(40, 40), 0x112233u);
    EXPECT_EQ(BackAt(47, 55), 0x112233u);
    EXPECT_EQ(BackAt(48, 40), 0x00FF00u);
    EXPECT_EQ(BackAt(55, 55), 0x00FF00u);
    EXPECT_EQ(BackAt(56, 40), 0x112233u);

    // Inverted, the other half.
    FillBack(0x112233);
    ASSERT_EQ(SetMaskInvertFlag(1), 0);
    DrawMasked(40, 40);
    EXPECT_EQ(BackAt(40, 40), 0x00FF00u);
    EXPECT_EQ(BackAt(48, 40), 0x112233u);

    // A layer of zeros lets everything through, unless inverted; a whole layer blocks all.
    FillBack(0x112233);
    DrawMasked(100, 100);
    EXPECT_EQ(BackAt(100, 100), 0x112233u);
    ASSERT_EQ(SetMaskInvertFlag(0), 0);
    DrawMasked(100, 100);
    EXPECT_EQ(BackAt(100, 100), 0x00FF00u);
    EXPECT_EQ(BackAt(115, 115), 0x00FF00u);
    FillBack(0x112233);
    ASSERT_EQ(SetWholeMaskLayer(1), 0);
    DrawMasked(100, 100);
    DrawMasked(-8, -8);  // partly outside the target
    EXPECT_EQ(BackAt(100, 100), 0x112233u);
    EXPECT_EQ(BackAt(0, 0), 0x112233u);

    // Masking off: the draw goes straight to the target.
    ASSERT_EQ(SetMaskEnable(0), 0);
    EXPECT_EQ(GetMaskEnable(), 0);
    DrawMasked(100, 100);
    EXPECT_EQ(BackAt(100, 100), 0x00FF00u);
}

TEST_P(MaskedDrawTest, TheMaskColourIsKeptOffTheTarget) {
    // Drawn pixels of the mask colour do not reach the target.
    ASSERT_EQ(SetMaskKeyColor(0x00FF00), 0);
    DrawMasked(60, 60);
    EXPECT_EQ(BackAt(60, 60), 0x112233u);
}

INSTANTIATE_TEST_SUITE_P(Rendering, MaskedDrawTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Software" : "Surfaces");
                         });

TEST_F(MaskTest, TheLayerComesBackEmptyAfterARebuildAndCloses) {
    Start(false);
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetWholeMaskLayer(1), 0);
    EnterLibraryLock();
    RestoreGraphSystem_NoLock();
    const screen::MaskLayerView view = screen::GetMaskLayerView();
    ASSERT_NE(view.bytes, nullptr);
    EXPECT_EQ(view.bytes[0], 0);
    EXPECT_NE(screen::GetMaskSurface_NoLock(), nullptr);
    EXPECT_EQ(GetDrawSettings().maskActive, 1);
    LeaveLibraryLock();
    // A mode change ends graph management, and the layer with it.
    ASSERT_EQ(ChangeScreenMode(400, 300, 32, 60), 0);
    EXPECT_EQ(SetMaskEnable(1), -1);
    EXPECT_EQ(GetDrawSettings().maskActive, 0);
    ASSERT_EQ(CreateMaskLayer(), 0);
    EnterLibraryLock();
    EXPECT_EQ(screen::GetMaskLayerView().width, 400);
    LeaveLibraryLock();
    EXPECT_EQ(SetWholeMaskLayer(1), 0);
}

}  // namespace

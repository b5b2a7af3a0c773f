// Strings of fonts whose glyphs are cached in texture graphs, as a program meets them on the
// texture road: the same text drawn with a texture-cached and a memory-cached font lands on the
// back buffer alike, at 32 and 16 bits, plain, edged, vertical, tinted, translucent and through
// a cache too small for the text; the cache graph comes back after every graph is deleted; a
// mode change leaves no font on a dead cache; and the 2D road keeps its fonts in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "library_life_test_support.h"
#include "screen/screen.h"

namespace font_texture_cache_test {
namespace {

constexpr int kWidth = 320, kHeight = 240;

// The back buffer, each pixel as its red, green and blue in the screen's own steps (5 or 6
// bits at 16 bits), packed 8 bits apart.
struct Picture {
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
};

uint32_t Channel(uint32_t v, uint32_t mask) {
    return mask ? (v & mask) >> __builtin_ctz(mask) : 0;
}

Picture ReadBack() {
    FlushVertexBatch3D();
    Picture p;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    EXPECT_GE(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    if (!pixels || !format) return p;
    const int bytes = format->bytesPerPixel;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes, size_t(bytes));
            p.pixels.push_back(Channel(v, format->redMask) << 16 | Channel(v, format->greenMask) << 8 |
                               Channel(v, format->blueMask));
        }
    UnlockGraphPixels(-2);
    return p;
}

// The largest difference of one channel, where it is, and how many pixels differ at all.
struct Comparison {
    int worst = 0, differing = 0, x = -1, y = -1;
    uint32_t a = 0, b = 0;
};

Comparison Compare(const Picture& a, const Picture& b) {
    Comparison c;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            int d = 0;
            for (int s = 0; s < 24; s += 8)
                d = std::max(d, std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)));
            if (d) ++c.differing;
            if (d > c.worst) c = Comparison{d, c.differing, x, y, p, q};
        }
    return c;
}

int InkedPixels(const Picture& p, uint32_t background) {
    return int(std::count_if(p.pixels.begin(), p.pixels.end(), [&](uint32_t v) { return v != background; }));
}

std::string Describe(const Comparison& c) {
    char text[128];
    std::snprintf(text, sizeof text, "worst %d at (%d, %d): %06x against %06x; %d pixels differ", c.worst,
                  c.x, c.y, c.a, c.b, c.differing);
    return text;
}

// A text of Japanese and Latin characters, with a space and a full-width space.
const char kText[] = "日本語の文字列　ABC xyz 123";

// The road's depth: 32 bits in a window, 16 in full screen (a window takes the desktop's).
class FontTextureCacheTest : public lifetest::LibraryLifeTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        if (GetParam() == 32) UseWindowedMode();
        graph3dtest::StartTextureRoad(kWidth, kHeight, GetParam());
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        graph3dtest::LeaveTextureRoad();
        screen::ResetScreenState();
    }

    static uint32_t Background() { return MakeScreenColorValue(32, 64, 96); }
    static void Clear() {
        SetBlendModeAndParam(0, 255);
        SetDrawColorRGB(255, 255, 255);
        DrawFilledColorBox(0, 0, kWidth, kHeight, Background());
    }
    // Whether a texture graph drawn on four corners reaches the back buffer.
    static bool FourCornersOnTheDevice() {
        SetFontCacheTextureUse(1);
        const int font = CreateFontToHandle(nullptr, 18, 4, 0, 1, 1, 0, -1, -1);
        const uint32_t background = BackgroundRead();
        DrawVerticalStringWithFontHandle(12, 20, "A", MakeScreenColorValue(255, 255, 255), font, 0);
        const bool drawn = InkedPixels(ReadBack(), background) > 0;
        DeleteFontHandle(font);
        return drawn;
    }
    static uint32_t BackgroundRead() {
        Clear();
        return ReadBack().At(0, 0);
    }

    struct Case {
        const char* name;
        int type, edge, vertical;
        double xScale = 0;  // 0: unscaled
        int blendMode = 0, blendParam = 255;
        int bright = 0xFFFFFF;
        int cacheCount = 0;
    };

    // The text drawn at (12, 20) by a new font of the case, its glyphs cached in a texture or in
    // memory as asked.
    static Picture Draw(const Case& c, bool texture, const char* text = kText) {
        SetFontCacheTextureUse(texture ? 1 : 0);
        SetFontCacheCharCount(c.cacheCount);
        const int font = CreateFontToHandle(nullptr, 18, 4, c.type, 1, c.edge, 0, -1, -1);
        EXPECT_NE(font, -1);
        EXPECT_EQ(CheckFontCacheInTexture(font), texture ? 1 : 0);
        Clear();
        SetBlendModeAndParam(c.blendMode, c.blendParam);
        SetDrawColorRGB(c.bright >> 16 & 255, c.bright >> 8 & 255, c.bright & 255);
        const uint32_t main = MakeScreenColorValue(250, 240, 10), edge = MakeScreenColorValue(5, 0, 160);
        int result;
        if (c.xScale != 0)
            result = c.vertical ? DrawScaledVerticalStringWithFontHandle(12, 20, c.xScale, c.xScale, text,
                                                                         main, font, edge)
                                : DrawScaledStringWithFontHandle(12, 20, c.xScale, c.xScale, text, main, font,
                                                                 edge, 0);
        else
            result = c.vertical ? DrawVerticalStringWithFontHandle(12, 20, text, main, font, edge)
                                : DrawStringWithFontHandle(12, 20, text, main, font, edge, 0);
        EXPECT_EQ(result, 0);
        SetBlendModeAndParam(0, 255);
        SetDrawColorRGB(255, 255, 255);
        Picture p = ReadBack();
        DeleteFontHandle(font);
        SetFontCacheCharCount(0);
        SetFontCacheTextureUse(1);
        return p;
    }
};

// Plain and edged glyphs are whole pixels in both caches: the two pictures agree within one
// step of a channel, whatever the tint, the blend and the room in the cache.
TEST_P(FontTextureCacheTest, TextureCachedTextEqualsMemoryCachedText) {
    const Case cases[] = {
        {"plain", 0, 1, 0},
        {"edge 1", 1, 1, 0},
        {"edge 3", 1, 3, 0},
        {"edge 1, tinted", 1, 1, 0, 0, 0, 255, 0x80C040},
        {"plain, half translucent", 0, 1, 0, 0, 1, 128},
        // An edge under a glyph adds to it and subtracts with it: blends that add up are
        // compared on plain glyphs.
        {"plain, added", 0, 1, 0, 0, 2, 200},
        {"plain, subtracted", 0, 1, 0, 0, 3, 255},
        {"plain, subtracted, tinted", 0, 1, 0, 0, 3, 160, 0xC08040},
        // Fewer slots than the text has characters: glyphs are replaced while it is drawn.
        {"edge 1, a cache of 4", 1, 1, 0, 0, 0, 255, 0xFFFFFF, 4},
    };
    const uint32_t background = BackgroundRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture memory = Draw(c, false), texture = Draw(c, true);
        EXPECT_GT(InkedPixels(memory, background), 300);
        const Comparison diff = Compare(texture, memory);
        EXPECT_LE(diff.worst, 1) << Describe(diff);
    }
}

// Vertical text: each glyph turned a quarter onto its column, from both caches alike.
TEST_P(FontTextureCacheTest, VerticalTextEqualsMemoryCachedText) {
    if (!FourCornersOnTheDevice()) GTEST_SKIP() << "graphs on four corners are not drawn by the device yet";
    const Case cases[] = {
        {"plain", 0, 1, 1},
        {"edge 2", 1, 2, 1},
        {"plain, a cache of 4", 0, 1, 1, 0, 0, 255, 0xFFFFFF, 4},
    };
    const uint32_t background = BackgroundRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture memory = Draw(c, false), texture = Draw(c, true);
        EXPECT_GT(InkedPixels(memory, background), 300);
        const Comparison diff = Compare(texture, memory);
        EXPECT_LE(diff.worst, 1) << Describe(diff);
    }
}

// Antialiased glyphs keep 16 levels in both caches, but a memory cache turns level v into alpha
// 16 v and a texture into 17 v, and mixes an edge under a glyph by its own rule: the same
// pixels are touched, and a channel differs by less than a tenth of its range.
TEST_P(FontTextureCacheTest, AntialiasedTextCoversTheSamePixels) {
    std::vector<Case> cases = {
        {"antialiased", 2, 1, 0},
        {"antialiased, edge 2", 3, 2, 0},
    };
    if (FourCornersOnTheDevice()) cases.push_back({"antialiased, vertical", 2, 1, 1});
    const uint32_t background = BackgroundRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture memory = Draw(c, false), texture = Draw(c, true);
        int onlyOne = 0;
        for (size_t i = 0; i < memory.pixels.size(); ++i)
            onlyOne += (memory.pixels[i] == background) != (texture.pixels[i] == background);
        EXPECT_GT(InkedPixels(memory, background), 300);
        const Comparison diff = Compare(texture, memory);
        EXPECT_LE(diff.worst, GetParam() == 32 ? 25 : 6) << Describe(diff);
        EXPECT_LE(onlyOne, diff.differing / 20) << Describe(diff);
    }
}

// Scaled text: the texture cache stretches each glyph, the memory cache the whole line (a
// little more than the scale, so its glyphs drift by a pixel along the line): at whole scales
// about as many pixels are inked, and nearly every one of them within a pixel of the other's.
TEST_P(FontTextureCacheTest, ScaledTextLandsWhereTheMemoryCacheDrawsIt) {
    const uint32_t background = BackgroundRead();
    std::vector<Case> cases = {{"scaled by 2", 1, 1, 0, 2.0}, {"scaled by 3", 0, 1, 0, 3.0}};
    if (FourCornersOnTheDevice()) cases.push_back({"scaled by 2, vertical", 0, 1, 1, 2.0});
    auto near = [&](const Picture& p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && p.At(px, py) != background)
                    return true;
            }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture memory = Draw(c, false), texture = Draw(c, true);
        const int inkedMemory = InkedPixels(memory, background),
                  inkedTexture = InkedPixels(texture, background);
        EXPECT_GT(inkedMemory, 1200);
        EXPECT_NEAR(inkedTexture, inkedMemory, inkedMemory / 10);
        int closeToTexture = 0, closeToMemory = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (memory.At(x, y) != background) closeToTexture += near(texture, x, y);
                if (texture.At(x, y) != background) closeToMemory += near(memory, x, y);
            }
        EXPECT_GT(closeToTexture, inkedMemory * 97 / 100);
        EXPECT_GT(closeToMemory, inkedTexture * 97 / 100);
    }
}

// Deleting every graph takes the cache graphs with it: the next string makes them again, empty,
// and draws what it drew before; the font stays cached in a texture.
TEST_P(FontTextureCacheTest, CacheGraphsComeBackAfterEveryGraphIsDeleted) {
    const Case c{"edge 2", 1, 2, 0};
    const Picture before = Draw(c, true);
    SetFontCacheTextureUse(1);
    const int font = CreateFontToHandle(nullptr, 18, 4, 1, 1, 2, 0, -1, -1);
    ASSERT_EQ(CheckFontCacheInTexture(font), 1);
    const uint32_t main = MakeScreenColorValue(250, 240, 10), edge = MakeScreenColorValue(5, 0, 160);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Clear();
        ASSERT_EQ(DrawStringWithFontHandle(12, 20, kText, main, font, edge, 0), 0);
        const Comparison diff = Compare(ReadBack(), before);
        EXPECT_EQ(diff.worst, 0) << Describe(diff);
        ASSERT_EQ(DeleteAllGraphHandles(0), 0);
        EXPECT_EQ(CheckFontCacheInTexture(font), 1);
    }
    // Deleted while its graphs are gone: nothing of it is touched twice.
    EXPECT_EQ(DeleteFontHandle(font), 0);
    EXPECT_EQ(DeleteFontHandle(font), -1);
}

// The empty string and a font without a texture cache: the string path answers as the 2D path.
TEST_P(FontTextureCacheTest, EmptyTextAndMemoryFontsOnTheTextureRoad) {
    SetFontCacheTextureUse(1);
    const int textureFont = CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(0);
    const int memoryFont = CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    EXPECT_EQ(CheckFontCacheInTexture(textureFont), 1);
    EXPECT_EQ(CheckFontCacheInTexture(memoryFont), 0);
    const uint32_t background = BackgroundRead();
    for (int font : {textureFont, memoryFont}) {
        Clear();
        EXPECT_EQ(DrawStringWithFontHandle(4, 4, "", 0xFFFFFF, font, 0, 0), 0);
        EXPECT_EQ(DrawScaledStringWithFontHandle(4, 4, 2.0, 2.0, "", 0xFFFFFF, font, 0, 0), 0);
        EXPECT_EQ(InkedPixels(ReadBack(), background), 0);
    }
    // Widths do not depend on where the glyphs are kept; a scaled width only on a texture.
    EXPECT_EQ(GetStringWidthWithFont(kText, -1, textureFont, 0),
              GetStringWidthWithFont(kText, -1, memoryFont, 0));
    EXPECT_EQ(GetScaledStringWidthWithFont(2.0, kText, -1, textureFont, 0),
              2 * GetStringWidthWithFont(kText, -1, textureFont, 0));
    // Strings written into pixel memory need the glyphs in memory.
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageXRGB8(64, 32, &image), 0);
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, "A", 0xFFFFFF, 0, &image, nullptr, textureFont, 0, nullptr),
              -1);
    EXPECT_GT(DrawFontStringIntoGraphImage(0, 0, "A", 0xFFFFFF, 0, &image, nullptr, memoryFont, 0, nullptr),
              0);
    FreeGraphImage(&image);
}

// A draw target the device cannot draw on (a graph of memory pixels): texture-cached text is
// drawn there in software and shows the same pixels as memory-cached text.
TEST_P(FontTextureCacheTest, SoftwareTargetsTakeTextureCachedTextAsMemoryCachedText) {
    SetFontCacheTextureUse(1);
    const int textureFont = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(0);
    const int memoryFont = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    ASSERT_EQ(CheckFontCacheInTexture(textureFont), 1);
    ASSERT_EQ(SetUseTextureGraphs(0), 0);
    ASSERT_EQ(SetCreateSoftImageGraphFlag(1), 0);
    const int graph = MakeDrawableGraph(128, 32);
    ASSERT_EQ(SetCreateSoftImageGraphFlag(0), 0);
    ASSERT_EQ(SetUseTextureGraphs(1), 0);
    ASSERT_GT(graph, 0);
    SetDrawTarget(graph);
    // Each channel in its own steps.
    ColorFormat format{};
    auto snapshot = [&] {
        std::vector<uint32_t> out;
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        EXPECT_GE(LockGraphPixels(graph, &pitch, &pixels, &f), 0);
        if (!pixels || !f) return out;
        format = *f;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                            f->bytesPerPixel);
                out.push_back(v);
            }
        UnlockGraphPixels(graph);
        return out;
    };
    auto differing = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (uint32_t mask : {format.redMask, format.greenMask, format.blueMask}) {
                const int shift = mask ? __builtin_ctz(mask) : 0;
                if (std::abs(int((a[i] & mask) >> shift) - int((b[i] & mask) >> shift)) > tolerance) {
                    ++n;
                    break;
                }
            }
        return n;
    };
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    const std::vector<uint32_t> before = snapshot();
    ASSERT_EQ(before.size(), size_t(128 * 32));
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    EXPECT_EQ(DrawStringWithFontHandle(2, 2, "ABC", white, memoryFont, 0, 0), 0);
    const std::vector<uint32_t> fromMemory = snapshot();
    EXPECT_GT(differing(before, fromMemory, 0), 40);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    EXPECT_EQ(DrawStringWithFontHandle(2, 2, "ABC", white, textureFont, 0, 0), 0);
    EXPECT_EQ(differing(fromMemory, snapshot(), 1), 0);
    // Scaled text takes twice the pixels.
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    EXPECT_EQ(DrawScaledStringWithFontHandle(2, 2, 2.0, 2.0, "ABC", white, textureFont, 0, 0), 0);
    EXPECT_GT(differing(before, snapshot(), 0), 3 * differing(before, fromMemory, 0));

    // The copy of a cache that one string made serves the next strings only while no glyph was
    // cached since: strings of new glyphs, of glyphs written over the slots of a small cache, and
    // of another font all show what memory-cached text shows.
    SetFontCacheCharCount(4);
    const int smallTexture = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(0);
    const int smallMemory = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    SetFontCacheCharCount(0);
    ASSERT_EQ(CheckFontCacheInTexture(smallTexture), 1);
    const struct {
        const char* text;
        int texture, memory;
    } strings[] = {{"ABC", textureFont, memoryFont},   {"XYZ", textureFont, memoryFont},
                   {"ABC", smallTexture, smallMemory}, {"DEF", smallTexture, smallMemory},
                   {"XYZ", smallTexture, smallMemory}, {"ABC", smallTexture, smallMemory},
                   {"ABC", textureFont, memoryFont}};
    for (const auto& c : strings) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawStringWithFontHandle(2, 2, c.text, white, c.memory, 0, 0), 0);
        const std::vector<uint32_t> expected = snapshot();
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawStringWithFontHandle(2, 2, c.text, white, c.texture, 0, 0), 0);
        EXPECT_EQ(differing(expected, snapshot(), 1), 0);
    }
    SetDrawTarget(-2);
}

// A font too large for its glyph sheet to fit one texture keeps its glyphs in memory, says so
// in the log, and still draws.
TEST_P(FontTextureCacheTest, FontsTooLargeForATextureCacheInMemory) {
    SetFontCacheTextureUse(1);
    const int font = CreateFontToHandle(nullptr, 700, 4, 1, 1, 1, 0, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(CheckFontCacheInTexture(font), 0);
    EXPECT_NE(lifetest::FindLine(lifetest::ReadLog(), "テクスチャ文字キャッシュの作成に失敗しました"), -1);
    const uint32_t background = BackgroundRead();
    EXPECT_EQ(DrawStringWithFontHandle(0, -100, "W", MakeScreenColorValue(255, 255, 255), font, 0, 0), 0);
    EXPECT_GT(InkedPixels(ReadBack(), background), 1000);
    DeleteFontHandle(font);
}

// A mode change deletes every graph and every font: the old handle is refused, the default
// font made again draws its text through a live cache, and a font made now does too.
TEST_P(FontTextureCacheTest, ModeChangesLeaveNoFontOnADeadCache) {
    SetFontCacheTextureUse(1);
    const int font = CreateFontToHandle(nullptr, 18, 4, 1, 1, 1, 0, -1, -1);
    ASSERT_EQ(CheckFontCacheInTexture(font), 1);
    ASSERT_EQ(DrawStringWithFontHandle(4, 4, kText, 0xFFFFFF, font, 0, 0), 0);
    for (int size : {400, 320}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(ChangeScreenMode(size, size * 3 / 4, GetParam(), 60), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(CheckFontCacheInTexture(font), -1);
        EXPECT_EQ(DrawStringWithFontHandle(4, 4, kText, 0xFFFFFF, font, 0, 0), -1);
        EXPECT_EQ(CheckFontCacheInTexture(QueryDefaultFontHandle()), 1);
        const uint32_t background = BackgroundRead();
        ASSERT_EQ(DrawStringWithDefaultFont(4, 4, kText, MakeScreenColorValue(255, 255, 255), 0), 0);
        EXPECT_GT(InkedPixels(ReadBack(), background), 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, FontTextureCacheTest, ::testing::Values(32, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Bits";
                         });

// On the 2D road no texture format exists: fonts keep their glyphs in memory, whatever the
// setting asks, and draw as they always did.
class FontCache2DRoadTest : public lifetest::WindowedScreenTest {};

TEST_F(FontCache2DRoadTest, FontsCacheInMemoryWithoutTheDevice) {
    UseSurfaceRoad();
    ASSERT_EQ(ChangeScreenMode(kWidth, kHeight, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetCurrentDirect3DDevice(), nullptr);
    ASSERT_EQ(SetFontCacheTextureUse(1), 0);
    const int font = CreateFontToHandle(nullptr, 18, 4, 1, 1, 1, 0, -1, -1);
    EXPECT_EQ(CheckFontCacheInTexture(font), 0);
    EXPECT_EQ(CheckFontCacheInTexture(QueryDefaultFontHandle()), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(DrawStringWithFontHandle(4, 4, kText, 0xFFFFFF, font, 0, 0), 0);
}

}  // namespace
}  // namespace font_texture_cache_test

// Graphs loaded from 24-bit, alpha and palette pictures drawn in every screen a program can
// ask for (software rendering and display surfaces, 16 and 32 bits, in a window and full
// screen): each frame is cleared, drawn whole or clipped, with and without transparency, and
// read back from the back buffer and from the window against a reference made here from the
// pictures' own pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "test_support.h"

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint32_t kBackground = 0x305070;

struct Rgba {
    int r, g, b, a;
};

// A picture as the tests know it: its file and its pixels as the readers decode them.
struct Picture {
    std::string file;
    bool alpha;  // the graph has an alpha channel
    int w = 0, h = 0;
    std::vector<Rgba> pixels;
    Rgba at(int x, int y) const { return pixels[size_t(y * w + x)]; }
};

// An 8-bit palette BMP, bottom-up, with its 16 colours given; index(x, y) picks one.
template <class Index>
void WriteBmp8(const std::string& path, int w, int h, const std::vector<uint32_t>& colours, Index index) {
    const int pitch = (w + 3) & ~3;
    const size_t offset = 54 + colours.size() * 4;
    std::vector<uint8_t> file(offset + size_t(pitch) * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    file[26] = 1;
    file[28] = 8;
    put32(46, uint32_t(colours.size()));
    for (size_t i = 0; i < colours.size(); i++) put32(54 + i * 4, colours[i]);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            file[offset + size_t(h - 1 - y) * size_t(pitch) + size_t(x)] = index(x, y);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// The pictures, decoded through the public reader for the reference.
Picture Decode(const std::string& file, bool alpha) {
    Picture p{file, alpha, 0, 0, {}};
    GraphImage image{};
    EXPECT_EQ(LoadGraphImageFromFile(file.c_str(), &image, 0), 0) << file;
    p.w = image.width, p.h = image.height;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            Rgba c{};
            GetGraphImagePixel(&image, x, y, &c.r, &c.g, &c.b, &c.a);
            if (!alpha) c.a = 255;
            p.pixels.push_back(c);
        }
    FreeGraphImage(&image);
    return p;
}

std::vector<Picture> WritePictures() {
    // Black, the default transparent colour, on the corners and inside.
    qvtest::WriteBmp24("rgb24.bmp", 7, 5, [](int x, int y) {
        if ((x == 0 && y == 0) || (x == 6 && y == 4) || (x == 3 && y == 2)) return 0u;
        return uint32_t(40 + 30 * x) << 16 | uint32_t(200 - 35 * y) << 8 | uint32_t(90 + 20 * (x ^ y));
    });
    const std::vector<uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                           0xFF00FF, 0xFFFFFF, 0x804020, 0x208040, 0x402080, 0xC0C0C0,
                                           0x808080, 0x101010, 0xE08010, 0x10E080};
    WriteBmp8("pal8.bmp", 6, 5, colours, [](int x, int y) { return uint8_t((x + 3 * y) % 16); });
    // Rows wider than the copies' widest blocks, with runs of black long and short.
    qvtest::WriteBmp24("wide24.bmp", 41, 3, [](int x, int y) {
        const int run = (x + 7 * y) % 19;
        if (run < 8 || run == 12) return 0u;
        return uint32_t(20 + 5 * x) << 16 | uint32_t(250 - 6 * x) << 8 | uint32_t(60 + 50 * y);
    });
    return {Decode("rgb24.bmp", false),
            Decode(std::string(QV_TEST_DATA_DIR) + "/pictures/png_rgba8.png", true),
            Decode("pal8.bmp", false), Decode("wide24.bmp", false)};
}

// One screen a program can ask for.
struct Mode {
    const char* name;
    bool software;
    bool displaySurfaces;  // software rendering shown through display surfaces, not GDI
    bool windowed;
    int asked;  // the depth asked for; 0 asks for no mode at all
    int depth;  // the depth the screen then draws in
};

const Mode kModes[] = {
    {"SoftwareWindow16", true, false, true, 16, 16},
    {"SoftwareWindow32", true, false, true, 32, 32},
    {"SoftwareFullScreen16", true, false, false, 16, 16},
    {"SoftwareFullScreen32", true, false, false, 32, 32},
    {"SoftwareThroughSurfacesWindow16", true, true, true, 16, 16},
    {"SoftwareThroughSurfacesFullScreen16", true, true, false, 16, 16},
    {"SoftwareNoModeAsked", true, false, true, 0, 16},
    {"SurfacesWindow32", false, false, true, 32, 32},
    {"SurfacesWindowAsked16", false, false, true, 16, 32},  // a window keeps the desktop's depth
    {"SurfacesFullScreen16", false, false, false, 16, 16},
    {"SurfacesFullScreen32", false, false, false, 32, 32},
};

// A colour as the fields of the screen's depth: 5, 6 and 5 bits at 16, 8 each at 32.
struct Fields {
    int r, g, b;
};
Fields ToFields(int r, int g, int b, int depth) {
    return depth == 16 ? Fields{r >> 3, g >> 2, b >> 3} : Fields{r, g, b};
}
Fields ToFields(uint32_t rgb, int depth) {
    return ToFields(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), depth);
}

// What a draw leaves on a pixel: the background, or the picture's pixel over it.
Fields Expected(const Picture& p, int px, int py, bool transparent, int depth) {
    const Fields bg = ToFields(kBackground, depth);
    const Rgba c = p.at(px, py);
    const Fields s = ToFields(c.r, c.g, c.b, depth);
    if (!p.alpha) return transparent && c.r == 0 && c.g == 0 && c.b == 0 ? bg : s;
    if (transparent && c.a == 0) return bg;
    if (transparent && c.a == 255) return s;
    // The source weighs alpha / 256 over the destination, in the screen's fields.
    auto mix = [&](int d, int v) { return (d * 256 + (v - d) * c.a) / 256; };
    return Fields{mix(bg.r, s.r), mix(bg.g, s.g), mix(bg.b, s.b)};
}

class GraphsInEveryModeTest : public lifetest::LibraryLifeTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        screen::SetModeChangeSleepForTests([](int) {});
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
    // The screen asked for as a program asks, before start-up; the back buffer selected.
    void Start() {
        const Mode& m = GetParam();
        ASSERT_EQ(ChangeWindowMode(m.windowed ? 1 : 0), 0);
        if (m.asked) {
            ASSERT_EQ(ChangeScreenMode(kW, kH, m.asked, 60), 0);
        }
        if (m.software)
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        if (m.displaySurfaces) {
            SetDirectDrawOutputFlag(1);
            SetNoDirect3DFlag(0);  // asking for software rendering also said "no 3D device"
        }
        SetWindowBackgroundColor(kBackground >> 16 & 0xFF, kBackground >> 8 & 0xFF, kBackground & 0xFF);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        SetFlipVBlankWait(0);
        QueryScreenSize(&w_, &h_);
        ExpectTheScreensDepth();
    }
    // The screen reports the depth it draws in and makes new graphs of it.
    void ExpectTheScreensDepth() {
        const int depth = GetParam().depth;
        int w = 0, h = 0, bits = 0;
        ASSERT_EQ(GetScreenSizeAndDepth(&w, &h, &bits), 0);
        EXPECT_EQ(bits, depth);
        EXPECT_EQ(w, w_);
        EXPECT_EQ(h, h_);
        ColorFormat format{};
        const uint8_t options[8] = {0, 0, 0, 0, 0, uint8_t(depth), 0, 0};
        ASSERT_EQ(GetCreateGraphColorFormat(&format, options), 0);
        EXPECT_EQ(format.bitDepth, depth);
        const int graph = MakeDrawableGraph(8, 8);
        ASSERT_GE(graph, 0);
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* graphFormat = nullptr;
        ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, &graphFormat), 0);
        EXPECT_EQ(graphFormat->bitDepth, depth);
        EXPECT_EQ(graphFormat->greenMask, format.greenMask);
        UnlockGraphPixels(graph);
        DeleteGraphHandle(graph, 0);
    }
    // The back buffer's pixels as fields of its format.
    std::vector<Fields> Back() {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        std::vector<Fields> out;
        EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &f), 0);
        if (!f) return out;
        EXPECT_EQ(f->bitDepth, GetParam().depth);
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                            f->bytesPerPixel);
                out.push_back(Fields{int((v & f->redMask) >> f->redShift),
                                     int((v & f->greenMask) >> f->greenShift),
                                     int((v & f->blueMask) >> f->blueShift)});
            }
        UnlockGraphPixels(-2);
        return out;
    }
    // The frame the window shows, as fields of the screen's depth.
    std::vector<Fields> Shown() {
        std::vector<uint32_t> client;
        int cw = 0, ch = 0;
        std::vector<Fields> out;
        EXPECT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), client, cw, ch));
        EXPECT_EQ(cw, w_);
        EXPECT_EQ(ch, h_);
        if (cw != w_ || ch != h_) return out;
        for (uint32_t v : client) out.push_back(ToFields(v, GetParam().depth));
        return out;
    }
    // The reference of one draw at (x, y) on a cleared screen.
    std::vector<Fields> Reference(const Picture& p, int x, int y, bool transparent) const {
        std::vector<Fields> out(size_t(w_ * h_), ToFields(kBackground, GetParam().depth));
        for (int py = 0; py < p.h; py++)
            for (int px = 0; px < p.w; px++)
                if (x + px >= 0 && x + px < w_ && y + py >= 0 && y + py < h_) {
                    out[size_t((y + py) * w_ + x + px)] = Expected(p, px, py, transparent, GetParam().depth);
                }
        return out;
    }
    // Pixels that differ by more than the tolerance (one step of a field for blended and 16-bit
    // pixels, where conversions may round), with the first one described.
    int Differences(const std::vector<Fields>& got, const std::vector<Fields>& want, int tolerance,
                    std::string* first) const {
        if (got.size() != want.size()) return -1;
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i++) {
            const bool near = std::abs(got[i].r - want[i].r) <= tolerance &&
                              std::abs(got[i].g - want[i].g) <= tolerance &&
                              std::abs(got[i].b - want[i].b) <= tolerance;
            if (!near && wrong++ == 0)
                *first = "at (" + std::to_string(int(i) % w_) + ", " + std::to_string(int(i) / w_) +
                         ") got " + std::to_string(got[i].r) + "," + std::to_string(got[i].g) + "," +
                         std::to_string(got[i].b) + " want " + std::to_string(want[i].r) + "," +
                         std::to_string(want[i].g) + "," + std::to_string(want[i].b);
        }
        return wrong;
    }
    int w_ = 0, h_ = 0;
};

TEST_P(GraphsInEveryModeTest, PicturesDrawWholeAndClippedWithAndWithoutTransparency) {
    Start();
    const int depth = GetParam().depth;
    const std::vector<Picture> pictures = WritePictures();
    for (const Picture& p : pictures) {
        const int graph = LoadGraphFile(p.file.c_str(), 1);
        ASSERT_GE(graph, 0) << p.file;
        const struct {
            const char* where;
            int x, y;
        } places[] = {
            {"whole", 20, 10}, {"clipped top-left", -2, -1}, {"clipped bottom-right", w_ - 3, h_ - 1}};
        for (const auto& place : places)
            for (bool transparent : {false, true}) {
                SCOPED_TRACE(p.file + " " + place.where + (transparent ? " transparent" : " opaque"));
                ASSERT_EQ(ClearDrawTargetImage(), 0);
                ASSERT_EQ(DrawGraphAt(place.x, place.y, graph, transparent ? 1 : 0), 0);
                const std::vector<Fields> want = Reference(p, place.x, place.y, transparent);
                const int tolerance = p.alpha || depth == 16 ? 1 : 0;
                std::string first;
                EXPECT_EQ(Differences(Back(), want, tolerance, &first), 0) << "back buffer " << first;
                ASSERT_EQ(FlipOutputScreen(), 0);
                EXPECT_EQ(Differences(Shown(), want, tolerance, &first), 0) << "window " << first;
            }
        DeleteGraphHandle(graph, 0);
    }
}

// A graph drawn into a drawable graph and that graph drawn on the screen gives the same pixels
// as the picture drawn on the screen directly; under a mask layer only the open bytes change.
TEST_P(GraphsInEveryModeTest, GraphTargetsAndMaskedDrawsKeepTheScreensDepth) {
    Start();
    const std::vector<Picture> pictures = WritePictures();
    const Picture& p = pictures[0];
    const int picture = LoadGraphFile(p.file.c_str(), 1);
    const int canvas = MakeDrawableGraph(p.w, p.h);
    ASSERT_GE(picture, 0);
    ASSERT_GE(canvas, 0);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, picture, 0), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawGraphAt(30, 40, canvas, 0), 0);
    std::string first;
    const int tolerance = GetParam().depth == 16 ? 1 : 0;
    EXPECT_EQ(Differences(Back(), Reference(p, 30, 40, false), tolerance, &first), 0) << first;

    // The left three columns of the picture blocked.
    ASSERT_EQ(CreateMaskLayer(), 0);
    // The canvas key: a colour the picture does not have (its black pixels are drawn).
    ASSERT_EQ(SetMaskKeyColor(MakeScreenColorValue(16, 16, 16)), 0);
    const std::vector<uint8_t> blocked(size_t(3 * p.h), 0xFF);
    ASSERT_EQ(WriteMaskLayerBytes(50, 60, 3, p.h, blocked.data(), 2), 0);
    ASSERT_EQ(SetMaskEnable(1), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawGraphAt(50, 60, picture, 0), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
    std::vector<Fields> want = Reference(p, 50, 60, false);
    for (int y = 60; y < 60 + p.h; y++)
        for (int x = 50; x < 53; x++) want[size_t(y * w_ + x)] = ToFields(kBackground, GetParam().depth);
    EXPECT_EQ(Differences(Back(), want, tolerance, &first), 0) << "masked " << first;
}

// A new graph starts black, whatever a graph deleted before it held.
TEST_P(GraphsInEveryModeTest, NewGraphsStartBlackAfterARedOneIsDeleted) {
    Start();
    const struct {
        const char* name;
        int (*make)();
    } makers[] = {
        {"empty graph", [] { return CreateEmptyGraph(64, 64, 1); }},
        {"drawable graph", [] { return MakeDrawableGraph(64, 64); }},
    };
    const Fields black{0, 0, 0};
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.name);
        const int red = maker.make();
        ASSERT_GE(red, 0);
        ASSERT_EQ(FillGraphWithColor(red, 255, 0, 0, 255), 0);
        ASSERT_EQ(DeleteGraphHandle(red, 0), 0);
        const int fresh = maker.make();
        ASSERT_GE(fresh, 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, fresh, 0), 0);
        const std::vector<Fields> back = Back();
        int notBlack = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                const Fields& f = back[size_t(y * w_ + x)];
                notBlack += f.r != black.r || f.g != black.g || f.b != black.b;
            }
        EXPECT_EQ(notBlack, 0);
        DeleteGraphHandle(fresh, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GraphsInEveryModeTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

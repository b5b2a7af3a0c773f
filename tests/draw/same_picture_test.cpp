// The same calls show the same picture whatever was drawn before, on every road: random frames
// of graph draws in every form, blend mode and sampling mode, boxes and strings in fonts of every
// type, over graphs of every kind (pieces of divided sheets with and without alpha, big pictures
// with and without alpha, a keyed bitmap, derived pieces, graphs drawn into), each frame shown
// several times with other frames between and read back through the public lock. Software
// rendering and the surface road, drawing each call alone on the same background, agree pixel
// for pixel in the unscaled forms; for the scaled, turned and four-corner forms the test prints
// how far they differ. The issue's cases stand as a table besides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "rgba_png.h"
#include "test_support.h"

namespace same_picture_test {

namespace {

constexpr int kW = 200, kH = 150;

// ---------------------------------------------------------------- pictures written as files

// An 8-bit RGBA PNG file of w x h; pixel(x, y) gives 0xAARRGGBB.
void WriteRgbaPng(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    const std::vector<uint8_t> png = qvtest::RgbaPng(w, h, pixel);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

uint32_t Mix(int x, int y, int seed) {
    return uint32_t((x * 37 + y * 11 + seed * 71) & 0xFF) << 16 |
           uint32_t((x * 5 + y * 29 + seed) & 0xFF) << 8 | uint32_t((x * y + seed * 13) & 0xFF);
}

// A picture in memory: 0xAARRGGBB pixels, alpha or not.
int GraphOf(int w, int h, bool alpha, const std::function<uint32_t(int, int)>& pixel) {
    return lifetest::GraphFromPixels(w, h, alpha, pixel);
}

uint32_t KeyColour() {
    int r = 0, g = 0, b = 0;
    GetDefaultTransColor(&r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Alpha over a sheet: clear, translucent and opaque cells in bands.
uint32_t SheetAlpha(int x, int y) {
    const int band = (x / 5 + y / 7) % 4;
    return band == 0 ? 0u : band == 1 ? 0x60u : band == 2 ? 0xC8u : 0xFFu;
}

// The files the graphs load from, written once into the working directory.
void WritePictureFiles() {
    WriteRgbaPng("sheet_rgba.png", 128, 64,
                 [](int x, int y) { return SheetAlpha(x, y) << 24 | Mix(x, y, 1); });
    // Pieces as wide as the alpha sheet's, on a sheet of another pitch.
    qvtest::WriteBmp24("sheet_rgb.bmp", 96, 64, [](int x, int y) { return Mix(x, y, 2); });
    const uint32_t key = KeyColour();
    qvtest::WriteBmp24("keyed.bmp", 64, 64, [key](int x, int y) {
        return (x / 8 + y / 8) % 3 == 0 ? key : Mix(x, y, 3) | 0x101010;
    });
}

// ---------------------------------------------------------------- the graphs a road draws

// Every graph the calls draw, made the same way on each road, by name.
struct Graphs {
    std::vector<int> handles;
    std::vector<std::string> names;
    int intoPlain = -1, intoPiece = -1, intoAlpha = -1;  // graphs drawn into
    GraphImage intoAlphaPicture{};    // the alpha one's pixels, loaded again before each use
    int fonts[4] = {-1, -1, -1, -1};  // plain, edged, antialiased, both
    void Add(int handle, const std::string& name) {
        EXPECT_GT(handle, 0) << name;
        handles.push_back(handle);
        names.push_back(name);
    }
};

constexpr int kGraphKinds = 16;  // the graphs Make adds, in this order

void MakeGraphs(Graphs* g) {
    int rgba[8], rgb[6];
    ASSERT_EQ(LoadGraphFileDivided("sheet_rgba.png", 8, 4, 2, 32, 32, rgba, 0), 0);
    ASSERT_EQ(LoadGraphFileDivided("sheet_rgb.bmp", 6, 3, 2, 32, 32, rgb, 0), 0);
    g->Add(rgba[0], "RGBA sheet piece 0");
    g->Add(rgba[5], "RGBA sheet piece 5");
    g->Add(rgba[7], "RGBA sheet piece 7");
    g->Add(rgb[1], "RGB sheet piece 1");
    g->Add(rgb[4], "RGB sheet piece 4");
    const int big = GraphOf(400, 300, false, [](int x, int y) { return Mix(x, y, 4); });
    const int bigAlpha =
        GraphOf(160, 120, true, [](int x, int y) { return SheetAlpha(x, y) << 24 | Mix(x, y, 5); });
    g->Add(big, "400 x 300 picture");
    g->Add(bigAlpha, "160 x 120 alpha picture");
    g->Add(LoadGraphFile("keyed.bmp", 0), "keyed 64 x 64 BMP");
    g->Add(GraphOf(32, 32, false, [](int x, int y) { return Mix(x, y, 6); }), "32 x 32 sprite");
    g->Add(GraphOf(32, 32, true, [](int x, int y) { return SheetAlpha(x, y) << 24 | Mix(x, y, 7); }),
           "32 x 32 alpha sprite");
    g->Add(DeriveGraphFromRect(10, 20, 32, 32, big), "piece derived from the picture");
    g->Add(DeriveGraphFromRect(40, 8, 32, 32, bigAlpha), "piece derived from the alpha picture");
    g->Add(GraphOf(64, 64, false, [](int x, int y) { return Mix(x, y, 8); }), "64 x 64 picture");
    g->Add(GraphOf(1024, 96, false, [](int x, int y) { return Mix(x, y, 9); }), "1024 x 96 picture");
    g->Add(rgba[2], "RGBA sheet piece 2");
    g->Add(rgb[5], "RGB sheet piece 5");
    ASSERT_EQ(int(g->handles.size()), kGraphKinds);
    g->intoPlain = MakeDrawableGraph(64, 48);
    EXPECT_GT(g->intoPlain, 0);
    g->intoPiece = DeriveGraphFromRect(16, 8, 32, 32, g->intoPlain);
    EXPECT_GT(g->intoPiece, 0);
    ASSERT_EQ(CreateGraphImageARGB8(48, 40, &g->intoAlphaPicture), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            const uint32_t v = SheetAlpha(x, y) << 24 | Mix(x, y, 10);
            std::memcpy(static_cast<uint8_t*>(g->intoAlphaPicture.pixels) +
                            ptrdiff_t(y) * g->intoAlphaPicture.pitch + x * 4,
                        &v, 4);
        }
    g->intoAlpha = CreateGraphFromGraphImageDefault(&g->intoAlphaPicture);
    EXPECT_GT(g->intoAlpha, 0);
    for (int type = 0; type < 4; ++type) {
        g->fonts[type] = CreateFontToHandle(nullptr, 14, -1, type, -1, 2, 0, -1, -1);
        EXPECT_NE(g->fonts[type], -1) << "font type " << type;
    }
}

// ---------------------------------------------------------------- calls

enum class Form {
    kAt,
    kAtFloat,
    kMirrored,
    kPart,
    kBox,
    kInto,
    kString,
    // Scaled, turned and four-corner forms: the two 2D roads' pictures are measured, not held equal.
    kStretched,
    kPartStretched,
    kRotated,
    kFourCorners,
};
constexpr int kFormCount = 11;
const char* const kFormNames[kFormCount] = {
    "DrawGraphAt",        "DrawGraphAtFloat",    "DrawGraphMirrored",
    "DrawGraphPart",      "DrawColorBox",        "into a graph",
    "DrawStringWithFont", "DrawGraphStretched",  "DrawGraphPartStretched",
    "DrawGraphRotated",   "DrawGraphFourCorners"};
bool Unscaled(Form f) {
    return f <= Form::kString;
}

struct Call {
    Form form;
    int graph;  // index into Graphs::handles
    int x, y, x2, y2, x3, y3, x4, y4;
    int sx, sy, w, h;
    int flag;  // mirror, fill, the graph drawn into, or the font type
    int transparent;
    int blend, param, sampling;
    int red, green, blue;  // the draw colour
    uint32_t colour;       // boxes, strings and the graph drawn into: 0xRRGGBB
    double scale, angle;
};

// Software rendering draws a whole graph that keeps run codes (one loaded whole) with the
// transparent flag in the run-length form, whose alpha blend rounds its own way at 16 bits and
// at parameter 128; the surface road's sources keep no codes and take the per-pixel form. Such a
// call may differ by one step of a channel, no more.
int RoundingAllowed(const Call& c, int bits) {
    const bool atPoint = c.form == Form::kAt || c.form == Form::kAtFloat || c.form == Form::kInto;
    if (!atPoint || c.blend != 1 || !c.transparent || (bits != 16 && c.param != 128)) return 0;
    return bits == 16 ? 9 : 1;
}

std::string Describe(const Call& c, const Graphs& g) {
    char text[512];
    snprintf(
        text, sizeof text,
        "%s of \"%s\" at (%d, %d) (%d, %d) (%d, %d) (%d, %d) source (%d, %d) %d x %d flag %d transparent %d "
        "blend %d/%d sampling %d colour %d,%d,%d rgb %06x scale %.3f angle %.3f",
        kFormNames[int(c.form)], g.names[size_t(c.graph)].c_str(), c.x, c.y, c.x2, c.y2, c.x3, c.y3, c.x4,
        c.y4, c.sx, c.sy, c.w, c.h, c.flag, c.transparent, c.blend, c.param, c.sampling, c.red, c.green,
        c.blue, c.colour, c.scale, c.angle);
    return text;
}

Call RandomCall(std::mt19937& rng) {
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Call c{};
    c.form = Form(in(0, kFormCount - 1));
    c.graph = in(0, kGraphKinds - 1);
    c.x = in(-30, kW - 10), c.y = in(-30, kH - 10);
    c.x2 = c.x + in(-90, 150), c.y2 = c.y + in(-60, 120);
    c.x3 = in(-20, kW + 20), c.y3 = in(-20, kH + 20), c.x4 = in(-20, kW + 20), c.y4 = in(-20, kH + 20);
    c.sx = in(0, 20), c.sy = in(0, 20), c.w = in(1, 40), c.h = in(1, 40);
    c.flag = in(0, 3);
    c.transparent = in(0, 3) != 0;
    c.blend = in(0, 5) > 4 ? 0 : in(0, 4);
    c.param = in(0, 3) == 0 ? 255 : in(0, 255);
    c.sampling = in(0, 1);
    const bool tinted = in(0, 3) == 0;
    c.red = tinted ? in(0, 255) : 255, c.green = tinted ? in(0, 255) : 255,
    c.blue = tinted ? in(0, 255) : 255;
    c.colour = uint32_t(in(0, 0xFFFFFF));
    c.scale = in(3, 30) / 10.0;
    c.angle = in(-628, 628) / 100.0;
    return c;
}

uint32_t ScreenValue(uint32_t rgb) {
    return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

void ApplySettings(const Call& c) {
    SetBlendModeAndParam(c.blend, c.param);
    SetDrawSamplingMode(c.sampling);
    SetDrawColorRGB(c.red, c.green, c.blue);
}

void ResetSettings() {
    SetBlendModeAndParam(0, 0);
    SetDrawSamplingMode(0);
    SetDrawColorRGB(255, 255, 255);
}

// One call, its settings set for it alone.
void Draw(const Call& c, Graphs& g) {
    const int graph = g.handles[size_t(c.graph)];
    if (c.form == Form::kInto) {
        // The graph's pixels are made anew first: each showing starts from the same graph.
        // The drawable graph, a piece derived from it (the whole graph is shown), or a picture
        // with alpha.
        const int kind = c.h % 3;
        const bool alpha = kind == 2;
        const int into = alpha ? g.intoAlpha : g.intoPlain;
        if (alpha) ReloadGraphFromGraphImageDefault(&g.intoAlphaPicture, into);
        if (!alpha && SetDrawTarget(into) == 0) DrawColorBox(0, 0, 64, 48, ScreenValue(c.colour), 1);
        if (SetDrawTarget(kind == 1 ? g.intoPiece : into) == 0) {
            DrawColorBox(4, 4, 20, 12, ScreenValue(c.colour ^ 0xFFFFFF), 1);
            ApplySettings(c);
            DrawGraphAt(c.sx - 10, c.sy - 10, graph, c.transparent);
            ResetSettings();
        }
        SetDrawTarget(-2);
        ApplySettings(c);
        if (c.flag & 2)
            DrawGraphMirrored(c.x, c.y, into, c.transparent);
        else
            DrawGraphAt(c.x, c.y, into, c.transparent);
        ResetSettings();
        return;
    }
    ApplySettings(c);
    switch (c.form) {
        case Form::kAt:
            DrawGraphAt(c.x, c.y, graph, c.transparent);
            break;
        case Form::kAtFloat:
            DrawGraphAtFloat(float(c.x) + 0.75f, float(c.y) - 0.25f, graph, c.transparent);
            break;
        case Form::kMirrored:
            DrawGraphMirrored(c.x, c.y, graph, c.transparent);
            break;
        case Form::kPart:
            DrawGraphPart(c.x, c.y, c.sx, c.sy, c.w, c.h, graph, c.transparent, c.flag & 1);
            break;
        case Form::kBox:
            if (c.flag & 2)
                DrawColorBoxFrame(c.x, c.y, c.x2, c.y2, ScreenValue(c.colour));
            else
                DrawColorBox(c.x, c.y, c.x2, c.y2, ScreenValue(c.colour), 1);
            break;
        case Form::kString:
            DrawStringWithFontHandle(c.x, c.y, "QvLib gy 0123", ScreenValue(c.colour), g.fonts[c.flag],
                                     ScreenValue(c.colour ^ 0x808080), 0);
            break;
        case Form::kStretched:
            DrawGraphStretched(c.x, c.y, c.x2, c.y2, graph, c.transparent);
            break;
        case Form::kPartStretched:
            DrawGraphPartStretched(c.x, c.y, c.x2, c.y2, c.sx, c.sy, c.w, c.h, graph, c.transparent);
            break;
        case Form::kRotated:
            DrawGraphRotated(c.x, c.y, c.scale, c.angle, graph, c.transparent, c.flag & 1);
            break;
        case Form::kFourCorners:
            DrawGraphFourCorners(c.x, c.y, c.x2, c.y, c.x3, c.y3, c.x4, c.y4, graph, c.transparent);
            break;
        default:
            break;
    }
    ResetSettings();
}

// What every showing starts from: a clear and a few boxes, so that blends have something to mix.
void Background() {
    ClearDrawTargetImage();
    DrawColorBox(0, 0, kW / 2, kH / 2, ScreenValue(0x3060A0), 1);
    DrawColorBox(kW / 3, kH / 3, kW, kH, ScreenValue(0xC08040), 1);
    DrawColorBox(kW / 4, kH / 2, kW / 2, kH, ScreenValue(0xF0F0F0), 1);
}

// The back buffer's pixels as the screen keeps them, the colour bits only, read through the
// public lock, and the format to take their channels apart with.
using Picture = std::vector<uint32_t>;
ColorFormat g_format{};

Picture Read() {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    Picture out;
    EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    if (!pixels || !format) return out;
    g_format = *format;
    const int bytes = format->bitDepth / 8;
    const uint32_t colour = format->redMask | format->greenMask | format->blueMask;
    out.resize(size_t(kW) * kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes,
                        size_t(bytes));
            out[size_t(y) * kW + size_t(x)] = v & colour;
        }
    UnlockGraphPixels(-2);
    return out;
}

// A channel of a pixel as 0-255.
int Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask), width = __builtin_popcount(mask);
    return int(((v & mask) >> shift) * 255 / ((1u << width) - 1));
}

struct Difference {
    int pixels = 0, maxChannel = 0;
    int x = -1, y = -1;
    uint32_t a = 0, b = 0;
};

Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (!d.pixels++) d.x = int(i % kW), d.y = int(i / kW), d.a = a[i], d.b = b[i];
        for (uint32_t mask : {g_format.redMask, g_format.greenMask, g_format.blueMask})
            d.maxChannel = std::max(d.maxChannel, std::abs(Channel(a[i], mask) - Channel(b[i], mask)));
    }
    return d;
}

std::string Where(const Difference& d) {
    char text[128];
    snprintf(text, sizeof text, "%d pixels differ, up to %d a channel; first (%d, %d): %06x against %06x",
             d.pixels, d.maxChannel, d.x, d.y, d.a, d.b);
    return text;
}

// ---------------------------------------------------------------- roads

struct Road {
    const char* name;
    lifetest::Road road;
    int bits;
    bool fullScreen;
};

class SamePictureTest : public lifetest::QuickModeScreenTest, public ::testing::WithParamInterface<int> {
  protected:
    static void SetUpTestSuite() { setenv("QV_ALLOW_SOFTWARE_GL", "1", 1); }

    // A running library on the road, drawing on the back buffer; false when it cannot start.
    static bool Start(const Road& road) {
        ResetEngineSettings();
        screen::ResetScreenState();
        UseWindowedMode();
        if (road.fullScreen) ChangeWindowMode(0);
        UseSurfaceRoad(road.road != lifetest::kDevice);
        EXPECT_EQ(ChangeScreenMode(kW, kH, road.bits, 60), 0);
        if (road.road == lifetest::kSoftware) SetSoftwareRenderFlag(1);
        EXPECT_EQ(InitializeLibrary(), 0);
        if (road.road == lifetest::kDevice && GetCurrentDirect3DDevice() == nullptr) {
            ADD_FAILURE() << "no 3D device on this machine";
            TerminateLibrary();
            return false;
        }
        EXPECT_EQ(SetDrawTarget(-2), 0);
        return true;
    }
    static void Stop(Graphs* g) {
        FreeGraphImage(&g->intoAlphaPicture);
        TerminateLibrary();
        UseSurfaceRoad(false);
    }
};

// ---------------------------------------------------------------- the random frames

uint32_t SeedFromEnvironment(uint32_t fallback) {
    const char* text = getenv("QV_SAME_PICTURE_SEED");
    return text && *text ? uint32_t(strtoul(text, nullptr, 10)) : fallback;
}

TEST_P(SamePictureTest, RandomFramesShowTheSamePictureEachTimeAndTheTwoRoadsAgree) {
    WritePictureFiles();
    const int bits = GetParam();
    const uint32_t seed = SeedFromEnvironment(bits == 32 ? 70u : 71u);
    std::mt19937 rng(seed);
    constexpr int kFrames = 24;
    std::vector<std::vector<Call>> frames(kFrames);
    for (auto& frame : frames) {
        const int n = std::uniform_int_distribution<int>(6, 14)(rng);
        for (int i = 0; i < n; ++i) frame.push_back(RandomCall(rng));
    }
    // The order of the showings: each frame three times, in order, backwards and shuffled.
    std::vector<int> order;
    for (int i = 0; i < kFrames; ++i) order.push_back(i);
    for (int i = kFrames; i-- > 0;) order.push_back(i);
    std::vector<int> shuffled(order.begin(), order.begin() + kFrames);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    order.insert(order.end(), shuffled.begin(), shuffled.end());

    const Road roads[] = {{"software rendering", lifetest::kSoftware, bits, bits == 16},
                          {"surface road", lifetest::kSurfaces, bits, bits == 16},
                          {"3D device", lifetest::kDevice, bits, bits == 16}};
    std::vector<Picture> reference;  // software rendering's picture of each call alone
    struct Measure {
        int calls = 0, callsDiffering = 0, pixels = 0, maxChannel = 0;
    };
    std::map<int, Measure> measures;  // by form, surface road against software rendering
    for (const Road& road : roads) {
        SCOPED_TRACE(std::string(road.name) + " at " + std::to_string(bits) + " bits, seed " +
                     std::to_string(seed));
        if (!Start(road)) continue;
        Graphs g;
        MakeGraphs(&g);
        if (HasFatalFailure()) return;
        // Each call alone on the background, held against software rendering's (the device's
        // pictures are only held against themselves).
        size_t k = 0;
        for (int f = 0; f < kFrames && road.road != lifetest::kDevice; ++f)
            for (const Call& c : frames[size_t(f)]) {
                Background();
                Draw(c, g);
                Picture p = Read();
                if (road.road == lifetest::kSoftware) {
                    reference.push_back(std::move(p));
                } else if (road.road == lifetest::kSurfaces && k < reference.size()) {
                    const Difference d = Compare(reference[k], p);
                    if (Unscaled(c.form)) {
                        const int allowed = RoundingAllowed(c, bits);
                        EXPECT_TRUE(allowed ? d.maxChannel <= allowed : d.pixels == 0)
                            << "frame " << f << ", " << Describe(c, g) << ": " << Where(d);
                    } else {
                        Measure& m = measures[int(c.form)];
                        m.calls++;
                        m.callsDiffering += d.pixels > 0;
                        m.pixels += d.pixels;
                        m.maxChannel = std::max(m.maxChannel, d.maxChannel);
                    }
                }
                ++k;
            }
        // Each frame shown three times among the others: every showing as the first.
        std::vector<Picture> first(kFrames);
        for (int f : order) {
            Background();
            for (const Call& c : frames[size_t(f)]) Draw(c, g);
            Picture p = Read();
            if (first[size_t(f)].empty()) {
                first[size_t(f)] = std::move(p);
                continue;
            }
            const Difference d = Compare(first[size_t(f)], p);
            if (d.pixels) {
                std::string calls;
                for (const Call& c : frames[size_t(f)]) calls += "\n  " + Describe(c, g);
                ADD_FAILURE() << "frame " << f << " shown again: " << Where(d) << "; its calls:" << calls;
            }
        }
        Stop(&g);
    }
    for (const auto& [form, m] : measures)
        printf(
            "%d bits, %s: %d of %d calls differ between software rendering and the surface road, %d pixels "
            "in "
            "all, up to %d a channel\n",
            bits, kFormNames[form], m.callsDiffering, m.calls, m.pixels, m.maxChannel);
}

INSTANTIATE_TEST_SUITE_P(Depths, SamePictureTest, ::testing::Values(32, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Bits" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------- the issue's cases

const Road kEveryRoad[] = {
    {"Software32", lifetest::kSoftware, 32, false}, {"Surfaces32", lifetest::kSurfaces, 32, false},
    {"Device32", lifetest::kDevice, 32, false},     {"Software16", lifetest::kSoftware, 16, true},
    {"Surfaces16", lifetest::kSurfaces, 16, true},  {"Device16", lifetest::kDevice, 16, true},
};

class IssueCasesTest : public SamePictureTest {};

// Three frames a new user's game drew, each shown on a fresh screen and again after draws of
// other graphs: a background stretched over the screen after an RGBA sheet's piece, a keyed BMP
// drawn mirrored after such a piece, and a mirrored part of an RGB sheet's piece under alpha
// blend 164, which must also be the piece's mirrored part blended. Then a box drawn into a graph
// shows when the graph is drawn.
TEST_P(IssueCasesTest, FramesShowTheSamePictureAfterOtherGraphsWereDrawn) {
    WritePictureFiles();
    const Road& road = kEveryRoad[GetParam()];
    if (!Start(road)) return;
    const int background = GraphOf(1024, 1024, false, [](int x, int y) { return Mix(x, y, 11); });
    const int keyed = LoadGraphFile("keyed.bmp", 0);
    int rgba[8], rgb[6];
    ASSERT_EQ(LoadGraphFileDivided("sheet_rgba.png", 8, 4, 2, 32, 32, rgba, 0), 0);
    ASSERT_EQ(LoadGraphFileDivided("sheet_rgb.bmp", 6, 3, 2, 32, 32, rgb, 0), 0);
    const uint32_t under = 0x406080;
    struct Case {
        const char* name;
        std::function<void()> frame;
    };
    const Case cases[] = {
        {"background stretched, then a piece",
         [&] {
             EXPECT_EQ(DrawGraphStretched(0, 0, kW, kH, background, 0), 0);
             EXPECT_EQ(DrawGraphAt(60, 50, rgba[5], 1), 0);
         }},
        {"background at a point", [&] { EXPECT_EQ(DrawGraphAt(-100, -200, background, 0), 0); }},
        {"keyed BMP mirrored", [&] { EXPECT_EQ(DrawGraphMirrored(70, 40, keyed, 1), 0); }},
        {"mirrored part of an RGB piece under alpha blend 164",
         [&] {
             EXPECT_EQ(DrawColorBox(0, 0, kW, kH, ScreenValue(under), 1), 0);
             SetBlendModeAndParam(1, 164);
             EXPECT_EQ(DrawGraphPart(100, 60, 4, 6, 20, 16, rgb[4], 0, 1), 0);
             SetBlendModeAndParam(0, 0);
         }},
    };
    const std::function<void()> others[] = {
        [&] { EXPECT_EQ(DrawGraphAt(10, 10, rgba[3], 1), 0); },
        [&] { EXPECT_EQ(DrawGraphFourCorners(10, 10, 60, 20, 70, 80, 5, 60, rgba[6], 1), 0); },
        [&] { EXPECT_EQ(DrawGraphMirrored(10, 10, rgba[1], 1), 0); },
        [&] { EXPECT_EQ(DrawGraphAt(10, 10, rgb[2], 1), 0); },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(road.name) + ": " + c.name);
        ClearDrawTargetImage();
        c.frame();
        const Picture fresh = Read();
        for (size_t i = 0; i < std::size(others); ++i) {
            ClearDrawTargetImage();
            others[i]();
            ClearDrawTargetImage();
            c.frame();
            const Difference d = Compare(fresh, Read());
            EXPECT_EQ(d.pixels, 0) << "after other draw " << i << ": " << Where(d);
        }
    }
    // The mirrored part: source column 4 + 19 - i of the piece (at 32, 32 in its sheet) lands on
    // column 100 + i, blended at 164 / 255 within rounding.
    ClearDrawTargetImage();
    cases[3].frame();
    const Picture p = Read();
    // A 16-bit channel steps by 8 and the piece, the background and the result each keep to it.
    const int tolerance = road.bits == 16 ? 12 : 1;
    int off = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 20; ++i) {
            const uint32_t src = Mix(32 + 4 + 19 - i, 32 + 6 + j, 2),
                           got = p[size_t(60 + j) * kW + size_t(100 + i)];
            const uint32_t masks[3] = {g_format.redMask, g_format.greenMask, g_format.blueMask};
            for (int ch = 0; ch < 3; ++ch) {
                const int s = int(src >> (16 - 8 * ch) & 0xFF), u = int(under >> (16 - 8 * ch) & 0xFF);
                const int want = u + (s - u) * 164 / 255;
                off += std::abs(Channel(got, masks[ch]) - want) > tolerance;
            }
        }
    EXPECT_EQ(off, 0) << road.name << ": channels of the mirrored part off the blend formula";
    // What a draw leaves in a graph shows when the graph is drawn: a box drawn into a picture
    // with alpha (over its clear pixels) or a keyed one (over its key), then the graph drawn with
    // the transparent flag, as a program marks a sprite.
    const int alpha =
        GraphOf(32, 32, true, [](int x, int y) { return x < 16 ? 0u : 0xFF000000u | Mix(x, y, 12); });
    for (int graph : {alpha, keyed}) {
        SCOPED_TRACE(std::string(road.name) +
                     (graph == alpha ? ": box into an alpha picture" : ": box into a keyed picture"));
        // The device draws only on graphs made for it; a refused target draws nothing here.
        if (SetDrawTarget(graph) != 0) continue;
        EXPECT_EQ(DrawColorBox(0, 0, 8, 8, ScreenValue(0xF0F020), 1), 0);
        EXPECT_EQ(SetDrawTarget(-2), 0);
        ClearDrawTargetImage();
        EXPECT_EQ(DrawGraphAt(20, 20, graph, 1), 0);
        const Picture p = Read();
        int shown = 0;
        for (int y = 20; y < 28; ++y)
            for (int x = 20; x < 28; ++x)
                shown += Channel(p[size_t(y) * kW + size_t(x)], g_format.blueMask) < 0x40;
        EXPECT_EQ(shown, 64);
    }
    // The screen grabbed into a keyed graph shows whole when the graph is drawn: nothing of the
    // key it held before stays transparent.
    const int grabbed = LoadGraphFile("keyed.bmp", 0);
    ClearDrawTargetImage();
    EXPECT_EQ(DrawGraphAt(0, 0, grabbed, 1), 0);
    EXPECT_EQ(DrawColorBox(0, 0, 64, 64, ScreenValue(0x20C040), 1), 0);
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, 64, 64, grabbed, 0), 0);
    ClearDrawTargetImage();
    EXPECT_EQ(DrawGraphAt(100, 40, grabbed, 1), 0);
    const Picture g = Read();
    int green = 0;
    for (int y = 40; y < 104; ++y)
        for (int x = 100; x < 164; ++x)
            green += Channel(g[size_t(y) * kW + size_t(x)], g_format.greenMask) > 0x80;
    EXPECT_EQ(green, 64 * 64) << road.name << ": the grabbed graph drawn";
    // So does a keyed graph whose key pixels a program wrote through the lock.
    const int written = LoadGraphFile("keyed.bmp", 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(written, &pitch, &pixels, &format), 0);
    const uint32_t value = ComposeColorValue(format, 0x20, 0xC0, 0x40, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * (format->bitDepth / 8),
                        &value, size_t(format->bitDepth / 8));
    ASSERT_EQ(UnlockGraphPixels(written), 0);
    ClearDrawTargetImage();
    EXPECT_EQ(DrawGraphAt(100, 40, written, 1), 0);
    const Picture w = Read();
    green = 0;
    for (int y = 40; y < 104; ++y)
        for (int x = 100; x < 164; ++x)
            green += Channel(w[size_t(y) * kW + size_t(x)], g_format.greenMask) > 0x80;
    EXPECT_EQ(green, 64 * 64) << road.name << ": the graph written through the lock drawn";
    TerminateLibrary();
    UseSurfaceRoad(false);
}

INSTANTIATE_TEST_SUITE_P(Roads, IssueCasesTest, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kEveryRoad[info.param].name);
                         });

}  // namespace

}  // namespace same_picture_test

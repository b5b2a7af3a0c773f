// The texture road where kinds of graphs meet: every draw target a program can select (the back
// and front buffers, a render-target graph, a graph held in a memory image, a graph on a plain
// surface) crossed with every kind of source (texture, memory image and surface graphs, a graph
// derived from each and a piece of a divided one) and every draw form (at a point, stretched,
// turned, a part, the colour shapes and a string). Each frame is read back from its target and
// held against the same frame drawn on the 2D road at the same depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "library_life_test_support.h"
#include "screen/screen.h"

namespace seams {
namespace {

constexpr int kScreenW = 320, kScreenH = 240;
// The part of every target that is read back and compared.
constexpr int kTargetW = 64, kTargetH = 48;

enum class Target { kBack, kFront, kRenderGraph, kMemoryGraph, kSurfaceGraph };
enum class Source { kTexture, kMemory, kSurface };
enum class Shape { kWhole, kDerived, kDivPiece };

const char* Name(Target t) {
    switch (t) {
        case Target::kBack:
            return "back buffer";
        case Target::kFront:
            return "front buffer";
        case Target::kRenderGraph:
            return "render-target graph";
        case Target::kMemoryGraph:
            return "memory-image graph";
        case Target::kSurfaceGraph:
            return "surface graph";
    }
    return "";
}
const char* Name(Source s) {
    switch (s) {
        case Source::kTexture:
            return "texture graph";
        case Source::kMemory:
            return "memory-image graph";
        case Source::kSurface:
            return "surface graph";
    }
    return "";
}
const char* Name(Shape s) {
    switch (s) {
        case Shape::kWhole:
            return "whole";
        case Shape::kDerived:
            return "derived";
        case Shape::kDivPiece:
            return "div piece";
    }
    return "";
}

// Every pixel differs from its neighbours; a few are black, the key colour of new graphs (and
// the cleared colour), the others neither black nor white.
uint32_t Pattern(int x, int y) {
    if ((x + 2 * y) % 7 == 3) return 0;
    return uint32_t(0x20 + (x * 9 + y * 3) % 0xC0) << 16 | uint32_t(0x30 + (x * 5 + y * 17) % 0xB0) << 8 |
           uint32_t(0x40 + ((x ^ y) * 11) % 0xA0);
}

// The frame of a graph target drawn on the back buffer after the case.
constexpr const char* kShownSuffix = ", then shown on the back buffer";

struct Frame {
    int result = 0;
    std::vector<uint32_t> pixels;  // kTargetW x kTargetH, colour part widened to 8 bits a channel
    uint32_t At(int x, int y) const { return pixels[size_t(y) * kTargetW + size_t(x)]; }
};

uint32_t Widen(uint32_t value, uint32_t mask, int shift, int width) {
    if (!width) return 0;
    const uint32_t v = (value & mask) >> shift;
    return width >= 8 ? v >> (width - 8) : (v << (8 - width)) | (v >> (2 * width - 8));
}

// The target's top-left pixels as a program reads them: locked, read, unlocked.
std::vector<uint32_t> ReadTarget(int target) {
    std::vector<uint32_t> out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    if (LockGraphPixels(target, &pitch, &pixels, &format) < 0 || !pixels || !format) {
        ADD_FAILURE() << "target " << target << " could not be locked";
        return out;
    }
    for (int y = 0; y < kTargetH; ++y)
        for (int x = 0; x < kTargetW; ++x) {
            uint32_t v = 0;
            std::memcpy(
                &v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * format->bytesPerPixel,
                format->bytesPerPixel);
            out.push_back(Widen(v, format->redMask, format->redShift, format->redWidth) << 16 |
                          Widen(v, format->greenMask, format->greenShift, format->greenWidth) << 8 |
                          Widen(v, format->blueMask, format->blueShift, format->blueWidth));
        }
    UnlockGraphPixels(target);
    return out;
}

// A graph of the pattern of the kind asked for: the creation flags set for it and put back.
int MakeSource(Source kind, int w, int h, Shape shape) {
    GraphImage image{};
    if (CreateGraphImageXRGB8(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | Pattern(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    SetCreateSoftImageGraphFlag(kind == Source::kMemory);
    const int texture = kind == Source::kTexture;
    int graph = -1;
    if (shape == Shape::kDivPiece) {
        int handles[4] = {-1, -1, -1, -1};
        if (CreateDivGraphFromGraphImage(&image, nullptr, 4, 2, 2, w / 2, h / 2, handles, texture, 0, 0) ==
            0) {
            graph = handles[3];  // the bottom-right piece: its pixels start inside the picture
            for (int i = 0; i < 3; ++i) DeleteGraphHandleNoLog(handles[i]);
        }
    } else {
        graph = CreateGraphFromGraphImage(&image, texture, 0, 0);
        if (shape == Shape::kDerived && graph > 0) {
            const int whole = graph;
            graph = DeriveGraphFromRect(3, 2, w - 5, h - 4, whole);
            DeleteGraphHandleNoLog(whole);
        }
    }
    SetCreateSoftImageGraphFlag(0);
    FreeGraphImage(&image);
    return graph;
}

int MakeTarget(Target kind) {
    switch (kind) {
        case Target::kBack:
            return -2;
        case Target::kFront:
            return -4;
        case Target::kRenderGraph:
            return MakeDrawableGraph(kTargetW, kTargetH);
        case Target::kMemoryGraph:
        case Target::kSurfaceGraph: {
            SetCreateSoftImageGraphFlag(kind == Target::kMemoryGraph);
            const int graph = CreateEmptyGraph(kTargetW, kTargetH, 1);
            SetCreateSoftImageGraphFlag(0);
            return graph;
        }
    }
    return -1;
}

// One draw form: what it draws with the source graph (unused by the shapes and the string), and
// whether the roads may take the neighbouring pixel at its edges.
struct Form {
    const char* name;
    bool usesGraph;
    bool nearEdges;
    std::function<int(int graph)> draw;
};

// A draw through a mask layer that keeps drawing off a checker of 4 x 4 squares.
int Masked(const std::function<int()>& draw) {
    if (CreateMaskLayer() != 0) return -100;
    std::vector<uint8_t> bytes(size_t(kTargetW) * kTargetH);
    for (int y = 0; y < kTargetH; ++y)
        for (int x = 0; x < kTargetW; ++x)
            bytes[size_t(y) * kTargetW + size_t(x)] = (x / 4 + y / 4) % 2 ? 1 : 0;
    WriteMaskLayerBytes(0, 0, kTargetW, kTargetH, bytes.data(), 2);
    SetMaskEnable(1);
    const int result = draw();
    SetMaskEnable(0);
    DeleteMaskLayer();
    return result;
}

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"at a point, partly outside", true, false, [](int g) { return DrawGraphAt(-3, 30, g, 0); }},
        {"stretched twice", true, false,
         [](int g) {
             int w = 0, h = 0;
             GetGraphWidthHeight(g, &w, &h);
             return DrawGraphStretched(4, 3, 4 + 2 * w, 3 + 2 * h, g, 0);
         }},
        {"mirrored", true, false, [](int g) { return DrawGraphMirrored(20, 6, g, 0); }},
        {"turned a quarter", true, true,
         [](int g) { return DrawGraphRotated(30, 24, 1.0, 3.14159265358979 / 2, g, 0, 0); }},
        {"part", true, false, [](int g) { return DrawGraphPart(6, 5, 2, 3, 9, 7, g, 0, 0); }},
        {"keyed over a box", true, false,
         [](int g) {
             DrawFilledColorBox(0, 0, kTargetW, kTargetH, MakeScreenColorValue(0x50, 0x40, 0x90));
             return DrawGraphAt(7, 9, g, 1);
         }},
        {"half blended over a box", true, false,
         [](int g) {
             DrawFilledColorBox(0, 0, kTargetW, kTargetH, MakeScreenColorValue(0x50, 0x40, 0x90));
             SetBlendModeAndParam(1, 128);
             const int result = DrawGraphAt(7, 9, g, 1);
             SetBlendModeAndParam(0, 0);
             return result;
         }},
        {"through a mask", true, false,
         [](int g) { return Masked([g] { return DrawGraphAt(5, 4, g, 0); }); }},
        {"filled box through a mask", false, false,
         [](int) {
             return Masked(
                 [] { return DrawFilledColorBox(50, 40, 3, 4, MakeScreenColorValue(0x40, 0xA0, 0x60)); });
         }},
        {"on four corners", true, false,
         [](int g) {
             int w = 0, h = 0;
             GetGraphWidthHeight(g, &w, &h);
             return DrawGraphFourCorners(5, 4, 5 + w, 4, 5 + w, 4 + h, 5, 4 + h, g, 0);
         }},
        {"as chips of a map", true, false,
         [](int g) {
             const int map[6] = {0, -1, 0, 0, 0, -1};
             return DrawChipMap(2, 3, 3, 2, map, 3, 1, &g, 0);
         }},
        {"filled box", false, false,
         [](int) { return DrawFilledColorBox(50, 40, 3, 4, MakeScreenColorValue(0x40, 0xA0, 0x60)); }},
        {"line", false, false,
         [](int) { return DrawColorLine(2, 40, 60, 40, MakeScreenColorValue(0xC0, 0x50, 0x30), 1); }},
        {"circle", false, true,
         [](int) { return DrawColorCircle(30, 22, 15, MakeScreenColorValue(0x30, 0x60, 0xE0), 1); }},
        {"string", false, false,
         [](int) {
             return DrawStringWithDefaultFont(2, 2, "Ab9", MakeScreenColorValue(0xE0, 0xD0, 0x20), 0);
         }},
    };
    return forms;
}

// Sources of an odd size so that the turned forms take the centre's exact place on both roads.
constexpr int kSourceW = 20, kSourceH = 14;

struct Case {
    Target target;
    Source source;
    Shape shape;
    const Form* form;
    std::string Key() const {
        return std::string(Name(target)) + " <- " +
               (form->usesGraph ? std::string(Name(source)) + " " + Name(shape) + ", " : std::string()) +
               form->name;
    }
};

// In a window the screen's buffers hold the client area; the graph targets are the same as in full
// screen.
std::vector<Case> AllCases(bool windowed) {
    std::vector<Case> cases;
    for (Target t :
         {Target::kBack, Target::kFront, Target::kRenderGraph, Target::kMemoryGraph, Target::kSurfaceGraph})
        for (const Form& f : Forms()) {
            if (windowed && t != Target::kBack && t != Target::kFront) continue;
            if (!f.usesGraph) {
                cases.push_back(Case{t, Source::kTexture, Shape::kWhole, &f});
                continue;
            }
            for (Source s : {Source::kTexture, Source::kMemory, Source::kSurface})
                for (Shape sh : {Shape::kWhole, Shape::kDerived, Shape::kDivPiece})
                    cases.push_back(Case{t, s, sh, &f});
        }
    return cases;
}

class TextureRoadSeamsTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
        graph3dtest::LeaveTextureRoad();
    }

    // Every case drawn on one road, each on a freshly made and cleared target.
    std::map<std::string, Frame> DrawOnRoad(bool texture, int bits, bool windowed) {
        std::map<std::string, Frame> frames;
        if (windowed) UseWindowedMode();
        if (texture) {
            graph3dtest::StartTextureRoad(kScreenW, kScreenH, bits);
        } else {
            EXPECT_EQ(SetSoftwareRenderFlag(1), 0);
            EXPECT_EQ(ChangeScreenMode(kScreenW, kScreenH, bits, 60), 0);
            EXPECT_EQ(InitializeLibrary(), 0);
        }
        if (HasFailure()) return frames;
        EXPECT_EQ(GetCurrentDirect3DDevice() != nullptr, texture);
        for (const Case& c : AllCases(windowed)) {
            SCOPED_TRACE(c.Key());
            const int target = MakeTarget(c.target);
            const int source = c.form->usesGraph ? MakeSource(c.source, kSourceW, kSourceH, c.shape) : -1;
            if (target == -1 || (c.form->usesGraph && source <= 0)) {
                ADD_FAILURE() << "could not make the graphs";
                continue;
            }
            EXPECT_EQ(SetDrawTarget(target), 0);
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            Frame f;
            f.result = c.form->draw(source);
            f.pixels = ReadTarget(target);
            frames[c.Key()] = f;
            SetDrawTarget(-2);
            if (target >= 0) {
                // What was drawn into a graph shows when the graph itself is drawn.
                EXPECT_EQ(ClearDrawTargetImage(), 0);
                Frame shown;
                shown.result = DrawGraphAt(0, 0, target, 0);
                shown.pixels = ReadTarget(-2);
                frames[c.Key() + kShownSuffix] = shown;
            }
            if (source > 0) DeleteGraphHandleNoLog(source);
            if (target >= 0) DeleteGraphHandleNoLog(target);
        }
        TerminateLibrary();
        graph3dtest::LeaveTextureRoad();
        ResetEngineSettings();
        screen::ResetScreenState();
        return frames;
    }

    // The pixels that differ by more than the tolerance; with nearEdges a pixel that has the
    // other road's pixel beside it is no difference.
    static int Differences(const Frame& a, const Frame& b, int tolerance, bool nearEdges,
                           std::string* first) {
        auto close = [tolerance](uint32_t p, uint32_t q) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)) > tolerance) return false;
            return true;
        };
        int n = 0;
        for (int y = 0; y < kTargetH; ++y)
            for (int x = 0; x < kTargetW; ++x) {
                if (close(a.At(x, y), b.At(x, y))) continue;
                bool near = false;
                for (int dy = -1; nearEdges && dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        near = nx >= 0 && ny >= 0 && nx < kTargetW && ny < kTargetH &&
                               close(a.At(nx, ny), b.At(x, y));
                    }
                if (near) continue;
                if (!n && first) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d): 2D %06x, texture %06x", x, y, a.At(x, y),
                             b.At(x, y));
                    *first = text;
                }
                ++n;
            }
        return n;
    }

    void CompareRoads(int bits, bool windowed = false) {
        const std::map<std::string, Frame> soft = DrawOnRoad(false, bits, windowed);
        const std::map<std::string, Frame> tex = DrawOnRoad(true, bits, windowed);
        ASSERT_FALSE(HasFatalFailure());
        // 16-bit textures and targets keep 5 or 6 bits a channel: one step of 5 bits widened is 8
        // or 9. At 32 bits the device rounds where the software renderer truncates.
        const int tolerance = bits == 16 ? 9 : 1;
        for (const Case& c : AllCases(windowed))
            for (const std::string& key : {c.Key(), c.Key() + kShownSuffix}) {
                SCOPED_TRACE(key);
                const auto s = soft.find(key), t = tex.find(key);
                if (s == soft.end() && t == tex.end()) continue;  // a screen target is not shown again
                if (s == soft.end() || t == tex.end()) {
                    ADD_FAILURE() << "no frame";
                    continue;
                }
                EXPECT_EQ(t->second.result, s->second.result);
                if (s->second.pixels.empty() || t->second.pixels.empty()) continue;
                // Something was drawn: the cleared target is black.
                EXPECT_TRUE(std::any_of(s->second.pixels.begin(), s->second.pixels.end(),
                                        [](uint32_t v) { return v; }));
                std::string first;
                EXPECT_EQ(Differences(s->second, t->second, tolerance, c.form->nearEdges, &first), 0)
                    << "first at " << first;
            }
    }
};

TEST_F(TextureRoadSeamsTest, EveryTargetSourceAndFormShowsTheTwoDimensionalRoadsFrameAt32Bits) {
    CompareRoads(32);
}

TEST_F(TextureRoadSeamsTest, EveryTargetSourceAndFormShowsTheTwoDimensionalRoadsFrameAt16Bits) {
    CompareRoads(16);
}

// The front buffer of a window starts at the client area: the device draws there too.
TEST_F(TextureRoadSeamsTest, TheScreensBuffersOfAWindowShowTheTwoDimensionalRoadsFrame) {
    CompareRoads(32, true);
}

}  // namespace
}  // namespace seams

namespace seams {
namespace {

// A graph that takes several textures cannot be drawn on by the device: it is refused, and the
// previous target stays selected and drawn on. A drawable graph is one texture whatever the
// division's edge, and a target.
TEST_F(TextureRoadSeamsTest, AGraphOfSeveralTexturesIsRefusedAsATarget) {
    graph3dtest::StartTextureRoad(kScreenW, kScreenH, 32);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(SetTextureEdgeSize3D(32), 0);
    const int divided = CreateEmptyGraph(kTargetW, kTargetH, 0);
    const int whole = MakeDrawableGraph(kTargetW, kTargetH);
    ASSERT_EQ(SetTextureEdgeSize3D(0), 0);
    const int source = MakeSource(Source::kTexture, kSourceW, kSourceH, Shape::kWhole);
    ASSERT_GT(divided, 0);
    ASSERT_GT(whole, 0);
    ASSERT_GT(source, 0);
    EXPECT_EQ(SetDrawTarget(divided), -1);
    EXPECT_EQ(GetDrawTarget(), -2);
    EXPECT_EQ(DrawGraphAt(2, 2, source, 0), 0);
    EXPECT_EQ(ReadTarget(-2)[size_t(4) * kTargetW + 6], Pattern(4, 2));
    // A graph in one texture is still a target.
    EXPECT_EQ(SetDrawTarget(whole), 0);
}

}  // namespace
}  // namespace seams

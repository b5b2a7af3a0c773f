// Solid graphs of every size class (under a vector, one stretch of the gathered rows, exactly
// one, one pixel past it, past it in width and in height, long and thin, one texture piece and
// one pixel past it), with and without alpha, drawn in every form on every road and read back
// as a program reads them: each picture is held against the shape its call names, and the
// holes well inside it and the strays well outside it are counted. Draws reach the screen's
// right and bottom edges, where a draw that writes past its target meets the sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"

namespace every_size_test {

namespace {

using Mode = lifetest::RoadMode;
using enum lifetest::Road;

constexpr int kW = 640, kH = 480;
// How far from a shape's edge a pixel must lie to count as well inside or well outside it: the
// roads place edges by their own rounding, half a pixel either way, a little more when turned.
constexpr double kEdgeBand = 2.0;
// The graphs' colour, which 16-bit screens hold exactly; read back within a step of rounding.
constexpr int kR = 200, kG = 120, kB = 40;
constexpr int kTolerance = 8;

// ---------------------------------------------------------------- shapes

// A convex quadrilateral in screen coordinates (pixel (x, y) covers x .. x + 1).
struct Shape {
    double x[4], y[4];
};

Shape Box(double x, double y, double w, double h) {
    return Shape{{x, x + w, x + w, x}, {y, y, y + h, y + h}};
}

// A w x h box scaled and turned by angle (clockwise on the screen) about its centre (cx, cy).
Shape Turned(double cx, double cy, double w, double h, double scale, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double hw = w * scale / 2, hh = h * scale / 2;
    const double ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    Shape out;
    for (int i = 0; i < 4; ++i) {
        out.x[i] = cx + ox[i] * c - oy[i] * s;
        out.y[i] = cy + ox[i] * s + oy[i] * c;
    }
    return out;
}

// The columns of row y (pixel centres at x + 0.5) lying at least depth inside the shape, as
// [first, last); a negative depth widens the shape. Each edge is a line a x + b y + c, positive
// inside and measured in pixels, so the depth of a point is the least of the four: exact inside a
// convex shape and near its edges, which is all the band needs.
struct Columns {
    int first, last;
};
Columns ColumnsInside(const Shape& s, int y, double depth) {
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        area += s.x[i] * s.y[j] - s.x[j] * s.y[i];
    }
    const double side = area >= 0 ? 1.0 : -1.0, py = y + 0.5;
    double from = -1e9, to = 1e9;  // centres px with from <= px <= to
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double ex = s.x[j] - s.x[i], ey = s.y[j] - s.y[i];
        const double length = std::hypot(ex, ey);
        if (length == 0) continue;
        // a px + k >= depth
        const double a = -side * ey / length,
                     k = side * ex / length * (py - s.y[i]) + side * ey / length * s.x[i];
        if (a > 1e-12)
            from = std::max(from, (depth - k) / a);
        else if (a < -1e-12)
            to = std::min(to, (depth - k) / a);
        else if (k < depth)
            return Columns{0, 0};
    }
    const double first = std::ceil(from - 0.5), last = std::floor(to - 0.5) + 1;
    const int f = int(std::clamp(first, 0.0, double(kW))), l = int(std::clamp(last, 0.0, double(kW)));
    return l > f ? Columns{f, l} : Columns{0, 0};
}

// ---------------------------------------------------------------- sizes and forms

struct Size {
    int w, h;
    const char* why;
};
const Size kSizes[] = {
    {1, 1, "one pixel"},
    {7, 5, "less than one vector"},
    {9, 3, "one vector and a pixel"},
    {17, 17, "two vectors and a pixel"},
    {32, 32, "a sprite"},
    {255, 12, "a pixel short of a stretch"},
    {256, 256, "exactly a stretch"},
    {257, 130, "a pixel past a stretch"},
    {300, 200, "past a stretch"},
    {513, 24, "two stretches and a pixel"},
    {600, 420, "most of the screen"},
    {1024, 64, "a texture piece wide"},
    {1025, 40, "a pixel past a texture piece"},
    {90, 700, "taller than the screen"},
    {40, 1100, "long and thin, past a texture piece in height"},
};

// The part of a graph the part forms take: a quarter in, half its size, at least a pixel.
struct Part {
    int x, y, w, h;
};
Part PartOf(int w, int h) {
    return Part{w / 4, h / 4, std::max(1, w / 2), std::max(1, h / 2)};
}

// The tiled fills' scale: graphs smaller than 16 pixels are scaled up to that, so that a fill
// takes hundreds of tiles, not hundreds of thousands.
double TileScale(int w, int h) {
    return std::max(1.0, 16.0 / std::min(w, h));
}

struct Form {
    const char* name;
    std::function<int(int graph, int w, int h)> draw;
    std::function<Shape(int w, int h)> shape;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"at", [](int g, int, int) { return DrawGraphAt(20, 10, g, 1); },
         [](int w, int h) { return Box(20, 10, w, h); }},
        {"at, not transparent", [](int g, int, int) { return DrawGraphAt(20, 10, g, 0); },
         [](int w, int h) { return Box(20, 10, w, h); }},
        {"at the bottom right corner",
         [](int g, int w, int h) { return DrawGraphAt(kW - (w + 1) / 2, kH - (h + 1) / 2, g, 1); },
         [](int w, int h) { return Box(kW - (w + 1) / 2, kH - (h + 1) / 2, w, h); }},
        {"at a float place", [](int g, int, int) { return DrawGraphAtFloat(20.75f, 10.25f, g, 1); },
         [](int w, int h) { return Box(20, 10, w, h); }},
        {"mirrored", [](int g, int, int) { return DrawGraphMirrored(30, 5, g, 1); },
         [](int w, int h) { return Box(30, 5, w, h); }},
        {"stretched", [](int g, int, int) { return DrawGraphStretched(10, 20, 310, 220, g, 1); },
         [](int, int) { return Box(10, 20, 300, 200); }},
        {"stretched by one and a half, not transparent",
         [](int g, int w, int h) { return DrawGraphStretched(5, 5, 5 + w * 3 / 2, 5 + h * 3 / 2, g, 0); },
         [](int w, int h) { return Box(5, 5, w * 3 / 2, h * 3 / 2); }},
        {"stretched upside down and mirrored to the bottom right",
         [](int g, int, int) { return DrawGraphStretched(kW + 20, kH + 30, 300, 200, g, 1); },
         [](int, int) { return Box(300, 200, kW - 280, kH - 170); }},
        {"part",
         [](int g, int w, int h) {
             const Part p = PartOf(w, h);
             return DrawGraphPart(15, 25, p.x, p.y, p.w, p.h, g, 1, 0);
         },
         [](int w, int h) { return Box(15, 25, PartOf(w, h).w, PartOf(w, h).h); }},
        {"part, mirrored, at the bottom right",
         [](int g, int w, int h) {
             const Part p = PartOf(w, h);
             return DrawGraphPart(kW - p.w / 2 - 1, kH - p.h / 2 - 1, p.x, p.y, p.w, p.h, g, 1, 1);
         },
         [](int w, int h) {
             const Part p = PartOf(w, h);
             return Box(kW - p.w / 2 - 1, kH - p.h / 2 - 1, p.w, p.h);
         }},
        {"part stretched",
         [](int g, int w, int h) {
             const Part p = PartOf(w, h);
             return DrawGraphPartStretched(10, 10, 410, 310, p.x, p.y, p.w, p.h, g, 1);
         },
         [](int, int) { return Box(10, 10, 400, 300); }},
        {"turned by 0 at scale 1",
         [](int g, int, int) { return DrawGraphRotated(320, 240, 1.0, 0.0, g, 1, 0); },
         [](int w, int h) { return Turned(320, 240, w, h, 1.0, 0.0); }},
        {"turned by 0.733", [](int g, int, int) { return DrawGraphRotated(320, 240, 1.0, 0.733, g, 1, 0); },
         [](int w, int h) { return Turned(320, 240, w, h, 1.0, 0.733); }},
        {"turned by 0.733, not transparent",
         [](int g, int, int) { return DrawGraphRotated(320, 240, 1.0, 0.733, g, 0, 0); },
         [](int w, int h) { return Turned(320, 240, w, h, 1.0, 0.733); }},
        // A tint other than white takes the general per-pixel loop instead of the gathered one
        // that plain alpha draws take; this one moves no channel by a step of the tolerance.
        {"turned by 0.733, tinted",
         [](int g, int, int) {
             SetDrawColorRGB(255, 255, 250);
             const int result = DrawGraphRotated(320, 240, 1.0, 0.733, g, 1, 0);
             SetDrawColorRGB(255, 255, 255);
             return result;
         },
         [](int w, int h) { return Turned(320, 240, w, h, 1.0, 0.733); }},
        {"turned by 2, at half size, mirrored",
         [](int g, int, int) { return DrawGraphRotatedFloat(330.5f, 250.5f, 0.5, 2.0, g, 1, 1); },
         [](int w, int h) { return Turned(330.5, 250.5, w, h, 0.5, 2.0); }},
        {"turned by 0.4 at the bottom right",
         [](int g, int, int) { return DrawGraphRotated(kW - 10, kH - 8, 1.0, 0.4, g, 1, 0); },
         [](int w, int h) { return Turned(kW - 10, kH - 8, w, h, 1.0, 0.4); }},
        {"turned about a pivot",
         [](int g, int w, int h) {
             return DrawGraphRotatedAboutPivot(320, 240, w / 4, h / 3, 1.0, 0.5, g, 1, 0);
         },
         [](int w, int h) {
             const double u = w * 0.5 - w / 4, v = h * 0.5 - h / 3, c = std::cos(0.5), s = std::sin(0.5);
             return Turned(320 + c * u - s * v, 240 + s * u + c * v, w, h, 1.0, 0.5);
         }},
        {"part turned",
         [](int g, int w, int h) {
             const Part p = PartOf(w, h);
             return DrawGraphRotatedPart(320, 240, p.x, p.y, p.w, p.h, 1.0, 0.733, g, 1, 0);
         },
         [](int w, int h) { return Turned(320, 240, PartOf(w, h).w, PartOf(w, h).h, 1.0, 0.733); }},
        {"on four corners",
         [](int g, int, int) { return DrawGraphFourCorners(150, 60, 420, 90, 460, 330, 120, 300, g, 1); },
         [](int, int) {
             return Shape{{150, 420, 460, 120}, {60, 90, 330, 300}};
         }},
        {"on four corners past the bottom right",
         [](int g, int, int) { return DrawGraphFourCorners(480, 360, 700, 340, 720, 530, 460, 500, g, 1); },
         [](int, int) {
             return Shape{{480, 700, 720, 460}, {360, 340, 530, 500}};
         }},
        {"tiled",
         [](int g, int w, int h) {
             return FillRectWithTiledGraph(50, 60, 590, 420, 3, 7, TileScale(w, h), 0.0, g, 1);
         },
         [](int, int) { return Box(50, 60, 540, 360); }},
        {"tiled, turned and scaled",
         [](int g, int w, int h) {
             return FillRectWithTiledGraph(50, 60, 590, 420, 3, 7, 0.6 * TileScale(w, h), 0.9, g, 1);
         },
         [](int, int) { return Box(50, 60, 540, 360); }},
        {"as chips of a map to the bottom right",
         [](int g, int, int) {
             const int map[6] = {0, 0, 0, 0, 0, 0};
             return DrawChipMap(kW / 2, kH / 2, 3, 2, map, 3, 1, &g, 1);
         },
         [](int w, int h) { return Box(kW / 2, kH / 2, 3.0 * w, 2.0 * h); }},
    };
    return forms;
}

// ---------------------------------------------------------------- reading back

struct Count {
    int holes = 0, strays = 0;
};

// The back buffer read through the public lock and held against the shape: pixels well inside
// that are not the graph's colour, and pixels well outside that are not the background (black).
Count HoldAgainst(const Shape& shape) {
    Count n;
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    if (!pixels || !format) return Count{-1, -1};
    const bool wide = format->bitDepth == 32;
    const uint32_t colourBits = format->redMask | format->greenMask | format->blueMask;
    // The graph's colour as this screen holds it; another value within a step of rounding of it
    // counts too (judged once each, a solid picture has few).
    const uint32_t graphValue = ComposeColorValue(format, kR, kG, kB, 255) & colourBits;
    uint32_t judgedValue = graphValue;
    bool judgedIsGraph = true;
    auto isGraphColour = [&](uint32_t v) {
        if (v == graphValue) return true;
        if (v != judgedValue) {
            int r = 0, g = 0, b = 0, a = 0;
            SplitColorValue(format, v, &r, &g, &b, &a);
            judgedValue = v;
            judgedIsGraph = std::abs(r - kR) <= kTolerance && std::abs(g - kG) <= kTolerance &&
                            std::abs(b - kB) <= kTolerance;
        }
        return judgedIsGraph;
    };
    for (int y = 0; y < kH; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
        const Columns inside = ColumnsInside(shape, y, kEdgeBand), near = ColumnsInside(shape, y, -kEdgeBand);
        const int nearFirst = near.last > near.first ? near.first : kW,
                  nearLast = near.last > near.first ? near.last : kW;
        auto count = [&](auto pixel) {
            using P = decltype(pixel);
            const P* p = reinterpret_cast<const P*>(row);
            const P background = 0, colour = P(graphValue), bits = P(colourBits);
            // A stretch whose pixels all equal its first, and that first counts as right, is right
            // whole: one compare of bytes instead of a test a pixel (most of a sweep's reading).
            auto same = [&](int from, int to) {
                return to - from <= 1 ||
                       std::memcmp(p + from, p + from + 1, size_t(to - from - 1) * sizeof(P)) == 0;
            };
            auto strays = [&](int from, int to) {
                if (from >= to || ((p[from] & bits) == background && same(from, to))) return;
                for (int x = from; x < to; ++x) n.strays += (p[x] & bits) != background;
            };
            strays(0, nearFirst);
            strays(nearLast, kW);
            if (inside.first < inside.last && (p[inside.first] & bits) == colour &&
                same(inside.first, inside.last))
                return;
            for (int x = inside.first; x < inside.last; ++x)
                if ((p[x] & bits) != colour) n.holes += !isGraphColour(p[x] & bits);
        };
        if (wide)
            count(uint32_t{});
        else
            count(uint16_t{});
    }
    UnlockGraphPixels(-2);
    return n;
}

// ---------------------------------------------------------------- the sweep

class EverySizeTest : public lifetest::QuickModeScreenTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        StartOnRoad(kW, kH, GetParam());
    }

    // Every size with and without alpha in every form; the wrong draws listed, at most a few
    // dozen of them in full.
    static void Sweep(const std::vector<Size>& sizes, const std::vector<Form>& forms) {
        std::vector<std::string> wrong;
        int draws = 0;
        for (const Size& size : sizes)
            for (bool alpha : {false, true}) {
                const uint32_t pixel =
                    (alpha ? 0xFF000000u : 0u) | uint32_t(kR) << 16 | uint32_t(kG) << 8 | kB;
                const int graph =
                    lifetest::GraphFromPixels(size.w, size.h, alpha, [&](int, int) { return pixel; });
                ASSERT_GT(graph, 0);
                for (const Form& form : forms) {
                    ASSERT_EQ(ClearDrawTargetImage(), 0);
                    const int result = form.draw(graph, size.w, size.h);
                    const Count n = HoldAgainst(form.shape(size.w, size.h));
                    draws++;
                    if (result == 0 && n.holes == 0 && n.strays == 0) continue;
                    char line[256];
                    std::snprintf(line, sizeof line, "%d x %d (%s)%s, %s: answer %d, %d holes, %d strays",
                                  size.w, size.h, size.why, alpha ? " with alpha" : "", form.name, result,
                                  n.holes, n.strays);
                    wrong.push_back(line);
                }
                ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
            }
        std::string list;
        for (size_t i = 0; i < wrong.size() && i < 40; ++i) list += "\n  " + wrong[i];
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << draws << " draws wrong:" << list;
    }
};

TEST_P(EverySizeTest, EveryFormOfEverySizeCoversItsShapeAndNothingElse) {
    Sweep(std::vector<Size>(std::begin(kSizes), std::end(kSizes)), Forms());
}

INSTANTIATE_TEST_SUITE_P(Roads, EverySizeTest, ::testing::ValuesIn(lifetest::kSixRoadModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace every_size_test

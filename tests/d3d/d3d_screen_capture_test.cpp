// Rectangles of the screen grabbed into texture graphs, as a program does it: a picture drawn
// on the back or front buffer (or, with flag 0, the desktop around the window), grabbed, drawn
// back and read. Graphs that share a texture keep their own pixels; rectangles partly outside
// are cut; refused rectangles leave the graph as it was; and the way of reading that worked is
// kept for each kind of graph, which the log shows by the failures it no longer meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace {

constexpr char kBltFastError[] = "Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:";

// A screen or graph read back as 0x00RRGGBB values.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A pattern whose every pixel differs from its neighbours, never the black key colour.
uint32_t Pattern(int x, int y) {
    return uint32_t((x * 7 + y * 3) & 0xFF) << 16 | uint32_t((x * 13 + y * 29 + 40) & 0xFF) << 8 |
           uint32_t(((x ^ y) * 5 & 0x7F) + 1);
}

int MakePatternGraph(int w, int h, uint32_t (*pixel)(int, int) = &Pattern) {
    GraphImage image{};
    if (CreateGraphImageXRGB8(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | pixel(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage(&image);
    return graph;
}

// Every channel of two colours within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tolerance) return false;
    return true;
}

class ScreenCaptureTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        graph3dtest::LeaveTextureRoad();
    }
    void Start(int bits = 32) {
        graph3dtest::StartTextureRoad(kWidth, kHeight, bits);
        bits_ = bits;
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }
    // The screen pattern on the back buffer, as read back.
    Frame DrawPatternScreen() {
        const int g = MakePatternGraph(kWidth, kHeight);
        EXPECT_GT(g, 0);
        EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
        DeleteGraphHandleNoLog(g);
        return ReadScreen();
    }
    // The back buffer (or front buffer) as 0x00RRGGBB values.
    Frame ReadScreen(int id = -2) const {
        FlushVertexBatch3D();
        Frame f;
        EXPECT_EQ(GetGraphWidthHeight(id, &f.width, &f.height), 0);
        int pitch = 0;
        void* pixels = nullptr;
        ColorFormat format{};
        EXPECT_GE(qvtest::LockScreenMemory(id, &pitch, &pixels, &format), 0);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint8_t* p = static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
                uint32_t v = 0;
                if (bits_ == 16) {
                    uint16_t w = 0;
                    std::memcpy(&w, p + x * 2, 2);
                    // 565 widened by repeating the top bits, as drawing in 32 bits would show it.
                    const uint32_t r = w >> 11, g = w >> 5 & 63, b = w & 31;
                    v = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
                } else {
                    std::memcpy(&v, p + x * 4, 4);
                    v &= 0xFFFFFF;
                }
                f.pixels.push_back(v);
            }
        qvtest::UnlockScreenMemory(id);
        return f;
    }
    // The graph drawn alone at (0, 0) of the cleared back buffer, read back at its size.
    Frame ShowGraph(int graph) {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        const Frame all = ReadScreen();
        Frame f;
        EXPECT_EQ(GetGraphWidthHeight(graph, &f.width, &f.height), 0);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) f.pixels.push_back(all.At(x, y));
        return f;
    }
    // Pixels of the graph (shown at 0, 0) that differ from what is expected of them.
    static int Mismatches(const Frame& shown, uint32_t (*expected)(const Frame&, int, int, const void*),
                          const void* user, int tolerance, std::string* first) {
        int n = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                const uint32_t want = expected(shown, x, y, user);
                if (Near(shown.At(x, y), want, tolerance)) continue;
                if (!n) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d): %06x, expected %06x", x, y, shown.At(x, y), want);
                    *first = text;
                }
                ++n;
            }
        return n;
    }
    static constexpr int kWidth = 320, kHeight = 240;
    int bits_ = 32;
};

// New graphs of one kind: 0 plain, 1 with an alpha channel, 2 with an alpha test (the default).
int MakeEmptyGraph(int w, int h, int kind) {
    SetCreateGraphAlphaFlag(kind == 1);
    SetCreateGraphAlphaTestFlag(kind == 2);
    const int graph = CreateEmptyGraph(w, h, 0);
    SetCreateGraphAlphaFlag(0);
    SetCreateGraphAlphaTestFlag(1);
    return graph;
}

// The check a program makes: grab a rectangle, clear, draw it back at its place: the screen
// is what it was there, and nothing beside it.
TEST_F(ScreenCaptureTest, AGrabDrawnBackInPlaceLeavesTheScreenUnchanged) {
    struct Case {
        const char* name;
        int bits, kind;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"plain, 32-bit, one piece", 32, 0, 37, 21, 37 + 150, 21 + 90},
        {"alpha, 32-bit, one piece", 32, 1, 37, 21, 37 + 150, 21 + 90},
        {"alpha test, 32-bit, one piece", 32, 2, 37, 21, 37 + 150, 21 + 90},
        {"plain, 32-bit, the whole screen", 32, 0, 0, 0, kWidth, kHeight},
        {"alpha, 32-bit, the whole screen", 32, 1, 0, 0, kWidth, kHeight},
        {"plain, 16-bit full screen", 16, 0, 5, 9, 5 + 301, 9 + 203},
    };
    int running = 0;  // the depth of the library running
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bits != running) {
            if (running) {
                TerminateLibrary();
                graph3dtest::LeaveTextureRoad();
                ResetEngineSettings();
                screen::ResetScreenState();
            }
            // 16-bit screens are full screens here.
            if (c.bits == 16) {
                ASSERT_EQ(ChangeWindowMode(0), 0);
            }
            Start(c.bits);
            running = c.bits;
        }
        const Frame before = DrawPatternScreen();
        const int graph = MakeEmptyGraph(c.x2 - c.x1, c.y2 - c.y1, c.kind);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(GrabScreenRectToGraph(c.x1, c.y1, c.x2, c.y2, graph, 1), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphAt(c.x1, c.y1, graph, 1), 0);
        const Frame after = ReadScreen();
        int wrong = 0;
        std::string first;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
                const uint32_t want = inside ? before.At(x, y) : 0;
                if (after.At(x, y) == want) continue;
                if (!wrong++) first = std::to_string(x) + ", " + std::to_string(y);
            }
        EXPECT_EQ(wrong, 0) << "first at " << first;
        DeleteGraphHandleNoLog(graph);
    }
}

uint32_t Red(int, int) {
    return 0xC02010;
}

// A graph derived from another, and a cell of a divided picture, share one texture with their
// neighbours: a grab into them changes their own pixels only.
TEST_F(ScreenCaptureTest, GraphsSharingATextureKeepTheirNeighboursPixels) {
    Start();
    const int filled = MakePatternGraph(64, 48, &Red);
    ASSERT_EQ(DrawGraphAt(0, 0, filled, 0), 0);  // the screen's (0, 0) to (64, 48) is red
    DeleteGraphHandleNoLog(filled);

    // A derived graph in the middle of a pattern graph.
    const int parent = MakePatternGraph(128, 96);
    ASSERT_GT(parent, 0);
    const int derived = DeriveGraphFromRect(32, 24, 40, 30, parent);
    ASSERT_GT(derived, 0);
    ASSERT_EQ(GrabScreenRectToGraph(0, 0, 40, 30, derived, 1), 0);
    struct Place {
        int left, top, right, bottom;
    };
    const Place inner{32, 24, 72, 54};
    auto parentExpected = [](const Frame&, int x, int y, const void* user) {
        const Place& p = *static_cast<const Place*>(user);
        const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
        return inside ? Red(0, 0) : Pattern(x, y);
    };
    std::string first;
    EXPECT_EQ(Mismatches(ShowGraph(parent), parentExpected, &inner, 0, &first), 0)
        << "parent, first at " << first;

    // Four cells of 32 x 24 cut from one 64 x 48 picture: the second one grabbed.
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageXRGB8(64, 48, &image), 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t v = 0xFF000000u | Pattern(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    int cells[4] = {};
    ASSERT_EQ(CreateDivGraphFromGraphImageDefault(&image, 4, 2, 2, 32, 24, cells), 0);
    FreeGraphImage(&image);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    const int red = MakePatternGraph(64, 48, &Red);
    ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
    ASSERT_EQ(GrabScreenRectToGraph(10, 10, 42, 34, cells[1], 1), 0);
    const Place origins[4] = {{0, 0, 0, 0}, {32, 0, 0, 0}, {0, 24, 0, 0}, {32, 24, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        auto cellExpected = [](const Frame&, int x, int y, const void* user) {
            const Place& o = *static_cast<const Place*>(user);
            return o.right ? Red(0, 0) : Pattern(o.left + x, o.top + y);
        };
        Place o = origins[i];
        o.right = i == 1;  // the grabbed cell is wholly red
        EXPECT_EQ(Mismatches(ShowGraph(cells[i]), cellExpected, &o, 0, &first), 0) << "first at " << first;
    }
}

// The front buffer is read where the window shows it; with flag 0 the rectangle is a place on
// the desktop, which holds the window's pixels where the window is and black around it. The
// window stands away from the desktop's corner, so desktop and window places differ.
TEST_F(ScreenCaptureTest, FrontBufferAndDesktopCaptures) {
    ASSERT_EQ(SetWindowFixedPosition(50, 40), 0);
    Start();
    const Frame pattern = DrawPatternScreen();
    ASSERT_EQ(FlipOutputScreen(), 0);
    Rect client{};
    ASSERT_EQ(GetDrawClientRect(&client), 0);
    ASSERT_GT(client.left, 30);
    ASSERT_GT(client.top, 20);
    int desktopW = 0, desktopH = 0, bits = 0;
    ASSERT_EQ(GetDesktopMode(&desktopW, &desktopH, &bits), 0);
    ASSERT_LE(client.left + kWidth + 40, desktopW);
    ASSERT_LE(client.top + kHeight + 30, desktopH);

    // What a graph shown at (0, 0) should hold: the pattern from (x, y) on inside the window's
    // part of it, black beyond.
    struct Expect {
        const Frame* pattern;
        int x, y;
        Rect inside;
    };
    auto expected = [](const Frame&, int x, int y, const void* user) {
        const Expect& e = *static_cast<const Expect*>(user);
        if (x < e.inside.left || x >= e.inside.right || y < e.inside.top || y >= e.inside.bottom) return 0u;
        return e.pattern->At(e.x + x, e.y + y);
    };
    std::string first;

    ASSERT_EQ(SetDrawTarget(-4), 0);
    const int front = CreateEmptyGraph(100, 70, 0);
    ASSERT_GT(front, 0);
    ASSERT_EQ(GrabScreenRectToGraph(50, 40, 150, 110, front, 1), 0);
    const Expect frontExpect{&pattern, 50, 40, {0, 0, 100, 70}};
    EXPECT_EQ(Mismatches(ShowGraph(front), expected, &frontExpect, 0, &first), 0)
        << "front, first at " << first;

    // Places of 80 x 60 half over the window's top-left and bottom-right corners, into a plain
    // graph (read by the fast blit) and one with an alpha test (converted).
    struct Place {
        const char* name;
        int dx, dy;  // from the client area's top-left
        Expect expect;
    };
    const Place places[] = {
        {"top-left", -30, -20, {&pattern, -30, -20, {30, 20, 80, 60}}},
        {"bottom-right", kWidth - 40, kHeight - 30, {&pattern, kWidth - 40, kHeight - 30, {0, 0, 40, 30}}},
    };
    for (const Place& place : places)
        for (int kind : {0, 2}) {
            SCOPED_TRACE(std::string(place.name) + (kind ? ", alpha test" : ", plain"));
            const int graph = MakeEmptyGraph(80, 60, kind);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(FillGraphWithColor(graph, 200, 100, 50, 255), 0);
            ASSERT_EQ(SetDrawTarget(-4), 0);
            const int x = client.left + place.dx, y = client.top + place.dy;
            ASSERT_EQ(GrabScreenRectToGraph(x, y, x + 80, y + 60, graph, 0), 0);
            EXPECT_EQ(Mismatches(ShowGraph(graph), expected, &place.expect, 0, &first), 0)
                << "first at " << first;
        }
}

// A graph held in a memory image cannot be drawn on by the device; as the draw target its
// pixels are what the grab reads.
TEST_F(ScreenCaptureTest, AMemoryImageDrawTargetIsReadFromItsPixels) {
    Start();
    ASSERT_EQ(SetCreateSoftImageGraphFlag(1), 0);
    ASSERT_EQ(SetCreateGraphDrawValidFlag(1), 0);
    const int canvas = CreateEmptyGraph(64, 48, 1);
    ASSERT_EQ(SetCreateGraphDrawValidFlag(0), 0);
    ASSERT_EQ(SetCreateSoftImageGraphFlag(0), 0);
    ASSERT_GT(canvas, 0);
    GraphImage picture{};
    ASSERT_EQ(CreateGraphImageXRGB8(64, 48, &picture), 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t v = 0xFF000000u | Pattern(x, y);
            std::memcpy(static_cast<uint8_t*>(picture.pixels) + ptrdiff_t(y) * picture.pitch + x * 4, &v, 4);
        }
    ASSERT_EQ(BltImagePointToGraph(nullptr, nullptr, nullptr, nullptr, 0, &picture, nullptr, 0, 0, canvas, 0),
              0);
    FreeGraphImage(&picture);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    const int graph = MakeEmptyGraph(30, 20, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(GrabScreenRectToGraph(11, 7, 41, 27, graph, 1), 0);
    auto expected = [](const Frame&, int x, int y, const void*) { return Pattern(11 + x, 7 + y); };
    std::string first;
    EXPECT_EQ(Mismatches(ShowGraph(graph), expected, nullptr, 0, &first), 0) << "first at " << first;
}

uint32_t Olive(int, int) {
    return 0x808000;
}

// A rectangle running off the screen's edges takes what the screen holds; the rest of the
// graph keeps its pixels. Rectangles that cannot be read give -1 and change nothing.
TEST_F(ScreenCaptureTest, RectanglesPartlyOutsideAreCutAndBadOnesRefused) {
    Start();
    const Frame pattern = DrawPatternScreen();
    const int graph = MakePatternGraph(80, 60, &Olive);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    const int x1 = kWidth - 50, y1 = kHeight - 40;

    struct Bad {
        const char* name;
        int x1, y1, x2, y2, graph;
    };
    const Bad bad[] = {
        {"left edge before the screen", -1, 0, 20, 20, graph},
        {"empty width", 10, 10, 10, 20, graph},
        {"reversed height", 10, 20, 30, 10, graph},
        {"start past the right edge", kWidth + 1, 0, kWidth + 20, 20, graph},
        {"start past the bottom edge", 0, kHeight + 1, 20, kHeight + 20, graph},
        {"wider than the graph", 0, 0, 81, 60, graph},
        {"taller than the graph", 0, 0, 80, 61, graph},
        {"not a graph", 0, 0, 10, 10, graph + 12345},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(GrabScreenRectToGraph(b.x1, b.y1, b.x2, b.y2, b.graph, 1), -1) << b.name;
    std::string first;
    auto olive = [](const Frame&, int, int, const void*) { return Olive(0, 0); };
    EXPECT_EQ(Mismatches(ShowGraph(graph), olive, nullptr, 0, &first), 0)
        << "after refusals, first at " << first;

    // The screen again, then a grab over its bottom-right corner (cut to the screen) and one
    // smaller than the graph (the graph's pixels beyond it stay).
    const int again = MakePatternGraph(kWidth, kHeight);
    ASSERT_EQ(DrawGraphAt(0, 0, again, 0), 0);
    struct Grab {
        const char* name;
        int x1, y1, x2, y2;
        const Frame* pattern;
        int width, height;  // what the graph takes
    };
    const Grab grabs[] = {
        {"over the corner", x1, y1, x1 + 80, y1 + 60, &pattern, 50, 40},
        {"smaller than the graph", 10, 10, 30, 25, &pattern, 20, 15},
    };
    auto cut = [](const Frame&, int x, int y, const void* user) {
        const Grab& g = *static_cast<const Grab*>(user);
        return x < g.width && y < g.height ? g.pattern->At(g.x1 + x, g.y1 + y) : Olive(0, 0);
    };
    for (const Grab& g : grabs) {
        const int target = MakePatternGraph(80, 60, &Olive);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, again, 0), 0);
        ASSERT_EQ(GrabScreenRectToGraph(g.x1, g.y1, g.x2, g.y2, target, 1), 0) << g.name;
        EXPECT_EQ(Mismatches(ShowGraph(target), cut, &g, 0, &first), 0) << g.name << ", first at " << first;
    }
}

// The way of reading that worked is kept per kind of graph, which the log shows: the fast
// blit's failure is met again only when the order of ways is walked again. A plain graph
// grabbed from the desktop learns the fast blit; graphs with alpha learn on their own; a plain
// 16-bit graph on this 32-bit screen cannot take the fast blit, so its first grab meets one
// failure and learns the work surface, which later grabs use at once; and a kind for which
// every way fails (a rectangle larger than the graph) forgets what it had learnt.
TEST_F(ScreenCaptureTest, TheWayThatWorkedIsKeptForEachKindOfGraph) {
    Start();
    const Frame pattern = DrawPatternScreen();
    ASSERT_EQ(FlipOutputScreen(), 0);
    Rect client{};
    ASSERT_EQ(GetDrawClientRect(&client), 0);
    auto failures = [] { return lifetest::CountLines(lifetest::ReadLog(), kBltFastError); };
    auto grabDesktop = [&](int graph) {
        EXPECT_EQ(SetDrawTarget(-4), 0);
        const int result =
            GrabScreenRectToGraph(client.left, client.top, client.left + 40, client.top + 30, graph, 0);
        EXPECT_EQ(SetDrawTarget(-2), 0);
        return result;
    };

    const int plain = MakeEmptyGraph(40, 30, 0);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(grabDesktop(plain), 0);
    EXPECT_EQ(failures(), 0);

    // Graphs with alpha have learnt nothing: the work surface is their first try, and it works.
    const int alpha = MakeEmptyGraph(40, 30, 2);
    ASSERT_GT(alpha, 0);
    ASSERT_EQ(GrabScreenRectToGraph(0, 0, 40, 30, alpha, 1), 0);
    EXPECT_EQ(failures(), 0);

    ASSERT_EQ(SetNewGraphColorDepth(16), 0);
    const int narrow = MakeEmptyGraph(40, 30, 0);
    ASSERT_EQ(SetNewGraphColorDepth(0), 0);
    ASSERT_GT(narrow, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GrabScreenRectToGraph(7, 5, 47, 35, narrow, 1), 0);
        EXPECT_EQ(failures(), 1) << "grab " << i;
    }
    struct Shift {
        const Frame* pattern;
    };
    const Shift shift{&pattern};
    auto moved = [](const Frame&, int x, int y, const void* user) {
        return static_cast<const Shift*>(user)->pattern->At(7 + x, 5 + y);
    };
    std::string first;
    EXPECT_EQ(Mismatches(ShowGraph(narrow), moved, &shift, 8, &first), 0)
        << "16-bit graph, first at " << first;

    // The desktop into a graph with alpha: the work surface refuses the desktop and the fast
    // blit cannot convert, the third way works and is kept.
    ASSERT_EQ(DrawGraphAt(0, 0, MakePatternGraph(kWidth, kHeight), 0), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    EXPECT_EQ(grabDesktop(alpha), 0);
    EXPECT_EQ(failures(), 2);
    EXPECT_EQ(grabDesktop(alpha), 0);
    EXPECT_EQ(failures(), 2);
    auto same = [](const Frame&, int x, int y, const void* user) {
        return static_cast<const Shift*>(user)->pattern->At(x, y);
    };
    EXPECT_EQ(Mismatches(ShowGraph(alpha), same, &shift, 0, &first), 0) << "desktop, first at " << first;
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, 41, 30, alpha, 1), -1);
    EXPECT_EQ(grabDesktop(alpha), 0);
    EXPECT_EQ(failures(), 3);
}

}  // namespace

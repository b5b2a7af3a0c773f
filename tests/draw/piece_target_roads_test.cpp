// A piece of a drawable graph (DeriveGraphFromRect) as the draw target, on every road a program
// can take (software rendering and surfaces at 16 and 32 bits, the 3D device), with plain and
// alpha parents: every kind of draw lands at the piece's own coordinates, clipped to the piece,
// and clears and fills of the piece touch its pixels only; the parent's other pixels stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace piece_target_roads_test {
namespace {

using drawtest::Argb;
using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;
// The parent's size and the piece's place and size in it.
constexpr int kParentW = 320, kParentH = 240;
constexpr int kPieceX = 40, kPieceY = 30, kPieceW = 200, kPieceH = 150;
// What the parent holds before each draw.
constexpr int kFillR = 0x20, kFillG = 0x40, kFillB = 0x60, kFillA = 0xFF;

// A rectangle in the piece's own coordinates, right and bottom exclusive.
struct Box {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class PieceTargetRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        white_ = MakeScreenColorValue(255, 255, 255);
        sprite_ = lifetest::GraphFromPixels(40, 40, false, [](int, int) { return 0xFFFFFFu; });
        ASSERT_GT(sprite_, 0);
        smooth_ = CreateFontToHandle(nullptr, 16, -1, 2, -1, -1, 0, -1, -1);
        ASSERT_GE(smooth_, 0);
    }
    // A drawable parent (with an alpha channel or not) and its piece, the piece selected.
    void MakeParentAndPiece(bool alpha) {
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(alpha ? 1 : 0), 0);
        parent_ = MakeDrawableGraph(kParentW, kParentH);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
        ASSERT_GT(parent_, 0);
        piece_ = DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, parent_);
        ASSERT_GT(piece_, 0);
        ASSERT_EQ(SetDrawTarget(piece_), 0);
    }
    void RefillParent() const { ASSERT_EQ(FillGraphWithColor(parent_, kFillR, kFillG, kFillB, kFillA), 0); }
    // Every pixel of the parent, alpha and colour split out of whatever format it has (alpha 255
    // where it has none).
    std::vector<Argb> Parent() const { return drawtest::ReadArgb(parent_, kParentW, kParentH); }
    static bool Near(const Argb& p, const Argb& want) {
        const int slack = GetParam().bits == 16 ? 9 : 2;
        return std::abs(p.a - want.a) <= slack && std::abs(p.r - want.r) <= slack &&
               std::abs(p.g - want.g) <= slack && std::abs(p.b - want.b) <= slack;
    }
    // The parent after a draw into the piece: every pixel of must (piece coordinates) holds
    // drawn, no pixel outside may (the piece's pixels the draw may reach) changed, and at least
    // least pixels inside may did.
    void ExpectDrawnInPiece(const Box& must, const Box& may, const Argb& drawn, int least) const {
        const Argb fill{kFillA, kFillR, kFillG, kFillB};
        const std::vector<Argb> pixels = Parent();
        ASSERT_EQ(pixels.size(), size_t(kParentW) * kParentH);
        int wrongInside = 0, changedOutside = 0, changed = 0;
        std::string first;
        for (int y = 0; y < kParentH; y++)
            for (int x = 0; x < kParentW; x++) {
                const Argb& p = pixels[size_t(y) * kParentW + x];
                const int px = x - kPieceX, py = y - kPieceY;
                const bool inPiece = px >= 0 && px < kPieceW && py >= 0 && py < kPieceH;
                if (inPiece && must.Holds(px, py)) {
                    if (!Near(p, drawn)) ++wrongInside;
                } else if (inPiece && may.Holds(px, py)) {
                    if (!Near(p, fill)) ++changed;
                } else if (!Near(p, fill)) {
                    if (first.empty()) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    ++changedOutside;
                }
            }
        EXPECT_EQ(wrongInside, 0) << "pixels of the piece the draw should have covered";
        EXPECT_EQ(changedOutside, 0) << "pixels changed outside the draw's place in the piece, first at "
                                     << first;
        if (least > 0) {
            EXPECT_GE(changed, least) << "pixels drawn where the draw lands";
        }
    }
    uint32_t white_ = 0;
    int sprite_ = -1, smooth_ = -1, parent_ = -1, piece_ = -1;
};

// One draw into the piece: the pixels (piece coordinates) it covers wholly, those it may reach,
// and how many it changes at least where it only may.
struct DrawKind {
    const char* name;
    std::function<int(uint32_t white, int sprite, int font)> draw;
    Box must, may;
    int least;
    bool plainParentOnly = false;
};

std::vector<DrawKind> DrawKinds() {
    static const Vertex2D kQuad[6] = {
        {10, 10, 0, 0, 255, 255, 255, 255}, {50, 10, 1, 0, 255, 255, 255, 255},
        {50, 50, 1, 1, 255, 255, 255, 255}, {10, 10, 0, 0, 255, 255, 255, 255},
        {50, 50, 1, 1, 255, 255, 255, 255}, {10, 50, 0, 1, 255, 255, 255, 255},
    };
    const Box square{10, 10, 50, 50};
    return {
        {"box", [](uint32_t w, int, int) { return DrawColorBox(10, 10, 50, 50, w, 1); }, square, square, 0},
        {"box over every edge", [](uint32_t w, int, int) { return DrawColorBox(-30, -30, 260, 190, w, 1); },
         Box{0, 0, kPieceW, kPieceH}, Box{0, 0, kPieceW, kPieceH}, 0},
        {"box frame", [](uint32_t w, int, int) { return DrawColorBox(10, 10, 50, 50, w, 0); }, Box{}, square,
         150},
        {"graph", [](uint32_t, int g, int) { return DrawGraphAt(10, 10, g, 0); }, square, square, 0},
        {"graph past the bottom right", [](uint32_t, int g, int) { return DrawGraphAt(180, 130, g, 0); },
         Box{180, 130, kPieceW, kPieceH}, Box{180, 130, kPieceW, kPieceH}, 0},
        {"stretched graph", [](uint32_t, int g, int) { return DrawGraphStretched(10, 10, 90, 50, g, 0); },
         Box{10, 10, 90, 50}, Box{10, 10, 90, 50}, 0},
        {"turned graph",
         [](uint32_t, int g, int) { return DrawGraphRotated(30, 30, 1.0, 1.5707963267948966, g, 0, 0); },
         Box{12, 12, 48, 48}, Box{8, 8, 52, 52}, 0},
        {"graph on four corners",
         [](uint32_t, int g, int) { return DrawGraphFourCorners(10, 10, 50, 10, 50, 50, 10, 50, g, 0); },
         Box{12, 12, 48, 48}, Box{9, 9, 51, 51}, 0},
        {"textured triangle list", [](uint32_t, int g, int) { return DrawTriangleList2D(kQuad, 2, g, 0); },
         Box{12, 12, 48, 48}, Box{9, 9, 51, 51}, 0},
        {"line", [](uint32_t w, int, int) { return DrawColorLine(10, 20, 50, 20, w, 1); },
         Box{12, 20, 48, 21}, Box{9, 19, 51, 22}, 0},
        {"thick line", [](uint32_t w, int, int) { return DrawColorLine(10, 20, 50, 20, w, 5); },
         Box{12, 19, 48, 22}, Box{7, 16, 53, 24}, 0},
        {"circle", [](uint32_t w, int, int) { return DrawColorCircle(30, 30, 15, w, 1); },
         Box{22, 22, 38, 38}, Box{14, 14, 47, 47}, 0},
        // Strings of the default font into a layer with alpha are the string suites' matter.
        {"string", [](uint32_t w, int, int) { return DrawStringWithDefaultFont(10, 10, "Piece", w, 0); },
         Box{}, Box{8, 8, 90, 40}, 30, true},
        {"antialiased string",
         [](uint32_t w, int, int font) { return DrawStringWithFontHandle(10, 10, "Piece", w, font, 0, 0); },
         Box{}, Box{8, 8, 90, 40}, 30},
    };
}

// Every kind of draw into a piece of a plain and of an alpha parent lands where the piece's own
// coordinates put it, and nowhere else in the parent.
TEST_P(PieceTargetRoadsTest, EveryDrawLandsAtThePiecesOwnPlaceClippedToThePiece) {
    const Argb drawn{255, 255, 255, 255};
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha parent" : "plain parent");
        MakeParentAndPiece(alpha);
        for (const DrawKind& kind : DrawKinds()) {
            if (alpha && kind.plainParentOnly) continue;
            SCOPED_TRACE(kind.name);
            RefillParent();
            ASSERT_EQ(kind.draw(white_, sprite_, smooth_), 0);
            ExpectDrawnInPiece(kind.must, kind.may, drawn, kind.least);
        }
        // The program's own draw area within the piece clips there too.
        RefillParent();
        ASSERT_EQ(SetDrawClipRect(20, 20, 40, 40), 0);
        ASSERT_EQ(DrawColorBox(0, 0, kPieceW, kPieceH, white_, 1), 0);
        ASSERT_EQ(DrawGraphAt(25, 25, sprite_, 0), 0);
        {
            SCOPED_TRACE("a draw area inside the piece");
            ExpectDrawnInPiece(Box{20, 20, 40, 40}, Box{20, 20, 40, 40}, drawn, 0);
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DeleteGraphHandle(piece_, 0), 0);
        ASSERT_EQ(DeleteGraphHandle(parent_, 0), 0);
    }
}

// A clear of the piece as the draw target, and a fill of the piece, touch the piece only.
TEST_P(PieceTargetRoadsTest, ClearsAndFillsOfAPieceTouchOnlyThePiece) {
    const Box whole{0, 0, kPieceW, kPieceH};
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha parent" : "plain parent");
        MakeParentAndPiece(alpha);
        {
            SCOPED_TRACE("clear");
            RefillParent();
            ASSERT_EQ(ClearDrawTargetImage(), 0);
            // Black, and clear where the target has alpha.
            ExpectDrawnInPiece(whole, whole, Argb{alpha ? 0 : 255, 0, 0, 0}, 0);
        }
        {
            SCOPED_TRACE("fill");
            RefillParent();
            ASSERT_EQ(FillGraphWithColor(piece_, 200, 100, 50, 255), 0);
            ExpectDrawnInPiece(whole, whole, Argb{255, 200, 100, 50}, 0);
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DeleteGraphHandle(piece_, 0), 0);
        ASSERT_EQ(DeleteGraphHandle(parent_, 0), 0);
    }
}

// A graph drawn into the piece shows the picture the same draw shows in the whole parent moved
// to the piece's place and clipped to it: each pixel takes the same texel, at the piece's edges as
// inside, turned, stretched, mirrored and through a blend graph alike, plain and in subtraction
// (which weighs the target's own pixels). Positions keep their fractions on the positive side, where
// the piece's and the parent's coordinates truncate alike.
struct PlacedDraw {
    const char* name;
    // The draw with its positions moved by (dx, dy).
    std::function<int(float dx, float dy, int graph)> draw;
};

TEST_P(PieceTargetRoadsTest, AGraphDrawnIntoThePieceShowsWhatAWholeGraphShowsAtItsPlace) {
    // Each texel its own colour: a pixel showing another texel than the other draw shows.
    const int picture = lifetest::GraphFromPixels(48, 40, false, [](int x, int y) {
        return uint32_t(x * 5) << 16 | uint32_t(y * 6) << 8 | uint32_t((x * 7 + y * 13) & 0xFF);
    });
    ASSERT_GT(picture, 0);
    ASSERT_EQ(SetCreateBlendGraphFlag(1), 0);
    const int weights = lifetest::GraphFromPixels(kPieceW, kPieceH, false, [](int x, int y) {
        const uint32_t v = uint32_t((x * 3 + y * 5) & 0xFF);
        return v << 16 | v << 8 | v;
    });
    ASSERT_EQ(SetCreateBlendGraphFlag(0), 0);
    ASSERT_GT(weights, 0);
    const std::vector<PlacedDraw> draws = {
        {"stretched over the left edge",
         [](float dx, float dy, int g) {
             return DrawGraphStretched(int(dx) - 15, int(dy) + 7, int(dx) + 16, int(dy) + 64, g, 0);
         }},
        {"stretched over the top and right edges",
         [](float dx, float dy, int g) {
             return DrawGraphStretched(int(dx) + 170, int(dy) - 21, int(dx) + 223, int(dy) + 30, g, 0);
         }},
        {"mirrored at a float place over the top edge",
         [](float dx, float dy, int g) { return DrawGraphMirroredFloat(dx + 66.125f, dy - 4.0f, g, 0); }},
        {"turned about a pivot near the top edge",
         [](float dx, float dy, int g) {
             return DrawGraphRotatedAboutPivot(int(dx) + 107, int(dy) + 12, 29, 0, 1.0, -4.97, g, 0, 1);
         }},
        {"turned about a float pivot over the left edge",
         [](float dx, float dy, int g) {
             return DrawGraphRotatedAboutPivotFloat(dx + 3.25f, dy + 60.5f, 20.5f, 8.25f, 1.0, 5.59, g, 0, 0);
         }},
        {"turned at a float place over the bottom edge",
         [](float dx, float dy, int g) {
             return DrawGraphRotatedFloat(dx + 90.375f, dy + 145.625f, 1.3, 0.7, g, 0, 0);
         }},
        {"four float corners over the left edge",
         [](float dx, float dy, int g) {
             return DrawGraphFourCornersFloat(dx - 20.0f, dy + 30.25f, dx + 40.25f, dy + 20.25f, dx + 45.25f,
                                              dy + 70.25f, dx - 10.0f, dy + 80.25f, g, 0);
         }},
        {"through a blend graph over the right edge",
         [weights](float dx, float dy, int g) {
             return DrawGraphWithBlendGraph(int(dx) + 170, int(dy) + 50, g, 0, weights, 128, 64);
         }},
    };
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha parent" : "plain parent");
        MakeParentAndPiece(alpha);
        for (const PlacedDraw& d : draws)
            for (int mode : {0, 3}) {
                SCOPED_TRACE(d.name);
                SCOPED_TRACE(mode);
                SetBlendModeAndParam(mode, 238);
                RefillParent();
                ASSERT_EQ(SetDrawTarget(piece_), 0);
                ASSERT_EQ(d.draw(0.0f, 0.0f, picture), 0);
                const std::vector<Argb> inPiece = Parent();
                RefillParent();
                ASSERT_EQ(SetDrawTarget(parent_), 0);
                ASSERT_EQ(SetDrawClipRect(kPieceX, kPieceY, kPieceX + kPieceW, kPieceY + kPieceH), 0);
                ASSERT_EQ(d.draw(float(kPieceX), float(kPieceY), picture), 0);
                SetBlendModeAndParam(0, 255);
                const std::vector<Argb> atPlace = Parent();
                ASSERT_EQ(inPiece.size(), atPlace.size());
                int differ = 0, drawn = 0;
                std::string first;
                for (size_t i = 0; i < inPiece.size(); i++) {
                    drawn += !Near(atPlace[i], Argb{kFillA, kFillR, kFillG, kFillB});
                    if (Near(inPiece[i], atPlace[i])) continue;
                    if (first.empty())
                        first = "(" + std::to_string(int(i) % kParentW - kPieceX) + ", " +
                                std::to_string(int(i) / kParentW - kPieceY) + ")";
                    ++differ;
                }
                EXPECT_GT(drawn, 100);
                EXPECT_EQ(differ, 0) << "pixels of the piece unlike the parent's, first at " << first;
            }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DeleteGraphHandle(piece_, 0), 0);
        ASSERT_EQ(DeleteGraphHandle(parent_, 0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, PieceTargetRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace piece_target_roads_test

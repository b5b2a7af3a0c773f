// The cross-road comparison's calls: a seeded generator of draw calls over every draw entry of
// the header, every target kind and setting a program makes, and the one switch that both makes
// a call and says it in words. The generator draws only from its own random numbers, so every
// road replays the same sequence.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "QvLib.h"

namespace crossroad {

constexpr int kScreenW = 320, kScreenH = 240;  // the screens' size
constexpr int kGraphW = 160, kGraphH = 120;    // every graph target's size
// The piece derived from a drawable graph: its place and size in the parent.
constexpr int kPieceX = 24, kPieceY = 16, kPieceW = 100, kPieceH = 80;

// The targets a program draws into.
enum class Target {
    kBack,        // the back buffer (-2)
    kFront,       // the front buffer (-4)
    kPlain,       // a drawable graph
    kAlpha,       // a drawable graph with alpha (SetCreateDrawValidGraphAlphaFlag)
    kPiece,       // a piece derived from a drawable graph (read back through its parent)
    kAlphaPiece,  // a piece derived from a drawable graph with alpha
    kMemory,      // a drawable graph held in memory (SetCreateSoftImageGraphFlag)
    kCount
};
inline const char* const kTargetNames[] = {"back buffer",         "front buffer",
                                           "drawable graph",      "drawable graph with alpha",
                                           "derived piece",       "derived piece of an alpha graph",
                                           "graph held in memory"};
inline bool TargetIsScreen(Target t) {
    return t == Target::kBack || t == Target::kFront;
}
inline bool TargetHasAlpha(Target t) {
    return t == Target::kAlpha || t == Target::kAlphaPiece;
}
inline bool TargetIsPiece(Target t) {
    return t == Target::kPiece || t == Target::kAlphaPiece;
}
// The size the target's coordinates run over.
inline void TargetSize(Target t, int* w, int* h) {
    *w = TargetIsScreen(t) ? kScreenW : TargetIsPiece(t) ? kPieceW : kGraphW;
    *h = TargetIsScreen(t) ? kScreenH : TargetIsPiece(t) ? kPieceH : kGraphH;
}

// The graphs drawn, each of a kind and size class.
enum Source {
    kSrcPlain,      // 48 x 40, opaque
    kSrcKeyed,      // 48 x 40, cells in the key colour
    kSrcCut,        // 48 x 40 with alpha, each cell clear or opaque
    kSrcPartial,    // 48 x 40 with alpha, cells clear, translucent and opaque
    kSrcWide,       // 1025 x 40, one pixel past a texture piece
    kSrcTall,       // 40 x 1100
    kSrcWideAlpha,  // 1025 x 24 with partial alpha
    kSrcLong,       // 300 x 20, past the 2D fast paths' 256
    kSrcTiny,       // 3 x 2 with partial alpha
    kSrcBlend,      // a blend graph (SetCreateBlendGraphFlag) drawn as a picture
    kSourceCount
};
inline const char* const kSourceNames[] = {
    "48 x 40 plain",       "48 x 40 keyed",      "48 x 40 alpha cut-out",        "48 x 40 partial alpha",
    "1025 x 40 wide",      "40 x 1100 tall",     "1025 x 24 wide partial alpha", "300 x 20 long",
    "3 x 2 partial alpha", "48 x 40 blend graph"};
inline void SourceSize(int s, int* w, int* h) {
    *w = s == kSrcWide || s == kSrcWideAlpha ? 1025
         : s == kSrcTall                     ? 40
         : s == kSrcLong                     ? 300
         : s == kSrcTiny                     ? 3
                                             : 48;
    *h = s == kSrcTall ? 1100 : s == kSrcWideAlpha ? 24 : s == kSrcLong ? 20 : s == kSrcTiny ? 2 : 40;
}
inline bool SourceHasAlpha(int s) {
    return s == kSrcCut || s == kSrcPartial || s == kSrcWideAlpha || s == kSrcTiny;
}
inline bool SourceIsPartial(int s) {
    return s == kSrcPartial || s == kSrcWideAlpha || s == kSrcTiny;
}

// The draw entries.
enum class Entry {
    kAt,
    kAtFloat,
    kStretched,
    kStretchedFloat,
    kMirrored,
    kMirroredFloat,
    kPart,
    kPartStretched,
    kRotated,
    kRotatedFloat,
    kRotatedPivot,
    kRotatedPivotFloat,
    kRotatedPart,
    kFourCorners,
    kFourCornersFloat,
    kChipMap,
    kChipMapRegion,
    kTiled,
    kWithBlendGraph,
    kRadialGauge,
    kGraphImage,
    kTexturedList,  // DrawVertexList2D / DrawTriangleList2D with a graph
    // Shapes.
    kPixel,
    kLine,
    kThickLine,
    kBox,
    kFilledBox,
    kBoxFrame,
    kCircle,
    kEllipse,
    kTriangle,
    kPixelArray,
    kLineArray,
    kColourList,  // DrawVertexList2D / DrawTriangleList2D untextured
    kFloodFill,
    kClear,
    kWrappedBox,
    // Strings.
    kDefaultString,
    kFontString,
    kScaledString,
    kFormatString,
    kNumber,
    kWrappedText,
    kCount
};
inline const char* const kEntryNames[] = {"DrawGraphAt",
                                          "DrawGraphAtFloat",
                                          "DrawGraphStretched",
                                          "DrawGraphStretchedFloat",
                                          "DrawGraphMirrored",
                                          "DrawGraphMirroredFloat",
                                          "DrawGraphPart",
                                          "DrawGraphPartStretched",
                                          "DrawGraphRotated",
                                          "DrawGraphRotatedFloat",
                                          "DrawGraphRotatedAboutPivot",
                                          "DrawGraphRotatedAboutPivotFloat",
                                          "DrawGraphRotatedPart",
                                          "DrawGraphFourCorners",
                                          "DrawGraphFourCornersFloat",
                                          "DrawChipMap",
                                          "DrawChipMapRegion",
                                          "FillRectWithTiledGraph",
                                          "DrawGraphWithBlendGraph",
                                          "DrawRadialGauge",
                                          "DrawGraphImage",
                                          "textured vertex list",
                                          "DrawColorPixel",
                                          "DrawColorLine",
                                          "thick DrawColorLine",
                                          "DrawColorBox",
                                          "DrawFilledColorBox",
                                          "DrawColorBoxFrame",
                                          "DrawColorCircle",
                                          "DrawColorEllipse",
                                          "DrawColorTriangle",
                                          "DrawColorPixelArray",
                                          "DrawColorLineArray",
                                          "untextured vertex list",
                                          "FloodFillScreen",
                                          "ClearDrawTargetImage",
                                          "DrawWrappedBox",
                                          "default-font string",
                                          "font string",
                                          "scaled string",
                                          "format string",
                                          "number string",
                                          "DrawWrappedText"};
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == size_t(Entry::kCount));

inline bool EntryDrawsGraph(Entry e) {
    return e <= Entry::kTexturedList;
}
inline bool EntryIsString(Entry e) {
    return e >= Entry::kDefaultString;
}
// Forms whose edges or texels land at sub-pixel positions each road works out its own way:
// compared with a pixel's neighbours as well.
inline bool EntryIsRasterised(Entry e) {
    switch (e) {
        case Entry::kAt:
        case Entry::kMirrored:
        case Entry::kPart:
        case Entry::kChipMap:
        case Entry::kChipMapRegion:
        case Entry::kWithBlendGraph:
        case Entry::kGraphImage:
        case Entry::kPixel:
        case Entry::kBox:
        case Entry::kFilledBox:
        case Entry::kBoxFrame:
        case Entry::kPixelArray:
        case Entry::kFloodFill:
        case Entry::kClear:
        case Entry::kWrappedBox:
        case Entry::kDefaultString:
        case Entry::kFontString:
        case Entry::kFormatString:
        case Entry::kNumber:
        case Entry::kWrappedText:
            return false;
        default:
            return true;
    }
}
// Forms that draw a graph scaled, turned or on corners.
inline bool EntryScales(Entry e) {
    return EntryDrawsGraph(e) && EntryIsRasterised(e) && e != Entry::kAtFloat && e != Entry::kMirroredFloat;
}

// One call: its entry, target and settings, and the arguments the entry takes from them.
struct Call {
    Entry entry{};
    Target target{};
    int source = 0;
    bool placed = false, clipped = false, masked = false;
    int placeX = 0, placeY = 0;              // SetDrawTargetRect's left, top
    int clip[4] = {0, 0, 0, 0};              // SetDrawClipRect
    int blend = 0, param = 255;              // SetBlendModeAndParam
    int sampling = 0;                        // SetDrawSamplingMode
    int red = 255, green = 255, blue = 255;  // SetDrawColorRGB
    bool blendGraph = false;                 // SelectBlendGraph before the draw
    int border = 0, range = 0;               // its border and range (and DrawGraphWithBlendGraph's)
    int transparent = 1;
    int i[12] = {};                 // integer arguments
    double d[4] = {};               // real arguments
    uint32_t colour = 0, edge = 0;  // 0xRRGGBB
    int alpha[6] = {};              // vertex and array alphas
    int font = -1;                  // font type 0-3, -1 the default font
};

class Generator {
  public:
    explicit Generator(uint32_t seed) : rng_(seed) {}
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool Chance(int percent) { return In(0, 99) < percent; }

    Call Next() {
        Call c;
        c.entry = Entry(In(0, int(Entry::kCount) - 1));
        c.target = Target(In(0, int(Target::kCount) - 1));
        int w = 0, h = 0;
        TargetSize(c.target, &w, &h);
        // Small graphs most of the time; each big one now and then.
        c.source = Chance(70) ? In(0, 3) : In(0, kSourceCount - 1);
        if (c.entry == Entry::kWithBlendGraph && c.source == kSrcBlend) c.source = kSrcPlain;
        c.placed = !TargetIsScreen(c.target) || c.target == Target::kBack ? Chance(12) : false;
        c.placeX = In(-20, 30), c.placeY = In(-20, 30);
        c.clipped = Chance(15);
        c.clip[0] = In(0, w / 2), c.clip[1] = In(0, h / 2), c.clip[2] = In(w / 2, w),
        c.clip[3] = In(h / 2, h);
        c.masked = Chance(10);
        c.blend = Chance(40) ? 0 : In(1, 4);
        c.param = Chance(30) ? 255 : In(0, 255);
        c.sampling = Chance(20) ? 1 : 0;
        const bool tinted = Chance(20);
        c.red = tinted ? In(0, 255) : 255, c.green = tinted ? In(0, 255) : 255,
        c.blue = tinted ? In(0, 255) : 255;
        c.blendGraph = EntryDrawsGraph(c.entry) && Chance(8);
        c.border = In(0, 255), c.range = In(0, 4) * 64;
        c.transparent = Chance(75) ? 1 : 0;
        for (int k = 0; k < 12; k += 2) c.i[k] = In(-30, w + 10), c.i[k + 1] = In(-30, h + 10);
        c.d[0] = In(3, 25) / 10.0;                           // a scale
        c.d[1] = In(-628, 628) / 100.0;                      // an angle
        c.d[2] = Real(-0.9, 0.9), c.d[3] = Real(-0.9, 0.9);  // sub-pixel offsets
        c.colour = uint32_t(In(0, 0xFFFFFF)), c.edge = uint32_t(In(0, 0xFFFFFF));
        for (int& a : c.alpha) a = Chance(50) ? 255 : In(0, 255);
        c.font = In(-1, 3);
        return c;
    }

  private:
    std::mt19937 rng_;
};

}  // namespace crossroad

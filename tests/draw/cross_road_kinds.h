// The cross-road comparison's roads, and the differences they make by name: on purpose, or known
// faults counted apart; each call classed by what it is, and which differences its kinds excuse.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "cross_road_calls.h"

namespace cross_road_test {

using namespace crossroad;

// ---------------------------------------------------------------- roads

enum RoadIndex { kSoftwareRoad, kSurfaceRoad, kDeviceRoad, kRoadCount };
// Indexed by RoadIndex, in its order. An entry left out for a new road would be a null pointer,
// not a build error.
const char* const kRoadNames[kRoadCount] = {"software", "surfaces", "device"};
const char* const kRoadShort[kRoadCount] = {"SW", "SF", "3D"};
// The first three are 1 << RoadIndex, the form Excuses tests; kEvery is the next free bit. A
// fourth road's bit would be 8 as well, so kEvery has to move if one is added.
constexpr unsigned kSw = 1, kSf = 2, k3d = 4, kEvery = 8;

// ---------------------------------------------------------------- what differs by name

// A difference the roads make on purpose, or a known fault: which roads stand apart from the
// others there (kEvery: any two may differ), and why.
struct Kind {
    const char* name;
    // A set of road bits. Two roads are excused only when exactly one of them is in it, unless
    // kEvery is set.
    unsigned apart;
    bool known;  // a fault being mended, not a difference by design
    const char* why;
    // Both limits come last and default to 0, so most kinds leave them out. A kind that limits
    // only the channel must still write the 0 for upTo before it.
    int upTo = 0;         // the most pixels a call may differ by under this name; 0: any number
    int channelUpTo = 0;  // the most a channel may differ by under this name; 0: any amount
};

const Kind kAlphaOpaque = {"alpha graph with transparent 0", k3d, false,
                           "the device draws a graph with alpha opaque when transparent is 0; the 2D roads "
                           "weigh it by its alpha all the same"};
// Marked kEvery, so software against surfaces is excused too, which k3d alone would refuse.
const Kind kBilinear = {"bilinear sampling of a scaled graph", kEvery, false,
                        "the device samples a reduced or enlarged picture at half-pixel texel centres in "
                        "its filter, the 2D roads weigh their own neighbours"};
const Kind kBlendAsPicture = {"blend graph drawn as a picture", kEvery, false,
                              "a blend graph holds weights, not a picture: each road shows its own texels "
                              "of it"};

// For example, 48 texels over 24 pixels step by 2: the first pixel's centre falls at texel 1.0,
// its top-left at texel 0.
const Kind kReducedSampling = {"reduced stretched graph sampled at pixel centres", k3d, false,
                               "the device samples a reduced picture at the pixel's centre, half a pixel "
                               "on from the 2D roads, which take the texel at the pixel's top-left: where "
                               "texels are skipped the two pick neighbouring texels"};

const Kind kBlendGraphStages = {"soft edge of a blend graph", k3d, false,
                                "the device weighs a blend graph's soft edge through its texture stages, "
                                "scaled by 1, 2 or 4 as the range steps; the 2D roads weigh each texel's "
                                "distance from the border exactly; a layer's alpha takes the same weight; "
                                "so does each tile of a tiled fill, drawn stretched or turned as a graph is"};

const Kind kBilinearCorners = {"four corners of a quadrilateral that is not a parallelogram", k3d, false,
                               "the device maps the picture onto a quadrilateral whose opposite sides differ "
                               "by bilinear steps (a grid of vertices), the 2D roads by two affine "
                               "triangles: the texels differ inside"};

const Kind kGaugeRim = {"radial gauge", k3d, false,
                        "the gauge's fan reaches a quarter of the graph's width past the picture on every "
                        "side, where each road shows its own texture addressing (the device its padded "
                        "texture, the 2D roads the picture's edge texels); along its spokes the texel "
                        "boundaries meet pixel centres, where the roads' texel arithmetic parts"};
const Kind kFirstPieceList = {"vertex list textured with a graph of several texture pieces", k3d, false,
                              "the device textures a vertex list from the graph's first texture piece, the "
                              "2D roads from the whole picture"};

// At border 64 the ramp gives (256 - 64) / 256, three quarters of the weight, against the device's
// whole pixel; at border 0 the two agree. The limit of 200 pixels is about twelve 4 x 4 cells at
// their own size, so a broader difference is not excused.
const Kind kBorderLevel = {
    "hard edge of a blend graph at the border's own level", k3d, false,
    "with a border width of 0 the 2D roads' ramp weighs the pixels whose blend value "
    "is the border itself by (256 - border) / 256, where the device's alpha test draws "
    "them whole: a few 4 x 4 cells of the blend graph, enlarged with the graph, or one in each chip of a map",
    200};

const Kind kArrayParam = {"pixel and line arrays' param", k3d, false,
                          "the device weighs each entry by its param, alpha on the hardware path; the 2D "
                          "roads draw its colour whole"};

// A channel of 200 weighed by 200 comes to 156 over 256 rounded down, and to 157 over 255 to the
// nearest. Each further factor can add such a step, hence a limit on the channel and none on the
// number of pixels.
const Kind kFactorsPerTexel = {
    "translucent texels weighed by a further factor",
    k3d,
    false,
    "the 2D roads weigh a texel by each of its factors (its alpha, the blend parameter in modes 1-3) "
    "over 256 and tint it by a product rounded down, the device by each over 255 and to the nearest: a "
    "level or two a factor, past the one rounding a pixel's match allows",
    0,
    6};
const Kind kOutlineBlendedTwice = {
    "outline points blended twice",
    k3d,
    false,
    "a circle's or ellipse's outline blends each point it makes, so the points it makes twice (where "
    "its octants or halves meet) are blended twice, on every road; the 2D roads' blend rounds down "
    "over 256 (and subtracts in packed words), the device's blender over 255 to the nearest, and the "
    "two roundings add up",
    0,
    8};
// No channel limit can apply: where one road writes near-black and the other keeps the target's
// old pixel, the gap is as large as that pixel is bright.
const Kind kMaskColourReached = {
    "masked subtraction down to the mask colour", k3d, false,
    "a masked draw's pixel that comes out exactly in the mask colour (black) does not reach the target, "
    "on every road; a subtraction that takes a pixel to within a level or two of black leaves it just "
    "above black on the 2D roads (which weigh the source over 256, round down and keep the borrow of "
    "the channel below in green's and red's lowest bit) and at black on the device (over 255, to the "
    "nearest): the one goes through, the other leaves the target's pixel"};

// The known flag has no part in Excuses: this kind and the others marked so excuse a difference
// just as those by design do.
const Kind kKnownMemoryOnDevice = {
    "KNOWN: scaled forms and strings into a graph held in memory on the device road", k3d, true,
    "on the device road the software renderer draws into a graph held in memory "
    "with other texels and glyphs than on the 2D roads"};
const Kind kKnownStringsDevice = {
    "KNOWN: strings antialiased, subtracted, tinted or filtered on the device", k3d, true,
    "the device spreads an antialiased glyph's edge by another rule than the 2D roads' memory cache, "
    "subtracts a string between two inversions of the target round it (in a placed, masked layer "
    "over other pixels), and weighs tint and bilinear sampling of glyphs otherwise"};
const Kind kKnownScaledString = {
    "KNOWN: scaled strings on the device", k3d, true,
    "the device stretches each glyph on its own, the 2D roads the whole "
    "string: each glyph stands at one place, but its texels part by one at "
    "some pixels, where one road shows the edge colour and the other the body's"};
const Kind kKnownMaskedMultiply = {"KNOWN: masked thick lines in multiply on the device", k3d, true,
                                   "with masking on, a thick line in mode 4 weighs otherwise on the device"};
const Kind kKnownBlendGraphMemory = {
    "KNOWN: blend graphs into a graph held in memory on the device road", k3d, true,
    "the software renderer's draw through a blend graph into a graph held in "
    "memory weighs a few levels otherwise on the device road; not yet traced"};
const Kind kKnownWrappedBoxAlpha = {"KNOWN: DrawWrappedBox blended into a layer with alpha on the device",
                                    k3d, true, "the device writes the box's alpha opaque in blend modes 1-4"};
const Kind kKnownConcaveCorners = {"KNOWN: four corners of a concave or crossed quadrilateral", k3d, true,
                                   "the roads split a quadrilateral that is not convex into other triangles"};
const Kind kKnownVertexListEdges = {
    "KNOWN: vertex lists, pixels centred on a slanted edge and weighed vertex colours", k3d, true,
    "a few pixels whose centres lie exactly on a slanted edge fall to another triangle on the device; vertex "
    "colour and alpha weigh add and subtract rounded down on the 2D roads, to the nearest on the device; a "
    "texel boundary through a pixel centre parts the roads' texels"};
const Kind kKnownFrontDevice = {"KNOWN: front-buffer drawing on the device", k3d, true,
                                "the device's front buffer shows a burst of drawing in part"};

// The four corners (clockwise from the graph's top-left) make a convex quadrilateral.
inline bool Convex(const int* p) {
    // The direction of the first real turn, 0 until one is found. Either direction will do, so a
    // mirrored quadrilateral passes as well.
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const int* a = p + 2 * k;
        const int* b = p + 2 * ((k + 1) % 4);
        const int* c = p + 2 * ((k + 2) % 4);
        // The cross product of two edges in a row, its sign telling which way the outline turns at
        // b. The indices wrap, so the last two rounds take in the closing edge.
        const long cross = long(b[0] - a[0]) * (c[1] - b[1]) - long(b[1] - a[1]) * (c[0] - b[0]);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        // Corners in a straight line or on one another give 0 and are passed over, so a flattened
        // quadrilateral counts as convex. The crossed one (0,0) (10,10) (10,0) (0,10) gives -100,
        // -100, then 100, and fails at the third corner.
        if (s && sign && s != sign) return false;
        if (s) sign = s;
    }
    return true;
}

// A stretched form (mirrored ones among them) whose corners, truncated as every road takes them,
// give fewer pixels than the picture has texels one way or both, or a tiled fill's upright tiles
// below scale 1: a reduced picture.
inline bool ReducedStretch(const Call& c) {
    int w = 0, h = 0;
    SourceSize(c.source, &w, &h);
    const int* a = c.i;
    // Added in float, not double, before the truncation below, since the precision can decide
    // which whole number a corner falls to.
    const float fx = float(a[0]) + float(c.d[2]), fy = float(a[1]) + float(c.d[3]);
    int x1 = a[0], y1 = a[1], x2 = a[2], y2 = a[3];
    switch (c.entry) {
        case Entry::kStretched:
            break;
        case Entry::kStretchedFloat:
            // The right edge takes d[3] and the bottom one loses d[2], so the size can change by a
            // pixel from the whole-number corners. With a[0] = 10, a[2] = 58, d[2] = 0.5 and d[3]
            // = -0.5, x runs from 10 to 57: 47 pixels for 48 texels, a reduced picture.
            x1 = int(fx), y1 = int(fy), x2 = int(float(a[2]) + float(c.d[3])),
            y2 = int(float(a[3]) - float(c.d[2]));
            break;
        case Entry::kPartStretched: {
            // The last vertex alpha serves here as a number that picks the part's size, 1 to 40 by
            // 1 to 36, in place of the whole source's. For example, 100 gives 21 x 34.
            const int form = c.alpha[5];
            w = 1 + form % 40, h = 1 + form / 3 % 36;
            break;
        }
        case Entry::kTiled:
            // An upright tile is a stretch to its corners; a turned one is drawn on the 2D roads'
            // texels on every road.
            return c.d[0] < 1.0 && (!(c.alpha[5] & 1) || c.d[1] == 0.0);
        default:
            return false;
    }
    // The absolute values let corners given in reverse count by their extent. One axis is enough:
    // 100 x 30 pixels for a 48 x 40 graph is reduced, while 48 x 40 exactly is not.
    return std::abs(x2 - x1) < w || std::abs(y2 - y1) < h;
}

// The four corners (clockwise from the graph's top-left) make a parallelogram to within a pixel, as
// the device tests it: top and bottom edges alike, and left and right ones.
inline bool Parallelogram(const int* p) {
    // Corners run clockwise from the top-left as x, y pairs, the first eight integers of Call::i.
    // The underscore in try_ keeps it clear of the keyword.
    const int tlx = p[0], tly = p[1], trx = p[2], try_ = p[3], brx = p[4], bry = p[5], blx = p[6], bly = p[7];
    // The differences are whole numbers, so below 1 means equal. Corners (0,0) (10,0) (13,8) (3,8)
    // pass, both edges being (10, 0); moving the third to (14,8) makes the bottom edge 11 long and
    // fails.
    const bool topBottom =
        std::abs((trx - tlx) - (brx - blx)) < 1 && std::abs((try_ - tly) - (bry - bly)) < 1;
    const bool leftRight =
        std::abs((blx - tlx) - (brx - trx)) < 1 && std::abs((bly - tly) - (bry - try_)) < 1;
    return topBottom && leftRight;
}

// Every name a call falls under, by what it is.
inline std::vector<const Kind*> Classify(const Call& c) {
    // Holds pointers to the constants above, so nothing here is owned. The order of the pushes
    // matters, as the remark further down relies on earlier names coming first; an empty result
    // means no name applies.
    std::vector<const Kind*> kinds;
    const bool graph = EntryDrawsGraph(c.entry);
    // The chip map entries count as drawing a graph with alpha whatever c.source says.
    const bool alphaSource =
        c.entry == Entry::kChipMap || c.entry == Entry::kChipMapRegion ? true : SourceHasAlpha(c.source);
    if (graph && alphaSource && !c.transparent) kinds.push_back(&kAlphaOpaque);
    if (c.sampling == 1 && EntryScales(c.entry)) kinds.push_back(&kBilinear);
    const bool tinted = c.red != 255 || c.green != 255 || c.blue != 255;
    if (graph && c.source == kSrcBlend) kinds.push_back(&kBlendAsPicture);
    if (c.target == Target::kFront) kinds.push_back(&kKnownFrontDevice);
    if (c.entry == Entry::kPixelArray || c.entry == Entry::kLineArray) kinds.push_back(&kArrayParam);
    // Strings are asked for separately because EntryIsRasterised is false for all of them but the
    // scaled one.
    if (c.target == Target::kMemory && (EntryIsRasterised(c.entry) || EntryIsString(c.entry)))
        kinds.push_back(&kKnownMemoryOnDevice);
    if (EntryIsString(c.entry) && (c.font >= 2 || c.blend == 3 || c.sampling || tinted))
        kinds.push_back(&kKnownStringsDevice);
    if (c.entry == Entry::kScaledString) kinds.push_back(&kKnownScaledString);
    if (c.entry == Entry::kThickLine && c.masked && c.blend == 4) kinds.push_back(&kKnownMaskedMultiply);
    // The counterpart of kBilinear above, which needs sampling 1, so a call never carries both.
    if (c.sampling == 0 && ReducedStretch(c)) kinds.push_back(&kReducedSampling);
    const bool triangleShape = c.entry == Entry::kRadialGauge || c.entry == Entry::kTiled ||
                               c.entry == Entry::kTexturedList || c.entry == Entry::kFourCorners ||
                               c.entry == Entry::kFourCornersFloat;
    // DrawGraphWithBlendGraph goes through a blend graph without the blendGraph setting. The
    // triangle shapes are left out here, and tiled fills are let back in on their own below for
    // the soft edge only.
    const bool throughBlendGraph = (c.blendGraph || c.entry == Entry::kWithBlendGraph) && !triangleShape;
    const bool tiledThroughBlendGraph = c.entry == Entry::kTiled && c.blendGraph;
    // The generator's ranges are 0, 64, 128, 192 and 256, so its 0 goes to kBorderLevel and the
    // rest come here. A graph held in memory takes kKnownBlendGraphMemory instead, whatever the
    // range.
    if ((throughBlendGraph || tiledThroughBlendGraph) && c.range > 1 && c.target != Target::kMemory)
        kinds.push_back(&kBlendGraphStages);
    if (throughBlendGraph && c.target == Target::kMemory) kinds.push_back(&kKnownBlendGraphMemory);
    // Asks for the setting itself, not throughBlendGraph, so triangle shapes are included: four
    // corners with blendGraph get this name at range 0 but no blend graph name at range 64.
    if ((c.blendGraph || c.entry == Entry::kWithBlendGraph) && c.range <= 1) kinds.push_back(&kBorderLevel);
    if (c.entry == Entry::kWrappedBox && TargetHasAlpha(c.target) && c.blend != 0)
        kinds.push_back(&kKnownWrappedBoxAlpha);
    if ((c.entry == Entry::kFourCorners || c.entry == Entry::kFourCornersFloat) && !Convex(c.i))
        kinds.push_back(&kKnownConcaveCorners);
    // These three sources are longer than one texture piece along one side, at 1025 or 1100
    // texels.
    if ((c.entry == Entry::kRadialGauge || c.entry == Entry::kTexturedList) &&
        (c.source == kSrcWide || c.source == kSrcTall || c.source == kSrcWideAlpha))
        kinds.push_back(&kFirstPieceList);
    if (c.entry == Entry::kRadialGauge) kinds.push_back(&kGaugeRim);
    if (c.entry == Entry::kTexturedList || c.entry == Entry::kColourList)
        kinds.push_back(&kKnownVertexListEdges);
    // Together with the concave test above this divides the four-corner calls: not convex gets
    // that name, convex but not a parallelogram this one, and a parallelogram neither.
    if ((c.entry == Entry::kFourCorners || c.entry == Entry::kFourCornersFloat) && Convex(c.i) &&
        !Parallelogram(c.i))
        kinds.push_back(&kBilinearCorners);
    // Last, so that a call another name covers is counted there.
    if (graph && c.entry != Entry::kTiled && SourceIsPartial(c.source) &&
        (tinted || (c.blend >= 1 && c.blend <= 3)))
        kinds.push_back(&kFactorsPerTexel);
    // Only an even i[2] counts, the outline form; a filled shape does not have the doubled points.
    // The bit test works for the negative values the generator makes too.
    if ((c.entry == Entry::kCircle || c.entry == Entry::kEllipse) && !(c.i[2] & 1) && c.blend >= 1 &&
        c.blend <= 4)
        kinds.push_back(&kOutlineBlendedTwice);
    // Mode 3 is the subtraction. Targets with alpha, strings and tiled fills get no excuse under
    // this name.
    if (c.masked && c.blend == 3 && !TargetHasAlpha(c.target) && !EntryIsString(c.entry) &&
        c.entry != Entry::kTiled)
        kinds.push_back(&kMaskColourReached);
    return kinds;
}

// Whether a kind excuses a difference of so many pixels, up to so much a channel, between two roads.
inline bool Excuses(const Kind& k, int a, int b, int pixels, int maxChannel) {
    // The limits come first, so they bind kinds marked kEvery as well. A limit of 0 skips its
    // test, and a difference exactly at the limit still passes.
    if (k.upTo && pixels > k.upTo) return false;
    if (k.channelUpTo && maxChannel > k.channelUpTo) return false;
    if (k.apart & kEvery) return true;
    // a and b are RoadIndex values, in either order. With apart at k3d (4), roads 0 and 2 give
    // false and true and are excused; roads 0 and 1 give false twice, so a difference between the
    // two 2D roads is not.
    const bool inA = k.apart & (1u << a), inB = k.apart & (1u << b);
    return inA != inB;
}

}  // namespace cross_road_test

// One picture on every road, call by call: a seeded sequence of random draw calls (every draw
// entry, graphs of every kind and size class, strings in every font type, blend modes 0-4 with
// weights, tint, blend graphs) into every target kind a program makes (back and front buffer,
// plain and alpha drawable graphs, derived pieces, a graph held in memory; with a placed area, a
// clip, masking), each from a known start written through the public lock and read back through
// it, in software rendering, on the surface road and on the 3D device at 32 bits. Each road runs
// in a fresh child process of its own; the parent compares the read-backs of each call pixel by
// pixel. The differences the roads make on purpose are named below and left out by what the call
// is; so are the known faults, counted apart. Everything else is a finding, printed as the call.
//
// QV_CROSS_ROAD_SEED and QV_CROSS_ROAD_CALLS choose another sequence and its length;
// QV_CROSS_ROAD_SHOW caps the findings printed one by one (default 30).
#include <gtest/gtest.h>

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
#include "fresh_child.h"
#include "library_life_test_support.h"
#include "rgba_png.h"

namespace cross_road_test {
namespace {

using namespace crossroad;

// A pixel matches when no channel is further apart than this: the 2D roads weigh in integers
// and the device in its blender's fixed point, a level each way, and a blend rounds once on
// each side. Addition and subtraction, and a tinted source in a blend mode, weigh a source each
// road already rounded its own way, down on the 2D roads and to the nearest on the device: two
// levels more.
constexpr int kChannelTolerance = 2;
constexpr int kTwoRoundingsTolerance = 4;
// A turned or four-corner graph's tips land on pixel centres at sub-pixel distances: a road may
// take a tip pixel the other leaves, with no like neighbour beside it. So many are let pass.
constexpr int kTipPixels = 4;
bool Turned(Entry e) {
    return e == Entry::kRotated || e == Entry::kRotatedFloat || e == Entry::kRotatedPivot ||
           e == Entry::kRotatedPivotFloat || e == Entry::kRotatedPart || e == Entry::kFourCorners ||
           e == Entry::kFourCornersFloat;
}

// Seconds on the monotonic clock.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int EnvInt(const char* name, int fallback) {
    const char* text = getenv(name);
    return text && *text ? int(strtol(text, nullptr, 10)) : fallback;
}
uint32_t Seed() {
    return uint32_t(EnvInt("QV_CROSS_ROAD_SEED", 80));
}
int CallCount() {
    return std::max(1, EnvInt("QV_CROSS_ROAD_CALLS", 300));
}
// QV_CROSS_ROAD_ONLY picks one call of the sequence to draw and compare alone (-1: every call).
int OnlyCall() {
    return EnvInt("QV_CROSS_ROAD_ONLY", -1);
}
bool Drawn(int k) {
    return OnlyCall() < 0 || OnlyCall() == k;
}

// ---------------------------------------------------------------- roads

enum RoadIndex { kSoftwareRoad, kSurfaceRoad, kDeviceRoad, kRoadCount };
const char* const kRoadNames[kRoadCount] = {"software", "surfaces", "device"};
const char* const kRoadShort[kRoadCount] = {"SW", "SF", "3D"};
constexpr unsigned kSw = 1, kSf = 2, k3d = 4, kEvery = 8;

// ---------------------------------------------------------------- what differs by name

// A difference the roads make on purpose, or a known fault: which roads stand apart from the
// others there (kEvery: any two may differ), and why.
struct Kind {
    const char* name;
    unsigned apart;
    bool known;  // a fault being mended, not a difference by design
    const char* why;
    int upTo = 0;  // the most pixels a call may differ by under this name; 0: any number
};

const Kind kAlphaOpaque = {"alpha graph with transparent 0", k3d, false,
                           "the device draws a graph with alpha opaque when transparent is 0; the 2D roads "
                           "weigh it by its alpha all the same"};
const Kind kBilinear = {"bilinear sampling of a scaled graph", kEvery, false,
                        "the device samples a reduced or enlarged picture at half-pixel texel centres in "
                        "its filter, the 2D roads weigh their own neighbours"};
const Kind kBlendAsPicture = {"blend graph drawn as a picture", kEvery, false,
                              "a blend graph holds weights, not a picture: each road shows its own texels "
                              "of it"};

const Kind kReducedSampling = {"reduced stretched graph sampled at pixel centres", k3d, false,
                               "the device samples a reduced picture at the pixel's centre, half a pixel "
                               "on from the 2D roads, which take the texel at the pixel's top-left: where "
                               "texels are skipped the two pick neighbouring texels"};

const Kind kBlendGraphStages = {"soft edge of a blend graph", k3d, false,
                                "the device weighs a blend graph's soft edge through its texture stages, "
                                "scaled by 1, 2 or 4 as the range steps; the 2D roads weigh each texel's "
                                "distance from the border exactly; a layer's alpha takes the same weight"};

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

const Kind kBorderLevel = {
    "hard edge of a blend graph at the border's own level", k3d, false,
    "with a border width of 0 the 2D roads' ramp weighs the pixels whose blend value "
    "is the border itself by (256 - border) / 256, where the device's alpha test draws "
    "them whole: a few 4 x 4 cells of the blend graph, enlarged with the graph, or one in each chip of a map",
    200};

const Kind kArrayParam = {"pixel and line arrays' param", k3d, false,
                          "the device weighs each entry by its param, alpha on the hardware path; the 2D "
                          "roads draw its colour whole"};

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
bool Convex(const int* p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const int* a = p + 2 * k;
        const int* b = p + 2 * ((k + 1) % 4);
        const int* c = p + 2 * ((k + 2) % 4);
        const long cross = long(b[0] - a[0]) * (c[1] - b[1]) - long(b[1] - a[1]) * (c[0] - b[0]);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s && sign && s != sign) return false;
        if (s) sign = s;
    }
    return true;
}

// A stretched form (mirrored ones among them) whose corners, truncated as every road takes them,
// give fewer pixels than the picture has texels one way or both, or a tiled fill's upright tiles
// below scale 1: a reduced picture.
bool ReducedStretch(const Call& c) {
    int w = 0, h = 0;
    SourceSize(c.source, &w, &h);
    const int* a = c.i;
    const float fx = float(a[0]) + float(c.d[2]), fy = float(a[1]) + float(c.d[3]);
    int x1 = a[0], y1 = a[1], x2 = a[2], y2 = a[3];
    switch (c.entry) {
        case Entry::kStretched:
            break;
        case Entry::kStretchedFloat:
            x1 = int(fx), y1 = int(fy), x2 = int(float(a[2]) + float(c.d[3])),
            y2 = int(float(a[3]) - float(c.d[2]));
            break;
        case Entry::kPartStretched: {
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
    return std::abs(x2 - x1) < w || std::abs(y2 - y1) < h;
}

// The four corners (clockwise from the graph's top-left) make a parallelogram to within a pixel, as
// the device tests it: top and bottom edges alike, and left and right ones.
bool Parallelogram(const int* p) {
    const int tlx = p[0], tly = p[1], trx = p[2], try_ = p[3], brx = p[4], bry = p[5], blx = p[6], bly = p[7];
    const bool topBottom =
        std::abs((trx - tlx) - (brx - blx)) < 1 && std::abs((try_ - tly) - (bry - bly)) < 1;
    const bool leftRight =
        std::abs((blx - tlx) - (brx - trx)) < 1 && std::abs((bly - tly) - (bry - try_)) < 1;
    return topBottom && leftRight;
}

// Every name a call falls under, by what it is.
std::vector<const Kind*> Classify(const Call& c) {
    std::vector<const Kind*> kinds;
    const bool graph = EntryDrawsGraph(c.entry);
    const bool alphaSource =
        c.entry == Entry::kChipMap || c.entry == Entry::kChipMapRegion ? true : SourceHasAlpha(c.source);
    if (graph && alphaSource && !c.transparent) kinds.push_back(&kAlphaOpaque);
    if (c.sampling == 1 && EntryScales(c.entry)) kinds.push_back(&kBilinear);
    const bool tinted = c.red != 255 || c.green != 255 || c.blue != 255;
    if (graph && c.source == kSrcBlend) kinds.push_back(&kBlendAsPicture);
    if (c.target == Target::kFront) kinds.push_back(&kKnownFrontDevice);
    if (c.entry == Entry::kPixelArray || c.entry == Entry::kLineArray) kinds.push_back(&kArrayParam);
    if (c.target == Target::kMemory && (EntryIsRasterised(c.entry) || EntryIsString(c.entry)))
        kinds.push_back(&kKnownMemoryOnDevice);
    if (EntryIsString(c.entry) && (c.font >= 2 || c.blend == 3 || c.sampling || tinted))
        kinds.push_back(&kKnownStringsDevice);
    if (c.entry == Entry::kScaledString) kinds.push_back(&kKnownScaledString);
    if (c.entry == Entry::kThickLine && c.masked && c.blend == 4) kinds.push_back(&kKnownMaskedMultiply);
    if (c.sampling == 0 && ReducedStretch(c)) kinds.push_back(&kReducedSampling);
    const bool triangleShape = c.entry == Entry::kRadialGauge || c.entry == Entry::kTiled ||
                               c.entry == Entry::kTexturedList || c.entry == Entry::kFourCorners ||
                               c.entry == Entry::kFourCornersFloat;
    const bool throughBlendGraph = (c.blendGraph || c.entry == Entry::kWithBlendGraph) && !triangleShape;
    if (throughBlendGraph && c.range > 1 && c.target != Target::kMemory) kinds.push_back(&kBlendGraphStages);
    if (throughBlendGraph && c.target == Target::kMemory) kinds.push_back(&kKnownBlendGraphMemory);
    if ((c.blendGraph || c.entry == Entry::kWithBlendGraph) && c.range <= 1) kinds.push_back(&kBorderLevel);
    if (c.entry == Entry::kWrappedBox && TargetHasAlpha(c.target) && c.blend != 0)
        kinds.push_back(&kKnownWrappedBoxAlpha);
    if ((c.entry == Entry::kFourCorners || c.entry == Entry::kFourCornersFloat) && !Convex(c.i))
        kinds.push_back(&kKnownConcaveCorners);
    if ((c.entry == Entry::kRadialGauge || c.entry == Entry::kTexturedList) &&
        (c.source == kSrcWide || c.source == kSrcTall || c.source == kSrcWideAlpha))
        kinds.push_back(&kFirstPieceList);
    if (c.entry == Entry::kRadialGauge) kinds.push_back(&kGaugeRim);
    if (c.entry == Entry::kTexturedList || c.entry == Entry::kColourList)
        kinds.push_back(&kKnownVertexListEdges);
    if ((c.entry == Entry::kFourCorners || c.entry == Entry::kFourCornersFloat) && Convex(c.i) &&
        !Parallelogram(c.i))
        kinds.push_back(&kBilinearCorners);
    return kinds;
}

// Whether a kind excuses a difference of so many pixels between two roads.
bool Excuses(const Kind& k, int a, int b, int pixels) {
    if (k.upTo && pixels > k.upTo) return false;
    if (k.apart & kEvery) return true;
    const bool inA = k.apart & (1u << a), inB = k.apart & (1u << b);
    return inA != inB;
}

// ---------------------------------------------------------------- a road's graphs

struct Handles {
    int sources[kSourceCount] = {};
    int chips[4] = {};
    int fonts[4] = {};
    int targets[int(Target::kCount)] = {};   // what SetDrawTarget selects
    int readBack[int(Target::kCount)] = {};  // what is locked and read: a piece's parent
    GraphImage image{};                      // DrawGraphImage's picture
    uint32_t key = 0;
};

uint32_t CellColour(int cx, int cy, int seed) {
    const uint32_t h = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u ^ uint32_t(seed) * 83492791u;
    return (h * 2654435761u) >> 8 & 0xFFFFFF;
}
// Alpha by cell: clear, translucent and opaque.
uint32_t CellAlpha(int cx, int cy, bool partial) {
    const int band = (cx + cy * 3) % 4;
    if (!partial) return band == 0 ? 0u : 255u;
    return band == 0 ? 0u : band == 1 ? 96u : band == 2 ? 200u : 255u;
}

int MakeSource(int s, uint32_t key) {
    auto pixels = [s, key](int x, int y) -> uint32_t {
        const int cx = x / 4, cy = y / 4;
        const uint32_t rgb = CellColour(cx, cy, s);
        if (s == kSrcKeyed) return (cx + cy) % 3 == 0 ? 0xFF000000u | key : 0xFF000000u | rgb;
        if (SourceHasAlpha(s)) return CellAlpha(cx, cy, SourceIsPartial(s)) << 24 | rgb;
        return 0xFF000000u | rgb;
    };
    int w = 0, h = 0;
    SourceSize(s, &w, &h);
    if (s == kSrcBlend) SetCreateBlendGraphFlag(1);
    const int g = lifetest::GraphFromPixels(w, h, SourceHasAlpha(s), pixels);
    SetCreateBlendGraphFlag(0);
    return g;
}

void MakeHandles(Handles* h) {
    int r = 0, g = 0, b = 0;
    GetDefaultTransColor(&r, &g, &b);
    h->key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    for (int s = 0; s < kSourceCount; ++s) {
        h->sources[s] = MakeSource(s, h->key);
        ASSERT_GT(h->sources[s], 0) << kSourceNames[s];
    }
    // Four 16 x 16 chips cut from a sheet with clear cells.
    GraphImage sheet{};
    ASSERT_EQ(CreateGraphImageARGB8(32, 32, &sheet), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t v = CellAlpha(x / 4, y / 4, false) << 24 | CellColour(x / 4, y / 4, 20);
            std::memcpy(static_cast<uint8_t*>(sheet.pixels) + ptrdiff_t(y) * sheet.pitch + x * 4, &v, 4);
        }
    ASSERT_EQ(CreateDivGraphFromGraphImageDefault(&sheet, 4, 2, 2, 16, 16, h->chips), 0);
    FreeGraphImage(&sheet);
    for (int type = 0; type < 4; ++type) {
        h->fonts[type] = CreateFontToHandle(nullptr, 14, -1, type, -1, 2, 0, -1, -1);
        ASSERT_NE(h->fonts[type], -1) << "font type " << type;
    }
    ASSERT_EQ(CreateGraphImageXRGB8(40, 30, &h->image), 0);
    ASSERT_EQ(FillGraphImageColor(&h->image, 40, 200, 120, 255), 0);
    // The targets.
    h->targets[int(Target::kBack)] = h->readBack[int(Target::kBack)] = -2;
    h->targets[int(Target::kFront)] = h->readBack[int(Target::kFront)] = -4;
    h->targets[int(Target::kPlain)] = h->readBack[int(Target::kPlain)] = MakeDrawableGraph(kGraphW, kGraphH);
    const int piecePlain = MakeDrawableGraph(kGraphW, kGraphH);
    SetCreateDrawValidGraphAlphaFlag(1);
    h->targets[int(Target::kAlpha)] = h->readBack[int(Target::kAlpha)] = MakeDrawableGraph(kGraphW, kGraphH);
    const int pieceAlpha = MakeDrawableGraph(kGraphW, kGraphH);
    SetCreateDrawValidGraphAlphaFlag(0);
    h->readBack[int(Target::kPiece)] = piecePlain;
    h->targets[int(Target::kPiece)] = DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, piecePlain);
    h->readBack[int(Target::kAlphaPiece)] = pieceAlpha;
    h->targets[int(Target::kAlphaPiece)] =
        DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, pieceAlpha);
    SetCreateSoftImageGraphFlag(1);
    h->targets[int(Target::kMemory)] = h->readBack[int(Target::kMemory)] =
        MakeDrawableGraph(kGraphW, kGraphH);
    SetCreateSoftImageGraphFlag(0);
    for (int t = 2; t < int(Target::kCount); ++t) {
        ASSERT_GT(h->targets[t], 0) << kTargetNames[t];
        ASSERT_GT(h->readBack[t], 0) << kTargetNames[t];
    }
    // Making the layer turns masking on: the calls turn it on only where they ask for it.
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
}

// ---------------------------------------------------------------- a call made and said

uint32_t Screen(uint32_t rgb) {
    return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const char kText[] = "QvLib gy 0123";

// Makes the call (when h is given; its answer in *result) and says it: the entry with its
// arguments, graphs and fonts by name.
std::string Perform(const Call& c, const Handles* h, int* result) {
    const bool run = h != nullptr;
    int answer = 0;
    const int g = run ? h->sources[c.source] : 0;
    const char* gn = kSourceNames[c.source];
    const int* a = c.i;
    const double scale = c.d[0], angle = c.d[1];
    const float fx = float(a[0]) + float(c.d[2]), fy = float(a[1]) + float(c.d[3]);
    const int form = c.alpha[5];
    const int font = run && c.font >= 0 ? h->fonts[c.font] : -1;
    const std::string fontName = c.font >= 0 ? Format("font of type %d", c.font) : "default font";
    const uint32_t colour = run ? Screen(c.colour) : 0, edge = run ? Screen(c.edge) : 0;
    std::string said;
    switch (c.entry) {
        case Entry::kAt:
            if (run) answer = DrawGraphAt(a[0], a[1], g, c.transparent);
            said = Format("DrawGraphAt(%d, %d, %s, %d)", a[0], a[1], gn, c.transparent);
            break;
        case Entry::kAtFloat:
            if (run) answer = DrawGraphAtFloat(fx, fy, g, c.transparent);
            said = Format("DrawGraphAtFloat(%.3f, %.3f, %s, %d)", fx, fy, gn, c.transparent);
            break;
        case Entry::kStretched:
            if (run) answer = DrawGraphStretched(a[0], a[1], a[2], a[3], g, c.transparent);
            said = Format("DrawGraphStretched(%d, %d, %d, %d, %s, %d)", a[0], a[1], a[2], a[3], gn,
                          c.transparent);
            break;
        case Entry::kStretchedFloat: {
            const float x2 = float(a[2]) + float(c.d[3]), y2 = float(a[3]) - float(c.d[2]);
            if (run) answer = DrawGraphStretchedFloat(fx, fy, x2, y2, g, c.transparent);
            said = Format("DrawGraphStretchedFloat(%.3f, %.3f, %.3f, %.3f, %s, %d)", fx, fy, x2, y2, gn,
                          c.transparent);
            break;
        }
        case Entry::kMirrored:
            if (run) answer = DrawGraphMirrored(a[0], a[1], g, c.transparent);
            said = Format("DrawGraphMirrored(%d, %d, %s, %d)", a[0], a[1], gn, c.transparent);
            break;
        case Entry::kMirroredFloat:
            if (run) answer = DrawGraphMirroredFloat(fx, fy, g, c.transparent);
            said = Format("DrawGraphMirroredFloat(%.3f, %.3f, %s, %d)", fx, fy, gn, c.transparent);
            break;
        case Entry::kPart: {
            const int sx = form % 24, sy = form / 24 % 20, w = 1 + form % 40, ht = 1 + form / 3 % 36;
            if (run) answer = DrawGraphPart(a[0], a[1], sx, sy, w, ht, g, c.transparent, form & 1);
            said = Format("DrawGraphPart(%d, %d, %d, %d, %d, %d, %s, %d, %d)", a[0], a[1], sx, sy, w, ht, gn,
                          c.transparent, form & 1);
            break;
        }
        case Entry::kPartStretched: {
            const int sx = form % 24, sy = form / 24 % 20, w = 1 + form % 40, ht = 1 + form / 3 % 36;
            if (run) answer = DrawGraphPartStretched(a[0], a[1], a[2], a[3], sx, sy, w, ht, g, c.transparent);
            said = Format("DrawGraphPartStretched(%d, %d, %d, %d, %d, %d, %d, %d, %s, %d)", a[0], a[1], a[2],
                          a[3], sx, sy, w, ht, gn, c.transparent);
            break;
        }
        case Entry::kRotated:
            if (run) answer = DrawGraphRotated(a[0], a[1], scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotated(%d, %d, %.2f, %.2f, %s, %d, %d)", a[0], a[1], scale, angle, gn,
                          c.transparent, form & 1);
            break;
        case Entry::kRotatedFloat:
            if (run) answer = DrawGraphRotatedFloat(fx, fy, scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotatedFloat(%.3f, %.3f, %.2f, %.2f, %s, %d, %d)", fx, fy, scale, angle,
                          gn, c.transparent, form & 1);
            break;
        case Entry::kRotatedPivot: {
            const int cx = form % 48, cy = form / 48 * 8;
            if (run)
                answer =
                    DrawGraphRotatedAboutPivot(a[0], a[1], cx, cy, scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotatedAboutPivot(%d, %d, %d, %d, %.2f, %.2f, %s, %d, %d)", a[0], a[1],
                          cx, cy, scale, angle, gn, c.transparent, form & 1);
            break;
        }
        case Entry::kRotatedPivotFloat: {
            const float cx = float(form % 48) + 0.5f, cy = float(form / 48 * 8) + 0.25f;
            if (run)
                answer =
                    DrawGraphRotatedAboutPivotFloat(fx, fy, cx, cy, scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotatedAboutPivotFloat(%.3f, %.3f, %.2f, %.2f, %.2f, %.2f, %s, %d, %d)",
                          fx, fy, cx, cy, scale, angle, gn, c.transparent, form & 1);
            break;
        }
        case Entry::kRotatedPart: {
            const int sx = form % 24, sy = form / 24 % 20, w = 1 + form % 40, ht = 1 + form / 3 % 36;
            if (run)
                answer =
                    DrawGraphRotatedPart(a[0], a[1], sx, sy, w, ht, scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotatedPart(%d, %d, %d, %d, %d, %d, %.2f, %.2f, %s, %d, %d)", a[0], a[1],
                          sx, sy, w, ht, scale, angle, gn, c.transparent, form & 1);
            break;
        }
        case Entry::kFourCorners:
            if (run)
                answer =
                    DrawGraphFourCorners(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], g, c.transparent);
            said = Format("DrawGraphFourCorners(%d, %d, %d, %d, %d, %d, %d, %d, %s, %d)", a[0], a[1], a[2],
                          a[3], a[4], a[5], a[6], a[7], gn, c.transparent);
            break;
        case Entry::kFourCornersFloat: {
            float f[8];
            for (int k = 0; k < 8; ++k) f[k] = float(a[k]) + float(c.d[2 + k % 2]);
            if (run)
                answer = DrawGraphFourCornersFloat(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], g,
                                                   c.transparent);
            said = Format("DrawGraphFourCornersFloat(%.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %s, %d)",
                          f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], gn, c.transparent);
            break;
        }
        case Entry::kChipMap:
        case Entry::kChipMapRegion: {
            int map[24];
            std::string cells;
            for (int k = 0; k < 24; ++k) {
                map[k] = (form + k * 7) % 6 - 1;  // -1 empty, 4 outside the chips
                cells += std::to_string(map[k]) + (k < 23 ? "," : "");
            }
            if (c.entry == Entry::kChipMap) {
                if (run) answer = DrawChipMap(a[0], a[1], 6, 4, map, 6, 4, h->chips, c.transparent);
                said = Format("DrawChipMap(%d, %d, 6, 4, {%s}, 6, 4 chips, %d)", a[0], a[1], cells.c_str(),
                              c.transparent);
            } else {
                const int sx = form % 3, sy = form / 3 % 2;
                if (run)
                    answer =
                        DrawChipMapRegion(6, 4, map, 4, h->chips, c.transparent, sx, sy, 4, 3, a[0], a[1]);
                said = Format("DrawChipMapRegion(6, 4, {%s}, 4 chips, %d, %d, %d, 4, 3, %d, %d)",
                              cells.c_str(), c.transparent, sx, sy, a[0], a[1]);
            }
            break;
        }
        case Entry::kTiled: {
            // Unturned half the time.
            const double turn = form & 1 ? angle : 0.0;
            if (run)
                answer = FillRectWithTiledGraph(a[0], a[1], a[2], a[3], a[4] % 20, a[5] % 20, scale, turn, g,
                                                c.transparent);
            said = Format("FillRectWithTiledGraph(%d, %d, %d, %d, %d, %d, %.2f, %.2f, %s, %d)", a[0], a[1],
                          a[2], a[3], a[4] % 20, a[5] % 20, scale, turn, gn, c.transparent);
            break;
        }
        case Entry::kWithBlendGraph:
            if (run)
                answer = DrawGraphWithBlendGraph(a[0], a[1], g, c.transparent, h->sources[kSrcBlend],
                                                 c.border, c.range);
            said = Format("DrawGraphWithBlendGraph(%d, %d, %s, %d, blend graph, %d, %d)", a[0], a[1], gn,
                          c.transparent, c.border, c.range);
            break;
        case Entry::kRadialGauge: {
            const double percent = form * 100.0 / 255.0;
            if (run) answer = DrawRadialGauge(a[0], a[1], percent, g);
            said = Format("DrawRadialGauge(%d, %d, %.2f, %s)", a[0], a[1], percent, gn);
            break;
        }
        case Entry::kGraphImage:
            if (run) answer = DrawGraphImage(a[0], a[1], &h->image);
            said = Format("DrawGraphImage(%d, %d, 40 x 30 picture)", a[0], a[1]);
            break;
        case Entry::kTexturedList:
        case Entry::kColourList: {
            const bool textured = c.entry == Entry::kTexturedList;
            const int type = 4 + form % 3;
            Vertex2D v[6];
            for (int k = 0; k < 6; ++k) {
                v[k].x = float(a[2 * k]) + 0.5f;
                v[k].y = float(a[2 * k + 1]) + 0.5f;
                v[k].u = float((k * 37 + form) % 11) / 10.0f;
                v[k].v = float((k * 53 + form) % 7) / 6.0f;
                const uint32_t rgb = textured ? 0xFFFFFF : CellColour(k, form, 9);
                v[k].r = uint8_t(rgb >> 16), v[k].g = uint8_t(rgb >> 8), v[k].b = uint8_t(rgb);
                v[k].a = uint8_t(c.alpha[k]);
            }
            const int count = type == 4 ? 6 : 4 + form % 3;
            const int graph = textured ? g : -5;
            if (run)
                answer = form & 8 ? DrawTriangleList2D(v, 2, graph, c.transparent)
                                  : DrawVertexList2D(v, count, type, graph, c.transparent);
            std::string vs;
            for (int k = 0; k < 6; ++k)
                vs += Format("{%.1f, %.1f, %.2f, %.2f, a %d}", v[k].x, v[k].y, v[k].u, v[k].v, v[k].a);
            said = form & 8 ? Format("DrawTriangleList2D(%s, 2, %s, %d)", vs.c_str(), textured ? gn : "-5",
                                     c.transparent)
                            : Format("DrawVertexList2D(%s, %d, type %d, %s, %d)", vs.c_str(), count, type,
                                     textured ? gn : "-5", c.transparent);
            break;
        }
        case Entry::kPixel:
            if (run) answer = DrawColorPixel(a[0], a[1], colour);
            said = Format("DrawColorPixel(%d, %d, %06x)", a[0], a[1], c.colour);
            break;
        case Entry::kLine:
        case Entry::kThickLine: {
            const int thickness = c.entry == Entry::kLine ? 1 : 2 + form % 6;
            if (run) answer = DrawColorLine(a[0], a[1], a[2], a[3], colour, thickness);
            said = Format("DrawColorLine(%d, %d, %d, %d, %06x, %d)", a[0], a[1], a[2], a[3], c.colour,
                          thickness);
            break;
        }
        case Entry::kBox:
            if (run) answer = DrawColorBox(a[0], a[1], a[2], a[3], colour, form & 1);
            said =
                Format("DrawColorBox(%d, %d, %d, %d, %06x, %d)", a[0], a[1], a[2], a[3], c.colour, form & 1);
            break;
        case Entry::kFilledBox:
            if (run) answer = DrawFilledColorBox(a[0], a[1], a[2], a[3], colour);
            said = Format("DrawFilledColorBox(%d, %d, %d, %d, %06x)", a[0], a[1], a[2], a[3], c.colour);
            break;
        case Entry::kBoxFrame:
            if (run) answer = DrawColorBoxFrame(a[0], a[1], a[2], a[3], colour);
            said = Format("DrawColorBoxFrame(%d, %d, %d, %d, %06x)", a[0], a[1], a[2], a[3], c.colour);
            break;
        case Entry::kCircle: {
            const int radius = form % 70;
            if (run) answer = DrawColorCircle(a[0], a[1], radius, colour, a[2] & 1);
            said = Format("DrawColorCircle(%d, %d, %d, %06x, %d)", a[0], a[1], radius, c.colour, a[2] & 1);
            break;
        }
        case Entry::kEllipse: {
            const int rx = 1 + form % 70, ry = 1 + form / 4 % 50;
            if (run) answer = DrawColorEllipse(a[0], a[1], rx, ry, colour, a[2] & 1);
            said =
                Format("DrawColorEllipse(%d, %d, %d, %d, %06x, %d)", a[0], a[1], rx, ry, c.colour, a[2] & 1);
            break;
        }
        case Entry::kTriangle:
            if (run) answer = DrawColorTriangle(a[0], a[1], a[2], a[3], a[4], a[5], colour, form & 1);
            said = Format("DrawColorTriangle(%d, %d, %d, %d, %d, %d, %06x, %d)", a[0], a[1], a[2], a[3], a[4],
                          a[5], c.colour, form & 1);
            break;
        case Entry::kPixelArray: {
            PixelArrayEntry e[6];
            std::string es;
            for (int k = 0; k < 6; ++k) {
                e[k] = PixelArrayEntry{a[2 * k], a[2 * k + 1], run ? Screen(CellColour(k, form, 3)) : 0,
                                       c.alpha[k]};
                es +=
                    Format("{%d, %d, %06x, %d}", a[2 * k], a[2 * k + 1], CellColour(k, form, 3), c.alpha[k]);
            }
            if (run) answer = DrawColorPixelArray(e, 6);
            said = Format("DrawColorPixelArray(%s, 6)", es.c_str());
            break;
        }
        case Entry::kLineArray: {
            LineArrayEntry e[3];
            std::string es;
            for (int k = 0; k < 3; ++k) {
                e[k] = LineArrayEntry{a[4 * k],
                                      a[4 * k + 1],
                                      a[4 * k + 2],
                                      a[4 * k + 3],
                                      run ? Screen(CellColour(k, form, 4)) : 0,
                                      c.alpha[k]};
                es += Format("{%d, %d, %d, %d, %06x, %d}", a[4 * k], a[4 * k + 1], a[4 * k + 2], a[4 * k + 3],
                             CellColour(k, form, 4), c.alpha[k]);
            }
            if (run) answer = DrawColorLineArray(e, 3);
            said = Format("DrawColorLineArray(%s, 3)", es.c_str());
            break;
        }
        case Entry::kFloodFill: {
            // The seed's colour area (the known start's cells), or up to a border colour.
            if (run) answer = FloodFillScreen(a[0], a[1], colour, 0xFFFFFFFFu);
            said = Format("FloodFillScreen(%d, %d, %06x, seed colour area)", a[0], a[1], c.colour);
            break;
        }
        case Entry::kClear:
            if (run) answer = ClearDrawTargetImage();
            said = "ClearDrawTargetImage()";
            break;
        case Entry::kWrappedBox:
            if (run) answer = DrawWrappedBox(a[0], a[1], a[0] + 20 + form, a[1] + 12, 14, colour, form & 1);
            said = Format("DrawWrappedBox(%d, %d, %d, %d, 14, %06x, %d)", a[0], a[1], a[0] + 20 + form,
                          a[1] + 12, c.colour, form & 1);
            break;
        case Entry::kDefaultString:
            switch (form % 3) {
                case 0:
                    if (run) answer = DrawStringWithDefaultFont(a[0], a[1], kText, colour, edge);
                    said = Format("DrawStringWithDefaultFont(%d, %d, \"%s\", %06x, %06x)", a[0], a[1], kText,
                                  c.colour, c.edge);
                    break;
                case 1:
                    if (run) answer = DrawVerticalStringWithDefaultFont(a[0], a[1], kText, colour, edge);
                    said = Format("DrawVerticalStringWithDefaultFont(%d, %d, \"%s\", %06x, %06x)", a[0], a[1],
                                  kText, c.colour, c.edge);
                    break;
                default:
                    if (run)
                        answer =
                            DrawLabeledIntegerWithDefaultFont(a[0], a[1], "hp", form - 100, 10, colour, edge);
                    said = Format("DrawLabeledIntegerWithDefaultFont(%d, %d, \"hp\", %d, 10, %06x, %06x)",
                                  a[0], a[1], form - 100, c.colour, c.edge);
                    break;
            }
            break;
        case Entry::kFontString: {
            const int vertical = form & 1;
            if (run)
                answer = font >= 0 ? DrawStringWithFontHandle(a[0], a[1], kText, colour, font, edge, vertical)
                         : vertical ? DrawVerticalStringWithDefaultFont(a[0], a[1], kText, colour, edge)
                                    : DrawStringWithDefaultFont(a[0], a[1], kText, colour, edge);
            said = Format("string (%d, %d) \"%s\" %06x edge %06x, %s, vertical %d", a[0], a[1], kText,
                          c.colour, c.edge, fontName.c_str(), vertical);
            break;
        }
        case Entry::kScaledString: {
            const double xs = 0.5 + (form % 6) * 0.4, ys = 0.5 + (form / 6 % 6) * 0.4;
            const int vertical = form >> 7 & 1;
            if (run)
                answer = font >= 0 ? DrawScaledStringWithFontHandle(a[0], a[1], xs, ys, kText, colour, font,
                                                                    edge, vertical)
                                   : DrawScaledStringWithDefaultFont(a[0], a[1], xs, ys, kText, colour, edge);
            said = Format("scaled string (%d, %d) x %.1f y %.1f \"%s\" %06x edge %06x, %s, vertical %d", a[0],
                          a[1], xs, ys, kText, c.colour, c.edge, fontName.c_str(), font >= 0 ? vertical : 0);
            break;
        }
        case Entry::kFormatString: {
            const int vertical = form & 1;
            if (run)
                answer = font >= 0 ? (vertical ? DrawFormatVerticalStringWithFontHandle(
                                                     a[0], a[1], colour, font, "%s %d", "Gy", form)
                                               : DrawFormatStringWithFontHandle(a[0], a[1], colour, font,
                                                                                "%s %d", "Gy", form))
                                   : DrawFormatStringWithDefaultFont(a[0], a[1], colour, "%s %d", "Gy", form);
            said = Format("format string (%d, %d) %06x \"Gy %d\", %s, vertical %d", a[0], a[1], c.colour,
                          form, fontName.c_str(), font >= 0 ? vertical : 0);
            break;
        }
        case Entry::kNumber:
            if (form & 1) {
                if (run)
                    answer = font >= 0
                                 ? DrawFloatWithFontHandle(a[0], a[1], form / 7.0, 2, colour, font, edge)
                                 : DrawFloatWithDefaultFont(a[0], a[1], form / 7.0, 2, colour, edge);
                said = Format("float (%d, %d) %.4f, 2 digits, %06x edge %06x, %s", a[0], a[1], form / 7.0,
                              c.colour, c.edge, fontName.c_str());
            } else {
                if (run)
                    answer = font >= 0
                                 ? DrawIntegerWithFontHandle(a[0], a[1], form * 97, 16, colour, font, edge)
                                 : DrawIntegerWithDefaultFont(a[0], a[1], form * 97, 16, colour, edge);
                said = Format("integer (%d, %d) %d radix 16, %06x edge %06x, %s", a[0], a[1], form * 97,
                              c.colour, c.edge, fontName.c_str());
            }
            break;
        case Entry::kWrappedText:
            if (run) answer = DrawWrappedText(a[0], a[1], 16, kText, colour, edge, font);
            said = Format("DrawWrappedText(%d, %d, 16, \"%s\", %06x, %06x, %s)", a[0], a[1], kText, c.colour,
                          c.edge, fontName.c_str());
            break;
        case Entry::kCount:
            break;
    }
    if (result) *result = answer;
    return said;
}

// The call with its target and settings, as a bug report says it.
std::string Describe(const Call& c) {
    std::string s = Perform(c, nullptr, nullptr);
    s += Format(" into the %s", kTargetNames[int(c.target)]);
    if (c.placed) s += Format(", SetDrawTargetRect at (%d, %d)", c.placeX, c.placeY);
    if (c.clipped)
        s += Format(", SetDrawClipRect(%d, %d, %d, %d)", c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    if (c.masked) s += ", masked";
    s += Format(", blend %d/%d", c.blend, c.param);
    if (c.sampling) s += ", bilinear";
    if (c.red != 255 || c.green != 255 || c.blue != 255)
        s += Format(", tint %d,%d,%d", c.red, c.green, c.blue);
    if (c.blendGraph) s += Format(", blend graph selected (%d, %d)", c.border, c.range);
    return s;
}

// ---------------------------------------------------------------- a road's run

// The known start of every target: cells of colour, at several alphas in a target with alpha.
uint32_t StartPixel(int x, int y, bool alpha) {
    const int cx = x / 16, cy = y / 16;
    const uint32_t a = alpha ? (cx * 2 + cy) % 4 == 0   ? 255u
                               : (cx * 2 + cy) % 4 == 1 ? 160u
                               : (cx * 2 + cy) % 4 == 2 ? 64u
                                                        : 0u
                             : 255u;
    return a << 24 | CellColour(cx % 5, cy % 4, 30);
}

bool WriteStart(int graph, bool alpha) {
    int w = 0, h = 0, pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    if (GetGraphWidthHeight(graph, &w, &h) != 0 || LockGraphPixels(graph, &pitch, &pixels, &f) != 0)
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = StartPixel(x, y, alpha);
            const uint32_t v =
                ComposeColorValue(f, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), int(p >> 24));
            std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel, &v,
                        size_t(f->bytesPerPixel));
        }
    UnlockGraphPixels(graph);
    return true;
}

// The graph's pixels as 0xAARRGGBB (alpha 255 where it has none); w and h its size.
std::vector<uint32_t> ReadBack(int graph, int* w, int* h) {
    std::vector<uint32_t> out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    if (GetGraphWidthHeight(graph, w, h) != 0 || LockGraphPixels(graph, &pitch, &pixels, &f) != 0) return out;
    out.reserve(size_t(*w) * size_t(*h));
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (!mask) return 255;
        const int shift = __builtin_ctz(mask), width = __builtin_popcount(mask);
        return ((v & mask) >> shift) * 255 / ((1u << width) - 1);
    };
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                        size_t(f->bytesPerPixel));
            out.push_back(channel(v, f->alphaMask) << 24 | channel(v, f->redMask) << 16 |
                          channel(v, f->greenMask) << 8 | channel(v, f->blueMask));
        }
    UnlockGraphPixels(graph);
    return out;
}

// The mask layer's bytes: bands that keep drawing off.
std::vector<uint8_t> MaskBytes() {
    std::vector<uint8_t> bytes(size_t(kScreenW) * kScreenH);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            bytes[size_t(y) * kScreenW + size_t(x)] = (x / 20 + y / 20) % 3 == 0;
    return bytes;
}

void Flush() {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
}

// Draws one call from its known start and appends its answer and read-back to out.
void RunCall(const Call& c, const Handles& h, const std::vector<uint8_t>& mask, std::ofstream& out) {
    const int t = int(c.target);
    int w = 0, ht = 0;
    TargetSize(c.target, &w, &ht);
    SetDrawTarget(-2);
    SetDrawClipRect(0, 0, kScreenW, kScreenH);
    if (c.masked) WriteMaskLayerBytes(0, 0, kScreenW, kScreenH, mask.data(), 2);
    WriteStart(h.readBack[t], TargetHasAlpha(c.target));
    SetDrawTarget(h.targets[t]);
    SetDrawClipRect(0, 0, w, ht);
    if (c.masked) SetMaskEnable(1);
    if (c.placed) {
        const Rect r{c.placeX, c.placeY, c.placeX + w, c.placeY + ht};
        SetDrawTargetRect(&r);
    }
    if (c.clipped) SetDrawClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    SetBlendModeAndParam(c.blend, c.param);
    SetDrawSamplingMode(c.sampling);
    SetDrawColorRGB(c.red, c.green, c.blue);
    if (c.blendGraph) SelectBlendGraph(h.sources[kSrcBlend], c.border, c.range);
    int answer = 0;
    Perform(c, &h, &answer);
    Flush();
    if (c.blendGraph) SelectBlendGraph(-1, 0, 0);
    SetBlendModeAndParam(0, 255);
    SetDrawSamplingMode(0);
    SetDrawColorRGB(255, 255, 255);
    if (c.masked) SetMaskEnable(0);
    if (c.placed) {
        const Rect r{0, 0, w, ht};
        SetDrawTargetRect(&r);
    }
    SetDrawTarget(-2);
    Flush();
    int rw = 0, rh = 0;
    const std::vector<uint32_t> pixels = ReadBack(h.readBack[t], &rw, &rh);
    const int32_t head[3] = {answer, rw, int32_t(pixels.size() == size_t(rw) * size_t(rh) ? rh : 0)};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
}

class CrossRoadChild : public lifetest::QuickModeScreenTest {};

// One road's run, started by the comparison below in a process of its own.
TEST_F(CrossRoadChild, DrawsTheSeededCallsOnOneRoad) {
    const char* road = getenv("QV_CROSS_ROAD_ROAD");
    const char* path = getenv("QV_CROSS_ROAD_OUT");
    if (!road || !path) GTEST_SKIP() << "run by CrossRoadTest";
    const double start = Now();
    const std::string r = road;
    StartOnRoad(kScreenW, kScreenH, 32, r == "software", r == "device");
    if (HasFatalFailure()) return;
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, r == "device");
    Handles h;
    MakeHandles(&h);
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> mask = MaskBytes();
    std::ofstream out(path, std::ios::binary);
    Generator gen(Seed());
    const int n = CallCount();
    for (int k = 0; k < n; ++k) {
        const Call c = gen.Next();
        if (!Drawn(k)) continue;
        RunCall(c, h, mask, out);
        out.flush();
    }
    FreeGraphImage(&h.image);
    printf("cross-road: %s road drew %d calls in %.1f s\n", road, n, Now() - start);
}

// A clear of a derived piece clears the piece alone: the parent's other pixels stay (found by the
// comparison on the surface road, which cleared the whole parent).
class CrossRoadCasesTest : public lifetest::QuickModeScreenTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(CrossRoadCasesTest, ClearOfADerivedPieceKeepsToThePiece) {
    StartOnRoad(kScreenW, kScreenH, 32, GetParam());
    if (HasFatalFailure()) return;
    const int parent = MakeDrawableGraph(kGraphW, kGraphH);
    const int piece = DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, parent);
    ASSERT_GT(piece, 0);
    ASSERT_TRUE(WriteStart(parent, false));
    ASSERT_EQ(SetDrawTarget(piece), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> p = ReadBack(parent, &w, &h);
    ASSERT_EQ(p.size(), size_t(kGraphW) * kGraphH);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside =
                x >= kPieceX && x < kPieceX + kPieceW && y >= kPieceY && y < kPieceY + kPieceH;
            wrong += p[size_t(y) * size_t(w) + size_t(x)] != (inside ? 0xFF000000u : StartPixel(x, y, false));
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, CrossRoadCasesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Software" : "Surfaces");
                         });

// ---------------------------------------------------------------- the comparison

struct ReadBackRecord {
    int answer = 0, w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

std::vector<ReadBackRecord> ReadRecords(const std::string& path) {
    std::vector<ReadBackRecord> records;
    std::ifstream in(path, std::ios::binary);
    int32_t head[3];
    while (in.read(reinterpret_cast<char*>(head), sizeof head)) {
        ReadBackRecord r{head[0], head[1], head[2], {}};
        r.pixels.resize(size_t(std::max(0, r.w)) * size_t(std::max(0, r.h)));
        if (!in.read(reinterpret_cast<char*>(r.pixels.data()), std::streamsize(r.pixels.size() * 4))) break;
        records.push_back(std::move(r));
    }
    return records;
}

int ChannelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

struct Difference {
    int pixels = 0, maxChannel = 0, x = -1, y = -1;
    uint32_t a = 0, b = 0;
};

// a's pixel (x, y) has a match in b at the place or, where neighbours count, next to it.
bool Matched(const ReadBackRecord& a, const ReadBackRecord& b, int x, int y, bool neighbours, int tolerance) {
    const uint32_t p = a.pixels[size_t(y) * size_t(a.w) + size_t(x)];
    const int reach = neighbours ? 1 : 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= b.w || qy >= b.h) continue;
            if (ChannelDistance(p, b.pixels[size_t(qy) * size_t(b.w) + size_t(qx)]) <= tolerance) return true;
        }
    return false;
}

Difference Compare(const ReadBackRecord& a, const ReadBackRecord& b, bool neighbours, int tolerance) {
    Difference d;
    if (a.w != b.w || a.h != b.h) {
        d.pixels = std::max(a.w * a.h, b.w * b.h);
        d.maxChannel = 255;
        return d;
    }
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const size_t i = size_t(y) * size_t(a.w) + size_t(x);
            const int distance = ChannelDistance(a.pixels[i], b.pixels[i]);
            if (distance <= tolerance) continue;
            if (Matched(a, b, x, y, neighbours, tolerance) && Matched(b, a, x, y, neighbours, tolerance))
                continue;
            if (!d.pixels++) d.x = x, d.y = y, d.a = a.pixels[i], d.b = b.pixels[i];
            d.maxChannel = std::max(d.maxChannel, distance);
        }
    return d;
}

// One call's read-backs as cross_road_<call>_<road>.png in the working directory, to look at,
// opaque, and where software and the device differ in white on cross_road_<call>_apart.png.
void WritePictures(const std::vector<std::vector<ReadBackRecord>>& records, int at, int k) {
    auto write = [k](const char* name, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
        const std::vector<uint8_t> png = qvtest::RgbaPng(w, h, pixel);
        std::ofstream(Format("cross_road_%d_%s.png", k, name), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    };
    for (int r = 0; r < kRoadCount; ++r) {
        const ReadBackRecord& rec = records[size_t(r)][size_t(at)];
        write(kRoadNames[r], rec.w, rec.h, [&rec](int x, int y) {
            return 0xFF000000u | rec.pixels[size_t(y) * size_t(rec.w) + size_t(x)];
        });
    }
    const ReadBackRecord &sw = records[kSoftwareRoad][size_t(at)], &dev = records[kDeviceRoad][size_t(at)];
    if (sw.w != dev.w || sw.h != dev.h) return;
    write("apart", sw.w, sw.h, [&sw, &dev](int x, int y) {
        const size_t i = size_t(y) * size_t(sw.w) + size_t(x);
        return ChannelDistance(sw.pixels[i], dev.pixels[i]) > kChannelTolerance ? 0xFFFFFFFFu : 0xFF000000u;
    });
}

struct Tally {
    int calls = 0, pixels = 0, maxChannel = 0;
    void Add(const Difference& d) {
        calls++;
        pixels += d.pixels;
        maxChannel = std::max(maxChannel, d.maxChannel);
    }
};

TEST(CrossRoadTest, EveryCallDrawsTheSamePictureOnTheThreeRoads) {
    const uint32_t seed = Seed();
    const int n = CallCount();
    // A directory of this run's own: two runs in one directory do not mix their read-backs.
    const std::string base =
        std::filesystem::current_path().string() + "/cross_road_" + std::to_string(long(getpid()));
    // The three roads side by side, each in a fresh process.
    std::vector<qvtest::FreshChildRun> runs(kRoadCount);
    std::vector<double> seconds(kRoadCount);
    {
        std::vector<std::thread> threads;
        for (int r = 0; r < kRoadCount; ++r)
            threads.emplace_back([&, r] {
                const std::string dir = base + "/" + kRoadNames[r];
                const double start = Now();
                runs[size_t(r)] = qvtest::RunFreshChild(
                    "CrossRoadChild.DrawsTheSeededCallsOnOneRoad",
                    "QV_ALLOW_SOFTWARE_GL=1 QV_CROSS_ROAD_ROAD=" + std::string(kRoadNames[r]) +
                        " QV_CROSS_ROAD_OUT='" + dir + "/readback.bin'",
                    dir, 600);
                seconds[size_t(r)] = Now() - start;
            });
        for (auto& t : threads) t.join();
    }
    std::vector<std::vector<ReadBackRecord>> records(kRoadCount);
    for (int r = 0; r < kRoadCount; ++r) {
        printf("cross-road: %s road's process took %.1f s\n", kRoadNames[r], seconds[size_t(r)]);
        EXPECT_EQ(runs[size_t(r)].exitCode, 0) << kRoadNames[r] << " road:\n" << runs[size_t(r)].output;
        records[size_t(r)] = ReadRecords(base + "/" + kRoadNames[r] + "/readback.bin");
        EXPECT_EQ(int(records[size_t(r)].size()), OnlyCall() < 0 ? n : 1)
            << kRoadNames[r] << " road's read-backs";
    }
    std::filesystem::remove_all(base);
    // Each call's read-backs held against each other road's.
    Generator gen(seed);
    const int shown = EnvInt("QV_CROSS_ROAD_SHOW", 30);
    std::map<std::string, Tally> byKind;     // intended differences and known faults
    std::map<std::string, Tally> byFinding;  // findings by entry
    int findings = 0;
    std::string report;
    for (int k = 0; k < n; ++k) {
        const Call c = gen.Next();
        if (!Drawn(k)) continue;
        const int at = OnlyCall() < 0 ? k : 0;  // the call's place among the read-backs
        if (at >= int(records[0].size()) || at >= int(records[1].size()) || at >= int(records[2].size()))
            break;
        if (OnlyCall() >= 0) WritePictures(records, at, k);
        const std::vector<const Kind*> kinds = Classify(c);
        const bool neighbours = EntryIsRasterised(c.entry);
        // A vertex list's colours tint what it draws, as the draw colour does; a thick line is one.
        const bool tinted = c.red != 255 || c.green != 255 || c.blue != 255 ||
                            c.entry == Entry::kColourList || c.entry == Entry::kTexturedList ||
                            c.entry == Entry::kThickLine;
        const int tolerance = c.blend == 2 || c.blend == 3 || (tinted && c.blend != 0)
                                  ? kTwoRoundingsTolerance
                                  : kChannelTolerance;
        for (int a = 0; a < kRoadCount; ++a)
            for (int b = a + 1; b < kRoadCount; ++b) {
                const ReadBackRecord& ra = records[size_t(a)][size_t(at)];
                const ReadBackRecord& rb = records[size_t(b)][size_t(at)];
                const Difference d = Compare(ra, rb, neighbours, tolerance);
                const bool answers = ra.answer != rb.answer;
                if (d.pixels <= (Turned(c.entry) ? kTipPixels : 0) && !answers) continue;
                const Kind* excused = nullptr;
                for (const Kind* kind : kinds)
                    if (Excuses(*kind, a, b, d.pixels)) {
                        excused = kind;
                        break;
                    }
                const std::string pair = std::string(kRoadShort[a]) + "/" + kRoadShort[b];
                if (excused) {
                    byKind[std::string(excused->name) + " (" + pair + ")"].Add(d);
                    continue;
                }
                findings++;
                byFinding[std::string(kEntryNames[int(c.entry)]) + " into the " +
                          kTargetNames[int(c.target)] + " (" + pair + ")"]
                    .Add(d);
                if (findings <= shown)
                    report += Format(
                        "\nFINDING %d, call %d, %s against %s: %s\n  answers %d and %d; %d pixels differ, up "
                        "to "
                        "%d a channel; first (%d, %d): %08x against %08x",
                        findings, k, kRoadNames[a], kRoadNames[b], Describe(c).c_str(), ra.answer, rb.answer,
                        d.pixels, d.maxChannel, d.x, d.y, d.a, d.b);
            }
    }
    printf(
        "cross-road: seed %u, %d calls a road; a pixel matches within %d a channel (%d in subtraction and "
        "tinted "
        "blends), %d tip pixels of a turned graph pass\n",
        seed, n, kChannelTolerance, kTwoRoundingsTolerance, kTipPixels);
    printf("  %-96s %6s %8s %4s\n", "left out by what the call is (road pair)", "calls", "pixels", "max");
    for (const auto& [name, t] : byKind)
        printf("  %-96s %6d %8d %4d\n", name.c_str(), t.calls, t.pixels, t.maxChannel);
    printf("  %-96s %6s %8s %4s\n", "findings (road pair)", "calls", "pixels", "max");
    for (const auto& [name, t] : byFinding)
        printf("  %-96s %6d %8d %4d\n", name.c_str(), t.calls, t.pixels, t.maxChannel);
    EXPECT_EQ(findings, 0) << "road differences not named in the test:" << report;
}

}  // namespace
}  // namespace cross_road_test

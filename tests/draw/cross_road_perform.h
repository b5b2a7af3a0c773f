// A cross-road run's graphs (sources, chips, fonts and every target kind), and each call made on
// them and said in words, graphs and fonts by name, as a bug report says it.
#pragma once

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
#include "library_life_test_support.h"

namespace cross_road_test {

using namespace crossroad;

// ---------------------------------------------------------------- a road's graphs

struct Handles {
    // One graph handle per source kind, at the same index as kSourceNames. Everything in Handles
    // starts at zero, so a slot that MakeHandles never reached holds 0, which its checks count as
    // a failure.
    int sources[kSourceCount] = {};
    // Filled from one cut sheet. Map cells 0 to 3 pick one of these four, and the chip map calls
    // pass this array with a count of 4.
    int chips[4] = {};
    // The index is also the font type passed at creation. A call with a negative font means the
    // default font and never reaches this array.
    int fonts[4] = {};
    int targets[int(Target::kCount)] = {};   // what SetDrawTarget selects
    int readBack[int(Target::kCount)] = {};  // what is locked and read: a piece's parent
    GraphImage image{};                      // DrawGraphImage's picture
    // The library's default transparent colour packed as 0xRRGGBB, painted into the keyed source.
    uint32_t key = 0;
};

// Mixes the cell and seed with wrapping unsigned arithmetic and keeps the top 24 bits of the
// product, since the shift binds tighter than the mask. It has no state, so the same cell and seed
// give the same 0xRRGGBB each time. Perform relies on that when it names a colour in words that it
// has also drawn.
inline uint32_t CellColour(int cx, int cy, int seed) {
    const uint32_t h = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u ^ uint32_t(seed) * 83492791u;
    return (h * 2654435761u) >> 8 & 0xFFFFFF;
}
// Alpha by cell: clear, translucent and opaque.
inline uint32_t CellAlpha(int cx, int cy, bool partial) {
    // One step right moves on one band and one step down moves on three, so four neighbouring
    // cells in a row show all four bands. Cell (2, 1) gives (2 + 3) % 4 = 1, which is alpha 96
    // when partial and 255 otherwise.
    const int band = (cx + cy * 3) % 4;
    if (!partial) return band == 0 ? 0u : 255u;
    return band == 0 ? 0u : band == 1 ? 96u : band == 2 ? 200u : 255u;
}

// Paints source s as 4 x 4 pixel cells through a function that gives each pixel as 0xAARRGGBB, and
// returns the new handle unchecked; MakeHandles does the checking. The source number is also the
// colour seed, so the sources differ in their colours.
inline int MakeSource(int s, uint32_t key) {
    auto pixels = [s, key](int x, int y) -> uint32_t {
        const int cx = x / 4, cy = y / 4;
        const uint32_t rgb = CellColour(cx, cy, s);
        // Here the holes come from the colour alone: every pixel stays opaque, and the cells on
        // each third diagonal carry the key. Cell (1, 2) sums to 3 and gets it, while cell (1, 1)
        // keeps its own colour.
        if (s == kSrcKeyed) return (cx + cy) % 3 == 0 ? 0xFF000000u | key : 0xFF000000u | rgb;
        // Clear cells keep their colour under alpha 0, so a draw that ignores alpha shows that
        // colour and not black.
        if (SourceHasAlpha(s)) return CellAlpha(cx, cy, SourceIsPartial(s)) << 24 | rgb;
        return 0xFF000000u | rgb;
    };
    int w = 0, h = 0;
    SourceSize(s, &w, &h);
    // The flag is a library-wide setting that acts on graphs made while it is on. It goes on for
    // this one source and is put back to 0 after each creation, so that later graphs are ordinary
    // ones.
    if (s == kSrcBlend) SetCreateBlendGraphFlag(1);
    const int g = lifetest::GraphFromPixels(w, h, SourceHasAlpha(s), pixels);
    SetCreateBlendGraphFlag(0);
    return g;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, with the
// later members still zero, so a caller has to look for a fatal failure before it passes the
// handles to Perform.
inline void MakeHandles(Handles* h) {
    int r = 0, g = 0, b = 0;
    // The key has to be known before the loop below, because MakeSource paints it into the keyed
    // source.
    GetDefaultTransColor(&r, &g, &b);
    h->key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    for (int s = 0; s < kSourceCount; ++s) {
        h->sources[s] = MakeSource(s, h->key);
        ASSERT_GT(h->sources[s], 0) << kSourceNames[s];
    }
    // Four 16 x 16 chips cut from a sheet with clear cells.
    GraphImage sheet{};
    // 32 x 32 pixels hold exactly two rows of two 16 x 16 chips.
    ASSERT_EQ(CreateGraphImageARGB8(32, 32, &sheet), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // With partial off the alpha is 0 or 255, so the chips have clear and opaque cells but
            // no translucent ones.
            const uint32_t v = CellAlpha(x / 4, y / 4, false) << 24 | CellColour(x / 4, y / 4, 20);
            // The pitch is the row step in bytes and need not equal 32 * 4, so each row is reached
            // through it. The copy writes the four bytes of the pixel without casting the byte
            // pointer to a wider type.
            std::memcpy(static_cast<uint8_t*>(sheet.pixels) + ptrdiff_t(y) * sheet.pitch + x * 4, &v, 4);
        }
    // The arguments ask for 4 chips, 2 across and 2 down, each 16 x 16. The count must not exceed
    // the size of h->chips.
    ASSERT_EQ(CreateDivGraphFromGraphImageDefault(&sheet, 4, 2, 2, 16, 16, h->chips), 0);
    FreeGraphImage(&sheet);
    for (int type = 0; type < 4; ++type) {
        // The loop index goes in as the font type, and Perform names a font by that same index.
        // Reordering the array would make the words name the wrong type. Failure is -1 here, hence
        // a different check from the one used for graphs.
        h->fonts[type] = CreateFontToHandle(nullptr, 14, -1, type, -1, 2, 0, -1, -1);
        ASSERT_NE(h->fonts[type], -1) << "font type " << type;
    }
    ASSERT_EQ(CreateGraphImageXRGB8(40, 30, &h->image), 0);
    ASSERT_EQ(FillGraphImageColor(&h->image, 40, 200, 120, 255), 0);
    // The targets.
    h->targets[int(Target::kBack)] = h->readBack[int(Target::kBack)] = -2;
    // The back and front targets are fixed negative values and not graphs made here, so the
    // greater-than-zero check further down has to skip them.
    h->targets[int(Target::kFront)] = h->readBack[int(Target::kFront)] = -4;
    h->targets[int(Target::kPlain)] = h->readBack[int(Target::kPlain)] = MakeDrawableGraph(kGraphW, kGraphH);
    // The piece gets a parent of its own. Cutting it from the plain target would let draws into
    // one show up in the other.
    const int piecePlain = MakeDrawableGraph(kGraphW, kGraphH);
    // Both alpha targets, the whole one and the parent of the alpha piece, must be made between
    // these two flag calls. The flag is off again before the memory target is made.
    SetCreateDrawValidGraphAlphaFlag(1);
    h->targets[int(Target::kAlpha)] = h->readBack[int(Target::kAlpha)] = MakeDrawableGraph(kGraphW, kGraphH);
    const int pieceAlpha = MakeDrawableGraph(kGraphW, kGraphH);
    SetCreateDrawValidGraphAlphaFlag(0);
    // Reading the parent and not the piece also shows the pixels around the piece, so a draw that
    // spills over the piece's edge can be seen.
    h->readBack[int(Target::kPiece)] = piecePlain;
    h->targets[int(Target::kPiece)] = DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, piecePlain);
    h->readBack[int(Target::kAlphaPiece)] = pieceAlpha;
    h->targets[int(Target::kAlphaPiece)] =
        DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, pieceAlpha);
    // As with the alpha flag, the setting is on just long enough to make the one target that needs
    // it.
    SetCreateSoftImageGraphFlag(1);
    h->targets[int(Target::kMemory)] = h->readBack[int(Target::kMemory)] =
        MakeDrawableGraph(kGraphW, kGraphH);
    SetCreateSoftImageGraphFlag(0);
    // Starts at 2 to pass over the back and front, which relies on those two coming first in
    // Target. A target kind added to the enum but not filled above is still 0 and fails here.
    for (int t = 2; t < int(Target::kCount); ++t) {
        ASSERT_GT(h->targets[t], 0) << kTargetNames[t];
        ASSERT_GT(h->readBack[t], 0) << kTargetNames[t];
    }
    // Making the layer turns masking on: the calls turn it on only where they ask for it.
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
}

// ---------------------------------------------------------------- a call made and said

inline uint32_t Screen(uint32_t rgb) {
    // Splits 0xRRGGBB into its parts for the library: 0x28C878 goes in as 40, 200, 120. Red is not
    // masked, so bits above the low 24 must be clear, as they are in what CellColour returns.
    return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition. A std::string argument
// has to be passed with c_str().
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    // Text past 1023 characters is cut off by vsnprintf without an error. Long lists are therefore
    // joined piece by piece in a std::string, but the finished line still passes through this
    // buffer.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Goes into the words between quotes exactly as it is, so it should hold no quote or backslash.
const char kText[] = "QvLib gy 0123";

// Makes the call (when h is given; its answer in *result) and says it: the entry with its
// arguments, graphs and fonts by name.
inline std::string Perform(const Call& c, const Handles* h, int* result) {
    // With no handles nothing is drawn and no handle is read; only the words are built. Perform
    // does not apply the call's target, clip, mask, blend or tint, so whoever runs a call has to
    // set those first.
    const bool run = h != nullptr;
    int answer = 0;
    const int g = run ? h->sources[c.source] : 0;
    const char* gn = kSourceNames[c.source];
    const int* a = c.i;
    const double scale = c.d[0], angle = c.d[1];
    // The float entries reuse the whole-number position and add an offset to it: a[0] = 12 with
    // d[2] = 0.25 gives 12.25.
    const float fx = float(a[0]) + float(c.d[2]), fy = float(a[1]) + float(c.d[3]);
    // The last alpha value doubles as a selector. Most entries derive their remaining arguments
    // from it with remainders, divisions and single bits. Those remainders stay in range only
    // while it is not negative, and the gauge below treats 255 as its top.
    const int form = c.alpha[5];
    // The value -1 stands for the default font. The string and number entries branch on it, and
    // DrawWrappedText receives it as it is.
    const int font = run && c.font >= 0 ? h->fonts[c.font] : -1;
    // Tests c.font and not the handle, so the name is also right when nothing is run.
    const std::string fontName = c.font >= 0 ? Format("font of type %d", c.font) : "default font";
    // The library's colour value is asked for only when the call is really made. The words print
    // the plain 0xRRGGBB from the call, which does not depend on the screen.
    const uint32_t colour = run ? Screen(c.colour) : 0, edge = run ? Screen(c.edge) : 0;
    std::string said;
    // Each case makes its call and then words it from the same local values, so a changed argument
    // has to be changed in both. There is no default branch, which lets the compiler warn when an
    // entry is added to the enum and not handled here.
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
            // The far corner takes the two offsets crosswise, one of them subtracted, so the size
            // becomes fractional too. Corners (10, 20) and (50, 60) with offsets 0.25 and 0.5
            // become (10.25, 20.5) and (50.5, 59.75), a box of 40.25 by 39.25.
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
            // Cuts a rectangle out of the source by form. Width and height start at 1, so it is
            // never empty. A form of 100 gives sx 4, sy 4, w 21 and ht 34.
            const int sx = form % 24, sy = form / 24 % 20, w = 1 + form % 40, ht = 1 + form / 3 % 36;
            if (run) answer = DrawGraphPart(a[0], a[1], sx, sy, w, ht, g, c.transparent, form & 1);
            said = Format("DrawGraphPart(%d, %d, %d, %d, %d, %d, %s, %d, %d)", a[0], a[1], sx, sy, w, ht, gn,
                          c.transparent, form & 1);
            break;
        }
        case Entry::kPartStretched: {
            // The same cut as in kPart, but a[2] and a[3] now set the far corner it is stretched
            // to.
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
            // The division comes first, so the pivot's y moves in steps of 8: a form of 100 gives
            // the pivot (4, 16).
            const int cx = form % 48, cy = form / 48 * 8;
            if (run)
                answer =
                    DrawGraphRotatedAboutPivot(a[0], a[1], cx, cy, scale, angle, g, c.transparent, form & 1);
            said = Format("DrawGraphRotatedAboutPivot(%d, %d, %d, %d, %.2f, %.2f, %s, %d, %d)", a[0], a[1],
                          cx, cy, scale, angle, gn, c.transparent, form & 1);
            break;
        }
        case Entry::kRotatedPivotFloat: {
            // The same pivots as the whole-number entry, moved off the pixel grid: a form of 100
            // gives (4.5, 16.25).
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
            // Even places are x and take d[2], odd places are y and take d[3]. All four corners
            // shift together, so the shape stays that of the whole-number entry.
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
                // As 7 % 6 is 1, the value goes up by one per cell and wraps at the end of a row
                // of six. Every row therefore holds each value from -1 to 4 once, and all four
                // rows are alike. A form of 100 gives 3, 4, -1, 0, 1, 2.
                map[k] = (form + k * 7) % 6 - 1;  // -1 empty, 4 outside the chips
                cells += std::to_string(map[k]) + (k < 23 ? "," : "");
            }
            if (c.entry == Entry::kChipMap) {
                if (run) answer = DrawChipMap(a[0], a[1], 6, 4, map, 6, 4, h->chips, c.transparent);
                said = Format("DrawChipMap(%d, %d, 6, 4, {%s}, 6, 4 chips, %d)", a[0], a[1], cells.c_str(),
                              c.transparent);
            } else {
                // The region is 4 x 3 cells of a 6 x 4 map, so a start of at most (2, 1) keeps it
                // inside the map.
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
            // The remainder keeps the sign, so the tile origin runs from -19 to 19: an a[4] of -25
            // becomes -5.
            if (run)
                answer = FillRectWithTiledGraph(a[0], a[1], a[2], a[3], a[4] % 20, a[5] % 20, scale, turn, g,
                                                c.transparent);
            said = Format("FillRectWithTiledGraph(%d, %d, %d, %d, %d, %d, %.2f, %.2f, %s, %d)", a[0], a[1],
                          a[2], a[3], a[4] % 20, a[5] % 20, scale, turn, gn, c.transparent);
            break;
        }
        case Entry::kWithBlendGraph:
            // The blend graph is handed over in the call itself. The selected blend graph that
            // Describe mentions is a separate setting.
            if (run)
                answer = DrawGraphWithBlendGraph(a[0], a[1], g, c.transparent, h->sources[kSrcBlend],
                                                 c.border, c.range);
            said = Format("DrawGraphWithBlendGraph(%d, %d, %s, %d, blend graph, %d, %d)", a[0], a[1], gn,
                          c.transparent, c.border, c.range);
            break;
        case Entry::kRadialGauge: {
            // Maps 0 to 255 onto 0 to 100 percent, both ends included: a form of 51 is 20 percent.
            const double percent = form * 100.0 / 255.0;
            if (run) answer = DrawRadialGauge(a[0], a[1], percent, g);
            said = Format("DrawRadialGauge(%d, %d, %.2f, %s)", a[0], a[1], percent, gn);
            break;
        }
        case Entry::kGraphImage:
            // Draws the picture held in Handles, so the call's source and transparent flag play no
            // part.
            if (run) answer = DrawGraphImage(a[0], a[1], &h->image);
            said = Format("DrawGraphImage(%d, %d, 40 x 30 picture)", a[0], a[1]);
            break;
        case Entry::kTexturedList:
        case Entry::kColourList: {
            const bool textured = c.entry == Entry::kTexturedList;
            const int type = 4 + form % 3;
            Vertex2D v[6];
            for (int k = 0; k < 6; ++k) {
                // The half puts each vertex at a pixel centre. Six vertices use up all of a[0] to
                // a[11].
                v[k].x = float(a[2 * k]) + 0.5f;
                v[k].y = float(a[2 * k + 1]) + 0.5f;
                // Texture coordinates fall on tenths in u and sixths in v, with 0 and 1 both
                // possible. For k = 1 and a form of 100 they are 0.5 and 1.0.
                v[k].u = float((k * 37 + form) % 11) / 10.0f;
                v[k].v = float((k * 53 + form) % 7) / 6.0f;
                // White vertices leave the texture's own colours unchanged, while the untextured
                // list needs a colour of its own at each vertex.
                const uint32_t rgb = textured ? 0xFFFFFF : CellColour(k, form, 9);
                v[k].r = uint8_t(rgb >> 16), v[k].g = uint8_t(rgb >> 8), v[k].b = uint8_t(rgb);
                v[k].a = uint8_t(c.alpha[k]);
            }
            // Type 4 goes with a form divisible by 3 and uses all six vertices. The other two
            // types get 5 or 6, so the count never passes the end of v.
            const int count = type == 4 ? 6 : 4 + form % 3;
            const int graph = textured ? g : -5;
            // Bit 3 of form chooses the triangle list entry, whose 2 triangles take all six
            // vertices; type and count are then unused. A form of 108 goes that way, a form of 100
            // does not.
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
            // kLine is always 1 thick and kThickLine runs from 2 to 7, so the two entries never
            // overlap.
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
            // The radius can be 0, as with a form of 70 or 140. The last flag comes from a[2]
            // because form already decides the size.
            const int radius = form % 70;
            if (run) answer = DrawColorCircle(a[0], a[1], radius, colour, a[2] & 1);
            said = Format("DrawColorCircle(%d, %d, %d, %06x, %d)", a[0], a[1], radius, c.colour, a[2] & 1);
            break;
        }
        case Entry::kEllipse: {
            // Both radii start at 1, unlike the circle's. A form of 100 gives 31 and 26.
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
                // The entry holds the library's colour value, and the words recompute the plain
                // one with the same cell and seed. The two CellColour calls must keep matching
                // arguments.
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
                // Three lines of four coordinates use a[0] to a[11], but only the first three
                // alpha values.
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
            // The far corner is taken from the near one, so the box is 12 high and at least 20
            // wide wherever it lies. A form of 100 makes it 120 wide.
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
                    // Taking 100 off lets the number be negative as well: a form of 2 draws -98
                    // and a form of 101 draws 1.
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
            // With a font handle the direction is an argument, while the default font has a
            // separate entry for vertical text. The words give text, font and direction and do not
            // name the entry.
            if (run)
                answer = font >= 0 ? DrawStringWithFontHandle(a[0], a[1], kText, colour, font, edge, vertical)
                         : vertical ? DrawVerticalStringWithDefaultFont(a[0], a[1], kText, colour, edge)
                                    : DrawStringWithDefaultFont(a[0], a[1], kText, colour, edge);
            said = Format("string (%d, %d) \"%s\" %06x edge %06x, %s, vertical %d", a[0], a[1], kText,
                          c.colour, c.edge, fontName.c_str(), vertical);
            break;
        }
        case Entry::kScaledString: {
            // The two scales come from two base-6 digits of form and run from 0.5 to 2.5 in steps
            // of 0.4. A form of 20 gives 1.3 across and 1.7 down.
            const double xs = 0.5 + (form % 6) * 0.4, ys = 0.5 + (form / 6 % 6) * 0.4;
            // Uses bit 7 because bit 0 is tied to the x scale: form % 6 has the same parity as
            // form.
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
            // Odd forms draw a fraction and even ones an integer. A form of 101 draws 101 / 7 with
            // 2 digits and is said as 14.4286. A form of 100 draws 9700 in radix 16, which is
            // 25E4, while the words give it in decimal.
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
        // Not a real entry. It is listed to complete the switch, and gives an answer of 0 and
        // empty words.
        case Entry::kCount:
            break;
    }
    // The answer may be left out even in a real run. When the call is only said, a given result
    // receives 0.
    if (result) *result = answer;
    return said;
}

// The call with its target and settings, as a bug report says it.
inline std::string Describe(const Call& c) {
    // Passing no handles makes Perform word the call without drawing, so this also works before
    // any graph exists. Target and blend are always said; the other settings are added only when
    // they are in use.
    std::string s = Perform(c, nullptr, nullptr);
    s += Format(" into the %s", kTargetNames[int(c.target)]);
    if (c.placed) s += Format(", SetDrawTargetRect at (%d, %d)", c.placeX, c.placeY);
    if (c.clipped)
        s += Format(", SetDrawClipRect(%d, %d, %d, %d)", c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    if (c.masked) s += ", masked";
    s += Format(", blend %d/%d", c.blend, c.param);
    if (c.sampling) s += ", bilinear";
    // 255 in all three leaves colours as they are, so only a real tint is mentioned.
    if (c.red != 255 || c.green != 255 || c.blue != 255)
        s += Format(", tint %d,%d,%d", c.red, c.green, c.blue);
    if (c.blendGraph) s += Format(", blend graph selected (%d, %d)", c.border, c.range);
    return s;
}

}  // namespace cross_road_test

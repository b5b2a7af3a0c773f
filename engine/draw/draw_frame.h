// The drawing frame every graph draw runs around its one back-end call: the early outs, the
// handle and blend-graph tests, the inactive wait, the affected rectangle and the front
// buffer's memory image in software rendering. The bodies say only where they depart from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "QvLib.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_record.h"
#include "softrender/soft_dispatch.h"

namespace drawframe {

constexpr int kFrontBufferTarget = -4;

// Where a body's frame departs from the whole-graph draw's.
struct FrameForm {
    bool blendTest;      // the blend graph must cover the graph
    bool waitAfterRect;  // the inactive wait follows the affected rectangle (the turned forms)
    bool alwaysRect;     // the rectangle is always built and the wait runs without the flag test
};

constexpr FrameForm kWholeGraphFrame{true, false, false};
constexpr FrameForm kCornersFrame{true, true, false};
constexpr FrameForm kManyCopiesFrame{false, true, true};

// Drawing suspended or no pixel in the draw area: the draw is done before it starts.
bool NothingToDraw();
// Software rendering keeps the front buffer in a memory image (at any depth but 8 bits).
bool SoftwareRendersTheFront();
// The graph's record when its handle passes the handle test (and, asked, the blend-graph
// test); null otherwise.
const GraphRecord* CheckedGraph(int graph, bool blendTest);
// Whether a bracket of the draw needs the affected rectangle.
bool AffectedRectNeeded(const GraphRecord& graph);
// Waits while the application is inactive (always, or only when the flag says so); the wait
// pumps messages, so after one the graph's record is looked up again: null when it has gone.
// Without a wait the record given comes back.
const GraphRecord* WaitIfInactive(int graph, const GraphRecord* record, bool unconditional);
// A movie graph shows its movie's current frame: the frame due is pulled into it first.
void PullMovieFrame(int graph);
// Before and after the back end: the front buffer's memory image read in when stale and the
// mask's brackets (the device draws into the mask canvas as the 2D road does, so texture graphs
// take them too; the flag is kept for the callers); after the draw the affected rectangle
// presented.
void BeginTargetDraw(const Rect& affected, bool texture);
void EndTargetDraw(const Rect& affected, bool texture);
// Whether the draw needs those brackets at all: masking is on, or software rendering draws on
// the front buffer. Most draws need none, and skip both calls.
inline bool TargetDrawBracketed(const DrawSettings& ds) {
    return ds.maskActive || (ds.drawTarget == kFrontBufferTarget && SoftwareRendersTheFront());
}
// The device cannot draw on the current target (a graph held in a memory image): texture
// graphs are drawn there by the software renderer.
bool TargetLeftToSoftware();
// A graph held in a memory image with a texture graph's pixels, its colour key and alpha, for
// the software renderer; deleted with the object. Its record is null when it cannot be made.
class SoftwareStandIn {
  public:
    explicit SoftwareStandIn(const GraphRecord& texture);
    ~SoftwareStandIn();
    SoftwareStandIn(const SoftwareStandIn&) = delete;
    SoftwareStandIn& operator=(const SoftwareStandIn&) = delete;
    const GraphRecord* Record() const;

  private:
    int graph_ = -1;
};
// While one lives, the stand-ins of the two graphs named (-1 for none) are made once and kept:
// the glyphs of a string are all cut from its font's cache graphs. A scope inside another keeps
// nothing of its own. Given a generation
// (a count the owner moves on whenever the graphs' pixels change), the stand-ins outlive the
// scope and serve the next one of the same graphs while the count stands: a font's strings
// copy its cache graphs only after new glyphs were cached.
class KeptStandIns {
  public:
    KeptStandIns(int first, int second, const uint64_t* generation = nullptr);
    ~KeptStandIns();
    KeptStandIns(const KeptStandIns&) = delete;
    KeptStandIns& operator=(const KeptStandIns&) = delete;

  private:
    bool active_ = false;
};
// Lets the stand-ins kept beyond their scope go (their graphs are going, or the engine ends).
void ReleaseKeptStandIns();
// The stand-in of a texture graph: a kept one, or one made now and held by own.
const GraphRecord* StandInFor(int graph, const GraphRecord& texture, std::unique_ptr<SoftwareStandIn>& own);
// A texture graph's draw through the device, inside the subtract bracket in blend mode 3.
int RunTextureDraw(const Rect& affected, int (*draw)(void*), void* context);
// A far edge that stays an int for positions near the end of the range.
int FarEdge(int start, int64_t size);
// A float passed to a back end bit for bit.
int32_t FloatBits(float value);

// What the last frame built and handed on, for tests: the affected rectangle when one was
// built, and the back end's name and integer (or float-bit) arguments.
struct FrameProbe {
    bool rectBuilt;
    Rect affected;
    const char* backEnd;
    int32_t args[8];
    int argCount;
};
const FrameProbe& LastFrameProbe();
void NoteAffectedRect(const Rect* affected);
void NoteBackEndCall(const char* name, std::initializer_list<int32_t> args);

// The frame around one graph draw: rectOf(record) gives the affected rectangle, backEnd(record)
// draws on the 2D or software path and textureEnd(record) through the device; each gives the
// result.
template <class RectOf, class BackEnd, class TextureEnd>
int RunGraphFrame(int graph, const FrameForm& form, RectOf rectOf, BackEnd backEnd, TextureEnd textureEnd) {
    NoteAffectedRect(nullptr);
    // Read once, where every step of the frame looks (the steps before the brackets may pump
    // messages, so the brackets read it anew).
    const DrawSettings& ds = GetDrawSettings();
    if (ds.screenLocked || ds.drawAreaEmpty) return 0;
    const GraphRecord* record = CheckedGraph(graph, form.blendTest);
    if (!record) return -1;
    if (!form.waitAfterRect && !(record = WaitIfInactive(graph, record, false))) return -1;
    Rect affected{};
    if (form.alwaysRect || AffectedRectNeeded(*record)) {
        affected = rectOf(*record);
        NoteAffectedRect(&affected);
    }
    if (form.waitAfterRect && !(record = WaitIfInactive(graph, record, form.alwaysRect))) return -1;
    if (record->movie >= 0) PullMovieFrame(graph);
    const bool texture = record->options[0] != 0;
    // What the 2D roads cannot compose into a target with alpha is refused, not lost unreported.
    if ((!texture || TargetLeftToSoftware()) && !softrender::SoftDrawsOnAlphaTarget(*record)) return -1;
    if (texture && TargetLeftToSoftware()) {
        // The software renderer draws a stand-in: no subtract bracket, and the mask's brackets.
        std::unique_ptr<SoftwareStandIn> own;
        const GraphRecord* standIn = StandInFor(graph, *record, own);
        const bool bracketed = TargetDrawBracketed(ds);
        if (bracketed) BeginTargetDraw(affected, false);
        const int result = standIn ? backEnd(*standIn) : -1;
        if (bracketed) EndTargetDraw(affected, false);
        return result;
    }
    const bool bracketed = TargetDrawBracketed(ds);
    if (bracketed) BeginTargetDraw(affected, texture);
    int result;
    if (texture) {
        struct Call {
            TextureEnd* end;
            const GraphRecord* record;
        } call{&textureEnd, record};
        result = RunTextureDraw(
            affected, [](void* c) { return (*static_cast<Call*>(c)->end)(*static_cast<Call*>(c)->record); },
            &call);
    } else {
        result = backEnd(*record);
    }
    if (bracketed) EndTargetDraw(affected, texture);
    return result;
}

}  // namespace drawframe

// The drawing frame: the fixed steps every graph draw runs around its one back-end call (the
// early outs, the handle and blend-graph tests, the inactive wait, the front buffer's memory
// image in software rendering), and whole graphs drawn at a point on it.
#include "draw/draw_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/text_routines.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"
#include "screen/screen_masks.h"
#include "softrender/draw_paths_2d.h"

namespace drawframe {
namespace {

constexpr int kSubtractBlend = 3;

FrameProbe g_probe{};

// Software rendering draws on the front buffer's memory image, which must hold what the
// display shows before the draw and be shown after it.
bool TargetIsSoftwareFront() {
    // The target first: every bracket of every draw asks, and most draws are not on the front.
    return GetDrawSettings().drawTarget == kFrontBufferTarget && SoftwareRendersTheFront();
}

// The blend graph must cover every pixel of the graph drawn through it.
bool BlendGraphCovers(const GraphRecord& graph) {
    const GraphRecord* blend = GetGraphRecord_NoLock(GetDrawSettings().blendGraph);
    return blend && blend->width >= graph.width && blend->height >= graph.height;
}

}  // namespace

bool SoftwareRendersTheFront() {
    return screen::GetSoftRenderFlag_NoLock() && screen::Screen().bits != 8;
}

bool NothingToDraw() {
    const DrawSettings& ds = GetDrawSettings();
    return ds.screenLocked || ds.drawAreaEmpty;
}

const GraphRecord* CheckedGraph(int graph, bool blendTest) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return nullptr;
    if (blendTest && GetDrawSettings().blendGraph != -1 && !BlendGraphCovers(*record)) return nullptr;
    return record;
}

bool AffectedRectNeeded(const GraphRecord& graph) {
    const DrawSettings& ds = GetDrawSettings();
    return (ds.blendMode == kSubtractBlend && graph.options[0] != 0) || ds.maskActive ||
           TargetIsSoftwareFront();
}

const GraphRecord* WaitIfInactive(int graph, const GraphRecord* record, bool unconditional) {
    // Without a wait no message ran, so the record found is still the graph's.
    if (!unconditional && IsApplicationActive_NoLock()) return record;
    WaitWhileInactive();
    return GetGraphRecord_NoLock(graph);
}

void PullMovieFrame(int graph) {
    hook::UpdateMovieFrame(graph, 0);
}

// A masked draw lands in the mask canvas, framed by its two steps.
void BeginTargetDraw(const Rect& affected, bool) {
    if (TargetIsSoftwareFront() && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    if (GetDrawSettings().maskActive)
        screen::PrepareMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
}

// A rectangle kept in the caller's corner order is presented ordered, or nothing would show.
void EndTargetDraw(const Rect& affected, bool) {
    if (GetDrawSettings().maskActive)
        screen::FinishMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (!TargetIsSoftwareFront()) return;
    Rect shown = affected;
    OrderRectCorners(&shown);
    screen::PresentPlacedPrimaryRect(&shown);
}

namespace {

bool SameLayout(const ColorFormat& a, const ColorFormat& b) {
    return a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// A piece's texels into the graph's image at the piece's place: copied as they are when the
// layouts agree (a conversion would round 16-bit colours on the way), else converted with every
// channel widened to its full range. A graph without alpha of its own whose texture still
// carries an alpha bit marks its transparent texels that way: they become the key colour.
void CopyTexels(void* dest, int destPitch, const ColorFormat& destFormat, const uint8_t* pixels, int pitch,
                const ColorFormat& format, const d3d::Surface3DData& piece, bool keyFromAlpha, uint32_t key) {
    auto* out = static_cast<uint8_t*>(dest);
    const int bpp = format.bytesPerPixel, destBpp = destFormat.bytesPerPixel;
    if (SameLayout(destFormat, format)) {
        for (int y = 0; y < piece.height; ++y)
            std::memcpy(out + ptrdiff_t(piece.y + y) * destPitch + ptrdiff_t(piece.x) * bpp,
                        pixels + ptrdiff_t(piece.v + y) * pitch + ptrdiff_t(piece.u) * bpp,
                        size_t(piece.width) * bpp);
    } else {
        const Rect source{piece.u, piece.v, piece.u + piece.width, piece.v + piece.height};
        ConvertBltImageFullRange_NoLock(dest, destPitch, &destFormat, pixels, pitch, &format, piece.x,
                                        piece.y, &source, 0);
    }
    if (!keyFromAlpha || !format.alphaMask) return;
    const uint32_t keyValue =
        ComposeColorValue_NoLock(&destFormat, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF, 255);
    for (int y = 0; y < piece.height; ++y)
        for (int x = 0; x < piece.width; ++x) {
            const uint8_t* texel = pixels + ptrdiff_t(piece.v + y) * pitch + ptrdiff_t(piece.u + x) * bpp;
            if (LoadPixelBytes(texel, bpp) & format.alphaMask) continue;
            StorePixelBytes(out + ptrdiff_t(piece.y + y) * destPitch + ptrdiff_t(piece.x + x) * destBpp,
                            destBpp, keyValue);
        }
}

}  // namespace

bool TargetLeftToSoftware() {
    return d3d::Up() && d3d::State().softwareDrawing;
}

SoftwareStandIn::SoftwareStandIn(const GraphRecord& texture) {
    const ImageBody* first = nullptr;
    if (const d3d::Surface3DData* p = texture.tileCount > 0 ? GetSurface3DData(texture.tiles[0]) : nullptr)
        first = GetImageBodyRecord(p->body);
    if (!first) return;
    const DrawSettings& ds = GetDrawSettings();
    const int keptImage = ds.createMemImgBody, keptAlpha = ds.createDefaultAlpha;
    SetCreateSoftImageGraphFlag_NoLock(1);
    // Alpha only when the graph has its own: a 16-bit texture may carry one bit for its key.
    const bool alpha = texture.options[1] != 0;
    SetCreateGraphAlphaFlag_NoLock(alpha);
    graph_ = CreateEmptyGraph_NoLock(texture.width, texture.height, 1);
    SetCreateSoftImageGraphFlag_NoLock(keptImage);
    SetCreateGraphAlphaFlag_NoLock(keptAlpha);
    if (graph_ <= 0) return;
    const uint32_t key = first->colorKey;
    SetGraphTransColor_NoLock(graph_, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF);
    // The texels go straight into the memory image: a texture of the screen's depth is copied
    // as it is, where a picture in between would round 16-bit colours twice.
    int destPitch = 0;
    void* dest = nullptr;
    const ColorFormat* destFormat = nullptr;
    if (LockGraphPixels_NoLock(graph_, &destPitch, &dest, &destFormat) == -1 || !dest || !destFormat) {
        DeleteGraphHandle_NoLock(graph_, 0);
        graph_ = -1;
        return;
    }
    bool complete = true;
    for (int i = 0; i < texture.tileCount && complete; ++i) {
        const d3d::Surface3DData* p = GetSurface3DData(texture.tiles[i]);
        int pitch = 0;
        uint8_t* pixels = nullptr;
        const ColorFormat* format = nullptr;
        if (!p || LockImageBody(p->body, &pitch, &pixels, 0, nullptr, &format) == -1 || !format) {
            complete = false;
            break;
        }
        CopyTexels(dest, destPitch, *destFormat, pixels, pitch, *format, *p, !alpha, key);
        UnlockImageBody(p->body, nullptr);
    }
    UnlockGraphPixels_NoLock(graph_);
    if (!complete) {
        DeleteGraphHandle_NoLock(graph_, 0);
        graph_ = -1;
    }
}

SoftwareStandIn::~SoftwareStandIn() {
    if (graph_ > 0) DeleteGraphHandle_NoLock(graph_, 0);
}

const GraphRecord* SoftwareStandIn::Record() const {
    return graph_ > 0 ? GetGraphRecord_NoLock(graph_) : nullptr;
}

namespace {

struct KeptStandInSlots {
    bool active = false;
    int graphs[2] = {-1, -1};
    const uint64_t* generation = nullptr;  // null: the stand-ins go with the scope
    uint64_t madeAt[2] = {0, 0};           // the generation each stand-in was copied at
    std::unique_ptr<SoftwareStandIn> standIns[2];
};
KeptStandInSlots g_kept;

}  // namespace

KeptStandIns::KeptStandIns(int first, int second, const uint64_t* generation) {
    if (g_kept.active) return;
    active_ = true;
    if (!generation || g_kept.graphs[0] != first || g_kept.graphs[1] != second) ReleaseKeptStandIns();
    g_kept.active = true;
    g_kept.graphs[0] = first;
    g_kept.graphs[1] = second;
    g_kept.generation = generation;
}

KeptStandIns::~KeptStandIns() {
    if (!active_) return;
    g_kept.active = false;
    if (!g_kept.generation) ReleaseKeptStandIns();
}

void ReleaseKeptStandIns() {
    const bool active = g_kept.active;
    g_kept = KeptStandInSlots{};
    g_kept.active = active;
}

const GraphRecord* StandInFor(int graph, const GraphRecord& texture, std::unique_ptr<SoftwareStandIn>& own) {
    for (int i = 0; g_kept.active && i < 2; ++i) {
        if (graph == -1 || g_kept.graphs[i] != graph) continue;
        std::unique_ptr<SoftwareStandIn>& kept = g_kept.standIns[i];
        // A copy of older pixels, or one deleted with every graph, is made again.
        const uint64_t now = g_kept.generation ? *g_kept.generation : 0;
        if (!kept || g_kept.madeAt[i] != now || !kept->Record()) {
            kept.reset();
            kept = std::make_unique<SoftwareStandIn>(texture);
            g_kept.madeAt[i] = now;
        }
        return kept->Record();
    }
    own = std::make_unique<SoftwareStandIn>(texture);
    return own->Record();
}

int RunTextureDraw(const Rect& affected, int (*draw)(void*), void* context) {
    if (GetDrawSettings().blendMode != kSubtractBlend) return draw(context);
    BeginSubtractBlendEmulation(&affected);
    const int result = draw(context);
    EndSubtractBlendEmulation(&affected);
    return result;
}

int FarEdge(int start, int64_t size) {
    return int(std::clamp<int64_t>(int64_t(start) + size, INT_MIN, INT_MAX));
}

int32_t FloatBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const FrameProbe& LastFrameProbe() {
    return g_probe;
}

void NoteAffectedRect(const Rect* affected) {
    g_probe.rectBuilt = affected != nullptr;
    g_probe.affected = affected ? *affected : Rect{};
    if (!affected) g_probe.backEnd = nullptr;
}

void NoteBackEndCall(const char* name, std::initializer_list<int32_t> args) {
    // Every draw notes its call: one copy, no loop.
    const size_t count = std::min(args.size(), std::size(g_probe.args));
    g_probe.backEnd = name;
    g_probe.argCount = int(count);
    std::memcpy(g_probe.args, args.begin(), count * sizeof(int32_t));
}

}  // namespace drawframe

namespace {

// A position as the back ends take it: two ints, or two floats passed bit for bit, with the
// ints truncated toward zero that the frame's own bookkeeping uses.
struct Point {
    int x, y;
    int32_t argX, argY;
    int intCoords;
};

// One whole graph with its top-left pixel at the point.
int DrawWholeGraphFramed(const Point& at, int graph, int transparent) {
    using namespace drawframe;
    return RunGraphFrame(
        graph, kWholeGraphFrame,
        [&](const GraphRecord& g) {
            return Rect{at.x, at.y, FarEdge(at.x, g.width), FarEdge(at.y, g.height)};
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("DrawGraphAtPoint2D", {at.argX, at.argY, at.intCoords});
            return softrender::DrawGraphAtPoint2D(at.argX, at.argY, &g, transparent, at.intCoords);
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("G_D3D_DrawGraphAtPoint", {at.argX, at.argY, at.intCoords});
            return G_D3D_DrawGraphAtPoint(at.argX, at.argY, &g, transparent, at.intCoords);
        });
}

}  // namespace

int DrawGraphAt_NoLock(int x, int y, int graph, int transparent) {
    return DrawWholeGraphFramed(Point{x, y, x, y, 1}, graph, transparent);
}

int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent) {
    using drawframe::FloatBits;
    return DrawWholeGraphFramed(Point{FloatToInt(x), FloatToInt(y), FloatBits(x), FloatBits(y), 0}, graph,
                                transparent);
}

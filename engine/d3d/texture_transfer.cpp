// Pixels into texture graphs: a picture converted into the format of each piece's texture at
// the piece's place in it; the restore of lost textures, the lock of a whole graph and its Z
// buffer.
#include <algorithm>

#include "QvLib.h"  // AbortLibrary
#include "base/log.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"
#include "screen/screen.h"

using namespace d3d;

namespace {

// Carries picture pixels into the texture pieces of graphs, and restores or locks those textures.
// The Blt functions and the movie update work out which part of the picture belongs to each piece,
// then hand that rectangle to TransferImageToSurface3D, which clips it, locks the texture,
// converts the pixels and unlocks. When the lock fails, a temporary system-memory texture receives
// the pixels and the device loads them across. Transfers and whole-graph locks flush the vertex
// batch before they touch a texture, so draws already queued go out first.
int FillAllowed() {
    return GetDrawSettings().transColorAlphaOff ? 0 : 1;
}

// A texture that will not lock (lost, or busy) takes the pixels through a system-memory texture
// of its size and format, written at the same place and loaded into it by the device.
struct TemporaryTexture {
    plat::dd::Surface* surface = nullptr;
    // Covers each way out of the transfer, including a return after the surface was created but
    // could not be locked.
    ~TemporaryTexture() {
        if (surface) plat::dd::Release(surface);
    }
    // Returns the address of dest's corner, as a lock of the real texture over dest would, so the
    // converter needs no second case. With pitch 1024, 16 bits, top 4 and left 10 the offset is 4
    // * 1024 + 10 * 2 = 4116 bytes; adding 7 before dividing makes 15 bits count as 2 bytes.
    uint8_t* Lock(plat::dd::Surface* real, const Rect& dest, int* pitch) {
        const plat::dd::SurfaceInfo info = plat::dd::GetSurfaceInfo(real);
        plat::dd::SurfaceDesc desc{};
        // The display module's surfaces serve as textures: the device draws with any of them.
        desc.caps = plat::dd::kCapsOffscreen | plat::dd::kCapsSystemMemory;
        desc.width = info.width;
        desc.height = info.height;
        desc.hasFormat = true;
        desc.format = info.format;
        if (plat::dd::CreateSurface(screen::GetDirectDrawObject_NoLock(), desc, surface) != plat::dd::kOk) {
            surface = nullptr;
            AbortLibrary("テンポラリテクスチャサーフェスの作成に失敗しました");
            return nullptr;
        }
        plat::dd::LockInfo locked{};
        if (plat::dd::Lock(surface, nullptr, locked) != plat::dd::kOk) return nullptr;
        *pitch = locked.pitch;
        return locked.pixels + ptrdiff_t(dest.top) * locked.pitch +
               ptrdiff_t(dest.left) * ((locked.format.bits + 7) / 8);
    }
    void LoadInto(plat::dd::Surface* real, const Rect& dest) {
        // The temporary must be unlocked before the device can read it, and a lost target needs
        // its memory back before it can receive anything. Only dest is loaded, since the rest of
        // the temporary was never written and would overwrite good pixels.
        plat::dd::Unlock(surface);
        plat::dd::Restore(real);
        const plat::Rect r{dest.left, dest.top, dest.right, dest.bottom};
        if (plat::d3d::Load(GetCurrentDirect3DDevice_NoLock(), real, dest.left, dest.top, surface, &r) !=
            plat::dd::kOk)
            AbortLibrary(
                "作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました");
    }
};

}  // namespace

// srcRect is in picture coordinates, u and v in texture coordinates. They need not fit, because
// both are clipped together before any pixel is addressed.
int TransferImageToSurface3D(const GraphImage* image, const GraphImage* alpha, const Rect* srcRect, int u,
                             int v, int handle, int blendGraphFlag, int fillAllowed) {
    if (!Up()) return -1;
    FlushVertexBatch3D_NoLock();
    Surface3DData* r = GetSurface3DData(handle);
    if (!r || !image || !srcRect) return -1;
    ImageBody* b = GetImageBodyRecord(r->body);
    if (!b) return -1;
    // The picture may not cover the rectangle, nor the texture the place: what both hold goes.
    Rect s = *srcRect;
    // With a separate alpha picture only the area both cover is usable: colour 640 wide and alpha
    // 320 wide gives 320, so reads never run past the alpha's edge.
    const int pictureWidth = alpha ? std::min(image->width, alpha->width) : image->width;
    const int pictureHeight = alpha ? std::min(image->height, alpha->height) : image->height;
    if (!ClipTransferRect(&s, &u, &v, pictureWidth, pictureHeight, b->width, b->height)) return -1;
    // Built after the clip, which may have moved u, v and the source edges. A source of 10 to 50
    // at u 5 gives 5 to 45.
    const Rect dest{u, v, u + (s.right - s.left), v + (s.bottom - s.top)};
    int pitch = 0;
    uint8_t* pixels = nullptr;
    const ColorFormat* format = nullptr;
    TemporaryTexture temporary;
    const bool direct = LockImageBody(r->body, &pitch, &pixels, 1, &dest, &format) != -1;
    if (!direct) {
        // The failed lock gave no format to rely on, so it is taken from the body; the temporary
        // is created in the real surface's format.
        format = ImageBodyColorFormat(b);
        if (!b->surface || !format || !(pixels = temporary.Lock(b->surface, dest, &pitch))) return -1;
    }
    if (!format) return -1;
    // The colour key makes alpha only when the picture brings none, neither as a second picture
    // nor in its own pixels.
    const int keyToAlpha = fillAllowed && !alpha && image->format.alphaWidth == 0;
    const bool ok =
        ConvertBltImage_NoLock(pixels, pitch, format, image->pixels, int(image->pitch), &image->format,
                               alpha ? alpha->pixels : nullptr, alpha ? int(alpha->pitch) : 0,
                               alpha ? &alpha->format : nullptr, 0, 0, &s, 0, keyToAlpha, b->colorKey,
                               GetDrawSettings().imageTransferFlag, 0, blendGraphFlag, 0) >= 0;
    // The lock is closed before the conversion's result is looked at, so a failed conversion does
    // not leave the texture locked.
    if (direct)
        UnlockImageBody(r->body, &dest);
    else
        temporary.LoadInto(b->surface, dest);
    if (!ok) return -1;
    ApplyImageBodyColorKey(r->body);
    return 0;
}

// x and y are the picture position that falls on the graph's own origin. The first piece that
// fails ends the loop, and pieces before it keep their new pixels.
int BltImageToGraphSurface3D(const GraphImage* image, const GraphImage* alpha, int x, int y,
                             GraphRecord* graph) {
    if (!Up() || !graph) return -1;
    for (int i = 0; i < graph->tileCount; ++i) {
        const Surface3DData* r = GetSurface3DData(graph->tiles[i]);
        if (!r) return -1;
        // A piece at x 256 with x given as 10 reads from column 266. The sums saturate because an
        // offset near the int limit would otherwise wrap to the other side of the picture.
        const int left = SaturatedSum(x, r->x), top = SaturatedSum(y, r->y);
        const Rect s{left, top, SaturatedSum(left, r->width), SaturatedSum(top, r->height)};
        if (TransferImageToSurface3D(image, alpha, &s, r->u, r->v, graph->tiles[i], graph->options[6],
                                     FillAllowed()) != 0)
            return -1;
    }
    return 0;
}

// Puts rect of the picture at (x, y) of the graph, touching only the pieces it overlaps. A rect of
// 0 to 100 placed at x 200 meets a piece covering 256 to 320 in 256 to 300, so that piece reads
// columns 56 to 100.
int BltImageRectToGraphSurface3D(const GraphImage* image, const GraphImage* alpha, const Rect* rect, int x,
                                 int y, GraphRecord* graph) {
    if (!Up() || !graph || !rect) return -1;
    // In 64 bits: a rectangle may span the whole int range and lie anywhere in it.
    const int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
    for (int i = 0; i < graph->tileCount; ++i) {
        const Surface3DData* r = GetSurface3DData(graph->tiles[i]);
        if (!r) return -1;
        // The target rectangle (x, y, w, h) of the graph's image against the piece's.
        const int left = std::max<int>(x, r->x), top = std::max<int>(y, r->y);
        const int64_t right = std::min<int64_t>(x + w, r->x + r->width),
                      bottom = std::min<int64_t>(y + h, r->y + r->height);
        // A piece outside the target is skipped, not failed; a rectangle that misses the whole
        // graph still returns 0.
        if (right <= left || bottom <= top) continue;
        // The part lies inside the rectangle: its edges are ints.
        const Rect s{int32_t(rect->left + (int64_t(left) - x)), int32_t(rect->top + (int64_t(top) - y)),
                     int32_t(rect->left + (right - x)), int32_t(rect->top + (bottom - y))};
        // The overlap may begin inside the piece, so its distance from the piece's corner is added
        // to the piece's place in the texture.
        if (TransferImageToSurface3D(image, alpha, &s, r->u + (left - r->x), r->v + (top - r->y),
                                     graph->tiles[i], 0, FillAllowed()) != 0)
            return -1;
    }
    return 0;
}

// Cells that all lie on one texture are filled by a single transfer; otherwise each graph is
// filled on its own. The entries of graphs must not be null, as they are read unchecked.
int BltImageToDivGraphSurface3D(const GraphImage* image, const GraphImage* alpha, GraphRecord** graphs,
                                int count) {
    if (!Up() || !graphs || count <= 0 || !image) return -1;
    const Surface3DData* first = GetSurface3DData(graphs[0]->tiles[0]);
    if (!first) return -1;
    bool shared = true;
    // Sharing needs each graph to have exactly one piece and all of those pieces to name the same
    // body; the first that differs ends the search.
    for (int i = 0; i < count && shared; ++i) {
        const Surface3DData* r = graphs[i]->tileCount == 1 ? GetSurface3DData(graphs[i]->tiles[0]) : nullptr;
        shared = r && r->body == first->body;
    }
    if (shared) {
        const ImageBody* b = GetImageBodyRecord(first->body);
        if (!b) return -1;
        const Rect s{0, 0, std::min<int>(b->width, image->width), std::min<int>(b->height, image->height)};
        // The whole picture lands at the texture's origin; the cells are placed as they are in it.
        Surface3DData* r = GetSurface3DData(graphs[0]->tiles[0]);
        const uint16_t u = r->u, v = r->v;
        r->u = r->v = 0;
        const int result =
            TransferImageToSurface3D(image, alpha, &s, 0, 0, graphs[0]->tiles[0], 0, FillAllowed());
        r->u = u, r->v = v;
        return result;
    }
    // Each cell reads from its own place in the picture. The results of these transfers are not
    // collected, so this path returns 0.
    for (int i = 0; i < count; ++i)
        BltImageToGraphSurface3D(image, alpha, graphs[i]->sourceX, graphs[i]->sourceY, graphs[i]);
    return 0;
}

// Refills the pieces from the current frame and tells the movie, through keyToMark, which key it
// could mark into later frames. A missing piece is passed over and transfer results are dropped,
// so one bad piece does not stop the others.
int UpdateGraphSurface3DFromMovie(MovieFrame3D* movie, GraphRecord* graph) {
    if (!movie || !movie->frame || !graph) return 0;
    GraphImage colour = *movie->frame, alphaHalf{};
    const GraphImage* alpha = nullptr;
    // A 640 wide frame becomes 320 columns of colour, with alpha starting 320 pixels further along
    // the same row. The alpha copy is taken after the halving, so it has the halved width too, and
    // the pitch stays that of the full row.
    if (movie->alphaInRightHalf) {
        colour.width /= 2;
        alphaHalf = colour;
        alphaHalf.pixels =
            static_cast<uint8_t*>(colour.pixels) + size_t(colour.format.bytesPerPixel) * colour.width;
        alpha = &alphaHalf;
    }
    // A 32-bit frame into a 32-bit texture of its colours takes its alpha from the key: where the
    // movie marked the frame with that key already, it is copied as it is.
    GraphImage marked = colour;
    const ColorFormat& in = colour.format;
    // The same pixels, described as having alpha in the top byte. Because the format then has
    // alpha, the transfer does not make it from the key again.
    MakeColorFormatFromMasks_NoLock(&marked.format, 32, in.redMask, in.greenMask, in.blueMask, 0xFF000000u);
    // Cleared for each frame, so it stays -1 unless a piece below qualifies; with several, the
    // last one's key remains.
    movie->keyToMark = -1;
    for (int i = 0; i < graph->tileCount; ++i) {
        const Surface3DData* r = GetSurface3DData(graph->tiles[i]);
        if (!r) continue;
        const ImageBody* b = GetImageBodyRecord(r->body);
        const ColorFormat* out = b ? ImageBodyColorFormat(b) : nullptr;
        // Copying unchanged is only right when the colour masks agree on both sides and the
        // texture's alpha is the byte the frame leaves unused.
        const bool keyed = !alpha && FillAllowed() && out && in.bitDepth == 32 && in.alphaWidth == 0 &&
                           (in.redMask | in.greenMask | in.blueMask) == 0xFFFFFFu && out->bitDepth == 32 &&
                           out->alphaMask == 0xFF000000u && out->redMask == in.redMask &&
                           out->greenMask == in.greenMask && out->blueMask == in.blueMask;
        if (keyed) movie->keyToMark = b->colorKey & 0xFFFFFF;
        // The mark must have been made with this body's key; a frame marked with another one goes
        // through the ordinary keyed conversion.
        const bool asItIs = keyed && movie->markedKey == int64_t(b->colorKey & 0xFFFFFF);
        // Uses sourceX and sourceY, not x and y: a graph cut from column 32 of another has x 0 but
        // must still read the frame from column 32.
        const Rect s{r->sourceX, r->sourceY, r->sourceX + r->width, r->sourceY + r->height};
        TransferImageToSurface3D(asItIs ? &marked : &colour, alpha, &s, r->u, r->v, graph->tiles[i], 0,
                                 FillAllowed());
    }
    return 0;
}

// A piece that returns -1 leaves the combined result at -1 whatever follows, as all its bits are
// set, while the remaining pieces are still tried.
int RestoreGraphSurface3D(GraphRecord* graph) {
    if (!Up() || !graph) return -1;
    int result = 0;
    for (int i = 0; i < graph->tileCount; ++i) {
        const Surface3DData* r = GetSurface3DData(graph->tiles[i]);
        if (!r) return -1;
        result |= RestoreImageBodyIfLost(r->body);
    }
    return result;
}

// Walks records rather than bodies, so a texture shared by several records is asked about once for
// each. Slots from the end index up are empty and need no visit.
int RestoreAllSurface3D() {
    if (!Up()) return -1;
    for (int slot = 0; slot < Surface3DEndIndex(); ++slot)
        if (const Surface3DData* r = Surface3DInSlot(slot)) RestoreImageBodyIfLost(r->body);
    return 0;
}

// Leaves the textures locked on success, to be unlocked by the caller. Every piece writes to the
// same three outputs, so they can describe only one texture. -2 reports that at least one body
// gave that result.
int LockGraphSurface3D(GraphRecord* graph, int* pitch, uint8_t** pixels, const ColorFormat** format) {
    if (!Up() || !graph) return -1;
    FlushVertexBatch3D_NoLock();
    bool already = false;
    for (int i = 0; i < graph->tileCount; ++i) {
        const Surface3DData* r = GetSurface3DData(graph->tiles[i]);
        const int result = r ? LockImageBody(r->body, pitch, pixels, 0, nullptr, format) : -1;
        if (result == -1) {
            // All or nothing: the pieces before the failing one are unlocked again, last first.
            for (int k = i - 1; k >= 0; --k) UnlockSurface3DData(graph->tiles[k], nullptr);
            return -1;
        }
        if (result == -2) already = true;
    }
    return already ? -2 : 0;
}

// Only the first piece's texture gets the setting; further pieces of a divided graph are left as
// they are.
int SetGraphZBuffer3D(GraphRecord* graph, int flag) {
    const Surface3DData* r = graph && graph->tileCount > 0 ? GetSurface3DData(graph->tiles[0]) : nullptr;
    if (!r) return -1;
    SetImageBodyZBuffer(r->body, flag);
    return 0;
}

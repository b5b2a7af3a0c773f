// The software-blit bridge. Surfaces live in memory, so a draw locks its target and its source
// in place; only a display whose pixels need converting goes through the work surfaces (copied
// in and out), and a source that is the target itself through work surface 2. The memory images
// handed out are placed so that draw-target and tile coordinates address the locked memory directly.
#include "screen/soft_blit_bridge.h"

#include <algorithm>
#include <cstdint>

#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"

namespace screen {
namespace {

namespace dd = plat::dd;

// The layout an image over locked memory was last made with.
struct OverLockLayout {
    int width, height, pitch, type;
    uint32_t key;
    int alpha;
    bool operator==(const OverLockLayout&) const = default;
};

struct BridgeState {
    SoftBlitBridge out;
    // The images laid over locked memory, which only ImageOverLock writes, and the view of a
    // piece of a memory-image body, written afresh for every draw that needs one.
    MEMIMG tempDest, tempSource, sourceView;
    MEMIMG placedDest;                                // a memory-image target moved by the placement
    OverLockLayout tempDestLayout, tempSourceLayout;  // what each was last made with
    dd::Surface* lockedDest;                          // the surface locked for the destination, or null
    dd::Surface* lockedSource;                        // likewise for the source
    int copyBack;
    dd::Surface* copyBackTo;
    Rect copyBackArea;      // in the destination surface
    int convert;            // the display's pixels differ from the memory images' formats
    dd::LockInfo destLock;  // work surface 1's locked area, converted back at the end
};
BridgeState g_bridge{};

// The target's depth surface while a 3D draw on surfaces reads it.
struct TargetDepth {
    dd::Surface* locked;
    MEMIMG image;
};
TargetDepth g_depth{};

int ScreenPixelType() {
    return Screen().bits == 16 ? kMemImg565 : kMemImgXrgb;
}

const ColorFormat* StdScreenFormat() {
    return GetStdColorFormat(ScreenPixelType(), 0, 0);
}

// A locked w x h area converted in place between the display's format and the memory images'
// format of the same depth.
void ConvertLockedArea(const dd::LockInfo& lock, int w, int h, bool toStd) {
    const ColorFormat* std = StdScreenFormat();
    const ColorFormat* screen = &Screen().colorFormat;
    const Rect r{0, 0, w, h};
    ConvertBltImage_NoLock(lock.pixels, lock.pitch, toStd ? std : screen, lock.pixels, lock.pitch,
                           toStd ? screen : std, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
}

bool FitsWorkSurface(dd::Surface* work, int w, int h) {
    if (!work) return false;
    dd::SurfaceInfo info = dd::GetSurfaceInfo(work);
    return w <= info.width && h <= info.height;
}

// Whether the record still holds every field ImageOverLock gave it for the layout: nothing but
// the bridge's own steps may have written it since, and a record that shows any other hand is
// made again.
bool RecordStands(const MEMIMG& img, const OverLockLayout& layout) {
    return img.magic != kMemImgMagic && img.width == layout.width && img.height == layout.height &&
           img.pitch == layout.pitch && img.pixelType == layout.type && img.colorKey == layout.key &&
           img.format == GetStdColorFormat(layout.type, layout.alpha, 0) && img.paletteFlag == 0 &&
           img.alphaFlag == layout.alpha && img.pixelsBorrowed == 1 && img.palette == img.paletteStore &&
           img.paletteCopy == img.paletteCopyStore && !img.premultiplied && !img.runCodes &&
           !img.premultipliedOwned && !img.runCodesOwned;
}

// A memory image of width x height over locked memory whose (0, 0) is the given corner. layout
// holds what the image was last made with: a draw usually lays the same view over the same
// target, so only its pixels move, and the rest of the record stands from the last time when
// it is proven to (RecordStands); otherwise the record is made whole again. With alpha the
// memory holds an alpha byte above each 32-bit pixel's colour, which draws compose.
bool ImageOverLock(MEMIMG* img, OverLockLayout* layout, const dd::LockInfo& lock, int cornerX, int cornerY,
                   int width, int height, uint32_t key, int alpha = 0) {
    const int type = ScreenPixelType();
    const int bpp = type == kMemImgXrgb ? 4 : 2;
    uint8_t* pixels = lock.pixels - ptrdiff_t(cornerX) * bpp - ptrdiff_t(cornerY) * lock.pitch;
    const OverLockLayout wanted{width, height, lock.pitch, type, key, alpha};
    if (*layout == wanted && RecordStands(*img, wanted)) {
        img->pixels = pixels;
        img->paletteCount = img->premultipliedValid = img->runCodesValid = 0;
        img->magic = kMemImgMagic;
        return true;
    }
    *layout = OverLockLayout{};
    // Only the fields initialisation reads are cleared: the record's 2 KB of palette stores,
    // which an image of screen pixels never uses, would cost more than the draw of a sprite.
    img->magic = 0;
    img->premultiplied = img->runCodes = nullptr;
    img->premultipliedOwned = img->runCodesOwned = 0;
    img->paletteCount = 0;
    img->pixels = pixels;
    if (InitMemImg(img, width, height, lock.pitch, key, type, 0, alpha, 0) != 0) return false;
    *layout = wanted;
    return true;
}

void UnlockAll() {
    if (g_bridge.lockedDest) dd::Unlock(g_bridge.lockedDest);
    if (g_bridge.lockedSource) dd::Unlock(g_bridge.lockedSource);
    g_bridge.lockedDest = g_bridge.lockedSource = nullptr;
    FreeMemImg(&g_bridge.tempDest);
    FreeMemImg(&g_bridge.tempSource);
    FreeMemImg(&g_bridge.sourceView);
}

plat::Rect ToPlatRect(const Rect& r) {
    return plat::Rect{r.left, r.top, r.right, r.bottom};
}

int Fail() {
    UnlockAll();
    g_bridge.copyBack = g_bridge.convert = 0;
    return -1;
}

}  // namespace

namespace {

// The target the 2D steps were last taken for (the clipper and the temporary primary's timer).
struct RecordedTarget {
    int valid;
    int id;
};
RecordedTarget g_target{};

// A texture graph as the 2D target: its first piece's texture at the piece's place, when the
// texture holds pixels as the screen does (the software renderer writes the screen's format).
// Otherwise no surface, and the 2D draws refuse the target.
void TextureTarget(const GraphRecord& graph, Target2D* t) {
    const GraphTextureOps& ops = TextureOps();
    if (!ops.pieceBody || !ops.piecePlace || !ops.colorFormat) return;
    const ImageBody* body = GetImageBodyRecord(ops.pieceBody(&graph, 0));
    if (!body || !body->surface) return;
    const ColorFormat* f = ops.colorFormat(body->formatIndex);
    const ColorFormat& screen = Screen().colorFormat;
    if (!f || f->bytesPerPixel != screen.bytesPerPixel || f->redMask != screen.redMask ||
        f->greenMask != screen.greenMask || f->blueMask != screen.blueMask)
        return;
    int u = 0, v = 0;
    if (ops.piecePlace(&graph, 0, &u, &v) != 0) return;
    t->surface = body->surface;
    t->offsetX = u;
    t->offsetY = v;
    // A texture made with alpha keeps it in the fourth byte, where the software targets with
    // alpha keep theirs.
    t->alphaChannel = f->bytesPerPixel == 4 && f->alphaMask == 0xFF000000u ? 1 : 0;
}

// The target's surfaces and images as they are now (a mode change replaces them).
Target2D DeriveTarget2D(int id, bool* invalid) {
    ScreenState& s = Screen();
    Target2D t{};
    *invalid = false;
    if (id == kScreenFront || id == kScreenBack) {
        t.surface = ScreenSurfaceForId(id);
        if (ScreensAreMemImgs()) {
            t.image = id == kScreenFront ? &s.primaryImg : &s.backImg;
            if (id == kScreenBack && MemImgHasPixels(&s.zImg)) t.zImage = &s.zImg;
        }
    } else {
        GraphRecord* graph = GetGraphRecord_NoLock(id);
        if (!graph) {
            *invalid = true;
            return t;
        }
        if (graph->options[0]) {
            TextureTarget(*graph, &t);
            t.inVideoMemory = t.surface && (dd::GetCaps(t.surface) & dd::kCapsVideoMemory) ? 1 : 0;
            return t;
        }
        Surface2DRecord* tile = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
        ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
        if (body && body->surface) {
            t.surface = body->surface;
            t.offsetX = tile->xInBody;
            t.offsetY = tile->yInBody;
        } else if (body && MemImgHasPixels(&body->image)) {
            // A piece of its body is drawn into at its place there, through a view made afresh
            // for every draw.
            static MEMIMG view;
            t.image = TileMemImg(tile, body, &view);
            // What was derived from its pixels would draw the old ones once it is drawn into.
            ForgetMemImgDerived(&body->image);
        }
        if (body && MemImgHasPixels(&body->zImage)) t.zImage = &body->zImage;
    }
    t.inVideoMemory = t.surface && (dd::GetCaps(t.surface) & dd::kCapsVideoMemory) ? 1 : 0;
    return t;
}

}  // namespace

int SetDrawTarget2D(int newTarget, int previous) {
    ScreenState& s = Screen();
    bool invalid = false;
    DeriveTarget2D(newTarget, &invalid);
    if (invalid) return -1;
    if (previous == kScreenFront && s.tempPrimaryOption) StopTempPrimaryTimer();
    const bool shared =
        !s.gdiOutput && (IsWindowedMode_NoLock() || s.gdiVisibleFlag || hook::IsMenuInUse_NoLock());
    if (newTarget == kScreenFront) {
        if (!s.gdiOutput && s.primary) {
            // Drawing on the front buffer itself: the window clipper would refuse the locks.
            if (shared) dd::SetClipper(s.primary, nullptr);
            if (s.tempPrimaryOption && s.tempPrimary) {
                if (s.clipper) dd::SetClipper(s.primary, s.clipper);
                StartTempPrimaryTimer();
            }
        }
    } else if (shared && s.primary && s.clipper) {
        dd::SetClipper(s.primary, s.clipper);
    }
    g_target = RecordedTarget{1, newTarget};
    return 0;
}

Target2D CurrentTarget2D() {
    const int id = GetDrawSettings().drawTarget;
    if (!g_target.valid || g_target.id != id) SetDrawTarget2D(id, g_target.valid ? g_target.id : id);
    bool invalid = false;
    return DeriveTarget2D(id, &invalid);
}

int RecordedTarget2D() {
    return g_target.valid ? g_target.id : 0;
}

namespace {

// How far the program's placement moves drawing on the target: from the placement the engine
// gives the target itself (the front buffer's place on the desktop in a window; none while
// masking draws into the canvas, nor for the other targets).
void PlacementMove(int64_t* dx, int64_t* dy) {
    const DrawSettings& ds = GetDrawSettings();
    Rect own{};
    if (!ds.maskActive && ds.drawTarget == kScreenFront) GetFrontBufferPlacement_NoLock(&own);
    *dx = int64_t(ds.targetRect[0]) - own.left;
    *dy = int64_t(ds.targetRect[1]) - own.top;
}

int MovedBy(int v, int64_t by) {
    return int(std::clamp<int64_t>(int64_t(v) + by, INT32_MIN, INT32_MAX));
}

}  // namespace

bool PlacedDrawAreaOnTarget(Rect* area) {
    const DrawSettings& ds = GetDrawSettings();
    const Rect& a = ds.drawArea;
    int64_t dx = 0, dy = 0;
    PlacementMove(&dx, &dy);
    const int64_t left = std::max<int64_t>(a.left, -dx), top = std::max<int64_t>(a.top, -dy);
    const int64_t right = std::min<int64_t>(a.right, ds.targetWidth - dx),
                  bottom = std::min<int64_t>(a.bottom, ds.targetHeight - dy);
    const bool lands = left < right && top < bottom;
    *area = lands ? Rect{int(left), int(top), int(right), int(bottom)} : Rect{a.left, a.top, a.left, a.top};
    return lands;
}

PlacedDrawArea::PlacedDrawArea() {
    int64_t dx = 0, dy = 0;
    PlacementMove(&dx, &dy);
    if (dx == 0 && dy == 0) return;  // the area lies on the target already
    noted_ = GetDrawSettings().drawArea;
    narrowed_ = true;
    Rect placed{};
    lands_ = PlacedDrawAreaOnTarget(&placed);
    MutableDrawSettings().drawArea = placed;
}

PlacedDrawArea::~PlacedDrawArea() {
    if (narrowed_) MutableDrawSettings().drawArea = noted_;
}

MEMIMG* PlacedImage(MEMIMG* image, MEMIMG* view) {
    int64_t dx = 0, dy = 0;
    PlacementMove(&dx, &dy);
    if (!image || (dx == 0 && dy == 0)) return image;
    // Positions that the move takes before the image's first row or column are never drawn: the
    // placed draw area keeps every draw off them.
    const int width = int(std::clamp<int64_t>(image->width - dx, 0, INT32_MAX));
    const int height = int(std::clamp<int64_t>(image->height - dy, 0, INT32_MAX));
    return MakeSubMemImg(view, image, int(dx), int(dy), width, height);
}

int PresentPlacedPrimaryRect(const Rect* affected) {
    if (!affected) return -1;
    int64_t dx = 0, dy = 0;
    PlacementMove(&dx, &dy);
    const Rect r{MovedBy(affected->left, dx), MovedBy(affected->top, dy), MovedBy(affected->right, dx),
                 MovedBy(affected->bottom, dy)};
    return PresentPrimaryMemImgRect(&r);
}

const SoftBlitBridge& Bridge() {
    return g_bridge.out;
}

bool BlitShowsNothing(const Rect* destRect) {
    if (ScreensAreMemImgs()) return false;
    const DrawSettings& ds = GetDrawSettings();
    Rect clipped = *destRect;
    ClipRectToRect_NoLock(&clipped, &ds.drawArea);
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return true;
    Target2D target = CurrentTarget2D();
    if (dd::Surface* canvas = MaskedDrawSurface()) target = Target2D{canvas, 0, 0, nullptr, nullptr, 0};
    // The primary's rectangles are desktop positions, which only its lock maps onto the window.
    if (target.image || !target.surface || (dd::GetCaps(target.surface) & dd::kCapsPrimary)) return false;
    // Summed in 64 bits: a placement near the range's ends must not wrap back onto the surface.
    const int64_t ox = int64_t(ds.targetRect[0]) + target.offsetX,
                  oy = int64_t(ds.targetRect[1]) + target.offsetY;
    const dd::SurfaceInfo info = dd::GetSurfaceInfo(target.surface);
    return clipped.left + ox >= info.width || clipped.right + ox <= 0 || clipped.top + oy >= info.height ||
           clipped.bottom + oy <= 0;
}

int BeginSoftwareBlit(const Surface2DRecord* tile, int directAllowed, const Rect* sourceRect,
                      const Rect* destRect, int skipCopyBack, uint32_t* color1, uint32_t* color2) {
    if (ScreensAreMemImgs()) return 0;
    // The device's pending draws land first, so draws on the two roads keep their order.
    CallSlot(Neighbours().flushVertexBatch, 0);
    ScreenState& s = Screen();
    const DrawSettings& ds = GetDrawSettings();
    g_bridge.out = SoftBlitBridge{};
    g_bridge.copyBack = 0;
    g_bridge.convert = 0;
    Target2D target = CurrentTarget2D();
    // While masking is active the draw lands in the mask canvas.
    if (dd::Surface* canvas = MaskedDrawSurface())
        target = Target2D{canvas, 0, 0, nullptr, nullptr, ds.maskSurfaceInVideoMemory};
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (tile && !body) return -1;

    const bool readNeeded = !(ds.blendMode == 0 || (ds.blendMode == 1 && ds.blendParam == 255)) ||
                            (body && body->options[1]) || ds.blendGraph != -1;
    const bool bodyIsImage = body && !body->surface;
    // A plain draw between surfaces in the same kind of memory is one copy, no lock.
    if (directAllowed && tile && !readNeeded && (ds.drawColor & 0xFFFFFF) == 0xFFFFFF && !bodyIsImage &&
        target.surface && target.inVideoMemory == (body->options[3] ? 0 : 1)) {
        g_bridge.out.direct = 1;
        g_bridge.out.directSource = body->surface;
        g_bridge.out.directSourceRect =
            plat::Rect{sourceRect->left + tile->xInBody, sourceRect->top + tile->yInBody,
                       sourceRect->right + tile->xInBody, sourceRect->bottom + tile->yInBody};
        g_bridge.out.directDest = target.surface;
        g_bridge.out.directX = destRect->left + target.offsetX + ds.targetRect[0];
        g_bridge.out.directY = destRect->top + target.offsetY + ds.targetRect[1];
        return 0;
    }
    // Displays whose pixels are not in the memory images' formats are converted through the work
    // surfaces, in place, so only depths with a memory-image format of the same size can be.
    const bool convert = s.pixelKind == 1 || s.pixelKind == 3;
    if (convert && s.bits != 16 && s.bits != 32) return -1;
    g_bridge.convert = convert ? 1 : 0;
    Rect clipped = *destRect;
    ClipRectToRect_NoLock(&clipped, &ds.drawArea);
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;

    // The destination.
    if (target.image) {
        g_bridge.out.dest = PlacedImage(target.image, &g_bridge.placedDest);
    } else {
        if (!target.surface) return -1;
        const int ox = ds.targetRect[0] + target.offsetX, oy = ds.targetRect[1] + target.offsetY;
        Rect area{clipped.left + ox, clipped.top + oy, clipped.right + ox, clipped.bottom + oy};
        const int aw = area.right - area.left, ah = area.bottom - area.top;
        dd::LockInfo lock;
        // Every surface here lives in memory, so a draw that reads its target locks it in place
        // whatever memory the surface reports; only a display whose pixels must be converted
        // goes through work surface 1.
        const bool viaWork = convert;
        if (viaWork && FitsWorkSurface(s.work1, aw, ah)) {
            // The pixels are converted in and out. A draw that overwrites the whole area may
            // skip reading it in.
            const bool readIn = readNeeded || !skipCopyBack;
            g_bridge.copyBack = 1;
            g_bridge.copyBackTo = target.surface;
            g_bridge.copyBackArea = area;
            if (readIn) CopySurfaceRect_NoLock(s.work1, target.surface, 0, 0, &area, -1);
            plat::Rect r{0, 0, aw, ah};
            if (dd::Lock(s.work1, &r, lock) != dd::kOk) return Fail();
            g_bridge.lockedDest = s.work1;
            if (convert) {
                if (readIn) ConvertLockedArea(lock, aw, ah, true);
                g_bridge.destLock = lock;
                g_bridge.destLock.width = aw;
                g_bridge.destLock.height = ah;
            }
        } else if (convert) {
            return Fail();  // drawing in place would leave pixels in the wrong format
        } else {
            plat::Rect r = ToPlatRect(area);
            if (dd::Lock(target.surface, &r, lock) != dd::kOk) return Fail();
            g_bridge.lockedDest = target.surface;
        }
        int tw = 0, th = 0;
        if (target.surface == ScreenSurfaceForId(kScreenBack) ||
            target.surface == ScreenSurfaceForId(kScreenFront)) {
            tw = ScreenWidth();
            th = ScreenHeight();
        } else {
            tw = ds.targetWidth > 0 ? ds.targetWidth : clipped.right;
            th = ds.targetHeight > 0 ? ds.targetHeight : clipped.bottom;
        }
        tw = std::max(tw, int(clipped.right));
        th = std::max(th, int(clipped.bottom));
        // Pixels converted through work surface 1 are the display's, without alpha.
        if (!ImageOverLock(&g_bridge.tempDest, &g_bridge.tempDestLayout, lock, clipped.left, clipped.top, tw,
                           th, 0, viaWork ? 0 : target.alphaChannel))
            return Fail();
        g_bridge.out.dest = &g_bridge.tempDest;
    }

    // The source: the whole tile, so every pixel a stretch reads is there.
    if (tile) {
        if (bodyIsImage) {
            if (tile->xInBody || tile->yInBody || tile->width != body->width || tile->height != body->height)
                g_bridge.out.source = MakeSubMemImg(&g_bridge.sourceView, &body->image, tile->xInBody,
                                                    tile->yInBody, tile->width, tile->height);
            else
                g_bridge.out.source = &body->image;
        } else {
            Rect area{tile->xInBody, tile->yInBody, tile->xInBody + tile->width,
                      tile->yInBody + tile->height};
            dd::LockInfo lock;
            // Surfaces live in memory whatever memory they report, so the source is read in
            // place; only pixels to convert, a source that is the target itself (its pixels
            // must be read before the draw changes them), one the 3D device keeps a copy of (a
            // lock would mark that copy stale) or a surface that will not lock go through work
            // surface 2.
            const plat::Rect inPlace = ToPlatRect(area);
            if (!convert && body->surface != target.surface && !dd::GetSurfaceMirror(body->surface) &&
                dd::Lock(body->surface, &inPlace, lock) == dd::kOk) {
                g_bridge.lockedSource = body->surface;
            } else if (FitsWorkSurface(s.work2, tile->width, tile->height)) {
                CopySurfaceRect_NoLock(s.work2, body->surface, 0, 0, &area, -1);
                plat::Rect r{0, 0, tile->width, tile->height};
                if (dd::Lock(s.work2, &r, lock) != dd::kOk) return Fail();
                g_bridge.lockedSource = s.work2;
                if (convert) ConvertLockedArea(lock, tile->width, tile->height, true);
            } else if (convert) {
                return Fail();
            } else {
                plat::Rect r = ToPlatRect(area);
                if (dd::Lock(body->surface, &r, lock) != dd::kOk) return Fail();
                g_bridge.lockedSource = body->surface;
            }
            // The key as the body's pixels hold it: the transfers into surfaces (and the
            // conversion above) set the bits of no channel, as a composed value has them.
            const ColorFormat* std = GetStdColorFormat(ScreenPixelType(), 0, 0);
            const uint32_t c = body->colorKey;
            const uint32_t key =
                ComposeColorValue_NoLock(std, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
            if (!ImageOverLock(&g_bridge.tempSource, &g_bridge.tempSourceLayout, lock, 0, 0, tile->width,
                               tile->height, key))
                return Fail();
            g_bridge.out.source = &g_bridge.tempSource;
        }
    }
    // Colours the caller holds in the display's format, for the memory images' format.
    if (convert) {
        const ColorFormat* std = StdScreenFormat();
        if (color1) *color1 = ConvertColorValue_NoLock(std, &s.colorFormat, *color1) & ~std->NoneMask;
        if (color2) *color2 = ConvertColorValue_NoLock(std, &s.colorFormat, *color2) & ~std->NoneMask;
    }
    return 0;
}

MEMIMG* BeginTargetZImage(int width, int height) {
    EndTargetZImage();
    if (ScreensAreMemImgs() || width <= 0 || height <= 0) return nullptr;
    const Target2D t = CurrentTarget2D();
    dd::Surface* depth = nullptr;
    const int target = GetDrawSettings().drawTarget;
    if (target == kScreenBack) {
        depth = Screen().zSurface;
    } else if (GraphRecord* graph = GetGraphRecord_NoLock(target)) {
        Surface2DRecord* tile = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
        ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
        if (body && body->surface) depth = body->zSurface;
    }
    if (!depth) return nullptr;
    // Laid out as the bridge lays out the colours: draw-target coordinates plus the target's
    // place in its surface. Only a view that lies wholly on the surface is handed out.
    const DrawSettings& ds = GetDrawSettings();
    const int64_t ox = int64_t(ds.targetRect[0]) + t.offsetX, oy = int64_t(ds.targetRect[1]) + t.offsetY;
    const dd::SurfaceInfo info = dd::GetSurfaceInfo(depth);
    if (ox < 0 || oy < 0 || ox + width > info.width || oy + height > info.height) return nullptr;
    dd::LockInfo lock;
    if (dd::Lock(depth, nullptr, lock) != dd::kOk) return nullptr;
    g_depth.locked = depth;
    g_depth.image = MEMIMG{};
    g_depth.image.pixels = lock.pixels + oy * lock.pitch + ox * 2;
    if (InitMemImg(&g_depth.image, width, height, lock.pitch, 0, kMemImgZ16, 0, 0, 0) != 0) {
        EndTargetZImage();
        return nullptr;
    }
    return &g_depth.image;
}

void EndTargetZImage() {
    if (!g_depth.locked) return;
    FreeMemImg(&g_depth.image);
    dd::Unlock(g_depth.locked);
    g_depth = TargetDepth{};
}

int EndSoftwareBlit() {
    if (ScreensAreMemImgs()) return 0;
    if (g_bridge.copyBack && g_bridge.convert && g_bridge.lockedDest)
        ConvertLockedArea(g_bridge.destLock, g_bridge.destLock.width, g_bridge.destLock.height, false);
    g_bridge.convert = 0;
    UnlockAll();
    if (g_bridge.copyBack) {
        const Rect& a = g_bridge.copyBackArea;
        Rect from{0, 0, a.right - a.left, a.bottom - a.top};
        CopySurfaceRect_NoLock(g_bridge.copyBackTo, Screen().work1, a.left, a.top, &from, -1);
        g_bridge.copyBack = 0;
    }
    g_bridge.out = SoftBlitBridge{};
    return 0;
}

}  // namespace screen

// Copies of a rectangle of the draw target into texture graphs. No one way of reading the
// screen into a texture works on every device, so there are five, tried in a fixed order; the
// first that works is remembered, one for graphs with alpha and one for plain graphs, and the
// order is walked again only when the remembered one stops working.
//
// The methods that go through device contexts use the display layer's, which copy between
// surfaces of one format only: the converting method copies into a working surface of the
// source's format and converts from there; the two that copy into the texture's own format
// fail where the formats differ, with their log line, and the order moves on. The desktop
// (flag 0 on the windowed front buffer) is this program's own front buffer at the window's
// place, black around it: other programs' pixels are not ours to read.
#include <algorithm>

#include "app/main_window.h"
#include "base/log.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"
#include "screen/screen_state.h"

using namespace d3d;
namespace dd = plat::dd;

namespace {

constexpr int kMethodCount = 5;
constexpr int kLoadTries = 10;
// The display layer's copies between device contexts give no error code of their own.
constexpr unsigned kNoErrorCode = 0;

// What the methods share: the rectangle, the area it is read from and the source surface.
struct Capture {
    int x1, y1, x2, y2;
    GraphRecord* graph;
    int areaWidth, areaHeight;
    int originX, originY;  // the area's (0, 0) on the source surface
    bool desktop;          // the area is the desktop; only the window's place holds pixels
    Rect window;           // the front buffer's place on the desktop
    dd::Surface* source;
};

// One piece's share: its texture, the place in it and the place on the source surface.
struct PieceCopy {
    int handle;
    ImageBody* body;
    const TextureFormatData* slot;
    int u, v, width, height;
    int sourceX, sourceY;  // with the origin
    int offsetX, offsetY;  // the piece's place in the captured rectangle
};

const DrawSettings& Ds() {
    return GetDrawSettings();
}

bool WindowedFrontTarget() {
    return IsWindowedMode_NoLock() && Ds().drawTarget == screen::kScreenFront;
}

// The draw-target surface and the place of the target's (0, 0) in it.
dd::Surface* DrawTargetSurface(int* ox, int* oy) {
    *ox = Ds().targetRect[0];
    *oy = Ds().targetRect[1];
    const int target = Ds().drawTarget;
    if (target == screen::kScreenFront) return screen::GetScreenFrontSurface_NoLock();
    if (target == screen::kScreenBack) return screen::GetScreenBackSurface_NoLock();
    if (target == screen::kScreenWork) return screen::GetScreenWorkSurface_NoLock();
    const GraphRecord* g = GetGraphRecord_NoLock(target);
    if (!g || g->tileCount < 1) return nullptr;
    if (g->options[0]) {
        const Surface3DData* p = GetSurface3DData(g->tiles[0]);
        const ImageBody* b = p ? GetImageBodyRecord(p->body) : nullptr;
        if (!b) return nullptr;
        *ox += p->u;
        *oy += p->v;
        return b->surface;
    }
    const Surface2DRecord* tile = GetSurface2DRecord(g->tiles[0]);
    const ImageBody* b = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!b) return nullptr;
    *ox += tile->xInBody;
    *oy += tile->yInBody;
    return b->surface;
}

// The area for methods 1-4 (desktopAllowed) or the work-surface method; false when the
// rectangle does not fit the area or the graph.
bool SetUpCapture(Capture& c, bool desktopAllowed, int flag) {
    c.source = DrawTargetSurface(&c.originX, &c.originY);
    if (!c.source) return false;
    c.desktop =
        desktopAllowed && flag == 0 && WindowedFrontTarget() && screen::CheckDrawTargetIsPrimary_NoLock();
    if (c.desktop) {
        int bits = 0;
        GetDesktopMode_NoLock(&c.areaWidth, &c.areaHeight, &bits);
        c.originX = c.originY = 0;
        screen::GetFrontRectOnPrimary(&c.window);
    } else {
        GetGraphWidthHeight_NoLock(Ds().drawTarget, &c.areaWidth, &c.areaHeight);
    }
    if (c.x1 < 0 || c.x1 >= c.x2 || c.y1 < 0 || c.y1 >= c.y2) return false;
    if (c.x1 > c.areaWidth || c.y1 > c.areaHeight) return false;
    return c.graph->width >= c.x2 - c.x1 && c.graph->height >= c.y2 - c.y1;
}

// The share of piece i, cut to the area and to the rectangle; false when it has none (or the
// piece is gone, with *valid cleared).
bool PieceShare(const Capture& c, int i, PieceCopy& out, bool* valid) {
    *valid = true;
    const int handle = c.graph->tiles[i];
    Surface3DData* p = GetSurface3DData(handle);
    ImageBody* b = p ? GetImageBodyRecord(p->body) : nullptr;
    if (!b || !b->surface || b->formatIndex < 0 || b->formatIndex >= kSlotCount) {
        *valid = false;
        return false;
    }
    const int sx = c.x1 + p->x, sy = c.y1 + p->y;
    if (sx >= c.areaWidth || sy >= c.areaHeight) return false;
    // Cut to the area and to the rectangle asked for: the rest of the graph keeps its pixels.
    const int w = std::min({int(p->width), c.areaWidth - sx, c.x2 - sx});
    const int h = std::min({int(p->height), c.areaHeight - sy, c.y2 - sy});
    if (w <= 0 || h <= 0) return false;
    out = PieceCopy{
        handle, b,   &State().slots[b->formatIndex], p->u, p->v, w, h, sx + c.originX, sy + c.originY,
        p->x,   p->y};
    return true;
}

bool SlotHasAlpha(const PieceCopy& p) {
    return p.slot->format.alphaWidth != 0;
}

// Converts a rectangle of pixels in the screen's or a texture's format into the piece's place.
int ConvertInto(const PieceCopy& p, uint8_t* dest, int destPitch, const uint8_t* src, int srcPitch,
                const ColorFormat* srcFormat, const Rect& srcRect) {
    return ConvertBltImage_NoLock(dest, destPitch, &p.slot->format, src, srcPitch, srcFormat, nullptr, 0,
                                  nullptr, 0, 0, &srcRect, 0, SlotHasAlpha(p) ? 1 : 0, p.body->colorKey,
                                  Ds().imageTransferFlag, 0, 0, 0);
}

// Desktop captures: the piece's share cut to the window's place on the desktop; false when
// nothing of the window lies in it. whole keeps the uncut share for FillOutsideWindow.
bool DesktopShare(const Capture& c, PieceCopy& p, PieceCopy* whole) {
    *whole = p;
    const int left = std::max(p.sourceX, c.window.left), top = std::max(p.sourceY, c.window.top);
    const int right = std::min(p.sourceX + p.width, c.window.right);
    const int bottom = std::min(p.sourceY + p.height, c.window.bottom);
    if (right <= left || bottom <= top) {
        p.width = p.height = 0;
        return false;
    }
    p.u += left - p.sourceX;
    p.v += top - p.sourceY;
    p.offsetX += left - p.sourceX;
    p.offsetY += top - p.sourceY;
    p.sourceX = left;
    p.sourceY = top;
    p.width = right - left;
    p.height = bottom - top;
    return true;
}

// What lies outside the window is black (opaque), filled once the window's part was copied, so
// a method that fails leaves the texture as it was.
void FillOutsideWindow(const PieceCopy& whole, const PieceCopy& inside) {
    const uint32_t black = ComposeColorValue_NoLock(&whole.slot->format, 0, 0, 0, 255);
    const int l = whole.u, t = whole.v, r = whole.u + whole.width, b = whole.v + whole.height;
    if (inside.width <= 0 || inside.height <= 0) {
        const plat::Rect all{l, t, r, b};
        dd::BltColorFill(whole.body->surface, &all, black);
        return;
    }
    const int il = inside.u, it = inside.v, ir = inside.u + inside.width, ib = inside.v + inside.height;
    const plat::Rect bands[4] = {{l, t, r, it}, {l, ib, r, b}, {l, it, il, ib}, {ir, it, r, ib}};
    for (const plat::Rect& band : bands)
        if (band.left < band.right && band.top < band.bottom)
            dd::BltColorFill(whole.body->surface, &band, black);
}

// The piece's copy done: the desktop around the window blacked out, the colour key applied.
void FinishPiece(const Capture& c, const PieceCopy& whole, const PieceCopy& p) {
    if (c.desktop) FillOutsideWindow(whole, p);
    ApplyImageBodyColorKey(GetSurface3DData(p.handle)->body);
}

// Walks the pieces of the graph that show the area: copy(p) fills each share (0, or -1 to end the
// grab), then the piece is finished; the desktop around the window is blacked out. A piece whose
// body is gone ends the grab with -1 when goneFails, else it is passed over.
template <class Copy>
int ForEachPiece(const Capture& c, bool goneFails, Copy copy) {
    for (int i = 0; i < c.graph->tileCount; ++i) {
        PieceCopy p{};
        bool valid = true;
        if (!PieceShare(c, i, p, &valid)) {
            if (!valid && goneFails) return -1;
            continue;
        }
        PieceCopy whole{};
        if (c.desktop && !DesktopShare(c, p, &whole)) {
            FillOutsideWindow(whole, p);
            continue;
        }
        if (copy(p) != 0) return -1;
        FinishPiece(c, whole, p);
    }
    return 0;
}

// A device context addresses a surface's own pixels; the windowed primary's rectangles are
// desktop positions, so its source positions are moved onto the window's client area.
void SourceInSurface(const Capture& c, int* x, int* y) {
    if (c.source != screen::Screen().primary || !IsWindowedMode_NoLock()) return;
    Rect front{};
    screen::GetFrontRectOnPrimary(&front);
    *x -= front.left;
    *y -= front.top;
}

// ---------------------------------------------------------------- the work surface

int CaptureThroughWorkSurface(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    if (flag == 0 && WindowedFrontTarget()) return -1;
    Capture c{x1, y1, x2, y2, graph, 0, 0, 0, 0, false, {}, nullptr};
    if (!SetUpCapture(c, false, flag)) return -1;
    dd::Surface* work = screen::GetScreenWorkSurface_NoLock();
    if (!work) return -1;
    // Only what the area holds is copied; the pieces are cut to it as well.
    const int w = std::min(x2, c.areaWidth) - x1, h = std::min(y2, c.areaHeight) - y1;
    if (w <= 0 || h <= 0) return 0;
    const Rect from{x1 + c.originX, y1 + c.originY, x1 + c.originX + w, y1 + c.originY + h};
    // The layer's device contexts address a surface's own pixels, not the desktop's.
    const int method = c.source == screen::Screen().primary ? 0 : -1;
    if (screen::CopySurfaceRect_NoLock(work, c.source, 0, 0, &from, method) != 0) return -1;
    const plat::Rect workRect{0, 0, w, h};
    dd::LockInfo workLock{};
    if (const int r = dd::Lock(work, &workRect, workLock); r != dd::kOk) {
        WriteLogLineFmt(
            "Error  G_D3D_GetDrawScreenGraphFunction5 　作業用テクスチャサーフェスのロックに失敗しました  "
            "Lock  ReturnValue:%d",
            r);
        return -1;
    }
    const ColorFormat* screenFormat = screen::GetScreenColorFormat_NoLock();
    const int result = ForEachPiece(c, false, [&](const PieceCopy& p) {
        const plat::Rect place{p.u, p.v, p.u + p.width, p.v + p.height};
        dd::LockInfo lock{};
        if (const int r = dd::Lock(p.body->surface, &place, lock); r != dd::kOk) {
            WriteLogLineFmt(
                "Error  G_D3D_GetDrawScreenGraphFunction5 　転送先テクスチャサーフェスのロックに失敗しま"
                "した  Lock  ReturnValue:%d",
                r);
            return -1;
        }
        const Rect src{p.offsetX, p.offsetY, p.offsetX + p.width, p.offsetY + p.height};
        ConvertInto(p, lock.pixels, lock.pitch, workLock.pixels, workLock.pitch, screenFormat, src);
        dd::Unlock(p.body->surface);
        return 0;
    });
    dd::Unlock(work);
    return result;
}

// ---------------------------------------------------------------- the fast blit

int CaptureThroughBltFast(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    Capture c{x1, y1, x2, y2, graph, 0, 0, 0, 0, false, {}, nullptr};
    if (!SetUpCapture(c, true, flag)) return -1;
    return ForEachPiece(c, true, [&](const PieceCopy& p) {
        const plat::Rect from{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
        if (const int r = dd::BltFast(p.body->surface, p.u, p.v, c.source, &from, false); r != dd::kOk) {
            WriteLogLineFmt("Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:%d", r);
            return -1;
        }
        return 0;
    });
}

// ---------------------------------------------------------------- device contexts

// A device context held for the length of a scope.
struct HeldDc {
    dd::Surface* surface = nullptr;
    dd::DeviceContext* dc = nullptr;
    int Get(dd::Surface* s) {
        surface = s;
        return dd::GetDC(s, dc);
    }
    int Release() {
        const int r = dc ? dd::ReleaseDC(surface, dc) : dd::kOk;
        dc = nullptr;
        return r;
    }
    ~HeldDc() { Release(); }
};

// A system-memory working surface, released with the scope: for the converting method of the
// source's format and the piece's size (the display layer's device contexts copy between equal
// formats only, so the conversion that a copy between device contexts would make is made after
// it), for the loading method of the piece's texture size and format.
struct WorkingTexture {
    dd::Surface* surface = nullptr;
    int Create(const PieceCopy& p, const dd::PixelFormat* sourceFormat) {
        const ColorFormat& f = p.slot->format;
        dd::SurfaceDesc desc{};
        desc.caps = dd::kCapsOffscreen | dd::kCapsSystemMemory;
        desc.width = sourceFormat ? p.width : p.body->width;
        desc.height = sourceFormat ? p.height : p.body->height;
        desc.hasFormat = true;
        desc.format = sourceFormat ? *sourceFormat : dd::PixelFormat{f.bitDepth, f.redMask,   f.greenMask,
                                                                     f.blueMask, f.alphaMask, 0};
        return dd::CreateSurface(screen::GetDirectDrawObject_NoLock(), desc, surface);
    }
    ~WorkingTexture() {
        if (surface) dd::Release(surface);
    }
};

int CaptureThroughDcIntoTexture(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    Capture c{x1, y1, x2, y2, graph, 0, 0, 0, 0, false, {}, nullptr};
    if (!SetUpCapture(c, true, flag)) return -1;
    HeldDc source;
    if (const int r = source.Get(c.source); r != dd::kOk)
        return WriteLogLineFmt(
            "Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:%d", r);
    return ForEachPiece(c, true, [&](const PieceCopy& p) {
        HeldDc texture;
        if (const int r = texture.Get(p.body->surface); r != dd::kOk)
            return WriteLogLineFmt(
                "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ取得に"
                "失敗しました  GetDC ReturnValue:%d",
                r);
        int sx = p.sourceX, sy = p.sourceY;
        SourceInSurface(c, &sx, &sy);
        if (!dd::BitBlt(texture.dc, p.u, p.v, p.width, p.height, source.dc, sx, sy))
            return WriteLogLineFmt(
                "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスへのイメージ転"
                "送に失敗しました  BitBlt  ErrorCode:%x",
                kNoErrorCode);
        if (const int r = texture.Release(); r != dd::kOk)
            return WriteLogLineFmt(
                "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ解放に"
                "失敗しました  ReleaseDC ReturnValue:%d",
                r);
        return 0;
    });
}

// The log texts of the two working-texture methods.
struct WorkingTextureTexts {
    const char* sourceDc;
    const char* create;
    const char* workDc;
    const char* bitBlt;
    const char* release;
};
constexpr WorkingTextureTexts kConvertTexts{
    "Error  G_D3D_GetDrawScreenGraphFunction3 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスの作成に失敗しました  "
    "CreateSurface  "
    "ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  "
    "ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  "
    "BitBlt  "
    "ErrorCode:%x",
    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  "
    "ReleaseDC  "
    "ReturnValue:%d"};
constexpr WorkingTextureTexts kLoadTexts{
    "Error  G_D3D_GetDrawScreenGraphFunction4 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4 　作業用テクスチャサーフェスの作成に失敗しました  "
    "CreateSurface  "
    "ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  "
    "ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  "
    "BitBlt  "
    "ErrorCode:%x",
    "Error  G_D3D_GetDrawScreenGraphFunction4 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  "
    "ReleaseDC  "
    "ReturnValue:%d"};

// The screen's pixels through a device context into a working texture: at (0, 0) of one of
// the source's format, or at the piece's place of one of the texture's format.
int FillWorkingTexture(const Capture& c, const HeldDc& source, const PieceCopy& p, WorkingTexture& work,
                       const WorkingTextureTexts& texts, bool sourceFormat) {
    const dd::PixelFormat format = dd::GetSurfaceInfo(c.source).format;
    if (const int r = work.Create(p, sourceFormat ? &format : nullptr); r != dd::kOk)
        return WriteLogLineFmt(texts.create, r);
    HeldDc dc;
    if (const int r = dc.Get(work.surface); r != dd::kOk) return WriteLogLineFmt(texts.workDc, r);
    int sx = p.sourceX, sy = p.sourceY;
    SourceInSurface(c, &sx, &sy);
    const int x = sourceFormat ? 0 : p.u, y = sourceFormat ? 0 : p.v;
    if (!dd::BitBlt(dc.dc, x, y, p.width, p.height, source.dc, sx, sy))
        return WriteLogLineFmt(texts.bitBlt, kNoErrorCode);
    if (const int r = dc.Release(); r != dd::kOk) return WriteLogLineFmt(texts.release, r);
    return 0;
}

// The methods through a working texture: each piece of the graph that shows the area is read
// into a working texture, then handed on by place(c, p, work), which answers 0 or -1.
template <class Place>
int ThroughWorkingTexture(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag,
                          const WorkingTextureTexts& texts, bool convert, Place place) {
    Capture c{x1, y1, x2, y2, graph, 0, 0, 0, 0, false, {}, nullptr};
    if (!SetUpCapture(c, true, flag)) return -1;
    HeldDc source;
    if (const int r = source.Get(c.source); r != dd::kOk) return WriteLogLineFmt(texts.sourceDc, r);
    return ForEachPiece(c, false, [&](const PieceCopy& p) {
        WorkingTexture work;
        if (FillWorkingTexture(c, source, p, work, texts, convert) != 0) return -1;
        return place(c, p, work);
    });
}

// Only the piece's rectangle goes from the working texture into the texture: the rest of the
// texture may belong to other graphs.
int CaptureThroughWorkingTexture(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    return ThroughWorkingTexture(
        x1, y1, x2, y2, graph, flag, kConvertTexts, true,
        [](const Capture&, const PieceCopy& p, WorkingTexture& work) {
            const plat::Rect place{p.u, p.v, p.u + p.width, p.v + p.height};
            const plat::Rect all{0, 0, p.width, p.height};
            dd::LockInfo dest{}, from{};
            if (const int r = dd::Lock(p.body->surface, &place, dest); r != dd::kOk)
                return WriteLogLineFmt(
                    "Error  G_D3D_GetDrawScreenGraphFunction3 　転送先テクスチャサーフェスのロックに失敗"
                    "しました  Lock  ReturnValue:%d",
                    r);
            if (const int r = dd::Lock(work.surface, &all, from); r != dd::kOk) {
                dd::Unlock(p.body->surface);
                return WriteLogLineFmt(
                    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのロックに失敗"
                    "しました  Lock  ReturnValue:%d",
                    r);
            }
            ColorFormat workFormat{};
            const dd::PixelFormat& wf = from.format;
            MakeColorFormatFromMasks_NoLock(&workFormat, wf.bits, wf.redMask, wf.greenMask, wf.blueMask,
                                            wf.alphaMask);
            ConvertInto(p, dest.pixels, dest.pitch, from.pixels, from.pitch, &workFormat,
                        Rect{0, 0, p.width, p.height});
            dd::Unlock(work.surface);
            dd::Unlock(p.body->surface);
            return 0;
        });
}

// The device's texture load, limited to the piece's rectangle; a busy texture is restored and
// tried again a few times.
int CaptureThroughDeviceLoad(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    return ThroughWorkingTexture(
        x1, y1, x2, y2, graph, flag, kLoadTexts, false,
        [x1, y1](const Capture& c, const PieceCopy& p, WorkingTexture& work) {
            const plat::Rect from{p.u, p.v, p.u + p.width, p.v + p.height};
            int r = dd::kErrSurfaceBusy;
            for (int k = 0; k < kLoadTries && r == dd::kErrSurfaceBusy; ++k) {
                r = dd::BltFast(p.body->surface, p.u, p.v, work.surface, &from, false);
                if (r == dd::kErrSurfaceBusy) {
                    dd::Restore(p.body->surface);
                    plat::SleepMs(1);
                }
            }
            if (r != dd::kOk) {
                int sw = 0, sh = 0;
                screen::QueryScreenSize_NoLock(&sw, &sh);
                WriteLogLineFmt(
                    "hr:%d  W:%d  H:%d  FullMode:%d  Point x:%d y:%d   Rect top:%d bottom:%d left:%d "
                    "right:%d",
                    r, sw, sh, IsWindowedMode_NoLock() ? 0 : 1, p.u, p.v, from.top, from.bottom, from.left,
                    from.right);
                WriteLogLineFmt("AlphaCh:%d  AlphaTest:%d  ColorBitDepth:%d", p.body->options[1],
                                p.body->options[4], p.body->options[5]);
                WriteLogLineFmt(
                    "ScreenColor:%d  SizeX:%d  SizeY:%d  DrawPointX:%d  DrawPointY:%d  WndRect.left:%d  "
                    "WndRect.top:%d  left:%d  top:%d",
                    screen::QueryColorBitDepth_NoLock(), p.width, p.height, p.offsetX, p.offsetY, c.originX,
                    c.originY, x1, y1);
                return -1;
            }
            return 0;
        });
}

// ---------------------------------------------------------------- a memory-image target

// The device does not draw on a graph held in a memory image; its pixels are read straight
// from the image, so the grab does what it says rather than report a copy it did not make.
int CaptureFromMemImg(int x1, int y1, int x2, int y2, GraphRecord* graph) {
    const MEMIMG* image = screen::CurrentTarget2D().image;
    if (!image || !image->pixels || !image->format) return -1;
    Capture c{x1, y1, x2, y2, graph, 0, 0, 0, 0, false, {}, nullptr};
    GetGraphWidthHeight_NoLock(Ds().drawTarget, &c.areaWidth, &c.areaHeight);
    c.areaWidth = std::min(c.areaWidth, int(image->width));
    c.areaHeight = std::min(c.areaHeight, int(image->height));
    if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || x1 > c.areaWidth || y1 > c.areaHeight) return -1;
    if (graph->width < x2 - x1 || graph->height < y2 - y1) return -1;
    return ForEachPiece(c, false, [&](const PieceCopy& p) {
        const plat::Rect place{p.u, p.v, p.u + p.width, p.v + p.height};
        dd::LockInfo lock{};
        if (dd::Lock(p.body->surface, &place, lock) != dd::kOk) return -1;
        const Rect from{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
        ConvertInto(p, lock.pixels, lock.pitch, image->pixels, image->pitch, image->format, from);
        dd::Unlock(p.body->surface);
        return 0;
    });
}

using CaptureMethod = int (*)(int, int, int, int, GraphRecord*, int);
constexpr CaptureMethod kMethods[kMethodCount] = {&CaptureThroughWorkSurface, &CaptureThroughBltFast,
                                                  &CaptureThroughWorkingTexture, &CaptureThroughDcIntoTexture,
                                                  &CaptureThroughDeviceLoad};

}  // namespace

int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag) {
    if (!Up()) return -1;
    FlushVertexBatch3D_NoLock();
    G_D3D_EndScene();
    const Surface3DData* first = graph && graph->tileCount > 0 ? GetSurface3DData(graph->tiles[0]) : nullptr;
    const ImageBody* body = first ? GetImageBodyRecord(first->body) : nullptr;
    if (!body) return -1;
    if (State().softwareDrawing) return CaptureFromMemImg(x1, y1, x2, y2, graph);
    int32_t& remembered =
        body->options[1] || body->options[4] ? State().captureMethodAlpha : State().captureMethodPlain;
    if (remembered >= 0 && remembered < kMethodCount) {
        const int result = kMethods[remembered](x1, y1, x2, y2, graph, flag);
        if (result >= 0) return result;
    }
    int result = -1;
    for (int i = 0; i < kMethodCount; ++i) {
        remembered = i;
        result = kMethods[i](x1, y1, x2, y2, graph, flag);
        if (result == 0) return 0;
    }
    remembered = -1;
    return result;
}

// Reads of the current draw target: one pixel's value in the drawing colour format, a rectangle
// copied into a 2D graph of the same size (surfaces and memory images in any pairing), and a
// rectangle saved as an uncompressed bottom-up BMP file (8-bit with the screen palette, else
// 24-bit).
#include "screen/screen_reads.h"

#include <cstdint>
#include <cstring>

#include "app/message_loop.h"
#include "base/log.h"
#include "base/memory.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "screen/soft_blit_bridge.h"

namespace screen {
namespace {

namespace dd = plat::dd;

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kPaletteBytes = 256 * 4;

bool OutputReady() {
    return Screen().object || Screen().gdiOutput;
}

void FlushAndEndScene() {
    CallSlot(Neighbours().flushVertexBatch, 0);
    if (Screen().endSceneBefore2D) CallSlot(Neighbours().endScene, 0);
}

// The front buffer's memory image brought up to what the window shows.
void RefreshSoftwareFront() {
    if (ScreensAreMemImgs() && GetDrawSettings().drawTarget == kScreenFront) ReadFrontIntoMemImg();
}

// The drawing colour format: the screen's, or in software rendering whose depth differs from the
// depth asked for, the memory images' format of the depth asked for.
const ColorFormat* DrawingColorFormat() {
    const ScreenState& s = Screen();
    if (ScreensAreMemImgs() && s.bits != s.requestedBits)
        return GetStdColorFormat(s.requestedBits == 16 ? kMemImg565 : kMemImgXrgb, 0, 0);
    return &s.colorFormat;
}

// A channel of a pixel value with its top bit at bit 7 of a byte.
uint8_t ChannelByte(uint32_t v, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    const uint32_t c = (v & mask) >> shift;
    return uint8_t(width >= 8 ? c >> (width - 8) : c << (8 - width));
}

// The graph's first tile and its body, or false.
bool FirstTileAndBody(int graph, Surface2DRecord** tile, ImageBody** body) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    *tile = g && g->tileCount > 0 ? GetSurface2DRecord(g->tiles[0]) : nullptr;
    *body = *tile ? GetImageBodyRecord((*tile)->body) : nullptr;
    return *body != nullptr;
}

// Alpha bits set opaque over a locked rectangle, on screens whose format has them.
void MakeOpaque(uint8_t* pixels, int pitch, int w, int h) {
    const ColorFormat* f = GetScreenColorFormat_NoLock();
    if (!f->alphaMask) return;
    Rect r{0, 0, w, h};
    SetImageRectAlphaBits(&r, pixels, pitch, f, 255);
}

// Pixels grabbed into a graph's memory image from pixels without alpha of their own: the bits of
// no colour are set, as every composed value has them, since the key test compares whole pixels;
// where the image has alpha each pixel is opaque but those of the graph's transparent colour,
// which clear, as a picture without alpha is taken into such a graph (unless
// SetTransColorAlphaOffFlag keeps them opaque).
void KeyGrabbedPixels(const ImageBody& body, MEMIMG& img, Rect r) {
    const ColorFormat* f = img.format;
    if (img.paletteFlag || !f) return;
    SetImageRectAlphaBits(&r, img.pixels, img.pitch, f, 255);
    const int bytes = f->bitDepth / 8;
    if (!img.alphaFlag || !f->alphaMask || (bytes != 2 && bytes != 4) || GetDrawSettings().transColorAlphaOff)
        return;
    const uint32_t channels = f->redMask | f->greenMask | f->blueMask;
    const uint32_t c = body.colorKey;
    const uint32_t key =
        ComposeColorValue_NoLock(f, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 255) & channels;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = img.pixels + ptrdiff_t(y) * img.pitch + ptrdiff_t(r.left) * bytes;
        for (int x = r.left; x < r.right; ++x, p += bytes)
            if ((LoadPixelBytes(p, bytes) & channels) == key)
                StorePixelBytes(p, bytes, LoadPixelBytes(p, bytes) & ~f->alphaMask);
    }
}

int WriteBmpFile(const char* fileName, const uint8_t* pixels, int pitch, const ColorFormat& format, int w,
                 int h) {
    const int depth = format.bitDepth;
    if (depth != 8 && depth != 16 && depth != 32) return -1;
    const bool palette = depth == 8;
    const int rowBytes = ((palette ? w : w * 3) + 3) & ~3;
    const int64_t imageBytes = int64_t(rowBytes) * h;
    const int64_t headerBytes = kFileHeaderBytes + kInfoHeaderBytes + (palette ? kPaletteBytes : 0);
    if (headerBytes + imageBytes > INT32_MAX) return -1;
    auto* header = static_cast<uint8_t*>(AllocTrackedZero_NoLock(int(headerBytes), __FILE__, __LINE__));
    if (!header) return WriteLogText("BITMAPINFO構造体用メモリの確保に失敗しました\n");
    auto* rows = static_cast<uint8_t*>(AllocTrackedZero_NoLock(int(imageBytes), __FILE__, __LINE__));
    if (!rows) {
        FreeTracked_NoLock(header);
        return WriteLogText("グラフィック保存用メモリの確保に失敗しました\n");
    }
    StorePixelBytes(header, 2, 0x4D42);
    StorePixelBytes(header + 2, 4, uint32_t(headerBytes + imageBytes));
    StorePixelBytes(header + 10, 4, uint32_t(headerBytes));
    StorePixelBytes(header + 14, 4, kInfoHeaderBytes);
    StorePixelBytes(header + 18, 4, uint32_t(w));
    StorePixelBytes(header + 22, 4, uint32_t(h));
    StorePixelBytes(header + 26, 2, 1);
    StorePixelBytes(header + 28, 2, palette ? 8 : 24);
    if (palette) {
        uint8_t entries[256][4] = {};
        if (Screen().palette) dd::GetPaletteEntries(Screen().palette, 0, 256, entries);
        uint8_t* e = header + kFileHeaderBytes + kInfoHeaderBytes;
        for (int i = 0; i < 256; i++) {
            e[i * 4 + 0] = entries[i][2];
            e[i * 4 + 1] = entries[i][1];
            e[i * 4 + 2] = entries[i][0];
        }
    }
    const int bytes = format.bytesPerPixel;
    for (int y = 0; y < h; y++) {
        const uint8_t* s = pixels + ptrdiff_t(y) * pitch;
        uint8_t* d = rows + ptrdiff_t(h - 1 - y) * rowBytes;
        if (palette) {
            std::memcpy(d, s, size_t(w));
            continue;
        }
        for (int x = 0; x < w; x++, d += 3) {
            const uint32_t v = LoadPixelBytes(s + ptrdiff_t(x) * bytes, bytes);
            d[0] = ChannelByte(v, format.blueMask, format.blueShift, format.blueWidth);
            d[1] = ChannelByte(v, format.greenMask, format.greenShift, format.greenWidth);
            d[2] = ChannelByte(v, format.redMask, format.redShift, format.redWidth);
        }
    }
    int result = 0;
    // The file is replaced: one left in place (it could not be deleted) is not written into.
    plat::DeleteFile(fileName);
    plat::FileDesc fd =
        plat::FileExists(fileName) ? plat::kNoFile : plat::OpenFileWrite(fileName, true, true);
    if (fd == plat::kNoFile) {
        result = WriteLogText("ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    } else {
        const bool written = plat::WriteFile(fd, header, size_t(headerBytes)) == headerBytes &&
                             plat::WriteFile(fd, rows, size_t(imageBytes)) == imageBytes;
        const bool closed = plat::CloseFile(fd);
        if (!written || !closed) {
            // A cut-off picture is worse than none.
            plat::DeleteFile(fileName);
            result = WriteLogText("ＢＭＰセーブ用ファイルの書き込みに失敗しました\n");
        }
    }
    FreeTracked_NoLock(rows);
    FreeTracked_NoLock(header);
    return result;
}

}  // namespace

int GetScreenPixel_NoLock(int x, int y) {
    if (!OutputReady()) return -1;
    const DrawSettings& ds = GetDrawSettings();
    if (ds.screenLocked) return 0;
    WaitWhileInactive();
    // The wait let other threads in: the screen may have been ended or locked meanwhile.
    if (!OutputReady()) return -1;
    if (ds.screenLocked) return 0;
    FlushAndEndScene();
    int tw = 0, th = 0;
    GetGraphWidthHeight_NoLock(ds.drawTarget, &tw, &th);
    if (x < 0 || y < 0 || x >= tw || y >= th) return -1;
    RefreshSoftwareFront();
    const int target = ds.drawTarget;
    // A whole lock of the front buffer already starts at the window's client area, where the
    // target offset would place it: the pixel is read at (x, y) of the lock.
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    if (LockGraphPixels_NoLock(target, &pitch, &pixels, &format) == -1) return 0;
    uint32_t value = 0;
    const int depth = format ? format->bitDepth : 0;
    const uint8_t* p = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
    // A palette index names no colour of the drawing format: 8-bit targets read 0.
    if (depth == 16)
        value = LoadPixelBytes(p + ptrdiff_t(x) * 2, 2);
    else if (depth == 32)
        value = LoadPixelBytes(p + ptrdiff_t(x) * 4, 4);
    const ColorFormat locked = depth ? *format : ColorFormat{};
    UnlockGraphPixels_NoLock(target);
    if (depth != 16 && depth != 32) return 0;
    return int(ConvertColorValue_NoLock(DrawingColorFormat(), &locked, value));
}

int CopyScreenRectToGraph2D(int x1, int y1, int x2, int y2, int graph) {
    if (!OutputReady()) return -1;
    FlushAndEndScene();
    const DrawSettings& ds = GetDrawSettings();
    Surface2DRecord* tile;
    ImageBody* body;
    if (!FirstTileAndBody(graph, &tile, &body)) return -1;
    int tw = 0, th = 0;
    GetGraphWidthHeight_NoLock(ds.drawTarget, &tw, &th);
    if (x1 < 0 || y1 < 0 || x2 > tw || y2 > th || int64_t(x2) - x1 != tile->width ||
        int64_t(y2) - y1 != tile->height || tile->width <= 0 || tile->height <= 0)
        return -1;
    const int w = x2 - x1, h = y2 - y1;
    // The graph's own part of its body (a derived graph shares a larger one).
    const int bx = tile->xInBody, by = tile->yInBody;
    const Rect source{x1, y1, x2, y2};
    const Target2D target = CurrentTarget2D();
    if (ScreensAreMemImgs()) RefreshSoftwareFront();
    const bool bodyIsImage = !body->surface;
    if (target.image && bodyIsImage) {
        // The run codes and premultiplied copy are made again for the new pixels.
        const bool remake = body->image.runCodesValid || body->image.premultipliedValid;
        const int result = BltMemImgToMemImg(&body->image, target.image, &source, bx, by) < 0 ? -1 : 0;
        if (result == 0 && !target.image->alphaFlag)
            KeyGrabbedPixels(*body, body->image, Rect{bx, by, bx + w, by + h});
        if (remake) RemakeMemImgDerived(&body->image);
        return result;
    }
    if (ScreensAreMemImgs()) return -1;
    int ox = target.offsetX, oy = target.offsetY;
    if (ds.drawTarget == kScreenFront) {
        Rect front{};
        GetFrontRectOnPrimary(&front);
        ox += front.left;
        oy += front.top;
    }
    const plat::Rect moved{x1 + ox, y1 + oy, x2 + ox, y2 + oy};
    const plat::Rect dest{bx, by, bx + w, by + h};
    dd::LockInfo lock;
    if (target.surface && !bodyIsImage) {
        dd::BltCopy(body->surface, &dest, target.surface, &moved);
        if (GetScreenColorFormat_NoLock()->alphaMask) {
            if (dd::Lock(body->surface, &dest, lock) != dd::kOk) return -1;
            MakeOpaque(lock.pixels, lock.pitch, w, h);
            dd::Unlock(body->surface);
        }
        return 0;
    }
    if (target.image && !bodyIsImage) {
        if (dd::Lock(body->surface, &dest, lock) != dd::kOk) return -1;
        ConvertBltImage_NoLock(lock.pixels, lock.pitch, GetScreenColorFormat_NoLock(), target.image->pixels,
                               target.image->pitch, target.image->format, nullptr, 0, nullptr, 0, 0, &source,
                               0, 0, 0, 0, 0, 0, 0);
        MakeOpaque(lock.pixels, lock.pitch, w, h);
        dd::Unlock(body->surface);
        return 0;
    }
    if (!target.surface) return -1;
    // A surface read into a memory image: the surfaces here live in memory, so it is locked in place.
    if (dd::Lock(target.surface, &moved, lock) != dd::kOk) return -1;
    const Rect all{0, 0, w, h};
    const bool remake = body->image.runCodesValid || body->image.premultipliedValid;
    ConvertBltImage_NoLock(body->image.pixels, body->image.pitch, body->image.format, lock.pixels, lock.pitch,
                           GetScreenColorFormat_NoLock(), nullptr, 0, nullptr, bx, by, &all, 0, 0, 0, 0, 0, 0,
                           0);
    // The screen's alpha bits, where its format has them, hold nothing.
    KeyGrabbedPixels(*body, body->image, Rect{bx, by, bx + w, by + h});
    if (remake) RemakeMemImgDerived(&body->image);
    dd::Unlock(target.surface);
    return 0;
}

int GrabScreenRectToGraph_NoLock(int x1, int y1, int x2, int y2, int graph, int flag) {
    if (GetDrawSettings().screenLocked) return 0;
    WaitWhileInactive();
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    // Texture graphs are read into by the 3D back end; without it they take nothing.
    if (g->options[0]) {
        const GraphTextureOps& ops = TextureOps();
        return ops.grabScreen ? ops.grabScreen(x1, y1, x2, y2, g, flag) : -1;
    }
    return CopyScreenRectToGraph2D(x1, y1, x2, y2, graph);
}

int SaveScreenRectAsBmpFile_NoLock(int x1, int y1, int x2, int y2, const char* fileName) {
    if (!OutputReady() || !fileName) return -1;
    // A name no file system takes is refused before any pixel is read.
    if (!plat::FileNameFits(fileName)) return WriteLogText("ＢＭＰセーブ用ファイルの名前が長すぎます\n");
    WaitWhileInactive();
    if (!OutputReady()) return -1;  // ended while the wait let other threads in
    FlushAndEndScene();
    const DrawSettings& ds = GetDrawSettings();
    Rect r{x1, y1, x2, y2};
    ClipRectToRect_NoLock(&r, &ds.drawArea);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return -1;
    RefreshSoftwareFront();
    const Target2D target = CurrentTarget2D();
    if (target.image) {
        const MEMIMG* img = target.image;
        if (r.right > img->width || r.bottom > img->height) return -1;
        // Placed wholly off the target, the rectangle holds none of it: refused, as a lock of it is.
        const int64_t px = ds.targetRect[0], py = ds.targetRect[1];
        if (r.left + px >= img->width || r.right + px <= 0 || r.top + py >= img->height || r.bottom + py <= 0)
            return -1;
        const int bpp = MemImgBytesPerPixel(img);
        const uint8_t* at = img->pixels + ptrdiff_t(r.top) * img->pitch + ptrdiff_t(r.left) * bpp;
        return WriteBmpFile(fileName, at, img->pitch, *img->format, w, h);
    }
    if (!target.surface) return -1;
    const int ox = ds.targetRect[0] + target.offsetX, oy = ds.targetRect[1] + target.offsetY;
    const plat::Rect area{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
    dd::LockInfo lock;
    if (dd::Lock(target.surface, &area, lock) != dd::kOk)
        return WriteLogText("作業用サーフェスのロックに失敗しました\n");
    // The lock may be cut to what the surface holds.
    const int result = WriteBmpFile(fileName, lock.pixels, lock.pitch, *GetScreenColorFormat_NoLock(),
                                    std::min(w, lock.width), std::min(h, lock.height));
    dd::Unlock(target.surface);
    return result;
}

}  // namespace screen

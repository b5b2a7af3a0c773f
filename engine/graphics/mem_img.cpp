// Memory images: creation with pitch and row-shift rules, views, fills, copies through the
// converting blitter, the transfer from a GraphImage with its palette, and the two derived
// buffers a whole-image transfer builds (premultiplied alpha and run-length transparency codes).
// Depends on the tracked allocator, the pixel formats and blitter, and the draw state.
#include "graphics/mem_img.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/memory.h"
#include "base/stream.h"
#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "image/graph_image.h"

namespace {

// ---------------------------------------------------------------- standard formats

constexpr int kStdFormatCount = 10;

struct StdFormatRow {
    int bitCount;
    uint32_t red, green, blue, alpha;
};

// Types 0 and 1 by (alpha, palette); a palette image's masks describe its palette entries.
constexpr StdFormatRow kStdFormats[8] = {
    {16, 0xF800, 0x07E0, 0x001F, 0},           // 0 plain
    {8, 0xF800, 0x07E0, 0x001F, 0},            // 0 palette
    {32, 0xF800, 0x07E0, 0x001F, 0xFF0000},    // 0 alpha
    {8, 0xF800, 0x07E0, 0x001F, 0xFF0000},     // 0 alpha + palette
    {32, 0xFF0000, 0xFF00, 0xFF, 0},           // 1 plain
    {8, 0xFF0000, 0xFF00, 0xFF, 0},            // 1 palette
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},  // 1 alpha
    {8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},   // 1 alpha + palette
};

// Index of a standard format: types 0 and 1 by flags, then types 2 and 3; -1 for other types.
int StdFormatIndex(int pixelType, int alphaFlag, int paletteFlag) {
    if (pixelType == kMemImg565 || pixelType == kMemImgXrgb)
        return pixelType * 4 + (alphaFlag ? 2 : 0) + (paletteFlag ? 1 : 0);
    if (pixelType == kMemImg8) return 8;
    if (pixelType == kMemImgZ16) return 9;
    return -1;
}

// A single-channel format: every channel covers the whole pixel.
ColorFormat SingleChannelFormat(int bits) {
    ColorFormat f{};
    uint32_t mask = (uint32_t(1) << bits) - 1;
    uint8_t width = uint8_t(bits);
    f.bitDepth = uint16_t(bits);
    f.bytesPerPixel = uint16_t(bits / 8);
    f.redMask = f.greenMask = f.blueMask = f.alphaMask = mask;
    f.redWidth = f.greenWidth = f.blueWidth = f.alphaWidth = width;
    return f;
}

const std::array<ColorFormat, kStdFormatCount>& StdFormats() {
    // Built once, on the first request, and shared by every image afterwards.
    static const std::array<ColorFormat, kStdFormatCount> formats = [] {
        std::array<ColorFormat, kStdFormatCount> f{};
        for (int i = 0; i < 8; i++) {
            const StdFormatRow& r = kStdFormats[i];
            MakeColorFormatFromMasks_NoLock(&f[i], r.bitCount, r.red, r.green, r.blue, r.alpha);
        }
        f[8] = SingleChannelFormat(8);
        f[9] = SingleChannelFormat(16);
        return f;
    }();
    return formats;
}

const std::array<DDPixelFormat, kStdFormatCount>& StdDDPixelFormats() {
    static const std::array<DDPixelFormat, kStdFormatCount> formats = [] {
        std::array<DDPixelFormat, kStdFormatCount> f{};
        for (int i = 0; i < 8; i++) {
            const StdFormatRow& r = kStdFormats[i];
            MakeDDPFFromMasks_NoLock(&f[i], r.bitCount, r.red, r.green, r.blue, r.alpha);
        }
        f[8] = DDPixelFormat{};
        f[8].rgbBitCount = 8;
        f[8].redMask = f[8].greenMask = f[8].blueMask = f[8].alphaMask = 0xFF;
        f[9] = DDPixelFormat{};
        f[9].rgbBitCount = 16;
        f[9].redMask = f[9].greenMask = f[9].blueMask = f[9].alphaMask = 0xFFFF;
        return f;
    }();
    return formats;
}

// ---------------------------------------------------------------- internal helpers

// The smallest power of two at or above n, and its log2 (1 and 0 for n <= 1).
int Log2OfPowerAtLeast(int64_t n, int64_t* power) {
    // Every view over a locked screen is made per draw: no loop over the bits.
    const int shift = n <= 1 ? 0 : int(std::bit_width(uint64_t(n - 1)));
    *power = int64_t(1) << shift;
    return shift;
}

// A copy of srcRect from an image of srcW x srcH to (*destX, *destY) of an image of destW x
// destH, cut to what both hold. False when nothing is left.
bool ClipCopy(Rect* srcRect, int srcW, int srcH, int* destX, int* destY, int destW, int destH) {
    Rect whole{0, 0, srcW, srcH};
    Rect r = *srcRect;
    int dx = *destX, dy = *destY;
    ClipRectToRect_NoLock(&r, &whole);
    dx += r.left - srcRect->left;
    dy += r.top - srcRect->top;
    // Then the destination side, moving the source edges with it.
    if (dx < 0) {
        r.left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        r.top -= dy;
        dy = 0;
    }
    r.right = std::min<int64_t>(r.right, int64_t(r.left) + (destW - dx));
    r.bottom = std::min<int64_t>(r.bottom, int64_t(r.top) + (destH - dy));
    if (r.right <= r.left || r.bottom <= r.top) return false;
    *srcRect = r;
    *destX = dx;
    *destY = dy;
    return true;
}

// The image's colour key as the 0x00RRGGBB colour the blitter composes back into the same
// value: each channel's bits at the top of its byte.
uint32_t KeyAsRgb(const MEMIMG* img) {
    const ColorFormat& f = *img->format;
    auto channel = [&](uint32_t mask, int shift, int width) -> uint32_t {
        if (width == 0) return 0;
        uint32_t c = (img->colorKey & mask) >> shift;
        return width >= 8 ? c >> (width - 8) : c << (8 - width);
    };
    return channel(f.redMask, f.redShift, f.redWidth) << 16 |
           channel(f.greenMask, f.greenShift, f.greenWidth) << 8 |
           channel(f.blueMask, f.blueShift, f.blueWidth);
}

void StorePaletteEntry16(uint32_t* table, int index, uint16_t value) {
    StorePixelBytes(reinterpret_cast<uint8_t*>(table) + index * 2, 2, value);
}

void RebuildPalette(MEMIMG* img, const ColorFormat& from) {
    for (int i = 0; i < 256; i++) {
        const PaletteEntry& e = from.palette[i];
        if (img->pixelType == kMemImg565)
            StorePaletteEntry16(img->palette, i,
                                uint16_t((e.red & 0xF8) << 8 | (e.green & 0xFC) << 3 | (e.blue >> 3)));
        else
            img->palette[i] = PaletteValue(e);
    }
    std::memcpy(img->paletteCopy, img->palette, img->pixelType == kMemImg565 ? 512 : 1024);
}

// ---------------------------------------------------------------- derived buffers

// floor(c x a / 256) for every colour field; two 8-bit fields at a time where they are bytes.
uint32_t PremultiplyXrgb(uint32_t p) {
    uint32_t a = p >> 24;
    return a << 24 | (((p & 0xFF00FF) * a >> 8) & 0xFF00FF) | (((p & 0xFF00) * a >> 8) & 0xFF00);
}
uint32_t Premultiply565Alpha(uint32_t p) {
    uint32_t a = p >> 16 & 0xFF;
    return a << 16 | ((p >> 11 & 0x1F) * a >> 8) << 11 | ((p >> 5 & 0x3F) * a >> 8) << 5 |
           ((p & 0x1F) * a >> 8);
}

template <uint32_t (*Premultiply)(uint32_t)>
void PremultiplyRows(MEMIMG* img) {
    for (int y = 0; y < img->height; y++) {
        const uint8_t* s = img->pixels + ptrdiff_t(y) * img->pitch;
        uint8_t* d = img->premultiplied + ptrdiff_t(y) * img->pitch;
        for (int x = 0; x < img->width; x++, s += 4, d += 4) {
            uint32_t p;
            std::memcpy(&p, s, 4);  // the engine runs on little-endian machines only
            p = Premultiply(p);
            std::memcpy(d, &p, 4);
        }
    }
}

void BuildPremultiplied(MEMIMG* img) {
    if (img->pixelType == kMemImgXrgb)
        PremultiplyRows<PremultiplyXrgb>(img);
    else
        PremultiplyRows<Premultiply565Alpha>(img);
}

// The run kind of one pixel, by the image's form. A palette key past 255 (no entry is the key)
// matches no index.
struct KindOfIndex {
    uint32_t key;
    uint8_t operator()(const uint8_t* p) const { return p[0] == key ? kRunTransparent : kRunOpaque; }
};
template <int Bytes>
struct KindOfKey {
    uint32_t key;
    uint8_t operator()(const uint8_t* p) const {
        return LoadPixelBytes(p, Bytes) == key ? kRunTransparent : kRunOpaque;
    }
};
// Alpha 0 is transparent, 255 opaque, anything between translucent.
constexpr std::array<uint8_t, 256> kAlphaRunKind = [] {
    std::array<uint8_t, 256> t{};
    for (int a = 0; a < 256; a++)
        t[size_t(a)] = a == 0 ? kRunTransparent : a == 255 ? kRunOpaque : kRunTranslucent;
    return t;
}();
template <int AlphaByte>
struct KindOfAlpha {
    uint8_t operator()(const uint8_t* p) const { return kAlphaRunKind[p[AlphaByte]]; }
};

template <class Kind>
void EncodeRuns(MEMIMG* img, int bytes, Kind kind) {
    uint8_t* out = img->runCodes;
    for (int y = 0; y < img->height; y++) {
        const uint8_t* p = img->pixels + ptrdiff_t(y) * img->pitch;
        int x = 0;
        while (x < img->width) {
            uint8_t k = kind(p);
            int n = 1;
            p += bytes;
            while (x + n < img->width && n < kRunMaxLength && kind(p) == k) {
                n++;
                p += bytes;
            }
            *out++ = uint8_t(k + n - 1);
            x += n;
        }
        *out++ = kRunRowEnd;
    }
}

void BuildRunCodes(MEMIMG* img) {
    if (img->paletteFlag)
        EncodeRuns(img, 1, KindOfIndex{img->colorKey});
    else if (img->alphaFlag && img->pixelType == kMemImgXrgb)
        EncodeRuns(img, 4, KindOfAlpha<3>{});
    else if (img->alphaFlag)
        EncodeRuns(img, 4, KindOfAlpha<2>{});
    else if (img->pixelType == kMemImg565)
        EncodeRuns(img, 2, KindOfKey<2>{img->colorKey & 0xFFFF});
    else
        EncodeRuns(img, 4, KindOfKey<4>{img->colorKey});
}

// ---------------------------------------------------------------- file decoding

int DecodeImageFile(const char* fileName, GraphImage* image) {
    int handle = FileAccessOpen(fileName, 0, 0);
    if (handle == 0) return -1;
    StreamData stream = MakeFileStreamData(handle);
    int result = LoadGraphImageFromStream_NoLock(&stream, image);
    FileAccessClose(handle);
    return result;
}

}  // namespace

// ---------------------------------------------------------------- standard formats

const ColorFormat* GetStdColorFormat(int pixelType, int alphaFlag, int paletteFlag) {
    int i = StdFormatIndex(pixelType, alphaFlag, paletteFlag);
    return i < 0 ? nullptr : &StdFormats()[size_t(i)];
}

const DDPixelFormat* GetStdDDPixelFormat(int pixelType, int alphaFlag, int paletteFlag) {
    int i = StdFormatIndex(pixelType, alphaFlag, paletteFlag);
    return i < 0 ? nullptr : &StdDDPixelFormats()[size_t(i)];
}

// ---------------------------------------------------------------- creation and release

int InitMemImg(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int pixelType,
               int paletteFlag, int alphaFlag, int extraBuffers) {
    if (img->magic == kMemImgMagic) return -1;
    paletteFlag = paletteFlag ? 1 : 0;
    alphaFlag = alphaFlag && !paletteFlag ? 1 : 0;
    if (pixelType == kMemImg8 || pixelType == kMemImgZ16) paletteFlag = alphaFlag = 0;
    const ColorFormat* format = GetStdColorFormat(pixelType, alphaFlag, paletteFlag);
    if (!format || width <= 0 || height <= 0) return -1;

    int64_t rowBytes = int64_t(width) * format->bytesPerPixel;
    int64_t usedPitch = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
    if (usedPitch < rowBytes || usedPitch * height > kMaxImageBytes) return -1;
    int64_t power;
    int shift = Log2OfPowerAtLeast(pitch == -1 ? rowBytes : pitch, &power);

    img->width = width;
    img->height = height;
    img->pitch = int32_t(usedPitch);
    img->rowShift = power == usedPitch ? shift : -1;
    img->format = format;
    img->colorKey = colorKey;
    img->pixelType = pixelType;
    img->paletteFlag = paletteFlag;
    img->alphaFlag = alphaFlag;
    img->palette = img->paletteStore;
    img->paletteCopy = img->paletteCopyStore;
    img->premultipliedValid = 0;
    img->runCodesValid = 0;

    size_t bytes = size_t(usedPitch) * size_t(height);
    uint8_t* gotPixels = nullptr;
    uint8_t* gotPremultiplied = nullptr;
    uint8_t* gotRunCodes = nullptr;
    bool failed = false;
    if (img->pixels) {
        img->pixelsBorrowed = 1;
    } else {
        img->pixelsBorrowed = 0;
        // A new image is black, never what the memory held before (a deleted graph's pixels).
        img->pixels = gotPixels = static_cast<uint8_t*>(QvAllocZero(bytes));
        failed = !gotPixels;
    }
    if (!failed && extraBuffers) {
        if (alphaFlag && !img->premultiplied) {
            img->premultiplied = gotPremultiplied = static_cast<uint8_t*>(QvAlloc(bytes));
            failed = !gotPremultiplied;
        }
        if (!failed && pixelType != kMemImg8 && !img->runCodes) {
            img->runCodes = gotRunCodes =
                static_cast<uint8_t*>(QvAlloc((size_t(width) + 5) * size_t(height)));
            failed = !gotRunCodes;
        }
    }
    if (failed) {
        // Nothing this call obtained outlives it.
        auto release = [](uint8_t*& field, uint8_t* got) {
            if (!got) return;
            QvFree(got);
            field = nullptr;
        };
        release(img->pixels, gotPixels);
        release(img->premultiplied, gotPremultiplied);
        release(img->runCodes, gotRunCodes);
        return -1;
    }
    img->premultipliedOwned = gotPremultiplied ? 1 : 0;
    img->runCodesOwned = gotRunCodes ? 1 : 0;
    img->magic = kMemImgMagic;
    return 0;
}

int InitScreenMemImg(MEMIMG* img, int width, int height, int pixelType) {
    std::memset(img, 0, sizeof *img);
    if (pixelType == -1) {
        int bits;
        QueryRequestedScreenMode(nullptr, nullptr, &bits);
        pixelType = bits == 16 ? kMemImg565 : kMemImgXrgb;
    }
    return InitMemImg(img, width, height, -1, 0, pixelType, 0, 0, 0);
}

// A new depth image holds the farthest depth: nothing is in front yet.
int InitZBufferMemImg(MEMIMG* img, int width, int height) {
    std::memset(img, 0, sizeof *img);
    const int result = InitMemImg(img, width, height, -1, 0, kMemImgZ16, 0, 0, 0);
    if (result == 0) FillMemImgRect(img, nullptr, 0xFFFF);
    return result;
}

void FreeMemImg(MEMIMG* img) {
    if (img->magic != kMemImgMagic) return;
    if (!img->pixelsBorrowed) QvFree(img->pixels);
    if (img->premultipliedOwned) QvFree(img->premultiplied);
    if (img->runCodesOwned) QvFree(img->runCodes);
    img->pixels = img->premultiplied = img->runCodes = nullptr;
    img->premultipliedOwned = img->runCodesOwned = 0;
    img->magic = 0;
}

void MoveMemImg(MEMIMG* to, MEMIMG* from) {
    std::memcpy(to, from, sizeof *to);
    // A palette of the image's own lives inside the record: the moved one points at its new place.
    if (from->palette == from->paletteStore) to->palette = to->paletteStore;
    if (from->paletteCopy == from->paletteCopyStore) to->paletteCopy = to->paletteCopyStore;
    std::memset(from, 0, sizeof *from);
}

MEMIMG* MakeSubMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height) {
    view->magic = kMemImgMagic;
    view->width = width;
    view->height = height;
    view->pitch = parent->pitch;
    view->rowShift = parent->rowShift;
    view->format = parent->format;
    view->colorKey = parent->colorKey;
    view->pixelType = parent->pixelType;
    view->paletteFlag = parent->paletteFlag;
    view->paletteCount = parent->paletteCount;
    view->alphaFlag = parent->alphaFlag;
    view->premultipliedValid = 0;
    view->runCodesValid = 0;
    view->pixelsBorrowed = 1;  // a view owns nothing
    view->palette = parent->palette;
    view->paletteCopy = parent->paletteCopy;
    view->pixels =
        parent->pixels + ptrdiff_t(y) * parent->pitch + ptrdiff_t(x) * parent->format->bytesPerPixel;
    view->premultiplied = nullptr;
    view->runCodes = nullptr;
    view->premultipliedOwned = view->runCodesOwned = 0;
    return view;
}

int MemImgHasPixels(const MEMIMG* img) {
    return img->pixels ? 1 : 0;
}

// ---------------------------------------------------------------- copies and fills

int BltMemImgToMemImg(MEMIMG* dest, const MEMIMG* src, const Rect* srcRect, int x, int y) {
    Rect r = srcRect ? *srcRect : Rect{0, 0, src->width, src->height};
    if (!ClipCopy(&r, src->width, src->height, &x, &y, dest->width, dest->height)) return -1;
    return ConvertBltImage_NoLock(dest->pixels, dest->pitch, dest->format, src->pixels, src->pitch,
                                  src->format, nullptr, 0, nullptr, x, y, &r, 0, 0, 0, 0, 0, 0, 0);
}

int TransferGraphImageToMemImg(const GraphImage* src, const GraphImage* alphaSrc, MEMIMG* img, int x, int y,
                               int width, int height, int destX, int destY, int keyToAlpha) {
    // The picture may not cover the rectangle asked for (a file changed on disk, a caller's
    // size): copy only what both sides hold.
    Rect r{x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
    if (width <= 0 || height <= 0 ||
        !ClipCopy(&r, src->width, src->height, &destX, &destY, img->width, img->height))
        return -1;
    if (alphaSrc && (alphaSrc->width < r.right || alphaSrc->height < r.bottom)) return -1;

    if (img->pixelType == kMemImg8 || img->pixelType == kMemImgZ16) {
        // The single channel takes the source's red.
        ConvertBltImage_NoLock(img->pixels, img->pitch, img->format, src->pixels, int(src->pitch),
                               &src->format, nullptr, 0, nullptr, destX, destY, &r, 0, 0, 0, 0, 1, 1, 0);
    } else {
        int result = ConvertBltImage_NoLock(
            img->pixels, img->pitch, img->format, src->pixels, int(src->pitch), &src->format,
            alphaSrc ? alphaSrc->pixels : nullptr, alphaSrc ? int(alphaSrc->pitch) : 0,
            alphaSrc ? &alphaSrc->format : nullptr, destX, destY, &r, 0, keyToAlpha, KeyAsRgb(img), 0, 0, 0,
            0);
        if (result < 0) return result;
        if (img->paletteFlag) {
            img->paletteCount = result + 1;
            RebuildPalette(img, src->format);
        }
    }

    img->premultipliedValid = 0;
    img->runCodesValid = 0;
    bool whole =
        destX == 0 && destY == 0 && r.right - r.left == img->width && r.bottom - r.top == img->height;
    if (whole) RemakeMemImgDerived(img);
    return 0;
}

void RemakeMemImgDerived(MEMIMG* img) {
    img->premultipliedValid = 0;
    img->runCodesValid = 0;
    if (img->pixelType > kMemImgXrgb || !img->runCodes) return;
    img->runCodesValid = 1;
    if (img->alphaFlag && img->premultiplied) {
        BuildPremultiplied(img);
        img->premultipliedValid = 1;
    }
    BuildRunCodes(img);
}

void ForgetMemImgDerived(MEMIMG* img) {
    img->premultipliedValid = img->runCodesValid = 0;
}

void DropMemImgDerived(MEMIMG* img) {
    if (img->magic != kMemImgMagic) return;
    if (img->premultipliedOwned) QvFree(img->premultiplied);
    if (img->runCodesOwned) QvFree(img->runCodes);
    img->premultiplied = img->runCodes = nullptr;
    img->premultipliedOwned = img->runCodesOwned = 0;
    img->premultipliedValid = img->runCodesValid = 0;
}

void SetMemImgColorKey(MEMIMG* img, uint32_t key) {
    if (img->colorKey == key) return;
    img->colorKey = key;
    // Codes sorted by the old key would skip the wrong pixels; alpha images sort by alpha.
    if (img->runCodesValid && img->runCodes && !img->alphaFlag) BuildRunCodes(img);
}

void TransferMemImgToGraphImage(GraphImage* dest, const MEMIMG* img, int x, int y, int width, int height,
                                int destX, int destY, uint32_t key, int keyTransparent) {
    // Index and single-channel images have no colours of their own to give.
    if (img->paletteFlag || img->pixelType == kMemImg8 || img->pixelType == kMemImgZ16) return;
    Rect r{x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
    if (width <= 0 || height <= 0 ||
        !ClipCopy(&r, img->width, img->height, &destX, &destY, dest->width, dest->height))
        return;
    ConvertBltImage_NoLock(dest->pixels, int(dest->pitch), &dest->format, img->pixels, img->pitch,
                           img->format, nullptr, 0, nullptr, destX, destY, &r, 0, 0, key, 0, 0, 0,
                           keyTransparent);
}

namespace {

// One row of a fill: a block of 128 bytes of the value, made once per fill, stored whole as
// far as it goes (wide stores instead of a store per pixel).
struct FillPattern {
    alignas(32) uint8_t bytes[128];
    FillPattern(int pixelBytes, uint32_t value) {
        for (int i = 0; i < 128; i += pixelBytes) StorePixelBytes(bytes + i, pixelBytes, value);
    }
    void Row(uint8_t* out, size_t count) const {
        for (; count >= sizeof bytes; count -= sizeof bytes, out += sizeof bytes)
            std::memcpy(out, bytes, sizeof bytes);
        std::memcpy(out, bytes, count);
    }
};

}  // namespace

void FillMemImgRect(MEMIMG* img, const Rect* rect, uint32_t value) {
    Rect whole{0, 0, img->width, img->height};
    Rect r = rect ? *rect : whole;
    ClipRectToRect_NoLock(&r, &whole);
    int w = r.right - r.left, h = r.bottom - r.top;
    int bytes = img->format->bytesPerPixel;
    if (w <= 0 || h <= 0 || (bytes != 1 && bytes != 2 && bytes != 4)) return;
    const FillPattern pattern(bytes, value);
    const size_t rowBytes = size_t(w) * size_t(bytes);
    for (int yy = r.top; yy < r.bottom; yy++)
        pattern.Row(img->pixels + ptrdiff_t(yy) * img->pitch + ptrdiff_t(r.left) * bytes, rowBytes);
}

// ---------------------------------------------------------------- loading

int LoadMemImgFromFile(const char* fileName, MEMIMG* img, int pixelType, int paletteFlag) {
    GraphImage decoded{};
    if (DecodeImageFile(fileName, &decoded) != 0) return -1;
    if (pixelType == -1) {
        int bits;
        QueryRequestedScreenMode(nullptr, nullptr, &bits);
        pixelType = bits == 32 ? kMemImgXrgb : kMemImg565;
    }
    int alpha = decoded.format.alphaWidth != 0 ? 1 : 0;
    int palette = paletteFlag && decoded.format.bytesPerPixel == 1 ? 1 : 0;
    uint32_t key = 0;
    if (!palette) {
        const ColorFormat* f = GetStdColorFormat(pixelType, alpha, 0);
        uint32_t t = GetDrawSettings().transColor;
        key =
            f ? ComposeColorValue_NoLock(f, int(t >> 16 & 0xFF), int(t >> 8 & 0xFF), int(t & 0xFF), 255) : 0;
    }
    std::memset(img, 0, sizeof *img);
    int result = InitMemImg(img, decoded.width, decoded.height, -1, key, pixelType, palette, alpha, 1);
    if (result == 0) {
        result =
            TransferGraphImageToMemImg(&decoded, nullptr, img, 0, 0, decoded.width, decoded.height, 0, 0, 1);
        if (result != 0) {
            FreeMemImg(img);
            result = -1;
        }
    }
    FreeGraphImage_NoLock(&decoded);
    return result;
}

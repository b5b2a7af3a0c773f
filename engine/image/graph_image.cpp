// GraphImage: creation and release, fill, single pixels, clipped converting copies and
// mirroring; and the loader dispatch: the program's ten loader slots first, then the built-in
// readers in their fixed order, each given the stream rewound to its start.
#include "image/graph_image.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>

#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "image/color_format.h"
#include "image/convert_blt.h"

namespace {

// ---------------------------------------------------------------- records and state

// Signature first, TGA (header plausibility only) near the end.
constexpr ImageLoader kImageLoaderTable[] = {DecodeBmpImage, DecodeJpegImage, DecodePngImage, DecodeBgraImage,
                                             DecodeTgaImage, DecodeDdsImage,  nullptr};

// Occupied slots need not be contiguous: removal leaves a null gap where the loader stood and the
// next registration fills the first gap. The dispatch goes by slot position, so with A, B, C
// registered, removing B and adding D gives A, D, C, and D is tried before C.
struct UserImageLoaderTable {
    ImageLoader slots[kUserImageLoaderSlots];
    int count;
};
UserImageLoaderTable g_userLoaders{};
// Read by decodes that run with the lock given up.
std::atomic<int64_t> g_readerByteLimit{kMaxImageBytes};

// ---------------------------------------------------------------- internal helpers

using PresetFn = int (*)(ColorFormat*);

// The record is wiped before anything else, so pixels it still holds must be freed beforehand or
// their pointer is lost. A refused size leaves width, height and pixels zero; a failed allocation
// leaves the dimensions set but pixels null, which the pixel functions below check for.
int CreateGraphImage(int width, int height, GraphImage* image, PresetFn preset) {
    if (!image) return -1;
    std::memset(image, 0, sizeof *image);
    preset(&image->format);
    // The preset has to run first, because it supplies the bytes per pixel used here.
    int64_t pitch = GraphImagePitchFor(width, height, image->format.bytesPerPixel);
    if (pitch < 0) return WriteLogText("グラフィックイメージのサイズが不正です\n");
    image->width = width;
    image->height = height;
    image->pitch = uint32_t(pitch);
    // The product is already known to be at most kMaxImageBytes, so it cannot overflow.
    image->pixels = QvAlloc(size_t(pitch) * size_t(height));
    if (!image->pixels) return WriteLogText("グラフィックイメージ用のメモリ確保に失敗しました\n");
    return 0;
}

bool Inside(const GraphImage* image, int x, int y) {
    return image && image->pixels && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

// Does no range check; callers test the coordinates first. In a 3-byte image 5 pixels wide the
// pitch is 16, so pixel (2, 1) lies at 16 + 2 * 3 = 22.
uint8_t* PixelAt(const GraphImage* image, int x, int y) {
    return static_cast<uint8_t*>(image->pixels) + size_t(y) * image->pitch +
           size_t(x) * image->format.bytesPerPixel;
}

// Pixels of 2, 3 and 4 bytes are read and written whole, little-endian. A 1-byte (palette)
// pixel reads as its palette entry, so that splitting it gives the colour it shows.
uint32_t ReadPixel(const GraphImage* image, int x, int y) {
    const uint8_t* p = PixelAt(image, x, y);
    int bytes = image->format.bytesPerPixel;
    return bytes == 1 ? PaletteValue(image->format.palette[p[0]]) : LoadPixelBytes(p, bytes);
}

// Rows may start anywhere a reader put them, so pixels are stored through memcpy.
template <class T>
void FillRows(GraphImage* image, T value) {
    // T must be exactly as wide as the image's pixel, since it also sets the step along the row.
    // Padding between the last pixel and the next row is not written.
    for (int y = 0; y < image->height; y++) {
        uint8_t* row = static_cast<uint8_t*>(image->pixels) + size_t(y) * image->pitch;
        for (int x = 0; x < image->width; x++) std::memcpy(row + size_t(x) * sizeof(T), &value, sizeof(T));
    }
}

// Swaps pixels in place from both ends towards the middle. At width 5 the pairs are 0 with 4 and 1
// with 3, and pixel 2 stays. Row padding takes no part, as j starts at the last pixel and not at
// the end of the pitch.
template <int Bytes>
void MirrorRows(GraphImage* image) {
    for (int y = 0; y < image->height; y++) {
        uint8_t* row = static_cast<uint8_t*>(image->pixels) + size_t(y) * image->pitch;
        for (int i = 0, j = image->width - 1; i < j; i++, j--) {
            uint8_t t[Bytes];
            std::memcpy(t, row + i * Bytes, Bytes);
            std::memcpy(row + i * Bytes, row + j * Bytes, Bytes);
            std::memcpy(row + j * Bytes, t, Bytes);
        }
    }
}
using MirrorFn = void (*)(GraphImage*);
// Indexed by bytes per pixel. Entry 0 is null, so the index must be checked to be 1 to 4 before
// the call.
constexpr MirrorFn kMirrorRows[5] = {nullptr, MirrorRows<1>, MirrorRows<2>, MirrorRows<3>, MirrorRows<4>};

bool TryLoader(ImageLoader loader, StreamData* stream, GraphImage* image) {
    // An earlier loader may have read part of the stream before giving up, so each attempt begins
    // with a seek to the start.
    stream->ops.seek(stream->user, 0, 0);
    return loader(stream, image) == 0;
}

}  // namespace

// ---------------------------------------------------------------- public bodies

int64_t SetImageReaderByteLimit_NoLock(int64_t bytes) {
    // The exchange stores the new limit and fetches the old one in one atomic step. A request of 0
    // or less becomes 1.
    return g_readerByteLimit.exchange(std::clamp<int64_t>(bytes, 1, kMaxImageBytes));
}

int64_t ImageReaderByteLimit() {
    // Relaxed order is enough because the limit stands alone: no other data is published through
    // it.
    return g_readerByteLimit.load(std::memory_order_relaxed);
}

// Checks against the fixed kMaxImageBytes, not the adjustable reader limit. The sides are bounded
// before the multiplication.
int64_t GraphImagePitchFor(int width, int height, int bytesPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || bytesPerPixel <= 0)
        return -1;
    // Rounds up to a multiple of 4: width 5 at 3 bytes gives 15, then (15 + 3) / 4 * 4 = 16.
    int64_t pitch = (int64_t(width) * bytesPerPixel + 3) / 4 * 4;
    // Both sides can be in range and the total still too large. At 4 bytes per pixel 8192 x 8192
    // is exactly the limit and passes, while 16384 x 16384 is four times over it.
    if (pitch * height > kMaxImageBytes) return -1;
    return pitch;
}

int CreateGraphImageARGB8_NoLock(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, MakeColorFormatARGB8_NoLock);
}
int CreateGraphImageXRGB8_NoLock(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, MakeColorFormatXRGB8_NoLock);
}
int CreateGraphImageRGB24_NoLock(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, MakeColorFormatRGB24_NoLock);
}

int FreeGraphImage_NoLock(GraphImage* image) {
    if (!image) return -1;
    if (image->pixels) QvFree(image->pixels);
    // Clearing the whole record makes a second release harmless: it finds null pixels, frees
    // nothing and returns 0.
    std::memset(image, 0, sizeof *image);
    return 0;
}
int FreeGraphImage2_NoLock(GraphImage* image) {
    return FreeGraphImage_NoLock(image);
}

int FillGraphImageColor_NoLock(GraphImage* image, int r, int g, int b, int a) {
    if (!image || !image->pixels) return -1;
    // The colour is packed once into the image's own format, then the same value is stored in each
    // pixel.
    uint32_t v = ComposeColorValue_NoLock(&image->format, r, g, b, a);
    switch (image->format.bytesPerPixel) {
        case 2:
            FillRows<uint16_t>(image, uint16_t(v));
            break;
        case 4:
            FillRows<uint32_t>(image, v);
            break;
        case 3:
            // No integer type is three bytes wide, so these pixels cannot go through FillRows and
            // are stored one by one.
            for (int y = 0; y < image->height; y++)
                for (int x = 0; x < image->width; x++) StorePixelBytes(PixelAt(image, x, y), 3, v);
            break;
        default:
            break;  // palette images are left as they are
    }
    return 0;
}

int SetGraphImagePixel_NoLock(GraphImage* image, int x, int y, int r, int g, int b, int a) {
    // Position is tested before format, so a point outside a palette image gives -1 while one
    // inside it gives 0 with nothing changed.
    if (!Inside(image, x, y)) return -1;
    int bytes = image->format.bytesPerPixel;
    if (bytes < 2 || bytes > 4) return 0;  // palette images are left as they are
    StorePixelBytes(PixelAt(image, x, y), bytes, ComposeColorValue_NoLock(&image->format, r, g, b, a));
    return 0;
}

int GetGraphImagePixel_NoLock(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a) {
    if (!Inside(image, x, y) || image->format.bytesPerPixel < 1 || image->format.bytesPerPixel > 4) return -1;
    return SplitColorValue_NoLock(&image->format, ReadPixel(image, x, y), r, g, b, a);
}

// Each channel's top bit lands on the top bit of its byte; the low bits stay zero.
uint32_t GetGraphImagePixelARGB_NoLock(const GraphImage* image, int x, int y) {
    // The 0 returned for a point outside is also what a pixel with all channels zero gives;
    // callers that must tell them apart can use GetGraphImagePixel_NoLock.
    if (!Inside(image, x, y)) return 0;
    const ColorFormat& f = image->format;
    if (f.bytesPerPixel < 1 || f.bytesPerPixel > 4) return 0;
    uint32_t p = ReadPixel(image, x, y);
    // Here top is the bit just above the target byte. A 5-bit red of 31 with top 24 is shifted
    // left by 19 and gives 0xF80000.
    auto place = [p](uint32_t mask, int shift, int width, int top) -> uint32_t {
        if (width == 0) return 0;
        uint32_t c = (p & mask) >> shift;
        // A channel wider than a byte gives its top 8 bits.
        if (width > 8) c >>= width - 8, width = 8;
        return c << (top - width);
    };
    uint32_t v = place(f.blueMask, f.blueShift, f.blueWidth, 8) |
                 place(f.greenMask, f.greenShift, f.greenWidth, 16) |
                 place(f.redMask, f.redShift, f.redWidth, 24);
    // A format without alpha leaves the top byte 0, not 255.
    if (f.alphaWidth != 0) v |= place(f.alphaMask, f.alphaShift, f.alphaWidth, 32);
    return v;
}

int BltGraphImage_NoLock(int srcX, int srcY, int width, int height, int destX, int destY,
                         const GraphImage* src, GraphImage* dest) {
    if (!src || !dest || !src->pixels || !dest->pixels) return -1;
    // Clipped in 64 bits, so that no start or size, however far out, wraps past a check.
    int64_t sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
    // Cutting one side's start moves the other side's start by the same amount, so pixels keep
    // their pairing. With srcX -3, destX 10 and width 8, the copy becomes source 0, destination
    // 13, width 5. These steps only raise the starts, so the destination cuts below cannot make
    // the source negative again.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    // The extent is then limited by what remains to the right of each start in both images.
    w = std::min({w, dest->width - dx, src->width - sx});
    h = std::min({h, dest->height - dy, src->height - sy});
    // A copy clipped away entirely counts as success.
    if (w <= 0 || h <= 0) return 0;
    // Narrowing loses nothing now: starts and sizes all lie within the two images.
    srcX = int(sx), srcY = int(sy), destX = int(dx), destY = int(dy), width = int(w), height = int(h);
    // Right and bottom are exclusive, one past the last pixel copied.
    Rect rect{srcX, srcY, srcX + width, srcY + height};
    int r =
        ConvertBltImage_NoLock(dest->pixels, int(dest->pitch), &dest->format, src->pixels, int(src->pitch),
                               &src->format, nullptr, 0, nullptr, destX, destY, &rect, 0, 0, 0, 0, 0, 0, 0);
    return r < 0 ? -1 : 0;
}

int MirrorGraphImage_NoLock(GraphImage* image) {
    if (!image) return -1;
    int bytes = image->format.bytesPerPixel;
    // The byte count is bounded here because it indexes kMirrorRows directly.
    if (image->width <= 0 || image->height <= 0 || !image->pixels || bytes < 1 || bytes > 4) return -1;
    kMirrorRows[bytes](image);
    return 0;
}

UserImageLoaders GetUserImageLoaders_NoLock() {
    UserImageLoaders loaders;
    std::copy(std::begin(g_userLoaders.slots), std::end(g_userLoaders.slots), loaders.slots);
    return loaders;
}

int LoadGraphImageFromStream_NoLock(StreamData* stream, GraphImage* image) {
    return LoadGraphImageWithLoaders(stream, image, GetUserImageLoaders_NoLock());
}

int LoadGraphImageWithLoaders(StreamData* stream, GraphImage* image, const UserImageLoaders& loaders) {
    if (!stream || !image) return -1;
    // Null slots are skipped and do not end the loop, since gaps can stand before occupied slots.
    // Going first, a program loader can take a format that a built-in reader also handles.
    for (ImageLoader loader : loaders.slots)
        if (loader && TryLoader(loader, stream, image)) return 0;
    for (const ImageLoader* loader = kImageLoaderTable; *loader; loader++)
        if (TryLoader(*loader, stream, image)) return 0;
    // A damaged signature leaves every reader silent; the failure is still worth a line.
    return WriteLogText("画像の形式が判別できませんでした\n");
}

namespace {
// The stream's own close leaves the block to its holder: the decode's stream lives on its stack.
int KeepMemStream(void*) {
    return 0;
}
}  // namespace

int DecodePictureBytes(const void* data, int size, const UserImageLoaders& loaders, GraphImage* image) {
    // Null data is accepted only with size 0; the loaders then see an empty stream.
    if (size < 0 || (!data && size > 0)) return -1;
    MemStream stream{static_cast<const unsigned char*>(data), size, 0, 0};
    // The operations are copied into this record, so replacing close below does not affect other
    // memory streams.
    StreamData sd{*GetMemStreamOps(), &stream};
    sd.ops.close = KeepMemStream;
    return LoadGraphImageWithLoaders(&sd, image, loaders) == 0 ? 0 : -1;
}

void AdoptGraphImage_NoLock(GraphImage* image) {
    if (image) AdoptTracked_NoLock(image->pixels);
}

int AddUserImageLoader_NoLock(ImageLoader loader) {
    if (!loader) return -1;
    ImageLoader* slots = g_userLoaders.slots;
    // A loader already registered is refused, so each occupies at most one slot and one removal is
    // enough.
    if (std::find(slots, slots + kUserImageLoaderSlots, loader) != slots + kUserImageLoaderSlots) return -1;
    // Searching for null finds the first gap; with all ten slots taken the loader is refused.
    ImageLoader* empty = std::find(slots, slots + kUserImageLoaderSlots, nullptr);
    if (empty == slots + kUserImageLoaderSlots) return -1;
    *empty = loader;
    g_userLoaders.count++;
    return 0;
}

int RemoveUserImageLoader_NoLock(ImageLoader loader) {
    if (!loader) return -1;
    ImageLoader* slots = g_userLoaders.slots;
    // The other loaders are not shifted down, so their relative order is kept.
    ImageLoader* at = std::find(slots, slots + kUserImageLoaderSlots, loader);
    if (at == slots + kUserImageLoaderSlots) return -1;
    *at = nullptr;
    g_userLoaders.count--;
    return 0;
}

// ---------------------------------------------------------------- entries

int CreateGraphImageARGB8(int width, int height, GraphImage* image) {
    // The public entries wrap the _NoLock bodies in LockedCall; code already running under the
    // lock calls the _NoLock form directly.
    return LockedCall([&] { return CreateGraphImageARGB8_NoLock(width, height, image); });
}
int CreateGraphImageXRGB8(int width, int height, GraphImage* image) {
    return LockedCall([&] { return CreateGraphImageXRGB8_NoLock(width, height, image); });
}
int CreateGraphImageRGB24(int width, int height, GraphImage* image) {
    return LockedCall([&] { return CreateGraphImageRGB24_NoLock(width, height, image); });
}
int FreeGraphImage(GraphImage* image) {
    return LockedCall([&] { return FreeGraphImage_NoLock(image); });
}
int FreeGraphImage2(GraphImage* image) {
    return LockedCall([&] { return FreeGraphImage2_NoLock(image); });
}
int FillGraphImageColor(GraphImage* image, int r, int g, int b, int a) {
    return LockedCall([&] { return FillGraphImageColor_NoLock(image, r, g, b, a); });
}
int SetGraphImagePixel(GraphImage* image, int x, int y, int r, int g, int b, int a) {
    return LockedCall([&] { return SetGraphImagePixel_NoLock(image, x, y, r, g, b, a); });
}
int GetGraphImagePixel(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a) {
    return LockedCall([&] { return GetGraphImagePixel_NoLock(image, x, y, r, g, b, a); });
}
// Touches only the caller's record: no lock.
uint32_t GetGraphImagePixelARGB(const GraphImage* image, int x, int y) {
    return GetGraphImagePixelARGB_NoLock(image, x, y);
}
int BltGraphImage(int srcX, int srcY, int width, int height, int destX, int destY, const GraphImage* src,
                  GraphImage* dest) {
    return LockedCall(
        [&] { return BltGraphImage_NoLock(srcX, srcY, width, height, destX, destY, src, dest); });
}
// Touches only the caller's record: no lock.
int MirrorGraphImage(GraphImage* image) {
    return MirrorGraphImage_NoLock(image);
}
int LoadGraphImageFromStream(StreamData* stream, GraphImage* image) {
    // The whole decode runs inside the locked call, program loaders included. DecodePictureBytes
    // is the route for decoding with the lock given up.
    return LockedCall([&] { return LoadGraphImageFromStream_NoLock(stream, image); });
}
int AddUserImageLoader(ImageLoader loader) {
    // The duplicate search, the gap search and the store must happen as one step, or two threads
    // could pick the same gap.
    return LockedCall([&] { return AddUserImageLoader_NoLock(loader); });
}
int RemoveUserImageLoader(ImageLoader loader) {
    return LockedCall([&] { return RemoveUserImageLoader_NoLock(loader); });
}

// Device-independent bitmaps in memory. The bitmap info block is read and written field by
// field (little-endian); drawing a DIB into rows of another format is done here by the
// converting blitter, in place of the system's DIB drawing (channels that gain bits repeat
// their top bits, the same on every path, mirrored or not), and a DibSection stands where a
// system bitmap stood.
#include "image/dib_convert.h"

#include <climits>
#include <cstring>

#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "image/graph_image.h"

namespace {

// ---------------------------------------------------------------- records and constants

constexpr const char* kDibCreateFailed = "ＤＩＢの作成に失敗しました3\n";
constexpr const char* kRgb24AllocFailed =
    "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n";
constexpr const char* kDibUnsupported = "描画できない形式のＤＩＢです\n";
constexpr const char* kDibBadSize = "ＤＩＢのサイズが不正です\n";

// ---------------------------------------------------------------- internal helpers

uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Load32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Width and row count of a DIB, or false when it has no drawable size.
bool DibSize(const DibHeader& h, int* width, int* height) {
    // The sign of the height gives the row order, so a negative one is valid here. INT_MIN is
    // refused before the next line because its negation does not fit an int.
    if (h.width <= 0 || h.width > kMaxImageSide || h.height == 0 || h.height == INT_MIN) return false;
    int rows = h.height < 0 ? -h.height : h.height;
    if (rows > kMaxImageSide) return false;
    *width = h.width;
    *height = rows;
    return true;
}

// Bytes of one stored row: whole 32-bit words.
int64_t DibRowBytes(int width, int bitCount) {
    // Three pixels of 24 bits are 72 bits; (72 + 31) / 32 is 3 words, so 12 bytes. The product is
    // 64-bit so that a large width cannot overflow it.
    return (int64_t(width) * bitCount + 31) / 32 * 4;
}

// The colour table: colours-used entries (all 2^bits when 0 or too many), as far as the block
// holds them; the rest are black.
void ReadDibPalette(const DibSource& dib, int bitCount, ColorFormat* format) {
    // The format is made first and its palette cleared after, so entries beyond the stored table
    // stay black whatever the maker put there.
    MakeColorFormatPal8_NoLock(format);
    std::memset(format->palette, 0, sizeof format->palette);
    // Reads the whole header, so callers must have checked that the info block holds one.
    DibHeader h = ReadDibHeader(dib.info);
    size_t count = size_t(1) << bitCount;
    // For 4 bits the full count is 16: a colours-used of 10 lowers it to 10, while 0 or 300 leaves
    // it at 16.
    if (h.clrUsed != 0 && h.clrUsed < count) count = h.clrUsed;
    // The sizes are unsigned, so a block shorter than the header must not reach the subtraction,
    // which would wrap to a huge room. A header followed by 32 bytes has room for 8 entries.
    size_t room =
        dib.infoSize > size_t(kBitmapInfoHeaderSize) ? (dib.infoSize - kBitmapInfoHeaderSize) / 4 : 0;
    if (count > room) count = room;
    const uint8_t* table = dib.info + kBitmapInfoHeaderSize;
    // Bytes are taken in stored order; the fourth byte of an entry is not used and 0 is put in its
    // place.
    for (size_t i = 0; i < count; i++)
        format->palette[i] = PaletteEntry{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], 0};
}

// Expects the red, green and blue masks as three 32-bit words right behind the header. A zero mask
// refuses the DIB, and the alpha mask is set to 0, so no transparency is taken from the source.
bool ReadDibMasks(const DibSource& dib, int bitCount, ColorFormat* format) {
    if (dib.infoSize < size_t(kBitmapInfoHeaderSize + 12)) return false;
    const uint8_t* m = dib.info + kBitmapInfoHeaderSize;
    uint32_t r = Load32(m), g = Load32(m + 4), b = Load32(m + 8);
    if (r == 0 || g == 0 || b == 0) return false;
    MakeColorFormatFromMasks_NoLock(format, bitCount, r, g, b, 0);
    return true;
}

// Converts pixels x0 up to but not including x1 of a single source row into row y of the
// destination. The source pitch is 0 because the blitter is given one row.
int ConvertRow(const ColorFormat& srcFormat, const uint8_t* src, int x0, int x1, int y, void* dest,
               int destPitch, const ColorFormat* destFormat, int width, int mirror) {
    Rect rect{x0, 0, x1, 1};
    // When mirrored, the span must land at its reflected place: in a width of 10, pixels 2 to 4
    // (x0 2, x1 5) start at column 5. Without this, the separate spans of a run-length row would
    // each flip on the spot.
    int destX = mirror ? width - x1 : x0;
    // The offset is computed as ptrdiff_t, so a large y times the pitch does not overflow an int.
    uint8_t* row = static_cast<uint8_t*>(dest) + ptrdiff_t(y) * destPitch;
    return ConvertBltImageFullRange_NoLock(row, destPitch, destFormat, src, 0, &srcFormat, destX, 0, &rect,
                                           mirror);
}

// Run-length data decoded into palette indices plus a mark of which pixels it wrote; every
// run, delta and literal is clipped to the image and no read passes the data.
struct RleImage {
    // One palette index per pixel, width per row with no padding, stored top row first whatever
    // the order of the file.
    uint8_t* index;
    // Has the same layout as index: 1 where the data set a pixel, 0 where it did not. The struct
    // owns neither array.
    uint8_t* written;
};

// Works through byte pairs. A first byte above 0 is a run of that length; a first byte of 0 makes
// the second a command: 0 ends the row, 1 ends the image, 2 moves the position, and 3 or more is a
// count of literal pixels.
void DecodeRle(const uint8_t* data, size_t size, int fourBit, int width, int height, int bottomUp,
               const RleImage& out) {
    // Bottom-up data starts on the last output row and climbs, so index and written come out
    // top-down in both cases.
    int row = bottomUp ? height - 1 : 0;
    int step = bottomUp ? -1 : 1;
    int x = 0;
    auto put = [&](uint8_t v) {
        if (x >= 0 && x < width && row >= 0 && row < height) {
            size_t at = size_t(row) * size_t(width) + size_t(x);
            out.index[at] = v;
            out.written[at] = 1;
        }
        // x advances even for a clipped pixel, so a run that is too long falls off the right edge
        // instead of wrapping onto the next row.
        x++;
    };
    size_t pos = 0;
    // Both bytes of the pair must be present. This also keeps pos at or below size after the step
    // of 2, which the subtraction in the literal branch needs.
    while (pos + 1 < size) {
        uint8_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // A 4-bit run alternates the two halves of value, the high one first: count 3 with
            // value 0x12 writes 1, 2, 1.
            for (int i = 0; i < count; i++) put(fourBit ? (i & 1 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            row += step;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // The move takes two further bytes, right and then onward. The pixels it jumps over
            // stay unmarked, and the row part follows step, so it climbs in a bottom-up image.
            if (pos + 1 >= size) break;
            x += data[pos];
            row += step * data[pos + 1];
            pos += 2;
        } else {
            // Five 4-bit pixels fill (5 + 1) / 2 = 3 bytes, and the padding added below moves pos
            // on by 4.
            size_t bytes = fourBit ? (size_t(value) + 1) / 2 : value;
            // A literal that would run past the data ends the decoding before any of its pixels is
            // written.
            if (bytes > size - pos) break;
            for (int i = 0; i < value; i++) {
                uint8_t b = data[pos + (fourBit ? size_t(i) / 2 : size_t(i))];
                put(fourBit ? (i & 1 ? b & 0x0F : b >> 4) : b);
            }
            pos += bytes + (bytes & 1);  // literals end on an even offset
        }
        // Rows move in one direction only, so once past the last one nothing later could land in
        // the image.
        if ((bottomUp && row < 0) || (!bottomUp && row >= height)) break;
    }
}

// Decodes the whole image first and converts afterwards, because the data may jump about and leave
// gaps. Returns -1 if the work buffer is too large or cannot be had.
int DrawRleDib(const DibSource& dib, const ColorFormat& palette, int fourBit, int width, int height,
               int bottomUp, void* dest, int destPitch, const ColorFormat* destFormat, int mirror) {
    size_t pixels = size_t(width) * size_t(height);
    // Each pixel needs two bytes, one for its index and one for its mark, so the limit is tested
    // on the doubled count.
    if (int64_t(pixels) * 2 > kMaxImageBytes) return -1;
    // The zero fill matters: a mark that is not 0 would make an unwritten pixel overwrite the
    // destination.
    uint8_t* buffer = static_cast<uint8_t*>(QvAllocZero(pixels * 2));
    if (!buffer) return -1;
    RleImage image{buffer, buffer + pixels};
    DecodeRle(dib.bits, dib.bitsSize, fourBit, width, height, bottomUp, image);
    // Pixels the data never reached keep what the destination held.
    for (int y = 0; y < height; y++) {
        const uint8_t* idx = image.index + size_t(y) * width;
        const uint8_t* mark = image.written + size_t(y) * width;
        // Neighbouring written pixels are gathered into one span per conversion. Marks 0 1 1 0 1 1
        // give two calls, for pixels 1 to 2 and 4 to 5.
        for (int x = 0; x < width;) {
            if (!mark[x]) {
                x++;
                continue;
            }
            int end = x;
            while (end < width && mark[end]) end++;
            ConvertRow(palette, idx, x, end, y, dest, destPitch, destFormat, width, mirror);
            x = end;
        }
    }
    QvFree(buffer);
    return 0;
}

// Handles DIBs with several pixels per byte: each row is unpacked into one index per byte, in a
// buffer reused for every row, and then converted as an 8-bit palette row.
int DrawPackedDib(const DibSource& dib, const ColorFormat& palette, int bitCount, int width, int height,
                  int bottomUp, int64_t rowBytes, void* dest, int destPitch, const ColorFormat* destFormat,
                  int mirror) {
    uint8_t* unpacked = static_cast<uint8_t*>(QvAlloc(size_t(width)));
    if (!unpacked) return -1;
    int perByte = 8 / bitCount;
    uint8_t low = uint8_t((1 << bitCount) - 1);
    for (int y = 0; y < height; y++) {
        // y counts output rows from the top; for bottom-up data, row 0 is therefore read from the
        // last stored row.
        const uint8_t* src = dib.bits + (bottomUp ? height - 1 - y : y) * rowBytes;
        for (int x = 0; x < width; x++) {
            // The leftmost pixel sits in the highest bits. With 4 bits, x 0 shifts by 4 and x 1 by
            // 0; with 1 bit, x 0 shifts by 7 and x 7 by 0. The mask low then removes the pixels to
            // its left.
            int shift = 8 - bitCount * (x % perByte + 1);
            unpacked[x] = uint8_t(src[x / perByte] >> shift) & low;
        }
        ConvertRow(palette, unpacked, 0, width, y, dest, destPitch, destFormat, width, mirror);
    }
    QvFree(unpacked);
    return 0;
}

// The header of the top-down, uncompressed DIBs this module hands out.
DibHeader TopDownDibHeader(int width, int height, int bitCount) {
    DibHeader h{};
    h.size = kBitmapInfoHeaderSize;
    h.width = width;
    // The negative height marks the rows as top-down, matching the order in which the buffers here
    // are filled.
    h.height = -height;
    h.planes = 1;
    h.bitCount = uint16_t(bitCount);
    return h;
}

}  // namespace

// ---------------------------------------------------------------- public bodies

DibHeader ReadDibHeader(const void* bitmapInfo) {
    // Takes no size, so the caller must guarantee 40 readable bytes. Fields are picked by offset,
    // which lets the block sit at any address and does not depend on the layout of DibHeader.
    const uint8_t* p = static_cast<const uint8_t*>(bitmapInfo);
    DibHeader h;
    h.size = Load32(p);
    h.width = int32_t(Load32(p + 4));
    h.height = int32_t(Load32(p + 8));
    h.planes = Load16(p + 12);
    h.bitCount = Load16(p + 14);
    h.compression = Load32(p + 16);
    h.sizeImage = Load32(p + 20);
    h.xPelsPerMeter = int32_t(Load32(p + 24));
    h.yPelsPerMeter = int32_t(Load32(p + 28));
    h.clrUsed = Load32(p + 32);
    h.clrImportant = Load32(p + 36);
    return h;
}

// The mirror image of ReadDibHeader: the offsets of the two must stay equal. It writes 40 bytes
// and nothing behind them, so a palette or masks are stored separately.
void WriteDibHeader(void* bitmapInfo, const DibHeader& h) {
    uint8_t* p = static_cast<uint8_t*>(bitmapInfo);
    Store32(p, h.size);
    Store32(p + 4, uint32_t(h.width));
    Store32(p + 8, uint32_t(h.height));
    Store16(p + 12, h.planes);
    Store16(p + 14, h.bitCount);
    Store32(p + 16, h.compression);
    Store32(p + 20, h.sizeImage);
    Store32(p + 24, uint32_t(h.xPelsPerMeter));
    Store32(p + 28, uint32_t(h.yPelsPerMeter));
    Store32(p + 32, h.clrUsed);
    Store32(p + 36, h.clrImportant);
}

// Picks one of three ways by compression and depth: run-length data is decoded first, 1 and 4 bits
// are unpacked row by row, and the other accepted depths go to the blitter in one call. Output
// rows are top-down in all three. Returns 0, or -1 for a DIB or destination it refuses.
int DrawDibIntoRows(const DibSource& dib, void* destRows, int destPitch, const ColorFormat* destFormat,
                    int mirror) {
    // Must come before the header is read, since the header reader does not check the size.
    if (dib.infoSize < size_t(kBitmapInfoHeaderSize) || !dib.bits) return -1;
    if (destFormat->bytesPerPixel < 2 || destFormat->bytesPerPixel > 4) return -1;
    DibHeader h = ReadDibHeader(dib.info);
    int width, height;
    if (!DibSize(h, &width, &height)) return -1;
    int bottomUp = h.height > 0 ? 1 : 0;
    int bits = h.bitCount;
    ColorFormat src{};

    // Run-length data is handled before the size test below because its length does not follow
    // from width and height; the decoder stops at bitsSize by itself.
    if ((h.compression == kDibRle8 && bits == 8) || (h.compression == kDibRle4 && bits == 4)) {
        ReadDibPalette(dib, bits, &src);
        return DrawRleDib(dib, src, bits == 4, width, height, bottomUp, destRows, destPitch, destFormat,
                          mirror);
    }
    int64_t rowBytes = DibRowBytes(width, bits);
    // All rows must lie within the data given. The product is 64-bit, and the first test keeps it
    // within the image limit before the pixels are touched.
    if (rowBytes * height > kMaxImageBytes || uint64_t(rowBytes * height) > dib.bitsSize) return -1;
    if (h.compression == kDibRgb && (bits == 1 || bits == 4)) {
        ReadDibPalette(dib, bits, &src);
        return DrawPackedDib(dib, src, bits, width, height, bottomUp, rowBytes, destRows, destPitch,
                             destFormat, mirror);
    }
    // These depths can be read by the blitter as they are, so only the source format has to be
    // chosen. Uncompressed 16-bit pixels are taken as 555, while 565 needs the bit-field form with
    // its masks.
    if (h.compression == kDibRgb && bits == 8)
        ReadDibPalette(dib, 8, &src);
    else if (h.compression == kDibRgb && bits == 16)
        MakeColorFormatFromMasks_NoLock(&src, 16, 0x7C00, 0x03E0, 0x001F, 0);
    else if (h.compression == kDibRgb && bits == 24)
        MakeColorFormatRGB24_NoLock(&src);
    else if (h.compression == kDibRgb && bits == 32)
        MakeColorFormatXRGB8_NoLock(&src);
    else if (h.compression == kDibBitFields && (bits == 16 || bits == 32)) {
        if (!ReadDibMasks(dib, bits, &src)) return -1;
    } else {
        return -1;
    }
    // Bottom-up rows are read from the last stored row with a negative pitch.
    const uint8_t* first = dib.bits + (bottomUp ? (height - 1) * rowBytes : 0);
    // With 3 rows of 8 bytes, bottom-up reading starts at offset 16 and steps by -8 to 8 and 0.
    int pitch = int(bottomUp ? -rowBytes : rowBytes);
    Rect rect{0, 0, width, height};
    ConvertBltImageFullRange_NoLock(destRows, destPitch, destFormat, first, pitch, &src, 0, 0, &rect, mirror);
    return 0;
}

// Renders any drawable DIB into a new 24-bit image. The image is filled in only after the drawing
// has succeeded, so a failure leaves it as it was.
int RenderDibToGraphImage24(const DibSource& dib, GraphImage* image) {
    int width, height;
    if (dib.infoSize < size_t(kBitmapInfoHeaderSize) || !DibSize(ReadDibHeader(dib.info), &width, &height))
        return WriteLogText(kDibCreateFailed);
    int64_t pitch = GraphImagePitchFor(width, height, 3);
    if (pitch < 0) return WriteLogText(kDibCreateFailed);
    // Zero-filled because run-length data may leave pixels out; those come out black.
    void* pixels = QvAllocZero(size_t(pitch) * size_t(height));
    if (!pixels) return WriteLogText(kRgb24AllocFailed);
    ColorFormat format{};
    MakeColorFormatRGB24_NoLock(&format);
    if (DrawDibIntoRows(dib, pixels, int(pitch), &format, 0) != 0) {
        QvFree(pixels);
        return WriteLogText(kDibUnsupported);
    }
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = uint32_t(pitch);
    // The new buffer passes to the image here; on the failure path above it was freed instead.
    image->pixels = pixels;
    return 0;
}

// Copies 24-bit rows into a new buffer with DIB row padding and describes it in bitmapInfo. The
// header is written last, so a failure leaves the block unchanged and, once the arguments are
// accepted, outPixels null.
int MakeBitmapInfo24FromRows_NoLock(void* bitmapInfo, int width, int height, int srcPitch,
                                    const void* srcRows, void** outPixels) {
    if (!bitmapInfo || !srcRows || !outPixels) return -1;
    *outPixels = nullptr;
    int64_t rowSize = GraphImagePitchFor(width, height, 3);
    if (rowSize < 0 || srcPitch < 0) return WriteLogText(kDibBadSize);
    uint8_t* out = static_cast<uint8_t*>(QvAllocZero(size_t(rowSize) * size_t(height)));
    if (!out) return -1;
    // A pitch of 0 means rows without padding: width 5 gives 15 bytes.
    int64_t pitch = srcPitch == 0 ? int64_t(width) * 3 : srcPitch;
    const uint8_t* src = static_cast<const uint8_t*>(srcRows);
    // With equal pitches one copy does it, but that reads the padding of the last row too, so the
    // source must include it.
    if (pitch == rowSize) {
        std::memcpy(out, src, size_t(rowSize) * size_t(height));
    } else {
        // Copies the pixels alone; the padding keeps the zeros of the allocation.
        for (int y = 0; y < height; y++) std::memcpy(out + y * rowSize, src + y * pitch, size_t(width) * 3);
    }
    *outPixels = out;
    DibHeader h = TopDownDibHeader(width, height, 24);
    WriteDibHeader(bitmapInfo, h);
    return 0;
}

// The result tells who owns the pixels: 1 means the image has a new buffer, while another copyFlag
// comes back unchanged when the image simply points at bits. Top-down 16-, 24- and 32-bit DIBs
// keep their format; the rest are drawn into a 24-bit image.
int ConvertDibToGraphImage_NoLock(const void* bitmapInfo, const void* bits, GraphImage* image, int copyFlag) {
    if (!bitmapInfo || !image) return -1;
    DibHeader h = ReadDibHeader(bitmapInfo);
    int width, height;
    bool direct = h.height < 0 && (h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32) &&
                  (h.compression == kDibRgb || h.compression == kDibBitFields);
    // A DIB the GDI form would have drawn fails as that drawing fails.
    if (!bits || !DibSize(h, &width, &height)) return WriteLogText(direct ? kDibBadSize : kDibCreateFailed);
    if (!direct) {
        // No sizes are passed in, so the info block is taken at its largest and the data as
        // unbounded. The caller must supply everything the header announces.
        DibSource dib{static_cast<const uint8_t*>(bitmapInfo), size_t(kBitmapInfoMaxSize),
                      static_cast<const uint8_t*>(bits), SIZE_MAX};
        // Drawing makes a new buffer whatever copyFlag asked for, hence the fixed 1.
        return RenderDibToGraphImage24(dib, image) == 0 ? 1 : -1;
    }
    ColorFormat format{};
    if (h.compression == kDibBitFields) {
        // Only the info block is needed to read the masks, so no pixel data is attached.
        DibSource dib{static_cast<const uint8_t*>(bitmapInfo), size_t(kBitmapInfoMaxSize), nullptr, 0};
        if (!ReadDibMasks(dib, h.bitCount, &format)) return WriteLogText(kDibUnsupported);
    } else if (h.bitCount == 16) {
        MakeColorFormatFromMasks_NoLock(&format, 16, 0x7C00, 0x03E0, 0x001F, 0);
    } else if (h.bitCount == 24) {
        MakeColorFormatRGB24_NoLock(&format);
    } else {
        MakeColorFormatXRGB8_NoLock(&format);  // a top-down 32-bit DIB is X8R8G8B8
    }
    RecomputeNoneMask_NoLock(&format);
    int64_t pitch = GraphImagePitchFor(width, height, format.bytesPerPixel);
    if (pitch < 0) return WriteLogText(kDibBadSize);
    // Unless copyFlag is 1, the image shares the caller's memory, which must then outlive it.
    void* pixels = const_cast<void*>(bits);
    if (copyFlag == 1) {
        pixels = QvAlloc(size_t(pitch) * size_t(height));
        if (!pixels) return -1;
        std::memcpy(pixels, bits, size_t(pitch) * size_t(height));
    }
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = uint32_t(pitch);
    image->pixels = pixels;
    return copyFlag;
}

// Gives a top-down DIB of 8 or 24 bits. When the image's own buffer fits, it is handed out and
// copyFlag returned; otherwise a new buffer is made and the result is 1, so 1 means that outPixels
// is separate from the image.
int ConvertGraphImageToDib_NoLock(const GraphImage* image, void* bitmapInfo, void** outPixels, int copyFlag,
                                  int force24) {
    if (!image || !bitmapInfo || !outPixels) return -1;
    *outPixels = nullptr;
    if (!image->pixels || GraphImagePitchFor(image->width, image->height, 3) < 0)
        return WriteLogText(kDibBadSize);
    int width = image->width, height = image->height;
    uint8_t* info = static_cast<uint8_t*>(bitmapInfo);
    // Clears one 4-byte entry beyond the header, so the block must be at least that large; the
    // 8-bit form needs room for the full palette.
    std::memset(info, 0, kBitmapInfoHeaderSize + 4);
    DibHeader h = TopDownDibHeader(width, height, 0);
    const uint8_t* src = static_cast<const uint8_t*>(image->pixels);

    // Copies width × bytes of every row into rows of rowSize; result 1, or -1.
    auto compactCopy = [&](int64_t rowSize, int bytes) {
        uint8_t* out = static_cast<uint8_t*>(QvAllocZero(size_t(rowSize) * size_t(height)));
        if (!out) return -1;
        for (int y = 0; y < height; y++)
            std::memcpy(out + y * rowSize, src + size_t(y) * image->pitch, size_t(width) * bytes);
        *outPixels = out;
        return 1;
    };

    if (image->format.bytesPerPixel == 1 && !force24) {
        h.bitCount = 8;
        WriteDibHeader(info, h);
        std::memcpy(info + kBitmapInfoHeaderSize, image->format.palette, sizeof image->format.palette);
        int64_t rowSize = DibRowBytes(width, 8);
        // Sharing works only if the image's rows already have DIB padding: for width 5 the pitch
        // must be 8. Any other pitch has to be copied row by row.
        if (copyFlag != 1 && image->pitch == rowSize) {
            *outPixels = image->pixels;
            return copyFlag;
        }
        return compactCopy(rowSize, 1);
    }
    h.bitCount = 24;
    WriteDibHeader(info, h);
    int64_t rowSize = DibRowBytes(width, 24);
    const ColorFormat& f = image->format;
    // Pixels already in the DIB's 24-bit layout need no conversion. With copyFlag 1 even these go
    // on to the converter below, which makes the separate buffer.
    if (f.bitDepth == 24 && f.redMask == 0x00FF0000 && f.greenMask == 0x0000FF00 &&
        f.blueMask == 0x000000FF && copyFlag != 1) {
        if (image->pitch == rowSize) {
            *outPixels = image->pixels;
            return copyFlag;
        }
        return compactCopy(rowSize, 3);
    }
    uint8_t* out = static_cast<uint8_t*>(QvAllocZero(size_t(rowSize) * size_t(height)));
    if (!out) return -1;
    ColorFormat rgb24{};
    MakeColorFormatRGB24_NoLock(&rgb24);
    Rect rect{0, 0, width, height};
    // Every option is off, so this is a plain format conversion of the full image; both pitches
    // are given, so source and output rows may be padded differently.
    ConvertBltImage_NoLock(out, int(rowSize), &rgb24, image->pixels, int(image->pitch), &image->format,
                           nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0);
    *outPixels = out;
    return 1;
}

// Builds a top-down section of the requested format and draws the source DIB into it. Without a
// format the section is 24-bit. Any failure returns null and leaves nothing allocated.
DibSection* CreateDibSectionFromData_NoLock(const void* bitmapInfo, const void* bits, int mirror,
                                            ColorFormat* format) {
    if (!bitmapInfo) return nullptr;
    DibHeader src = ReadDibHeader(bitmapInfo);
    int width, height;
    if (!bits || !DibSize(src, &width, &height)) return nullptr;
    DibHeader h = TopDownDibHeader(width, height, 24);
    ColorFormat dest{};
    MakeColorFormatRGB24_NoLock(&dest);
    uint32_t masks[3] = {0, 0, 0};
    // A 16-bit request is met for any source, a deeper one than 24 only if the source is not
    // 24-bit. These sections carry their masks in the info block, so a 565 request stays 565.
    if (format && (format->bitDepth == 16 || (format->bitDepth > 24 && src.bitCount != 24))) {
        h.bitCount = format->bitDepth;
        h.compression = kDibBitFields;
        masks[0] = format->redMask;
        masks[1] = format->greenMask;
        masks[2] = format->blueMask;
        MakeColorFormatFromMasks_NoLock(&dest, format->bitDepth, masks[0], masks[1], masks[2], 0);
    } else if (format) {
        // A 32-bit request for a 24-bit source gives a 24-bit section, and the caller learns so.
        if (format->bitDepth == 32) MakeColorFormatRGB24_NoLock(format);
        // An 8-bit section would have no colour table to show: refused.
        if (format->bitDepth != 24) return nullptr;
    }
    // DrawDibIntoRows refuses other pixel sizes as well; testing here avoids allocating first.
    if (dest.bytesPerPixel < 2 || dest.bytesPerPixel > 4) return nullptr;
    int64_t pitch = GraphImagePitchFor(width, height, dest.bytesPerPixel);
    if (pitch < 0) return nullptr;
    DibSection* section = static_cast<DibSection*>(QvAllocZero(sizeof(DibSection)));
    if (!section) return nullptr;
    section->bits = QvAllocZero(size_t(pitch) * size_t(height));
    if (!section->bits) {
        QvFree(section);
        return nullptr;
    }
    WriteDibHeader(section->info, h);
    // The masks go right behind the header, where ReadDibMasks looks for them.
    if (h.compression == kDibBitFields)
        for (int i = 0; i < 3; i++) Store32(section->info + kBitmapInfoHeaderSize + 4 * i, masks[i]);
    section->width = width;
    section->height = height;
    section->bitCount = h.bitCount;
    section->pitch = int32_t(pitch);
    DibSource dib{static_cast<const uint8_t*>(bitmapInfo), size_t(kBitmapInfoMaxSize),
                  static_cast<const uint8_t*>(bits), SIZE_MAX};
    // On failure the section already holds its bits, so the normal delete releases both
    // allocations.
    if (DrawDibIntoRows(dib, section->bits, section->pitch, &dest, mirror) != 0) {
        DeleteDibSection_NoLock(section);
        return nullptr;
    }
    return section;
}

int DeleteDibSection_NoLock(DibSection* section) {
    if (!section) return -1;
    // The pixels go first, since their pointer lives in the section. Pixels and section are two
    // allocations, and the caller must drop its pointer to either.
    QvFree(section->bits);
    QvFree(section);
    return 0;
}

// ---------------------------------------------------------------- entries
// They take the lock because they allocate from the shared tracked allocator.

int MakeBitmapInfo24FromRows(void* bitmapInfo, int width, int height, int srcPitch, const void* srcRows,
                             void** outPixels) {
    // The lock is taken out here and the bodies call each other's _NoLock forms, so one entry
    // takes it once however many bodies run.
    return LockedCall([&] {
        return MakeBitmapInfo24FromRows_NoLock(bitmapInfo, width, height, srcPitch, srcRows, outPixels);
    });
}
int ConvertDibToGraphImage(const void* bitmapInfo, const void* bits, GraphImage* image, int copyFlag) {
    return LockedCall([&] { return ConvertDibToGraphImage_NoLock(bitmapInfo, bits, image, copyFlag); });
}
int ConvertGraphImageToDib(const GraphImage* image, void* bitmapInfo, void** outPixels, int copyFlag,
                           int force24) {
    return LockedCall(
        [&] { return ConvertGraphImageToDib_NoLock(image, bitmapInfo, outPixels, copyFlag, force24); });
}
DibSection* CreateDibSectionFromData(const void* bitmapInfo, const void* bits, int mirror,
                                     ColorFormat* format) {
    return LockedCall([&] { return CreateDibSectionFromData_NoLock(bitmapInfo, bits, mirror, format); });
}
// Sections from CreateDibSectionFromData are released here rather than with a bare free, which
// would leave their pixels behind.
int DeleteDibSection(DibSection* section) {
    return LockedCall([&] { return DeleteDibSection_NoLock(section); });
}

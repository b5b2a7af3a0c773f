// BMP reader: the first built-in image loader. Uncompressed 4-, 8- and 24-bit files and
// run-length RLE8 and RLE4 files are decoded here into palette indices or R8G8B8 rows; 1-bit,
// 16- and 32-bit files and bit-field files are drawn into R8G8B8 rows by the DIB renderer.
// Headers of 40 bytes or more (V4 and V5 too) are read; every size, offset and run is checked.
#include <cstring>

#include "base/memory.h"
#include "image/color_format.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kBmpKind[] = "ＢＭＰ";
constexpr int kFileHeaderSize = 14;
constexpr int kMaskBytes = 12;  // red, green and blue masks right after the first 40 header bytes

// The fields of the file and info headers that the reader uses.
struct BmpHeader {
    uint32_t dataOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;  // positive: rows stored bottom-up
    uint16_t bitCount;
    uint32_t compression;
    uint32_t clrUsed;
};

// Bytes of one stored row: the row's bits rounded up to whole bytes, then to 4 bytes.
int64_t FileRowBytes(int64_t width, int bitCount) {
    return (width * bitCount + 31) / 32 * 4;
}

// Fills the image's palette from the colour table, fourth bytes cleared; entries the file does
// not hold become black. Only `count` entries are written.
void StorePalette(ColorFormat* format, const uint8_t* table, int entries, int count) {
    for (int i = 0; i < count; ++i) {
        PaletteEntry& e = format->palette[i];
        if (i < entries) {
            e.blue = table[i * 4];
            e.green = table[i * 4 + 1];
            e.red = table[i * 4 + 2];
        } else {
            e.blue = e.green = e.red = 0;
        }
        e.reserved = 0;
    }
}

// Run-length data (RLE8 for 8 bits, RLE4 for 4) into one palette index per byte. Runs may
// cover the row's padding, as encoders write it, but never pass the stored row; pixels past the
// width are dropped. Data that ends without the end-of-bitmap escape is accepted only right after
// the end of line that closed the last row. False for malformed data.
bool DecodeRle(const uint8_t* data, int64_t size, int bitCount, const BmpHeader& h, uint8_t* out,
               int64_t pitch) {
    const int64_t width = h.width;
    const int64_t height = h.height < 0 ? -int64_t(h.height) : h.height;
    const bool bottomUp = h.height > 0;
    const int64_t rowLimit = FileRowBytes(width, bitCount) * 8 / bitCount;
    int64_t x = 0, row = 0, i = 0;
    auto put = [&](uint8_t index) {
        if (x < width) out[(bottomUp ? height - 1 - row : row) * pitch + x] = index;
        ++x;
    };
    for (;;) {
        if (i + 2 > size) return row >= height;
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            if (row >= height || x + count > rowLimit) return false;
            for (int k = 0; k < count; ++k) put(bitCount == 8 ? value : (k & 1) ? value & 0x0F : value >> 4);
        } else if (value == 0) {
            x = 0;
            if (++row > height) return false;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (i + 2 > size) return false;
            x += data[i];
            row += data[i + 1];
            i += 2;
            if (x > rowLimit || row > height) return false;
        } else {
            const int64_t bytes = bitCount == 8 ? value : (value + 1) / 2;
            if (i + bytes > size || row >= height || x + value > rowLimit) return false;
            for (int k = 0; k < value; ++k)
                put(bitCount == 8 ? data[i + k] : (k & 1) ? data[i + k / 2] & 0x0F : data[i + k / 2] >> 4);
            i += bytes + (bytes & 1);  // absolute runs end on an even offset
        }
    }
}

// Four-bit rows into one index per byte, top-down.
void Unpack4Bit(const uint8_t* data, int64_t fileRow, const BmpHeader& h, uint8_t* out, int64_t pitch) {
    const int64_t height = h.height < 0 ? -int64_t(h.height) : h.height;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = data + (h.height > 0 ? height - 1 - y : y) * fileRow;
        uint8_t* dst = out + y * pitch;
        for (int64_t x = 0; x + 1 < h.width; x += 2) {
            dst[x] = src[x / 2] >> 4;
            dst[x + 1] = src[x / 2] & 0x0F;
        }
        if (h.width & 1) dst[h.width - 1] = src[h.width / 2] >> 4;
    }
}

// Puts bottom-up rows in top-down order, in place.
void ReverseRows(uint8_t* rows, int64_t pitch, int64_t height) {
    for (int64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = rows + top * pitch;
        uint8_t* b = rows + bottom * pitch;
        for (int64_t k = 0; k < pitch; ++k) {
            uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

// Kinds the DIB renderer draws: 1 bit with its colour table, 16 and 32 bits plain or with bit
// fields. Everything else that this file does not decode itself is refused.
bool IsRenderedKind(const BmpHeader& h) {
    if (h.compression == kDibRgb) return h.bitCount == 1 || h.bitCount == 16 || h.bitCount == 32;
    if (h.compression == kDibBitFields) return h.bitCount == 16 || h.bitCount == 32;
    return false;
}

bool IsDecodedKind(const BmpHeader& h) {
    if (h.compression == kDibRle8) return h.bitCount == 8;
    if (h.compression == kDibRle4) return h.bitCount == 4;
    return h.compression == kDibRgb && (h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 24);
}

// The body of DecodeBmpImage once the signature matched; every refusal is logged.
int DecodeRecognisedBmp(StreamData* stream, int64_t streamSize, const uint8_t* fileHeader,
                        GraphImage* image) {
    uint8_t info[40];
    if (!StreamReadBytes(stream, info, sizeof info)) return RefuseImage(kBmpKind, kReasonTruncated);
    BmpHeader h;
    h.dataOffset = LoadU32LE(fileHeader + 10);
    h.infoSize = LoadU32LE(info);
    h.width = LoadI32LE(info + 4);
    h.height = LoadI32LE(info + 8);
    h.bitCount = LoadU16LE(info + 14);
    h.compression = LoadU32LE(info + 16);
    h.clrUsed = LoadU32LE(info + 32);

    const int64_t width = h.width;
    const int64_t height = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    if (h.infoSize < 40) return RefuseImage(kBmpKind, kReasonUnsupported);
    if (!IsDecodedKind(h) && !IsRenderedKind(h)) return RefuseImage(kBmpKind, kReasonUnsupported);
    const int64_t tableOffset = kFileHeaderSize + int64_t(h.infoSize);
    if (h.dataOffset < tableOffset || h.dataOffset > streamSize)
        return RefuseImage(kBmpKind, kReasonBadOffset);
    const bool rendered = IsRenderedKind(h);
    const int64_t outPitch = rendered || h.bitCount == 24 ? (width * 3 + 3) / 4 * 4 : (width + 3) / 4 * 4;
    if (!ImageSizeAllowed(width, height, outPitch)) return RefuseImage(kBmpKind, kReasonBadSize);

    // The colour table starts where the header says it ends; a short table (fewer colours
    // used, or less room before the pixels) leaves the remaining entries black.
    const int tableEntries = h.bitCount <= 8 ? 1 << h.bitCount : 0;
    uint8_t table[256 * 4] = {};
    int entriesRead = 0;
    if (tableEntries > 0) {
        int64_t want = h.clrUsed > 0 && h.clrUsed < uint32_t(tableEntries) ? h.clrUsed : tableEntries;
        const int64_t room = (int64_t(h.dataOffset) - tableOffset) / 4;
        if (want > room) want = room;
        if (want > 0 && (!StreamSeekTo(stream, tableOffset) || !StreamReadBytes(stream, table, want * 4)))
            return RefuseImage(kBmpKind, kReasonTruncated);
        entriesRead = int(want);
    }
    uint8_t masks[kMaskBytes] = {};
    if (h.bitCount == 16 || h.bitCount == 32) {
        if (h.compression == kDibBitFields && h.dataOffset < 40 + kFileHeaderSize + kMaskBytes)
            return RefuseImage(kBmpKind, kReasonBadOffset);
        if (h.compression == kDibBitFields &&
            (!StreamSeekTo(stream, kFileHeaderSize + 40) || !StreamReadBytes(stream, masks, sizeof masks)))
            return RefuseImage(kBmpKind, kReasonTruncated);
        if (h.compression == kDibBitFields &&
            (LoadU32LE(masks) == 0 || LoadU32LE(masks + 4) == 0 || LoadU32LE(masks + 8) == 0))
            return RefuseImage(kBmpKind, kReasonUnsupported);
    }
    // A 32-bit bit-field file whose header goes on to an alpha mask (the longer headers) keeps
    // its alpha: the rows are used as they are, in a format of those four masks.
    uint32_t alphaMask = 0;
    if (h.bitCount == 32 && h.compression == kDibBitFields && h.infoSize >= 40 + kMaskBytes + 4) {
        uint8_t alpha[4];
        if (!StreamSeekTo(stream, kFileHeaderSize + 40 + kMaskBytes) || !StreamReadBytes(stream, alpha, 4))
            return RefuseImage(kBmpKind, kReasonTruncated);
        alphaMask = LoadU32LE(alpha);
    }

    // Pixel data: exactly the stored rows for uncompressed files, everything up to the end of
    // the stream for run-length data.
    const bool runLength = h.compression == kDibRle8 || h.compression == kDibRle4;
    const int64_t fileRow = FileRowBytes(width, h.bitCount);
    const int64_t available = streamSize - h.dataOffset;
    int64_t dataSize = fileRow * height;
    if (runLength) {
        dataSize = available < kMaxImageBytes ? available : kMaxImageBytes;
        if (dataSize < 2) return RefuseImage(kBmpKind, kReasonTruncated);
    } else if (dataSize > available) {
        return RefuseImage(kBmpKind, kReasonTruncated);
    }
    uint8_t* data = static_cast<uint8_t*>(QvAlloc(size_t(dataSize)));
    if (!data) return RefuseImage(kBmpKind, kReasonNoMemory);
    if (!StreamSeekTo(stream, h.dataOffset) || !StreamReadBytes(stream, data, dataSize)) {
        QvFree(data);
        return RefuseImage(kBmpKind, kReasonTruncated);
    }

    if (alphaMask != 0) {
        if (!ImageSizeAllowed(width, height, fileRow)) {
            QvFree(data);
            return RefuseImage(kBmpKind, kReasonBadSize);
        }
        if (h.height > 0) ReverseRows(data, fileRow, height);
        MakeColorFormatFromMasks_NoLock(&image->format, 32, LoadU32LE(masks), LoadU32LE(masks + 4),
                                        LoadU32LE(masks + 8), alphaMask);
        RecomputeNoneMask_NoLock(&image->format);
        image->width = int32_t(width);
        image->height = int32_t(height);
        image->pitch = uint32_t(fileRow);
        image->pixels = data;
        return 0;
    }

    if (rendered) {
        uint8_t dibInfo[kBitmapInfoMaxSize];
        memcpy(dibInfo, info, 40);
        dibInfo[0] = 40;
        dibInfo[1] = dibInfo[2] = dibInfo[3] = 0;
        memset(dibInfo + 32, 0, 4);  // colours used: the whole table follows
        size_t infoSize = 40;
        if (tableEntries > 0) {
            memcpy(dibInfo + 40, table, size_t(tableEntries) * 4);
            infoSize += size_t(tableEntries) * 4;
        } else {
            memcpy(dibInfo + 40, masks, sizeof masks);
            infoSize += sizeof masks;
        }
        const DibSource dib{dibInfo, infoSize, data, size_t(dataSize)};
        const int result = RenderDibToGraphImage24(dib, image);
        QvFree(data);
        return result == 0 ? 0 : -1;
    }

    uint8_t* pixels = data;
    if (runLength || h.bitCount == 4) {
        pixels = static_cast<uint8_t*>(QvAllocZero(size_t(outPitch * height)));
        if (!pixels) {
            QvFree(data);
            return RefuseImage(kBmpKind, kReasonNoMemory);
        }
        if (!runLength) {
            Unpack4Bit(data, fileRow, h, pixels, outPitch);
        } else if (!DecodeRle(data, dataSize, h.bitCount, h, pixels, outPitch)) {
            QvFree(pixels);
            QvFree(data);
            return RefuseImage(kBmpKind, kReasonBadRuns);
        }
        QvFree(data);
    } else if (h.height > 0) {
        ReverseRows(pixels, outPitch, height);
    }

    if (h.bitCount == 24) {
        MakeColorFormatRGB24_NoLock(&image->format);
    } else {
        MakeColorFormatPal8_NoLock(&image->format);
        StorePalette(&image->format, table, entriesRead, h.bitCount == 8 ? 256 : 16);
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = uint32_t(outPitch);
    image->pixels = pixels;
    return 0;
}

}  // namespace

int DecodeBmpImage(StreamData* stream, GraphImage* image) {
    const int64_t size = StreamLength(stream);
    uint8_t fileHeader[kFileHeaderSize];
    if (size < kFileHeaderSize || !StreamSeekTo(stream, 0) ||
        !StreamReadBytes(stream, fileHeader, kFileHeaderSize) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return -1;
    return DecodeRecognisedBmp(stream, size, fileHeader, image);
}

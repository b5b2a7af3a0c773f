// TGA reader: Truevision files of types 1 and 9 (colour-mapped, plain and run-length) and 2 and
// 10 (true colour), with 16-, 24- or 32-bit pixels or colour-map entries. TGA has no signature,
// so a header that is not plausible is turned down quietly; once the header is plausible, every
// refusal is logged. Rows come out top-down and left to right.
#include <cstring>

#include "base/memory.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kTgaKind[] = "ＴＧＡ";
constexpr int kTgaHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE";
constexpr int kMaxSide = 4095;
constexpr uint8_t kDescRightToLeft = 0x10;
constexpr uint8_t kDescTopDown = 0x20;

enum TgaType : uint8_t { kColorMapped = 1, kTrueColor = 2, kColorMappedRle = 9, kTrueColorRle = 10 };

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t mapFirst;
    uint16_t mapLength;
    uint8_t mapEntryBits;
    uint16_t xOrigin, yOrigin;
    uint16_t width, height;
    uint8_t pixelBits;
    uint8_t descriptor;
};

// Channel layout of the result, by bits per pixel (or per colour-map entry).
struct TgaPixelLayout {
    int bits;
    uint32_t red, green, blue, alpha;
};
constexpr TgaPixelLayout kLayouts[] = {
    {16, 0x7C00, 0x03E0, 0x001F, 0},  // the attribute bit stays in the pixel, outside every channel
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
};

const TgaPixelLayout* FindLayout(int bits) {
    for (const TgaPixelLayout& layout : kLayouts)
        if (layout.bits == bits) return &layout;
    return nullptr;
}

TgaHeader ParseHeader(const uint8_t* p) {
    TgaHeader h;
    h.idLength = p[0];
    h.colorMapType = p[1];
    h.imageType = p[2];
    h.mapFirst = LoadU16LE(p + 3);
    h.mapLength = LoadU16LE(p + 5);
    h.mapEntryBits = p[7];
    h.xOrigin = LoadU16LE(p + 8);
    h.yOrigin = LoadU16LE(p + 10);
    h.width = LoadU16LE(p + 12);
    h.height = LoadU16LE(p + 14);
    h.pixelBits = p[16];
    h.descriptor = p[17];
    return h;
}

bool IsColorMapped(const TgaHeader& h) {
    return h.imageType == kColorMapped || h.imageType == kColorMappedRle;
}

// The plausibility test that stands in for a signature.
const TgaPixelLayout* PlausibleLayout(const TgaHeader& h) {
    if (h.imageType != kColorMapped && h.imageType != kTrueColor && h.imageType != kColorMappedRle &&
        h.imageType != kTrueColorRle)
        return nullptr;
    if (h.xOrigin != 0 || h.yOrigin != 0) return nullptr;
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) return nullptr;
    if (IsColorMapped(h) && (h.pixelBits != 8 || h.mapLength == 0 || h.mapFirst + h.mapLength > 256))
        return nullptr;
    return FindLayout(IsColorMapped(h) ? h.mapEntryBits : h.pixelBits);
}

// Run-length packets into count values of valueSize bytes. A packet that runs past the last
// value is cut there; data that ends before all values are produced is refused.
bool DecodeRunLength(const uint8_t* data, int64_t size, int valueSize, int64_t count, uint8_t* out) {
    int64_t i = 0, produced = 0;
    while (produced < count) {
        if (i >= size) return false;
        const uint8_t header = data[i++];
        int64_t n = (header & 0x7F) + 1;
        if (n > count - produced) n = count - produced;
        uint8_t* dst = out + produced * valueSize;
        if (header & 0x80) {
            if (i + valueSize > size) return false;
            for (int64_t k = 0; k < n; ++k) memcpy(dst + k * valueSize, data + i, size_t(valueSize));
            i += valueSize;
        } else {
            const int64_t bytes = ((header & 0x7F) + 1) * int64_t(valueSize);
            if (i + bytes > size) return false;
            memcpy(dst, data + i, size_t(n * valueSize));
            i += bytes;
        }
        produced += n;
    }
    return true;
}

// Reads the stored values (indices or pixels) of the picture, plain or run-length.
const char* ReadStoredValues(StreamData* stream, const TgaHeader& h, int64_t dataStart, int64_t dataEnd,
                             int valueSize, uint8_t* out) {
    const int64_t count = int64_t(h.width) * h.height;
    if (h.imageType == kColorMapped || h.imageType == kTrueColor) {
        if (dataStart + count * valueSize > dataEnd) return kReasonTruncated;
        return StreamReadBytes(stream, out, count * valueSize) ? nullptr : kReasonTruncated;
    }
    if (dataEnd <= dataStart) return kReasonTruncated;
    // No packet stream for this picture is longer than one literal packet per value.
    int64_t size = dataEnd - dataStart;
    if (size > count * (valueSize + 1)) size = count * (valueSize + 1);
    uint8_t* packets = static_cast<uint8_t*>(QvAlloc(size_t(size)));
    if (!packets) return kReasonNoMemory;
    const char* refusal = nullptr;
    if (!StreamReadBytes(stream, packets, size))
        refusal = kReasonTruncated;
    else if (!DecodeRunLength(packets, size, valueSize, count, out))
        refusal = kReasonBadRuns;
    QvFree(packets);
    return refusal;
}

// Every stored pixel to its displayed place; rows are reversed for bottom-up files and pixels
// within a row for right-to-left ones.
void Reorient(const uint8_t* src, uint8_t* dst, const TgaHeader& h, int bytes) {
    const bool topDown = h.descriptor & kDescTopDown;
    const bool rightToLeft = h.descriptor & kDescRightToLeft;
    const int64_t pitch = int64_t(h.width) * bytes;
    for (int64_t y = 0; y < h.height; ++y) {
        const uint8_t* in = src + y * pitch;
        uint8_t* out = dst + (topDown ? y : h.height - 1 - y) * pitch;
        if (!rightToLeft) {
            memcpy(out, in, size_t(pitch));
            continue;
        }
        for (int64_t x = 0; x < h.width; ++x)
            memcpy(out + (h.width - 1 - x) * bytes, in + x * bytes, size_t(bytes));
    }
}

// The body once the header is plausible; every refusal is logged.
int DecodePlausibleTga(StreamData* stream, const TgaHeader& h, const TgaPixelLayout& layout, int64_t dataEnd,
                       GraphImage* image) {
    const int bytes = layout.bits / 8;
    const int64_t pixelCount = int64_t(h.width) * h.height;
    int64_t position = kTgaHeaderSize + h.idLength;

    uint8_t palette[256 * 4] = {};
    if (IsColorMapped(h)) {
        const int64_t mapBytes = int64_t(h.mapLength) * bytes;
        if (!StreamSeekTo(stream, position) || position + mapBytes > dataEnd ||
            !StreamReadBytes(stream, palette + h.mapFirst * bytes, mapBytes))
            return RefuseImage(kTgaKind, kReasonTruncated);
        position += mapBytes;
    } else if (h.colorMapType != 0) {
        // A true-colour file may still carry a colour map: its pixels start after it.
        position += int64_t(h.mapLength) * ((h.mapEntryBits + 7) / 8);
    }
    if (position > dataEnd || !StreamSeekTo(stream, position)) return RefuseImage(kTgaKind, kReasonBadOffset);

    const int valueSize = IsColorMapped(h) ? 1 : bytes;
    uint8_t* stored = static_cast<uint8_t*>(QvAlloc(size_t(pixelCount * bytes)));
    if (!stored) return RefuseImage(kTgaKind, kReasonNoMemory);
    // Indices are read into the tail of the pixel buffer and expanded forward into it.
    uint8_t* values = stored + pixelCount * (bytes - valueSize);
    if (const char* refusal = ReadStoredValues(stream, h, position, dataEnd, valueSize, values)) {
        QvFree(stored);
        return RefuseImage(kTgaKind, refusal);
    }
    if (IsColorMapped(h))
        for (int64_t i = 0; i < pixelCount; ++i)
            memcpy(stored + i * bytes, palette + values[i] * bytes, size_t(bytes));

    uint8_t* pixels = stored;
    if ((h.descriptor & (kDescTopDown | kDescRightToLeft)) != kDescTopDown) {
        pixels = static_cast<uint8_t*>(QvAlloc(size_t(pixelCount * bytes)));
        if (!pixels) {
            QvFree(stored);
            return RefuseImage(kTgaKind, kReasonNoMemory);
        }
        Reorient(stored, pixels, h, bytes);
        QvFree(stored);
    }
    MakeColorFormatFromMasks_NoLock(&image->format, layout.bits, layout.red, layout.green, layout.blue,
                                    layout.alpha);
    image->width = h.width;
    image->height = h.height;
    image->pitch = uint32_t(h.width) * uint32_t(bytes);
    image->pixels = pixels;
    return 0;
}

}  // namespace

int DecodeTgaImage(StreamData* stream, GraphImage* image) {
    const int64_t size = StreamLength(stream);
    if (size < kTgaHeaderSize) return -1;
    // A footer whose extension offset is 0 marks the last 26 bytes as not part of the pixels.
    int64_t dataEnd = size;
    uint8_t footer[kFooterSize];
    if (size >= kTgaHeaderSize + kFooterSize && StreamSeekTo(stream, size - kFooterSize) &&
        StreamReadBytes(stream, footer, kFooterSize) && memcmp(footer + 8, kFooterSignature, 16) == 0 &&
        LoadU32LE(footer) == 0)
        dataEnd = size - kFooterSize;

    uint8_t raw[kTgaHeaderSize];
    if (!StreamSeekTo(stream, 0) || !StreamReadBytes(stream, raw, kTgaHeaderSize)) return -1;
    const TgaHeader h = ParseHeader(raw);
    const TgaPixelLayout* layout = PlausibleLayout(h);
    if (!layout) return -1;
    return DecodePlausibleTga(stream, h, *layout, dataEnd, image);
}

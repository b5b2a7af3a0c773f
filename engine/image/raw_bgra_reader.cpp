// Raw BGRA reader: the engine's own uncompressed format, a 16-byte header ("BGRA", channel
// sizes, width, height) and top-down rows of blue, green, red, alpha with 8 or 16 bits per
// channel. Both become A8R8G8B8; of 16-bit channels the high byte is kept.
#include "base/memory.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kBgraKind[] = "ＢＧＲＡ";
constexpr int kHeaderSize = 16;
constexpr uint32_t kChannels8 = 0x08080808;
constexpr uint32_t kChannels16 = 0x10101010;

// 16-bit channels: per row into a row buffer, then the high byte of each channel.
bool ReadWideRows(StreamData* stream, int64_t width, int64_t height, uint8_t* pixels) {
    uint8_t* row = static_cast<uint8_t*>(QvAlloc(size_t(width * 8)));
    if (!row) return false;
    for (int64_t y = 0; y < height; ++y) {
        if (!StreamReadBytes(stream, row, width * 8)) {
            QvFree(row);
            return false;
        }
        uint8_t* out = pixels + y * width * 4;
        for (int64_t x = 0; x < width; ++x) {
            out[x * 4] = row[x * 8 + 1];
            out[x * 4 + 1] = row[x * 8 + 3];
            out[x * 4 + 2] = row[x * 8 + 5];
            out[x * 4 + 3] = row[x * 8 + 7];
        }
    }
    QvFree(row);
    return true;
}

}  // namespace

int DecodeBgraImage(StreamData* stream, GraphImage* image) {
    uint8_t header[kHeaderSize];
    const int64_t size = StreamLength(stream);
    if (size < kHeaderSize || !StreamReadBytes(stream, header, kHeaderSize) || header[0] != 'B' ||
        header[1] != 'G' || header[2] != 'R' || header[3] != 'A')
        return -1;
    const uint32_t channels = LoadU32LE(header + 4);
    if (channels != kChannels8 && channels != kChannels16) return RefuseImage(kBgraKind, kReasonUnsupported);
    const int64_t width = LoadU32LE(header + 8);
    const int64_t height = LoadU32LE(header + 12);
    if (!ImageSizeAllowed(width, height, width * 4)) return RefuseImage(kBgraKind, kReasonBadSize);
    const int64_t fileBytes = width * height * (channels == kChannels8 ? 4 : 8);
    if (fileBytes > size - kHeaderSize) return RefuseImage(kBgraKind, kReasonTruncated);

    uint8_t* pixels = static_cast<uint8_t*>(QvAlloc(size_t(width * height * 4)));
    if (!pixels) return RefuseImage(kBgraKind, kReasonNoMemory);
    const bool read = channels == kChannels8 ? StreamReadBytes(stream, pixels, fileBytes)
                                             : ReadWideRows(stream, width, height, pixels);
    if (!read) {
        QvFree(pixels);
        return RefuseImage(kBgraKind, kReasonTruncated);
    }
    MakeColorFormatARGB8_NoLock(&image->format);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = uint32_t(width * 4);
    image->pixels = pixels;
    return 0;
}

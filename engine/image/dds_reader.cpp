// DDS reader: uncompressed DirectDraw Surface files. The pixel format comes from the header's
// masks (RGB flag) or from a Direct3D format code in the FourCC field; only the top-level
// surface is read. Block-compressed and other formats are refused.
#include "base/memory.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kDdsKind[] = "ＤＤＳ";
constexpr int kMagicSize = 4;
constexpr int kDescriptorSize = 124;
constexpr uint32_t kDdsdPitch = 0x8;

// Offsets inside the 124-byte surface descriptor.
constexpr int kOffFlags = 4;
constexpr int kOffHeight = 8;
constexpr int kOffWidth = 12;
constexpr int kOffPitch = 16;
constexpr int kOffPixelFlags = 76;
constexpr int kOffFourCC = 80;
constexpr int kOffBitCount = 84;
constexpr int kOffMasks = 88;

// Direct3D format codes that name an uncompressed layout.
struct DdsFormatRow {
    int32_t code;
    int32_t bitCount;
    uint32_t red, green, blue, alpha;
};
constexpr DdsFormatRow kDdsFormatTable[] = {
    {20, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},           // R8G8B8
    {21, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},  // A8R8G8B8
    {22, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},           // X8R8G8B8
    {23, 16, 0xF800, 0x07E0, 0x001F, 0},                       // R5G6B5
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0},                       // X1R5G5B5
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},                  // A1R5G5B5
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},                  // A4R4G4B4
    {27, 8, 0xE0, 0x1C, 0x03, 0},                              // R3G3B2
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00},                        // A8R3G3B2
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0},                       // X4R4G4B4
    {31, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000},  // A2B10G10R10
    {32, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},  // A8B8G8R8
    {33, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},           // X8B8G8R8
    {35, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},  // A2R10G10B10
};

const DdsFormatRow* FindFormat(uint32_t code) {
    for (const DdsFormatRow& row : kDdsFormatTable)
        if (uint32_t(row.code) == code) return &row;
    return nullptr;
}

// A layout every consumer of images can take: 16, 24 or 32 bits (an 8-bit format would be read
// as palette indices), red, green and blue present, and no mask outside the pixel or over another.
bool UsableMasks(int bits, const uint32_t masks[4]) {
    if (bits != 16 && bits != 24 && bits != 32) return false;
    const uint32_t depth = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        if ((masks[i] & ~depth) != 0 || (masks[i] & seen) != 0) return false;
        seen |= masks[i];
    }
    return masks[0] != 0 && masks[1] != 0 && masks[2] != 0;
}

}  // namespace

int DecodeDdsImage(StreamData* stream, GraphImage* image) {
    uint8_t magic[kMagicSize];
    const int64_t size = StreamLength(stream);
    if (size < kMagicSize || !StreamReadBytes(stream, magic, kMagicSize) || magic[0] != 'D' ||
        magic[1] != 'D' || magic[2] != 'S')
        return -1;
    uint8_t d[kDescriptorSize];
    if (!StreamReadBytes(stream, d, kDescriptorSize)) return RefuseImage(kDdsKind, kReasonTruncated);

    const uint32_t pixelFlags = LoadU32LE(d + kOffPixelFlags);
    int bits = 0;
    uint32_t masks[4];
    if (pixelFlags & kDDPFRgb) {
        bits = int(LoadU32LE(d + kOffBitCount));
        for (int i = 0; i < 4; ++i) masks[i] = LoadU32LE(d + kOffMasks + 4 * i);
    } else if (pixelFlags == kDDPFFourCC) {
        const DdsFormatRow* row = FindFormat(LoadU32LE(d + kOffFourCC));
        if (!row) return RefuseImage(kDdsKind, kReasonUnsupported);
        bits = row->bitCount & 0xFF;
        masks[0] = row->red;
        masks[1] = row->green;
        masks[2] = row->blue;
        masks[3] = row->alpha;
    } else {
        return RefuseImage(kDdsKind, kReasonUnsupported);
    }
    if (!UsableMasks(bits, masks)) return RefuseImage(kDdsKind, kReasonUnsupported);

    // Without a pitch in the header the rows are as wide as the chosen format makes them.
    const int64_t width = LoadU32LE(d + kOffWidth);
    const int64_t height = LoadU32LE(d + kOffHeight);
    const int64_t rowBytes = width * (bits / 8);
    const int64_t pitch =
        (LoadU32LE(d + kOffFlags) & kDdsdPitch) ? int64_t(LoadU32LE(d + kOffPitch)) : rowBytes;
    if (!ImageSizeAllowed(width, height, pitch) || pitch < rowBytes)
        return RefuseImage(kDdsKind, kReasonBadSize);
    if (pitch * height > size - kMagicSize - kDescriptorSize) return RefuseImage(kDdsKind, kReasonTruncated);

    uint8_t* pixels = static_cast<uint8_t*>(QvAlloc(size_t(pitch * height)));
    if (!pixels) return RefuseImage(kDdsKind, kReasonNoMemory);
    if (!StreamReadBytes(stream, pixels, pitch * height)) {
        QvFree(pixels);
        return RefuseImage(kDdsKind, kReasonTruncated);
    }
    MakeColorFormatFromMasks_NoLock(&image->format, bits, masks[0], masks[1], masks[2], masks[3]);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = uint32_t(pitch);
    image->pixels = pixels;
    return 0;
}

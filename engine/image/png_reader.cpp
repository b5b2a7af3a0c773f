// PNG reader: the glue between a StreamData and libpng. Pictures come out as palette indices,
// grey levels, R8G8B8 or A8R8G8B8 rows; grey pictures that carry alpha (an alpha channel or a
// transparency chunk) keep it and come out as A8R8G8B8. Library errors return to one recovery
// point that frees everything and refuses the file with a log line.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kPngKind[] = "ＰＮＧ";
constexpr int kSignatureBytes = 8;

// Everything the decode shares with libpng's callbacks, and what the recovery point frees.
struct PngStreamContext {
    StreamData* stream;
    int64_t size;      // bytes from the start of the decode to the end of the stream
    int64_t consumed;  // bytes handed to libpng so far
    uint8_t* pixels;
    png_bytep* rows;
    char message[128];
};

void PngStreamRead(png_structp png, png_bytep dest, png_size_t length) {
    PngStreamContext* ctx = static_cast<PngStreamContext*>(png_get_io_ptr(png));
    if (ctx->size - ctx->consumed < int64_t(length) || !StreamReadBytes(ctx->stream, dest, int64_t(length)))
        png_error(png, "Read Error");
    ctx->consumed += int64_t(length);
}

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message) {
    PngStreamContext* ctx = static_cast<PngStreamContext*>(png_get_error_ptr(png));
    snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// Warnings (incorrect profiles, bad ancillary chunks) do not stop the decode and are not logged.
void PngWarning(png_structp, png_const_charp) {}

void SetPngStreamReader(png_structp png, PngStreamContext* ctx, StreamData* stream, int64_t size) {
    ctx->stream = stream;
    ctx->size = size;
    ctx->consumed = 0;
    png_set_read_fn(png, ctx, PngStreamRead);
}

// The decode proper. libpng's errors jump out of it to the recovery point in RunPngDecode, so
// nothing here owns memory by itself: every block it allocates is hung on the context first.
int DecodePngRows(png_structp png, png_infop info, PngStreamContext* ctx, GraphImage* image) {
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool expanded = (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || transparency;
    if (expanded) png_set_expand(png);
    const bool greyWithAlpha =
        colorType == PNG_COLOR_TYPE_GRAY_ALPHA || (colorType == PNG_COLOR_TYPE_GRAY && transparency);
    if (greyWithAlpha) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int64_t rowBytes = int64_t(png_get_rowbytes(png, info));
    const int channels = png_get_channels(png, info);
    if (!ImageSizeAllowed(width, height, rowBytes) || rowBytes != int64_t(width) * channels)
        png_error(png, "image size out of range");
    ctx->pixels = static_cast<uint8_t*>(QvAlloc(size_t(rowBytes * height)));
    ctx->rows = static_cast<png_bytep*>(QvAlloc(sizeof(png_bytep) * height));
    if (!ctx->pixels || !ctx->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) ctx->rows[y] = ctx->pixels + rowBytes * y;
    png_read_image(png, ctx->rows);
    png_read_end(png, nullptr);

    ColorFormat* format = &image->format;
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
        MakeColorFormatPal8_NoLock(format);
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count)) count = 0;
        for (int i = 0; i < 256; ++i) {
            PaletteEntry& e = format->palette[i];
            e.blue = i < count ? palette[i].blue : 0;
            e.green = i < count ? palette[i].green : 0;
            e.red = i < count ? palette[i].red : 0;
            e.reserved = 0;
        }
    } else if (channels == 1) {
        MakeColorFormatGrey8_NoLock(format);
    } else if (channels == 4) {
        MakeColorFormatARGB8_NoLock(format);
    } else if (channels == 3) {
        MakeColorFormatRGB24_NoLock(format);
    } else {
        png_error(png, "unexpected channel count");
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = uint32_t(rowBytes);
    image->pixels = ctx->pixels;
    ctx->pixels = nullptr;
    return 0;
}

// Holds the recovery point. Its own locals are only the two library pointers, set before the
// jump buffer and never changed after it.
int RunPngDecode(png_structp png, png_infop info, PngStreamContext* ctx, StreamData* stream, int64_t size,
                 GraphImage* image) {
    if (setjmp(png_jmpbuf(png))) {
        QvFree(ctx->pixels);
        QvFree(ctx->rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return RefuseImage(kPngKind, ctx->message);
    }
    SetPngStreamReader(png, ctx, stream, size);
    DecodePngRows(png, info, ctx, image);
    QvFree(ctx->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

}  // namespace

int DecodePngImage(StreamData* stream, GraphImage* image) {
    // Files of other kinds pass through here on their way down the loader table: they are
    // told apart by the signature, quietly.
    png_byte signature[kSignatureBytes];
    const int64_t size = StreamLength(stream);
    if (size < kSignatureBytes || !StreamReadBytes(stream, signature, kSignatureBytes) ||
        png_sig_cmp(signature, 0, kSignatureBytes) != 0 || !StreamSeekTo(stream, 0))
        return -1;

    PngStreamContext ctx{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PngErrorExit, PngWarning);
    if (!png) return RefuseImage(kPngKind, kReasonNoMemory);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return RefuseImage(kPngKind, kReasonNoMemory);
    }
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    return RunPngDecode(png, info, &ctx, stream, size, image);
}

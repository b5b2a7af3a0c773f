// Loading a 1024x1024 PNG and JPEG through the image-loader table, side by side with decoding
// the same bytes with bare libpng / libjpeg into a plain buffer (the reference). Both sides
// produce the same pixels: blue, green, red (and alpha) rows. The pictures are encoded here, in
// memory, before the runs.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "QvLib.h"
#include "base/stream.h"
#include "image/graph_image.h"

namespace {

constexpr int kSide = 1024;

// A picture with smooth gradients and some grain, so that it compresses like a drawing or a
// photo rather than like a flat fill.
std::vector<uint8_t> MakeRgbaPicture() {
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    // A fixed seed gives the same picture on each run and for both encoders, so timings of
    // different runs compare.
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top four bits of the generator's state, so the grain is 0 to 15.
            const int grain = int(seed >> 28);
            uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
            // Near the right edge the sum can pass 255 and wraps: x = 1000 with grain 10 gives
            // 260, stored as 4. Green does the same near the bottom.
            p[0] = uint8_t(x / 4 + grain);
            p[1] = uint8_t(y / 4 + grain);
            p[2] = uint8_t((x + y) / 8);
            // Alpha stays within 192 to 255, so it varies and the PNG's fourth channel is not a
            // constant that compresses to almost nothing.
            p[3] = uint8_t(255 - ((x ^ y) & 63));
        }
    return rgba;
}

// libpng's write callback: the io pointer is the vector that EncodePng registered, and each piece
// of output is added at its end.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y) png_write_row(png, &rgba[size_t(y) * kSide * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Drops the alpha, which JPEG does not hold, and compresses the remaining red, green and blue row
// by row.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgba) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
    // The caller owns the result and releases it with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before. They also reset the quality
    // tables, so the quality is set after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(kSide * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = &rgba[size_t(cinfo.next_scanline) * kSide * 4];
        // Takes three of each four bytes: pixel 5 goes from offset 20 to offset 15.
        for (int x = 0; x < kSide; ++x) memcpy(&row[x * 3], &src[x * 4], 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has flushed the output, so the copy
    // comes after it and before the free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// Encoded on the first call and kept for the process. The benchmarks call this before their timed
// loops, so the encoding is not measured.
const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = EncodePng(MakeRgbaPicture());
    return file;
}
const std::vector<uint8_t>& JpegFile() {
    static const std::vector<uint8_t> file = EncodeJpeg(MakeRgbaPicture());
    return file;
}

void LoadThroughLoaderTable(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        // The stream is opened anew in each pass, so every load starts at the first byte; opening
        // and closing it are part of the measured time.
        MemStream* memory = OpenMemStream_NoLock(file.data(), int(file.size()));
        StreamData stream = MakeMemStreamData(memory);
        GraphImage image{};
        if (LoadGraphImageFromStream(&stream, &image) != 0)
            state.SkipWithError("the loader table refused the file");
        benchmark::DoNotOptimize(image.pixels);
        // The image is released inside the loop as well, matching the references, which free their
        // pixel buffer in each pass.
        FreeGraphImage(&image);
        CloseMemStream_NoLock(memory);
    }
    // Counts one byte a pixel, 1,048,576 a pass, not the decoded size. The references count the
    // same way, so the rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// ---------------------------------------------------------------- PNG

void BM_Png_LoaderTable(benchmark::State& state) {
    LoadThroughLoaderTable(state, PngFile());
}

// A read position in the encoded file: data moves forward and left shrinks by the same amount, so
// data + left stays at the file's end.
struct PngMemory {
    const uint8_t* data;
    size_t left;
};
void ReadPngMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngMemory*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never runs past the end of the file.
    if (length > src->left) png_error(png, "short");
    memcpy(out, src->data, length);
    src->data += length;
    src->left -= length;
}

void BM_Png_BareLibpng(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    for (auto _ : state) {
        PngMemory src{file.data(), file.size()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &src, ReadPngMemory);
        png_read_info(png, info);
        // The swap to blue, green, red is a transformation, and it must be requested before
        // png_read_update_info, which brings the row size up to date with it. Here a row is 1024 *
        // 4 = 4096 bytes.
        png_set_bgr(png);
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        uint8_t* pixels = static_cast<uint8_t*>(malloc(rowBytes * kSide));
        // png_read_image wants one pointer for each row; these point into the single block, row 2
        // at byte 8192.
        std::vector<png_bytep> rows(kSide);
        for (int y = 0; y < kSide; ++y) rows[y] = pixels + rowBytes * y;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// ---------------------------------------------------------------- JPEG

void BM_Jpeg_LoaderTable(benchmark::State& state) {
    LoadThroughLoaderTable(state, JpegFile());
}

void BM_Jpeg_BareLibjpeg(benchmark::State& state) {
    const std::vector<uint8_t>& file = JpegFile();
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        // libjpeg reads straight from the vector without copying it; the vector is static, so it
        // outlives the decoder.
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets a default output colour space and jpeg_start_decompress fixes the
        // choice, so the change belongs between them. This libjpeg-turbo value makes the decoder
        // write blue, green, red itself, with no second pass to swap.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        // The output sizes are known only after jpeg_start_decompress. Three components give 1024
        // * 3 = 3072 bytes a row.
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        uint8_t* pixels = static_cast<uint8_t*>(malloc(stride * cinfo.output_height));
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row's place.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[1] = {pixels + stride * cinfo.output_scanline};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

}  // namespace

// The part of the name before the slash is shared by an engine row and its reference, so each pair
// stands together in the report and one filter selects both.
BENCHMARK(BM_Png_LoaderTable)->Name("png_1024x1024_rgba/engine_loader_table")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_BareLibpng)->Name("png_1024x1024_rgba/reference_bare_libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LoaderTable)->Name("jpeg_1024x1024_q90/engine_loader_table")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_BareLibjpeg)
    ->Name("jpeg_1024x1024_q90/reference_bare_libjpeg")
    ->Unit(benchmark::kMillisecond);

// Platform layer, movie module: frame conversion. A decoded frame is converted (scaled where the
// stream changed size) into a buffer of the sample's pixel layout by libswscale, in the colours
// and chroma positions the stream states; 16-bit samples are packed from a 32-bit conversion, and
// 32-bit ones marked with the colour key.
#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int kLargeFrameScalerThreads = 4;

// 16-bit samples: libswscale's direct conversion to them smears the colour across vertical
// edges where the chroma is not subsampled or the width is odd, so frames are converted at full
// depth (B, G, R, unused bytes) and each pixel packed.
using PackRow = void (*)(const uint8_t* bgr0, uint8_t* out, int width);

template <int kGreenBits, int kRedShift>
void PackRowTo16(const uint8_t* bgr0, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, bgr0 += 4) {
        const uint16_t v =
            uint16_t((bgr0[2] >> 3) << kRedShift | (bgr0[1] >> (8 - kGreenBits)) << 5 | bgr0[0] >> 3);
        out[2 * x] = uint8_t(v);
        out[2 * x + 1] = uint8_t(v >> 8);
    }
}

PackRow PackedRow(AVPixelFormat format) {
    return format == AV_PIX_FMT_RGB565LE   ? PackRowTo16<6, 11>
           : format == AV_PIX_FMT_RGB555LE ? PackRowTo16<5, 10>
                                           : nullptr;
}

// A frame's enumerated field as the int it holds: a damaged stream can leave a value no name of
// the enumeration has, which must not be read as the enumeration.
template <class E>
int EnumValue(const E& field) {
    static_assert(sizeof(E) == sizeof(int), "an enumeration held as an int");
    int v = 0;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Sets the scaler's conversion to the colours the stream states: its colour space (BT.601
// where it states none) and its range (full where a flag or the pixel format says so).
void UseStatedColours(SwsContext* scaler, const AVFrame* f) {
    int *inverse = nullptr, *table = nullptr;
    int srcFull = 0, dstFull = 0, brightness = 0, contrast = 0, saturation = 0;
    if (Ffmpeg().sws_getColorspaceDetails(scaler, &inverse, &srcFull, &table, &dstFull, &brightness,
                                          &contrast, &saturation) < 0)
        return;
    srcFull = srcFull || EnumValue(f->color_range) == AVCOL_RANGE_JPEG;
    Ffmpeg().sws_setColorspaceDetails(scaler, Ffmpeg().sws_getCoefficients(EnumValue(f->colorspace)), srcFull,
                                      table, dstFull, brightness, contrast, saturation);
}

// The unused byte of each 32-bit pixel: 0 where the colour is the key, 0xFF elsewhere.
void MarkKey(uint8_t* rows, int pitch, int width, int height, uint32_t key) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows + ptrdiff_t(y) * pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + 4 * x, 4);
            v &= 0xFFFFFFu;
            v |= v == key ? 0u : 0xFF000000u;
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
}

}  // namespace

AVPixelFormat PixelFormatOf(const MoviePixelLayout& l) {
    if (l.bits == 24 && l.redMask == 0xFF0000 && l.greenMask == 0xFF00 && l.blueMask == 0xFF)
        return AV_PIX_FMT_BGR24;
    if (l.bits == 24 && l.redMask == 0xFF && l.greenMask == 0xFF00 && l.blueMask == 0xFF0000)
        return AV_PIX_FMT_RGB24;
    if (l.bits == 32 && l.redMask == 0xFF0000 && l.greenMask == 0xFF00 && l.blueMask == 0xFF)
        return AV_PIX_FMT_BGR0;
    if (l.bits == 32 && l.redMask == 0xFF && l.greenMask == 0xFF00 && l.blueMask == 0xFF0000)
        return AV_PIX_FMT_RGB0;
    if (l.bits == 16 && l.redMask == 0xF800 && l.greenMask == 0x07E0 && l.blueMask == 0x001F)
        return AV_PIX_FMT_RGB565LE;
    if (l.bits == 16 && l.redMask == 0x7C00 && l.greenMask == 0x03E0 && l.blueMask == 0x001F)
        return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_NONE;
}

// The scaler for frames of this shape: the chroma samples placed where the stream says they
// lie (MPEG-1 centres them), so that colour edges land where the encoder put them.
bool PrepareScaler(MovieStream* m, const AVFrame* f) {
    const int key[MovieStream::kScalerKeys] = {f->width,
                                               f->height,
                                               f->format,
                                               EnumValue(f->chroma_location),
                                               EnumValue(f->colorspace),
                                               EnumValue(f->color_range)};
    if (m->scaler && std::equal(key, key + MovieStream::kScalerKeys, m->scalerKey)) return true;
    Ffmpeg().sws_freeContext(m->scaler);
    m->scaler = Ffmpeg().sws_alloc_context();
    if (!m->scaler) return false;
    std::copy(key, key + MovieStream::kScalerKeys, m->scalerKey);
    Ffmpeg().av_opt_set_int(m->scaler, "srcw", f->width, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "srch", f->height, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "src_format", f->format, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "dstw", m->width, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "dsth", m->height, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "dst_format",
                            PackedRow(m->sampleFormat) ? AV_PIX_FMT_BGR0 : m->sampleFormat, 0);
    Ffmpeg().av_opt_set_int(m->scaler, "sws_flags", SWS_BICUBIC, 0);
    // Large frames are converted in slices by a few threads of the scaler's own.
    const bool large = int64_t(m->width) * m->height >= kLargeFramePixels;
    Ffmpeg().av_opt_set_int(
        m->scaler, "threads",
        large ? std::clamp(int(std::thread::hardware_concurrency()), 1, kLargeFrameScalerThreads) : 1, 0);
    // A position applies only across subsampled chroma: where the chroma has every pixel (4:4:4,
    // and vertically 4:2:2) its samples lie on the pixels whatever the stream's location says.
    int x = 0, y = 0;
    const AVPixFmtDescriptor* desc = Ffmpeg().av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const int location = EnumValue(f->chroma_location);
    if (desc && location > AVCHROMA_LOC_UNSPECIFIED && location < AVCHROMA_LOC_NB &&
        Ffmpeg().avcodec_enum_to_chroma_pos(&x, &y, AVChromaLocation(location)) == 0) {
        if (desc->log2_chroma_w) Ffmpeg().av_opt_set_int(m->scaler, "src_h_chr_pos", x, 0);
        if (desc->log2_chroma_h) Ffmpeg().av_opt_set_int(m->scaler, "src_v_chr_pos", y, 0);
    }
    if (Ffmpeg().sws_init_context(m->scaler, nullptr, nullptr) < 0) {
        Ffmpeg().sws_freeContext(m->scaler);
        m->scaler = nullptr;
        return false;
    }
    UseStatedColours(m->scaler, f);
    return true;
}

// Converts a frame into a buffer of the sample's size and pitch, scaled to it if the stream
// changed size; large frames by the scaler's slice threads. 16-bit samples are packed pixel by
// pixel from a conversion at full depth; 32-bit ones marked with the key when one is given.
void ConvertFrame(MovieStream* m, const AVFrame* f, uint8_t* out, int64_t key) {
    const PackRow pack = PackedRow(m->sampleFormat);
    const int fullPitch = (m->width * 4 + 63) & ~63;
    if (pack) m->fullDepth.resize(size_t(fullPitch) * size_t(m->height) + kScalerSlack);
    uint8_t* dst = pack ? m->fullDepth.data() : out;
    const int dstPitch = pack ? fullPitch : m->samplePitch;
    AVFrame* target = Ffmpeg().av_frame_alloc();
    // The frame's buffer is ours: the references the scaler takes free nothing.
    if (target)
        target->buf[0] = Ffmpeg().av_buffer_create(
            dst, size_t(dstPitch) * size_t(m->height), [](void*, uint8_t*) {}, nullptr, 0);
    if (target && target->buf[0]) {
        target->data[0] = dst;
        target->linesize[0] = dstPitch;
        target->width = m->width;
        target->height = m->height;
        target->format = pack ? AV_PIX_FMT_BGR0 : m->sampleFormat;
        Ffmpeg().sws_scale_frame(m->scaler, target, f);
    }
    Ffmpeg().av_frame_free(&target);
    if (key >= 0 && m->layout.bits == 32) MarkKey(out, m->samplePitch, m->width, m->height, uint32_t(key));
    if (!pack) return;
    for (int y = 0; y < m->height; ++y)
        pack(m->fullDepth.data() + size_t(y) * size_t(fullPitch), out + size_t(y) * size_t(m->samplePitch),
             m->width);
}

}  // namespace plat

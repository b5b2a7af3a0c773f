// Platform layer, movie module: FFmpeg's functions the module calls, loaded from its libraries
// at the first movie opened. Linked, they and the ninety-odd libraries they bring in would be
// loaded (and, in the sanitized builds, scanned at the exit) by every program at its start,
// where most play no movie.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {

// By library: libavutil, libavcodec, libavformat, libswscale, libswresample.
// clang-format off
#define QV_FFMPEG_FUNCTIONS(X)                                                                        \
    X(av_buffer_create) X(av_channel_layout_compare) X(av_channel_layout_copy)                        \
    X(av_channel_layout_uninit) X(av_dict_free) X(av_dict_set_int) X(av_frame_alloc)                  \
    X(av_frame_free) X(av_frame_unref)                                                                \
    X(av_free) X(av_freep) X(av_log_set_level) X(av_malloc) X(av_match_list) X(av_opt_set_int)        \
    X(av_pix_fmt_desc_get) X(av_rescale) X(av_rescale_q) X(av_rescale_q_rnd) X(av_strdup)             \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_move_ref) X(av_packet_unref)                     \
    X(avcodec_alloc_context3) X(avcodec_enum_to_chroma_pos) X(avcodec_find_decoder)                   \
    X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)                                 \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)                  \
    X(av_find_best_stream) X(av_find_input_format) X(av_read_frame) X(av_seek_frame)                  \
    X(avformat_alloc_context) X(avformat_close_input) X(avformat_find_stream_info)                    \
    X(avformat_open_input) X(avio_alloc_context) X(avio_context_free)                                 \
    X(sws_alloc_context) X(sws_freeContext) X(sws_getCoefficients) X(sws_getColorspaceDetails)        \
    X(sws_init_context) X(sws_scale_frame) X(sws_setColorspaceDetails)                                \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)
// clang-format on

struct FfmpegFunctions {
#define QV_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_POINTER)
#undef QV_FFMPEG_POINTER
};

// Loads the libraries once (safe from any thread); whether every function was found. Until it
// answers true no other function of the module that reaches FFmpeg may be called.
bool LoadFfmpeg();
// The functions; valid once LoadFfmpeg has answered true.
const FfmpegFunctions& Ffmpeg();

}  // namespace plat

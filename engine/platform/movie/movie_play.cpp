// Platform layer, movie module, on FFmpeg: packets are decoded on demand under the movie's mutex,
// by the decoder thread for asynchronous updates and the sound stream, or by the caller for
// synchronous ones; frames are converted into the sample, paced by the sound track's play
// cursor or a monotonic clock, and sought by time. The open is in movie_open.cpp.
#include "platform/movie/movie.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int kSoundLeadFrames = kSoundOutputRate / 4;  // written ahead of the play cursor
constexpr int64_t kMaxQueuedVideoBytes = 32 << 20;      // video packets read ahead for the sound
constexpr size_t kMaxQueuedFrames = 32;                 // and decoded frames held ahead
constexpr int kThreadTickMs = 10;
constexpr int kLargeFrameScalerThreads = 4;

// ---------------------------------------------------------------- decoding

int64_t FrameTime(MovieStream* m, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    return ToUnits(SaturatedSub(ts, m->videoStart), m->videoTimeBase);
}

// Takes in a decoded frame: its time, and the queue unless it ends before a seek's place.
void TakeVideoFrame(MovieStream* m, AVFrame* f) {
    // Packets without a time (AVI) give their frames the decoding times, which run ahead of
    // the pictures by the decoder's reordering: the frames are counted from the first
    // packet's time instead.
    if (f->pts == AV_NOPTS_VALUE && m->countFrom >= 0 && m->timePerFrame > 0)
        f->best_effort_timestamp =
            SaturatedAdd(av_rescale_q(SaturatedAdd(m->countFrom, m->countedFrames * m->timePerFrame),
                                      AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase),
                         m->videoStart);
    ++m->countedFrames;
    int64_t t = FrameTime(m, f);
    // A frame without a time (most of an MPEG program's) follows the one before it, also
    // where that one was passed over.
    if (t < 0) {
        t = m->lastFrameTime < 0 ? 0 : SaturatedAdd(m->lastFrameTime, m->timePerFrame);
        f->best_effort_timestamp = SaturatedAdd(
            av_rescale_q(t, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase), m->videoStart);
    }
    m->lastFrameTime = t;
    int64_t span = m->timePerFrame > 0 ? m->timePerFrame : kUnitsPerSecond / 60;
    // A length estimated from the timestamps near the end falls short of the last frames.
    if (m->stopEstimated) m->stopPosition = std::max(m->stopPosition, SaturatedAdd(t, span));
    if (m->skipBefore >= 0 && SaturatedAdd(t, span) <= m->skipBefore) {
        av_frame_free(&f);
        return;
    }
    m->frames.push_back(f);
}

// The frames the decoder has ready.
template <class Take>
void DrainVideoFrames(AVCodecContext* video, Take take) {
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f) return;
        if (avcodec_receive_frame(video, f) < 0) {
            av_frame_free(&f);
            return;
        }
        take(f);
    }
}

void ReceiveVideoFrames(MovieStream* m) {
    DrainVideoFrames(m->video, [m](AVFrame* f) { TakeVideoFrame(m, f); });
}

// The resampler takes frames of one layout, format and rate; a stream that changes them midway
// (or a damaged one that claims to) gets a resampler made anew. False when the frame's
// parameters cannot be resampled at all: the frame is dropped.
bool FitResampler(MovieStream* m, const AVFrame* f) {
    // Beyond the highest rate sound is recorded at, the resampler's filter grows with the rate
    // (a damaged stream's claim of billions a second asks gigabytes of it).
    constexpr int kHighestSoundRate = 768000;
    if (f->ch_layout.nb_channels <= 0 || f->sample_rate <= 0 || f->sample_rate > kHighestSoundRate ||
        f->format < 0)
        return false;
    if (m->resampler && f->format == m->inFormat && f->sample_rate == m->inRate &&
        av_channel_layout_compare(&f->ch_layout, &m->inLayout) == 0)
        return true;
    swr_free(&m->resampler);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, kSoundOutputRate,
                            const_cast<AVChannelLayout*>(&f->ch_layout), AVSampleFormat(f->format),
                            f->sample_rate, 0, nullptr) < 0 ||
        swr_init(m->resampler) < 0) {
        swr_free(&m->resampler);
        return false;
    }
    av_channel_layout_uninit(&m->inLayout);
    av_channel_layout_copy(&m->inLayout, &f->ch_layout);
    m->inFormat = f->format;
    m->inRate = f->sample_rate;
    return true;
}

void ReceiveAudioFrames(MovieStream* m) {
    AVFrame* f = av_frame_alloc();
    if (!f) return;
    while (avcodec_receive_frame(m->audio, f) >= 0) {
        if (!FitResampler(m, f)) {
            av_frame_unref(f);
            continue;
        }
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        int outMax = swr_get_out_samples(m->resampler, f->nb_samples);
        if (outMax > 0) {
            std::vector<int16_t> out(size_t(outMax) * 2);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
            int got = swr_convert(m->resampler, &outPtr, outMax,
                                  const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            if (got > 0) {
                if (m->pcm.empty() && ts != AV_NOPTS_VALUE)
                    m->pcmTime = ToUnits(SaturatedSub(ts, m->audioStart), m->audioTimeBase);
                m->pcm.insert(m->pcm.end(), out.begin(), out.begin() + got * 2);
            }
        }
        av_frame_unref(f);
    }
    av_frame_free(&f);
}

void DropFrontFrame(MovieStream* m) {
    AVFrame* f = m->frames.front();
    m->frames.pop_front();
    av_frame_free(&f);
}

}  // namespace

// ---------------------------------------------------------------- steps the open takes too

bool ReadMore(MovieStream* m) {
    if (m->demuxEnded) return false;
    if (av_read_frame(m->format, m->packet) < 0) {
        m->demuxEnded = true;
        return false;
    }
    AVPacket* p = m->packet;
    if (p->stream_index == m->videoIndex) {
        if (m->video) {
            AVPacket* queued = av_packet_alloc();
            if (queued) {
                av_packet_move_ref(queued, p);
                m->videoPacketBytes += queued->size;
                m->videoPackets.push_back(queued);
            }
        }
    } else if (p->stream_index >= 0 && unsigned(p->stream_index) < m->format->nb_streams) {
        const AVStream* s = m->format->streams[p->stream_index];
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        if (ts != AV_NOPTS_VALUE) m->readTime = ToUnits(SaturatedSub(ts, start), s->time_base);
        if (p->stream_index == m->audioIndex && m->audio && avcodec_send_packet(m->audio, p) >= 0)
            ReceiveAudioFrames(m);
    }
    av_packet_unref(p);
    return true;
}

namespace {

constexpr int64_t kReadAheadUnits = 5 * kUnitsPerSecond;  // read past the running clock at most

bool ReadAheadReached(MovieStream* m);

void SendVideoPacket(MovieStream* m, const AVPacket* p) {
    if (!m->unlockedDecode) {
        if (avcodec_send_packet(m->video, p) == AVERROR(EAGAIN)) {
            ReceiveVideoFrames(m);
            avcodec_send_packet(m->video, p);
        }
        ReceiveVideoFrames(m);
        return;
    }
    // The movie's thread decodes with the lock let go (a decoder with threads of its own may wait
    // long for one of them), the stream marked busy; the frames are taken in under the lock.
    std::vector<AVFrame*> got;
    const auto keep = [&got](AVFrame* f) { got.push_back(f); };
    AVCodecContext* video = m->video;
    m->busy = true;
    m->unlockedDecode->unlock();
    if (avcodec_send_packet(video, p) == AVERROR(EAGAIN)) {
        DrainVideoFrames(video, keep);
        avcodec_send_packet(video, p);
    }
    DrainVideoFrames(video, keep);
    m->unlockedDecode->lock();
    m->busy = false;
    m->wake.notify_all();
    for (AVFrame* f : got) TakeVideoFrame(m, f);
}

}  // namespace

VideoStep MoreVideo(MovieStream* m) {
    if (!m->video) return kVideoEnd;
    while (m->videoPackets.empty()) {
        if (m->demuxEnded) {
            if (m->videoFlushed) return kVideoEnd;
            m->videoFlushed = true;
            SendVideoPacket(m, nullptr);
            return kVideoMore;
        }
        if (ReadAheadReached(m)) return kVideoWait;
        ReadMore(m);
    }
    AVPacket* p = m->videoPackets.front();
    m->videoPackets.pop_front();
    m->videoPacketBytes -= p->size;
    // After a seek that landed between key frames, the pictures that depend on what went before
    // are not decoded: the key frame follows.
    if (m->needKeyPacket && !(p->flags & AV_PKT_FLAG_KEY)) {
        av_packet_free(&p);
        return kVideoMore;
    }
    m->needKeyPacket = false;
    if (m->countFrom < 0 && p->pts == AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE) {
        m->countFrom = ToUnits(SaturatedSub(p->dts, m->videoStart), m->videoTimeBase);
        m->countedFrames = 0;
    }
    SendVideoPacket(m, p);
    av_packet_free(&p);
    return kVideoMore;
}

void ClearQueues(MovieStream* m) {
    while (!m->frames.empty()) DropFrontFrame(m);
    for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
    m->videoPackets.clear();
    m->videoPacketBytes = 0;
    m->pcm.clear();
}

void ResetReading(MovieStream* m) {
    ClearQueues(m);
    if (m->video) avcodec_flush_buffers(m->video);
    if (m->audio) avcodec_flush_buffers(m->audio);
    m->demuxEnded = false;
    m->videoFlushed = false;
    m->countFrom = -1;
    m->lastFrameTime = -1;
    m->readTime = INT64_MIN;
}

bool SoundOutputRuns() {
    // The sound module's output device mixes in real time only when SDL audio runs; a device
    // opened for manual mixing has no cursor that moves by itself.
    return IsSoundDeviceOpen() && SDL_GetCurrentAudioDriver() != nullptr;
}

namespace {

// The next decoded video frame, reading as far as needed and allowed; null at the end, or
// (step kVideoWait) where reading on has to wait for the clock.
AVFrame* PeekVideo(MovieStream* m, VideoStep* step = nullptr) {
    VideoStep last = kVideoMore;
    while (m->frames.empty() && (last = MoreVideo(m)) == kVideoMore) {
    }
    if (step) *step = last;
    return m->frames.empty() ? nullptr : m->frames.front();
}

// Makes sure a second frame is queued behind the front where one is left to decode.
bool SecondFrame(MovieStream* m) {
    while (m->frames.size() < 2)
        if (MoreVideo(m) != kVideoMore) return false;
    return true;
}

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
    if (sws_getColorspaceDetails(scaler, &inverse, &srcFull, &table, &dstFull, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    srcFull = srcFull || EnumValue(f->color_range) == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(EnumValue(f->colorspace)), srcFull, table, dstFull,
                             brightness, contrast, saturation);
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
    sws_freeContext(m->scaler);
    m->scaler = sws_alloc_context();
    if (!m->scaler) return false;
    std::copy(key, key + MovieStream::kScalerKeys, m->scalerKey);
    av_opt_set_int(m->scaler, "srcw", f->width, 0);
    av_opt_set_int(m->scaler, "srch", f->height, 0);
    av_opt_set_int(m->scaler, "src_format", f->format, 0);
    av_opt_set_int(m->scaler, "dstw", m->width, 0);
    av_opt_set_int(m->scaler, "dsth", m->height, 0);
    av_opt_set_int(m->scaler, "dst_format", PackedRow(m->sampleFormat) ? AV_PIX_FMT_BGR0 : m->sampleFormat,
                   0);
    av_opt_set_int(m->scaler, "sws_flags", SWS_BICUBIC, 0);
    // Large frames are converted in slices by a few threads of the scaler's own.
    const bool large = int64_t(m->width) * m->height >= kLargeFramePixels;
    av_opt_set_int(
        m->scaler, "threads",
        large ? std::clamp(int(std::thread::hardware_concurrency()), 1, kLargeFrameScalerThreads) : 1, 0);
    // A position applies only across subsampled chroma: where the chroma has every pixel (4:4:4,
    // and vertically 4:2:2) its samples lie on the pixels whatever the stream's location says.
    int x = 0, y = 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const int location = EnumValue(f->chroma_location);
    if (desc && location > AVCHROMA_LOC_UNSPECIFIED && location < AVCHROMA_LOC_NB &&
        avcodec_enum_to_chroma_pos(&x, &y, AVChromaLocation(location)) == 0) {
        if (desc->log2_chroma_w) av_opt_set_int(m->scaler, "src_h_chr_pos", x, 0);
        if (desc->log2_chroma_h) av_opt_set_int(m->scaler, "src_v_chr_pos", y, 0);
    }
    if (sws_init_context(m->scaler, nullptr, nullptr) < 0) {
        sws_freeContext(m->scaler);
        m->scaler = nullptr;
        return false;
    }
    UseStatedColours(m->scaler, f);
    return true;
}

// The scaler's vector code writes whole blocks of pixels, up to this far past a row's last one:
// every buffer it writes into has this much room after its last row.
constexpr size_t kScalerSlack = 256;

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

// Converts a frame into a buffer of the sample's size and pitch, scaled to it if the stream
// changed size; large frames by the scaler's slice threads. 16-bit samples are packed pixel by
// pixel from a conversion at full depth; 32-bit ones marked with the key when one is given.
void ConvertFrame(MovieStream* m, const AVFrame* f, uint8_t* out, int64_t key) {
    const PackRow pack = PackedRow(m->sampleFormat);
    const int fullPitch = (m->width * 4 + 63) & ~63;
    if (pack) m->fullDepth.resize(size_t(fullPitch) * size_t(m->height) + kScalerSlack);
    uint8_t* dst = pack ? m->fullDepth.data() : out;
    const int dstPitch = pack ? fullPitch : m->samplePitch;
    AVFrame* target = av_frame_alloc();
    // The frame's buffer is ours: the references the scaler takes free nothing.
    if (target)
        target->buf[0] = av_buffer_create(
            dst, size_t(dstPitch) * size_t(m->height), [](void*, uint8_t*) {}, nullptr, 0);
    if (target && target->buf[0]) {
        target->data[0] = dst;
        target->linesize[0] = dstPitch;
        target->width = m->width;
        target->height = m->height;
        target->format = pack ? AV_PIX_FMT_BGR0 : m->sampleFormat;
        sws_scale_frame(m->scaler, target, f);
    }
    av_frame_free(&target);
    if (key >= 0 && m->layout.bits == 32) MarkKey(out, m->samplePitch, m->width, m->height, uint32_t(key));
    if (!pack) return;
    for (int y = 0; y < m->height; ++y)
        pack(m->fullDepth.data() + size_t(y) * size_t(fullPitch), out + size_t(y) * size_t(m->samplePitch),
             m->width);
}

// ---------------------------------------------------------------- the clock and the sound

// Counts what the sound stream has played since the ring was reset, from the moves of its
// play cursor (looked at far more often than once a ring). Should the cursor overtake what was
// written, the writing goes on from the cursor: the clock never runs back.
void UpdatePlayed(MovieStream* m) {
    int play = 0;
    GetSoundBufPosition(m->ring, &play, nullptr);
    m->ringPlayed += (play - m->ringLastPlay + kRingBytes) % kRingBytes;
    m->ringLastPlay = play;
    if (m->ringPlayed > m->ringWritten) {
        m->ringWritten = m->ringPlayed;
        m->ringWrite = play;
    }
}

int64_t FramesToUnits(int64_t frames) {
    return frames * kUnitsPerSecond / kSoundOutputRate;
}

int64_t BytesToUnits(int64_t bytes) {
    return FramesToUnits(bytes / 4);
}

// The sound frames from one stream time to another, done wide: the times may be far apart.
int64_t FramesBetween(int64_t from, int64_t to) {
    const __int128 frames = (__int128(to) - from) * kSoundOutputRate / kUnitsPerSecond;
    return frames > INT64_MAX ? INT64_MAX : frames < -INT64_MAX ? -INT64_MAX : int64_t(frames);
}

// The stream time at the end of what the ring holds.
int64_t WrittenEnd(const MovieStream* m) {
    return SaturatedAdd(m->runStartTime, BytesToUnits(m->ringWritten));
}

int64_t ClockNow(MovieStream* m) {
    if (m->held) return m->heldTime;
    if (m->ring) {
        UpdatePlayed(m);
        return SaturatedAdd(m->runStartTime, BytesToUnits(m->ringPlayed));
    }
    return SaturatedAdd(m->runStartTime, int64_t(NanoClock() - m->runStartNs) / 100);
}

bool ReadAheadReached(MovieStream* m) {
    return !m->held && m->readTime != INT64_MIN && m->readTime > SaturatedAdd(ClockNow(m), kReadAheadUnits);
}

// Late frames no one pulled give way, so the sound track can be read on past them.
void DropStaleFrames(MovieStream* m) {
    const int64_t now = ClockNow(m);
    while (m->frames.size() > 1 && FrameTime(m, m->frames[1]) <= now) DropFrontFrame(m);
}

// Keeps the ring a quarter second ahead of its play cursor: the track's samples where they are
// decoded, silence where they are not (the clock runs on regardless, so the picture never waits
// for a sound track that is short or missing).
void FeedRing(MovieStream* m) {
    UpdatePlayed(m);
    int want = int(kSoundLeadFrames * 4 - (m->ringWritten - m->ringPlayed));
    if (want < 4 * 256) return;
    want &= ~3;
    const int64_t framesNeeded = want / 4;
    DropStaleFrames(m);
    // Video packets wait undecoded meanwhile: a file may hold the pictures well ahead of their sound.
    // Where the queue is full (pictures no one pulls), they are decoded on and the late ones let go.
    while (!m->demuxEnded && m->pcm.size() / 2 < size_t(framesNeeded)) {
        if (m->videoPacketBytes < kMaxQueuedVideoBytes) {
            if (!ReadMore(m)) break;
            continue;
        }
        if (m->frames.size() >= kMaxQueuedFrames || MoreVideo(m) != kVideoMore) break;
        DropStaleFrames(m);
    }
    std::vector<int16_t> block(size_t(framesNeeded) * 2, 0);
    if (!m->pcm.empty()) {
        // What lies before the written end goes (after a seek, or where silence was written).
        int64_t skip = FramesBetween(m->pcmTime, WrittenEnd(m));
        if (skip > 0) {
            size_t drop = std::min(m->pcm.size() / 2, size_t(skip));
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(drop * 2));
            m->pcmTime = SaturatedAdd(m->pcmTime, FramesToUnits(int64_t(drop)));
        }
        int64_t lead = skip < 0 ? -skip : 0;  // silence before the track's first sample
        if (lead < framesNeeded) {
            size_t take = std::min(m->pcm.size() / 2, size_t(framesNeeded - lead));
            std::copy(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2), block.begin() + lead * 2);
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2));
            m->pcmTime = SaturatedAdd(m->pcmTime, FramesToUnits(int64_t(take)));
            if (take > 0) m->soundEnd = SaturatedAdd(WrittenEnd(m), FramesToUnits(lead + int64_t(take)));
        }
    }
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, m->ringWrite, want, &p1, &l1, &p2, &l2) != 0) return;
    std::memcpy(p1, block.data(), size_t(l1));
    if (p2) std::memcpy(p2, reinterpret_cast<uint8_t*>(block.data()) + l1, size_t(l2));
    UnlockSoundBuf(m->ring, p1, l1, p2, l2);
    m->ringWrite = (m->ringWrite + want) % kRingBytes;
    m->ringWritten += want;
}

// Stops the sound stream and empties the ring; its count starts again at the cursor.
void ResetRing(MovieStream* m) {
    StopSoundBuf(m->ring);
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, 0, kRingBytes, &p1, &l1, &p2, &l2) == 0) {
        std::memset(p1, 0, size_t(l1));
        UnlockSoundBuf(m->ring, p1, l1, p2, l2);
    }
    int play = 0;
    GetSoundBufPosition(m->ring, &play, nullptr);
    m->ringWrite = m->ringLastPlay = play;
    m->ringPlayed = m->ringWritten = 0;
}

// What was written ahead of the play cursor and not yet played goes back to the front of the
// track, to be played first when the movie runs again: a pause loses nothing of the sound.
void TakeBackUnplayed(MovieStream* m) {
    const int bytes = int(m->ringWritten - m->ringPlayed) & ~3;
    if (bytes <= 0) return;
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, m->ringLastPlay, bytes, &p1, &l1, &p2, &l2) != 0) return;
    std::vector<int16_t> unplayed(size_t(bytes) / 2);
    std::memcpy(unplayed.data(), p1, size_t(l1));
    if (p2) std::memcpy(reinterpret_cast<uint8_t*>(unplayed.data()) + l1, p2, size_t(l2));
    UnlockSoundBuf(m->ring, p1, 0, p2, 0);
    // The track waiting behind it joins where the ring ended: a gap stays silent, an overlap goes.
    if (!m->pcm.empty()) {
        const int64_t frames = FramesBetween(WrittenEnd(m), m->pcmTime);
        if (frames > 0) {
            unplayed.resize(unplayed.size() + size_t(std::min<int64_t>(frames, kSoundOutputRate)) * 2, 0);
        } else if (frames < 0) {
            const size_t drop = std::min(m->pcm.size() / 2, size_t(-frames));
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(drop * 2));
        }
    }
    m->pcm.insert(m->pcm.begin(), unplayed.begin(), unplayed.end());
    m->pcmTime = m->heldTime;
}

void Hold(MovieStream* m) {
    if (m->held) return;
    if (m->ring) StopSoundBuf(m->ring);  // the cursor stands still from here
    m->heldTime = ClockNow(m);
    m->held = true;
    if (m->ring) {
        TakeBackUnplayed(m);
        ResetRing(m);
    }
}

void DecoderThread(MovieStream* m);

void Release(MovieStream* m) {
    if (!m->held || m->ended) return;
    m->held = false;
    // The thread has nothing to do while the clock is held: it starts with the first run, and a
    // movie that is only opened and read frame by frame costs none. It waits for the mutex the
    // caller holds.
    if (!m->thread.joinable()) m->thread = std::thread(DecoderThread, m);
    m->runStartTime = m->heldTime;
    m->runStartNs = NanoClock();
    if (m->ring) {
        ResetRing(m);
        FeedRing(m);
        PlaySoundBuf(m->ring, true);
    }
}

void MarkEnded(MovieStream* m) {
    Hold(m);
    m->ended = true;
    m->heldTime = std::max(m->heldTime, m->stopPosition);
    m->state = kMovieStateStop;
}

// Whether the sound track goes on after the pictures: the movie ends with its sound, the
// last frame held.
bool SoundPlaysOn(MovieStream* m) {
    return m->ring && m->audio && (!m->demuxEnded || !m->pcm.empty() || ClockNow(m) < m->soundEnd);
}

// The frame due at the clock, the frames before it dropped, decoding at most `decodes` packets
// (a large frame takes long to decode, and the engine's calls wait for the movie's lock
// meanwhile): null when the next one is not yet due (waitUnits says for how long; 0 when more
// is left to decode) or none is left (ended set).
AVFrame* DueFrame(MovieStream* m, int decodes, int64_t* waitUnits, bool* ended) {
    *ended = false;
    *waitUnits = 0;
    while (m->frames.empty()) {
        if (decodes-- <= 0) return nullptr;
        const VideoStep step = MoreVideo(m);
        if (step == kVideoMore) continue;
        if (step == kVideoEnd && !SoundPlaysOn(m))
            *ended = true;
        else
            *waitUnits = kThreadTickMs * 10000;
        return nullptr;
    }
    const int64_t now = ClockNow(m);
    const int64_t t = FrameTime(m, m->frames.front());
    if (t > now) {
        *waitUnits = t - now;
        return nullptr;
    }
    // Late frames give way to a later one that is also due.
    for (;;) {
        if (m->frames.size() < 2 && (decodes-- <= 0 || MoreVideo(m) != kVideoMore)) break;
        if (m->frames.size() < 2) continue;
        if (FrameTime(m, m->frames[1]) > now) break;
        DropFrontFrame(m);
    }
    return m->frames.front();
}

// Waits until the stream is not busy outside the lock (a packet decoded, a frame converted):
// the decoder, the queues, the sample and the scaler then stand still.
void WaitIdle(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    m->wake.wait(lock, [m] { return !m->busy; });
}

// Hands the frame at the queue's front over to the sample: it is converted into the spare
// buffer with the lock let go (the engine's calls go on meanwhile), and the two buffers change
// places under it once the engine does not read the sample. A frame that cannot be converted
// leaves the sample as it was.
void DeliverFrame(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    WaitIdle(lock, m);
    if (m->frames.empty()) return;
    AVFrame* f = m->frames.front();
    m->frames.pop_front();
    m->sampleCurrent = true;
    if (m->sample.empty() || f->width <= 0 || f->height <= 0) {
        av_frame_free(&f);
        return;
    }
    const size_t bytes = m->sample.size();
    const int64_t key = m->layout.bits == 32 ? m->sampleKey : -1;
    m->busy = true;
    lock.unlock();
    // A new scaler starts threads and the first spare buffer is 33 MB at 4K: neither holds the lock.
    const bool converted = PrepareScaler(m, f);
    if (converted) {
        m->spare.resize(bytes);
        ConvertFrame(m, f, m->spare.data(), key);
    }
    av_frame_free(&f);
    lock.lock();
    if (converted) {
        m->wake.wait(lock, [m] { return !m->sampleLocked; });
        m->sample.swap(m->spare);
        m->sampleMarkedKey = key;
    }
    m->busy = false;
    m->wake.notify_all();
}

// A pull that cannot wait: the frame at the position the clock was held at or last set going
// from (a paused movie is started for the pull; the time it then runs does not count). A movie
// paused during play has handed over the frame shown at its position already, and the queue's
// front is the one after it: the sample keeps it. Frames passed over meanwhile go.
int DeliverFrameAtClock(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    WaitIdle(lock, m);
    VideoStep step = kVideoMore;
    AVFrame* f = PeekVideo(m, &step);
    if (!f) return step == kVideoWait ? kMovieUpdateDone : kMovieEndOfStream;
    const int64_t at = SaturatedAdd(m->held ? m->heldTime : m->runStartTime, kMovieFrameSlack);
    if (FrameTime(m, f) > at && m->sampleCurrent) return kMovieUpdateDone;
    while (SecondFrame(m) && FrameTime(m, m->frames[1]) <= at) DropFrontFrame(m);
    DeliverFrame(lock, m);
    return kMovieUpdateDone;
}

void DecoderThread(MovieStream* m) {
    std::unique_lock<std::mutex> lock(m->mutex);
    while (!m->quit) {
        WaitIdle(lock, m);
        int waitMs = kThreadTickMs;
        if (!m->held && m->ring) FeedRing(m);
        if (m->updatePending && !m->held && !m->sampleLocked) {
            int64_t waitUnits = 0;
            bool ended = false;
            // One packet at a time, decoded with the lock let go.
            m->unlockedDecode = &lock;
            AVFrame* due = DueFrame(m, 1, &waitUnits, &ended);
            m->unlockedDecode = nullptr;
            if (due) {
                DeliverFrame(lock, m);
                // A pull that could not wait may have taken the update over meanwhile.
                if (m->updatePending) {
                    m->lastAsyncResult = kMovieUpdateDone;
                    m->updatePending = false;
                    if (m->updateEvent) m->updateEvent->Set();
                }
            } else if (ended) {
                MarkEnded(m);
                m->lastAsyncResult = kMovieEndOfStream;
                m->updatePending = false;
                if (m->updateEvent) m->updateEvent->Set();
            } else {
                waitMs = int(std::clamp<int64_t>(waitUnits / 10000, waitUnits ? 1 : 0, kThreadTickMs));
            }
        }
        if (waitMs == 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        m->wake.wait_for(lock, std::chrono::milliseconds(waitMs));
    }
}

// Back to the first frame. A seek by time goes through the demuxer, which sets its reading state
// (an AVI's frame counts, a Matroska file's cluster) to the place; a seek by bytes only moves the
// file, after which such a demuxer stamps the frames it reads as if it had read on from where it
// was. Bytes are taken only where the demuxer cannot seek by time or lands past the start.
void SeekToStart(MovieStream* m) {
    if (m->video && av_seek_frame(m->format, m->videoIndex, m->videoStart, AVSEEK_FLAG_BACKWARD) >= 0) {
        const int64_t kept = m->skipBefore;
        m->skipBefore = -1;
        AVFrame* first = PeekVideo(m);
        m->skipBefore = kept;
        if (first && FrameTime(m, first) <= std::max<int64_t>(m->timePerFrame, 1)) {
            while (!m->frames.empty() && kept >= 0 &&
                   SaturatedAdd(FrameTime(m, m->frames.front()), std::max<int64_t>(m->timePerFrame, 1)) <=
                       kept)
                DropFrontFrame(m);
            return;
        }
        ResetReading(m);
    }
    av_seek_frame(m->format, -1, 0, AVSEEK_FLAG_BYTE);
}

}  // namespace

bool CreateMovieSample(MovieStream* m, const MoviePixelLayout* layout) {
    std::unique_lock<std::mutex> lock(m->mutex);
    WaitIdle(lock, m);
    if (m->width <= 0 || m->height <= 0) return false;
    MoviePixelLayout own{32, 0xFF0000, 0xFF00, 0xFF};
    MoviePixelLayout l = layout ? *layout : own;
    AVPixelFormat pf = PixelFormatOf(l);
    if (pf == AV_PIX_FMT_NONE) return false;
    int pitch = (m->width * (l.bits / 8) + 15) & ~15;
    m->sample.assign(size_t(pitch) * size_t(m->height) + kScalerSlack, 0);
    m->sampleMarkedKey = -1;
    m->samplePitch = pitch;
    m->layout = l;
    m->sampleFormat = pf;
    return true;
}

MoviePixelLayout GetMovieSampleLayout(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->layout;
}

const uint8_t* LockMovieSample(MovieStream* m, int* pitch, int64_t* markedKey) {
    std::lock_guard<std::mutex> guard(m->mutex);
    if (m->sample.empty()) return nullptr;
    m->sampleLocked = true;
    if (pitch) *pitch = m->samplePitch;
    if (markedKey) *markedKey = m->sampleMarkedKey;
    return m->sample.data();
}

void SetMovieSampleKey(MovieStream* m, int64_t key) {
    std::lock_guard<std::mutex> guard(m->mutex);
    m->sampleKey = key < 0 ? -1 : key & 0xFFFFFF;
}

void UnlockMovieSample(MovieStream* m) {
    {
        std::lock_guard<std::mutex> guard(m->mutex);
        m->sampleLocked = false;
    }
    m->wake.notify_all();
}

int UpdateMovieSample(MovieStream* m, Event* event) {
    std::unique_lock<std::mutex> lock(m->mutex);
    if (m->sample.empty()) return -1;
    if (!event) {
        m->updatePending = false;
        return DeliverFrameAtClock(lock, m);
    }
    if (m->ended) return kMovieEndOfStream;
    if (m->updatePending) {
        m->updateEvent = event;
        return kMovieUpdatePending;
    }
    int64_t waitUnits = 0;
    bool ended = false;
    // Large frames are decoded and converted by the movie's thread alone: the engine's call only
    // takes them over.
    const bool large = int64_t(m->width) * m->height >= kLargeFramePixels;
    if (!m->held && !large) {
        WaitIdle(lock, m);
        if (DueFrame(m, INT_MAX, &waitUnits, &ended)) {
            DeliverFrame(lock, m);
            return kMovieUpdateDone;
        }
        if (ended) {
            MarkEnded(m);
            return kMovieEndOfStream;
        }
    }
    m->updatePending = true;
    m->updateEvent = event;
    lock.unlock();
    m->wake.notify_all();
    return kMovieUpdatePending;
}

int GetMovieState(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->state;
}

void SetMovieState(MovieStream* m, int state) {
    {
        std::unique_lock<std::mutex> lock(m->mutex);
        WaitIdle(lock, m);  // running on reads the file
        if (state == kMovieStateRun) {
            if (m->ended) return;
            m->state = kMovieStateRun;
            Release(m);
        } else {
            m->state = kMovieStateStop;
            Hold(m);
        }
    }
    m->wake.notify_all();
}

void PauseMovieStream(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    Hold(m);
}

int64_t GetMovieTime(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return ClockNow(m);
}

int64_t GetMovieCurrentPosition(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->ended ? m->stopPosition : ClockNow(m);
}

void SeekMovieStream(MovieStream* m, int64_t time) {
    {
        std::unique_lock<std::mutex> lock(m->mutex);
        WaitIdle(lock, m);
        if (time < 0) time = 0;
        if (m->stopPosition > 0 && time > m->stopPosition && !m->stopEstimated) time = m->stopPosition;
        bool wasRunning = !m->held;
        Hold(m);
        swr_free(&m->resampler);  // made anew for the first frame after the seek
        // A frame ending within the slack after the time counts as past: a seek to frame n must
        // not land on the end of frame n - 1.
        m->skipBefore = SaturatedAdd(time, kMovieFrameSlack);
        m->sampleCurrent = false;
        // Files without an index (MPEG programs) may land past the time: step further back until
        // the first frame decoded is not later than it, at worst from the start of the file.
        for (int64_t back = 0;; back = back ? back * 2 : kUnitsPerSecond) {
            ResetReading(m);
            const int64_t at = time - back;
            bool fromStart = at <= 0 || !m->video;
            if (!fromStart) {
                int64_t target = SaturatedAdd(
                    av_rescale_q(at, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase), m->videoStart);
                fromStart = av_seek_frame(m->format, m->videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0;
                m->needKeyPacket = !fromStart;
            }
            if (fromStart) {
                SeekToStart(m);
                break;
            }
            const int64_t kept = m->skipBefore;
            m->skipBefore = -1;
            AVFrame* first = PeekVideo(m);
            m->skipBefore = kept;
            // Where no frame decodes from the place (it lay past the last key frame), further back.
            if (first && FrameTime(m, first) <= time) {
                // The frames before the time go now that the first is known to lie before it.
                while (!m->frames.empty() &&
                       SaturatedAdd(FrameTime(m, m->frames.front()), std::max<int64_t>(m->timePerFrame, 1)) <=
                           m->skipBefore)
                    DropFrontFrame(m);
                break;
            }
        }
        // Past an estimated length: the end is where the last frame ends.
        if (m->stopEstimated && time > m->stopPosition && !PeekVideo(m)) time = m->stopPosition;
        if (m->pcm.empty()) m->pcmTime = time;
        m->soundEnd = 0;
        m->heldTime = time;
        m->ended = false;
        m->updatePending = false;
        m->lastAsyncResult = kMovieUpdateDone;
        if (wasRunning) Release(m);
    }
    m->wake.notify_all();
}

void SetMovieVolume(MovieStream* m, int volume) {
    std::lock_guard<std::mutex> guard(m->mutex);
    m->volume = std::clamp(volume, kSoundVolumeMin, 0);
    if (m->ring) SetSoundBufVolume(m->ring, m->volume);
}

}  // namespace plat

// Platform layer, movie module: reading and decoding. Packets are read from the file, video ones
// queued ahead of their decoding, sound ones decoded and resampled into the track at once; video
// frames are decoded on demand into a queue stamped with their times.
#include <algorithm>
#include <vector>

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int64_t kReadAheadUnits = 5 * kUnitsPerSecond;  // read past the running clock at most

// Takes in a decoded frame: its time, and the queue unless it ends before a seek's place.
void TakeVideoFrame(MovieStream* m, AVFrame* f) {
    // Packets without a time (AVI) give their frames the decoding times, which run ahead of
    // the pictures by the decoder's reordering: the frames are counted from the first
    // packet's time instead.
    if (f->pts == AV_NOPTS_VALUE && m->countFrom >= 0 && m->timePerFrame > 0)
        f->best_effort_timestamp =
            SaturatedAdd(Ffmpeg().av_rescale_q(SaturatedAdd(m->countFrom, m->countedFrames * m->timePerFrame),
                                               AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase),
                         m->videoStart);
    ++m->countedFrames;
    int64_t t = FrameTime(m, f);
    // A frame without a time (most of an MPEG program's) follows the one before it, also
    // where that one was passed over.
    if (t < 0) {
        t = m->lastFrameTime < 0 ? 0 : SaturatedAdd(m->lastFrameTime, m->timePerFrame);
        f->best_effort_timestamp = SaturatedAdd(
            Ffmpeg().av_rescale_q(t, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase), m->videoStart);
    }
    m->lastFrameTime = t;
    int64_t span = m->timePerFrame > 0 ? m->timePerFrame : kUnitsPerSecond / 60;
    // A length estimated from the timestamps near the end falls short of the last frames.
    if (m->stopEstimated) m->stopPosition = std::max(m->stopPosition, SaturatedAdd(t, span));
    if (m->skipBefore >= 0 && SaturatedAdd(t, span) <= m->skipBefore) {
        Ffmpeg().av_frame_free(&f);
        return;
    }
    m->frames.push_back(f);
}

// The frames the decoder has ready.
template <class Take>
void DrainVideoFrames(AVCodecContext* video, Take take) {
    for (;;) {
        AVFrame* f = Ffmpeg().av_frame_alloc();
        if (!f) return;
        if (Ffmpeg().avcodec_receive_frame(video, f) < 0) {
            Ffmpeg().av_frame_free(&f);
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
        Ffmpeg().av_channel_layout_compare(&f->ch_layout, &m->inLayout) == 0)
        return true;
    Ffmpeg().swr_free(&m->resampler);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (Ffmpeg().swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, kSoundOutputRate,
                                     const_cast<AVChannelLayout*>(&f->ch_layout), AVSampleFormat(f->format),
                                     f->sample_rate, 0, nullptr) < 0 ||
        Ffmpeg().swr_init(m->resampler) < 0) {
        Ffmpeg().swr_free(&m->resampler);
        return false;
    }
    Ffmpeg().av_channel_layout_uninit(&m->inLayout);
    Ffmpeg().av_channel_layout_copy(&m->inLayout, &f->ch_layout);
    m->inFormat = f->format;
    m->inRate = f->sample_rate;
    return true;
}

void ReceiveAudioFrames(MovieStream* m) {
    AVFrame* f = Ffmpeg().av_frame_alloc();
    if (!f) return;
    while (Ffmpeg().avcodec_receive_frame(m->audio, f) >= 0) {
        if (!FitResampler(m, f)) {
            Ffmpeg().av_frame_unref(f);
            continue;
        }
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        int outMax = Ffmpeg().swr_get_out_samples(m->resampler, f->nb_samples);
        if (outMax > 0) {
            std::vector<int16_t> out(size_t(outMax) * 2);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
            int got = Ffmpeg().swr_convert(m->resampler, &outPtr, outMax,
                                           const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            if (got > 0) {
                if (m->pcm.empty() && ts != AV_NOPTS_VALUE)
                    m->pcmTime = ToUnits(SaturatedSub(ts, m->audioStart), m->audioTimeBase);
                m->pcm.insert(m->pcm.end(), out.begin(), out.begin() + got * 2);
            }
        }
        Ffmpeg().av_frame_unref(f);
    }
    Ffmpeg().av_frame_free(&f);
}

bool ReadAheadReached(MovieStream* m) {
    return !m->held && m->readTime != INT64_MIN && m->readTime > SaturatedAdd(ClockNow(m), kReadAheadUnits);
}

void SendVideoPacket(MovieStream* m, const AVPacket* p) {
    if (!m->unlockedDecode) {
        if (Ffmpeg().avcodec_send_packet(m->video, p) == AVERROR(EAGAIN)) {
            ReceiveVideoFrames(m);
            Ffmpeg().avcodec_send_packet(m->video, p);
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
    if (Ffmpeg().avcodec_send_packet(video, p) == AVERROR(EAGAIN)) {
        DrainVideoFrames(video, keep);
        Ffmpeg().avcodec_send_packet(video, p);
    }
    DrainVideoFrames(video, keep);
    m->unlockedDecode->lock();
    m->busy = false;
    m->wake.notify_all();
    for (AVFrame* f : got) TakeVideoFrame(m, f);
}

}  // namespace

// ---------------------------------------------------------------- steps the other files take

int64_t FrameTime(MovieStream* m, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    return ToUnits(SaturatedSub(ts, m->videoStart), m->videoTimeBase);
}

void DropFrontFrame(MovieStream* m) {
    AVFrame* f = m->frames.front();
    m->frames.pop_front();
    Ffmpeg().av_frame_free(&f);
}

bool ReadMore(MovieStream* m) {
    if (m->demuxEnded) return false;
    if (Ffmpeg().av_read_frame(m->format, m->packet) < 0) {
        m->demuxEnded = true;
        return false;
    }
    AVPacket* p = m->packet;
    if (p->stream_index == m->videoIndex) {
        if (m->video) {
            AVPacket* queued = Ffmpeg().av_packet_alloc();
            if (queued) {
                Ffmpeg().av_packet_move_ref(queued, p);
                m->videoPacketBytes += queued->size;
                m->videoPackets.push_back(queued);
            }
        }
    } else if (p->stream_index >= 0 && unsigned(p->stream_index) < m->format->nb_streams) {
        const AVStream* s = m->format->streams[p->stream_index];
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        if (ts != AV_NOPTS_VALUE) m->readTime = ToUnits(SaturatedSub(ts, start), s->time_base);
        if (p->stream_index == m->audioIndex && m->audio && Ffmpeg().avcodec_send_packet(m->audio, p) >= 0)
            ReceiveAudioFrames(m);
    }
    Ffmpeg().av_packet_unref(p);
    return true;
}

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
        Ffmpeg().av_packet_free(&p);
        return kVideoMore;
    }
    m->needKeyPacket = false;
    if (m->countFrom < 0 && p->pts == AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE) {
        m->countFrom = ToUnits(SaturatedSub(p->dts, m->videoStart), m->videoTimeBase);
        m->countedFrames = 0;
    }
    SendVideoPacket(m, p);
    Ffmpeg().av_packet_free(&p);
    return kVideoMore;
}

void ClearQueues(MovieStream* m) {
    while (!m->frames.empty()) DropFrontFrame(m);
    for (AVPacket*& p : m->videoPackets) Ffmpeg().av_packet_free(&p);
    m->videoPackets.clear();
    m->videoPacketBytes = 0;
    m->pcm.clear();
}

void ResetReading(MovieStream* m) {
    ClearQueues(m);
    if (m->video) Ffmpeg().avcodec_flush_buffers(m->video);
    if (m->audio) Ffmpeg().avcodec_flush_buffers(m->audio);
    m->demuxEnded = false;
    m->videoFlushed = false;
    m->countFrom = -1;
    m->lastFrameTime = -1;
    m->readTime = INT64_MIN;
}

AVFrame* PeekVideo(MovieStream* m, VideoStep* step) {
    VideoStep last = kVideoMore;
    while (m->frames.empty() && (last = MoreVideo(m)) == kVideoMore) {
    }
    if (step) *step = last;
    return m->frames.empty() ? nullptr : m->frames.front();
}

bool SecondFrame(MovieStream* m) {
    while (m->frames.size() < 2)
        if (MoreVideo(m) != kVideoMore) return false;
    return true;
}

}  // namespace plat

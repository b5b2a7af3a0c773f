// Platform layer, movie module, on FFmpeg: the file is read through our own descriptor (no
// protocol of libavformat opens anything, so a playlist cannot reach other files), packets are
// decoded on demand under the movie's mutex, by the decoder thread for asynchronous updates
// and the sound stream, or by the caller for synchronous ones.
#include "platform/movie/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/system/system.h"

namespace plat {
namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units
constexpr int kIoBufferBytes = 32768;
constexpr int kRingSeconds = 1;
constexpr int kRingBytes = kSoundOutputRate * 4 * kRingSeconds;
constexpr int kSoundLeadFrames = kSoundOutputRate / 4;  // written ahead of the play cursor
constexpr int kMaxQueuedFrames = 32;                    // decoded video frames held ahead
constexpr int kThreadTickMs = 10;

std::mutex g_limitsMutex;
MovieOpenLimits g_limits{1 << 20, 10000, kMovieMaxPixels, true};

// The containers and codecs games ship movies in (libavformat's demuxer and libavcodec's decoder
// names): AVI, MPEG programs, QuickTime and MP4, Matroska and WebM, Ogg, ASF. Nothing else is
// opened, so no other parser of the libraries ever sees a file.
constexpr char kContainers[] = "avi,mpeg,mov,matroska,ogg,asf";
constexpr char kVideoDecoders[] =
    "mpeg1video,mpeg2video,mpeg4,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,vc1,h264,vp8,vp9,theora,mjpeg,"
    "cinepak,msvideo1,indeo5,rawvideo";
constexpr char kAudioDecoders[] =
    "pcm_s16le,pcm_u8,adpcm_ms,adpcm_ima_wav,mp2,mp2float,mp3,mp3float,aac,aac_fixed,vorbis,opus,wmav1,"
    "wmav2";
constexpr int kFirstFramePackets = 64;  // video packets read at most for the first frame

int64_t ToUnits(int64_t ts, AVRational tb) {
    return av_rescale_q(ts, tb, AVRational{1, int(kUnitsPerSecond)});
}

}  // namespace

struct MovieStream {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;

    // Reading.
    FileDesc fd = kNoFile;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    uint64_t openDeadlineNs = 0;
    bool demuxEnded = false;
    bool lastPacketWasVideo = false;
    AVPacket* packet = nullptr;

    // Video.
    int videoIndex = -1;
    AVCodecContext* video = nullptr;
    AVRational videoTimeBase{1, 1};
    int64_t videoStart = 0;
    std::deque<AVFrame*> frames;
    bool videoDrained = false;
    int width = 0, height = 0;
    int64_t timePerFrame = 0;
    int64_t stopPosition = 0;
    int64_t skipBefore = -1;  // after a seek: frames ending before this are dropped

    // The sample.
    std::vector<uint8_t> sample;
    int samplePitch = 0;
    MoviePixelLayout layout{};
    AVPixelFormat sampleFormat = AV_PIX_FMT_NONE;
    SwsContext* scaler = nullptr;
    int scalerKey[4] = {};  // width, height, format and chroma location it was made for
    bool sampleLocked = false;

    // Asynchronous updates.
    bool updatePending = false;
    Event* updateEvent = nullptr;
    int lastAsyncResult = kMovieUpdateDone;

    // Sound.
    int audioIndex = -1;
    AVCodecContext* audio = nullptr;
    AVRational audioTimeBase{1, 1};
    int64_t audioStart = 0;
    SwrContext* resampler = nullptr;  // made for the first frame's parameters
    AVChannelLayout inLayout{};
    int inFormat = -1, inRate = 0;
    std::deque<int16_t> pcm;  // resampled stereo frames waiting for the ring
    int64_t pcmTime = 0;      // stream time of pcm's first frame
    SoundBuf* ring = nullptr;
    int ringWrite = 0;        // byte offset of the next frame written into the ring
    int ringLastPlay = 0;     // the play cursor when last looked at
    int64_t ringPlayed = 0;   // bytes played since the ring was reset at runStartTime
    int64_t ringWritten = 0;  // bytes written since then
    int volume = 0;

    // The clock.
    int state = kMovieStateStop;
    bool held = true;  // paused or stopped: the clock does not move
    bool ended = false;
    int64_t heldTime = 0;  // the clock while held
    uint64_t runStartNs = 0;
    int64_t runStartTime = 0;
};

namespace {

// ---------------------------------------------------------------- reading

int ReadPacketFromFile(void* opaque, uint8_t* buffer, int size) {
    auto* m = static_cast<MovieStream*>(opaque);
    int64_t got = ReadFile(m->fd, buffer, size_t(size));
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    return int(got);
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MovieStream*>(opaque);
    if (whence == AVSEEK_SIZE) return FileSize(m->fd);
    int origin = (whence & ~AVSEEK_FORCE) == SEEK_SET ? 0 : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? 1 : 2;
    int64_t at = SeekFile(m->fd, offset, origin);
    return at < 0 ? AVERROR(EIO) : at;
}

// A demuxer that asks for another file (playlists, concatenations) gets none.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

int OpenInterrupted(void* opaque) {
    auto* m = static_cast<MovieStream*>(opaque);
    return m->openDeadlineNs != 0 && NanoClock() > m->openDeadlineNs;
}

// The decoder of a stream when it is one of those listed.
const AVCodec* ListedDecoder(const AVStream* stream, const char* list) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    return codec && av_match_list(codec->name, list, ',') > 0 ? codec : nullptr;
}

AVCodecContext* OpenDecoder(AVStream* stream, const char* list, int64_t maxPixels) {
    const AVCodec* codec = ListedDecoder(stream, list);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    c->max_pixels = maxPixels;
    c->thread_count = 1;  // the movie's own thread decodes; one more per movie is enough
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

int64_t FrameTime(MovieStream* m, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    return ToUnits(ts - m->videoStart, m->videoTimeBase);
}

void ReceiveVideoFrames(MovieStream* m) {
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f) return;
        int r = avcodec_receive_frame(m->video, f);
        if (r < 0) {
            av_frame_free(&f);
            if (r == AVERROR_EOF) m->videoDrained = true;
            return;
        }
        int64_t t = FrameTime(m, f);
        // A frame without a time follows the one before it.
        if (t < 0) {
            t = m->frames.empty() ? 0 : FrameTime(m, m->frames.back()) + m->timePerFrame;
            f->best_effort_timestamp =
                av_rescale_q(t, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase) + m->videoStart;
        }
        int64_t span = m->timePerFrame > 0 ? m->timePerFrame : kUnitsPerSecond / 60;
        if (m->skipBefore >= 0 && t + span <= m->skipBefore) {
            av_frame_free(&f);
            continue;
        }
        m->frames.push_back(f);
    }
}

// The resampler takes frames of one layout, format and rate; a stream that changes them midway
// (or a damaged one that claims to) gets a resampler made anew. False when the frame's
// parameters cannot be resampled at all: the frame is dropped.
bool FitResampler(MovieStream* m, const AVFrame* f) {
    if (f->ch_layout.nb_channels <= 0 || f->sample_rate <= 0 || f->format < 0) return false;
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
                    m->pcmTime = ToUnits(ts - m->audioStart, m->audioTimeBase);
                m->pcm.insert(m->pcm.end(), out.begin(), out.begin() + got * 2);
            }
        }
        av_frame_unref(f);
    }
    av_frame_free(&f);
}

// Reads one packet and decodes it; false once the file is read through and the decoders are
// drained.
bool ReadMore(MovieStream* m) {
    if (m->demuxEnded) return false;
    int r = av_read_frame(m->format, m->packet);
    if (r < 0) {
        m->demuxEnded = true;
        if (m->video) {
            avcodec_send_packet(m->video, nullptr);
            ReceiveVideoFrames(m);
        }
        return false;
    }
    m->lastPacketWasVideo = m->packet->stream_index == m->videoIndex;
    if (m->packet->stream_index == m->videoIndex && m->video) {
        if (avcodec_send_packet(m->video, m->packet) == AVERROR(EAGAIN)) {
            ReceiveVideoFrames(m);
            avcodec_send_packet(m->video, m->packet);
        }
        ReceiveVideoFrames(m);
    } else if (m->packet->stream_index == m->audioIndex && m->audio) {
        if (avcodec_send_packet(m->audio, m->packet) >= 0) ReceiveAudioFrames(m);
    }
    av_packet_unref(m->packet);
    return true;
}

// The next decoded video frame, reading as far as needed; null at the end.
AVFrame* PeekVideo(MovieStream* m) {
    while (m->frames.empty() && ReadMore(m)) {
    }
    return m->frames.empty() ? nullptr : m->frames.front();
}

void DropFrontFrame(MovieStream* m) {
    AVFrame* f = m->frames.front();
    m->frames.pop_front();
    av_frame_free(&f);
}

void ClearQueues(MovieStream* m) {
    while (!m->frames.empty()) DropFrontFrame(m);
    m->pcm.clear();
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

// The scaler for frames of this shape: the chroma samples placed where the stream says they
// lie (MPEG-1 centres them), so that colour edges land where the encoder put them.
bool PrepareScaler(MovieStream* m, const AVFrame* f) {
    const int key[4] = {f->width, f->height, f->format, f->chroma_location};
    if (m->scaler && std::equal(key, key + 4, m->scalerKey)) return true;
    sws_freeContext(m->scaler);
    m->scaler = sws_alloc_context();
    if (!m->scaler) return false;
    std::copy(key, key + 4, m->scalerKey);
    av_opt_set_int(m->scaler, "srcw", f->width, 0);
    av_opt_set_int(m->scaler, "srch", f->height, 0);
    av_opt_set_int(m->scaler, "src_format", f->format, 0);
    av_opt_set_int(m->scaler, "dstw", m->width, 0);
    av_opt_set_int(m->scaler, "dsth", m->height, 0);
    av_opt_set_int(m->scaler, "dst_format", m->sampleFormat, 0);
    av_opt_set_int(m->scaler, "sws_flags", SWS_BICUBIC, 0);
    // A position applies only across subsampled chroma: where the chroma has every pixel (4:4:4,
    // and vertically 4:2:2) its samples lie on the pixels whatever the stream's location says.
    int x = 0, y = 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (desc && f->chroma_location != AVCHROMA_LOC_UNSPECIFIED &&
        avcodec_enum_to_chroma_pos(&x, &y, AVChromaLocation(f->chroma_location)) == 0) {
        if (desc->log2_chroma_w) av_opt_set_int(m->scaler, "src_h_chr_pos", x, 0);
        if (desc->log2_chroma_h) av_opt_set_int(m->scaler, "src_v_chr_pos", y, 0);
    }
    if (sws_init_context(m->scaler, nullptr, nullptr) < 0) {
        sws_freeContext(m->scaler);
        m->scaler = nullptr;
        return false;
    }
    return true;
}

// Converts a frame into the sample, scaled to the sample's size if the stream changed size.
void ConvertIntoSample(MovieStream* m, const AVFrame* f) {
    if (m->sample.empty() || f->width <= 0 || f->height <= 0 || !PrepareScaler(m, f)) return;
    uint8_t* dst[4] = {m->sample.data(), nullptr, nullptr, nullptr};
    int dstPitch[4] = {m->samplePitch, 0, 0, 0};
    sws_scale(m->scaler, f->data, f->linesize, 0, f->height, dst, dstPitch);
}

// ---------------------------------------------------------------- the clock and the sound

bool SoundOutputRuns() {
    // The sound module's output device mixes in real time only when SDL audio runs; a device
    // opened for manual mixing has no cursor that moves by itself.
    return IsSoundDeviceOpen() && SDL_GetCurrentAudioDriver() != nullptr;
}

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

int64_t BytesToUnits(int64_t bytes) {
    return bytes / 4 * kUnitsPerSecond / kSoundOutputRate;
}

int64_t ClockNow(MovieStream* m) {
    if (m->held) return m->heldTime;
    if (m->ring) {
        UpdatePlayed(m);
        return m->runStartTime + BytesToUnits(m->ringPlayed);
    }
    return m->runStartTime + int64_t(NanoClock() - m->runStartNs) / 100;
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
    while (!m->demuxEnded && m->pcm.size() / 2 < size_t(framesNeeded) && m->frames.size() < kMaxQueuedFrames)
        if (!ReadMore(m)) break;
    std::vector<int16_t> block(size_t(framesNeeded) * 2, 0);
    if (!m->pcm.empty()) {
        // What lies before the written end goes (after a seek, or where silence was written).
        const int64_t writtenEnd = m->runStartTime + BytesToUnits(m->ringWritten);
        int64_t skip = (writtenEnd - m->pcmTime) * kSoundOutputRate / kUnitsPerSecond;
        if (skip > 0) {
            size_t drop = std::min(m->pcm.size() / 2, size_t(skip));
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(drop * 2));
            m->pcmTime += int64_t(drop) * kUnitsPerSecond / kSoundOutputRate;
        }
        int64_t lead = skip < 0 ? -skip : 0;  // silence before the track's first sample
        if (lead < framesNeeded) {
            size_t take = std::min(m->pcm.size() / 2, size_t(framesNeeded - lead));
            std::copy(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2), block.begin() + lead * 2);
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2));
            m->pcmTime += int64_t(take) * kUnitsPerSecond / kSoundOutputRate;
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
        const int64_t writtenEnd = m->runStartTime + BytesToUnits(m->ringWritten);
        const int64_t frames = (m->pcmTime - writtenEnd) * kSoundOutputRate / kUnitsPerSecond;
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

// The frame due at the clock, the frames before it dropped; null when the next one is not yet
// due (waitUnits says for how long) or none is left (ended set).
AVFrame* DueFrame(MovieStream* m, int64_t* waitUnits, bool* ended) {
    *ended = false;
    AVFrame* f = PeekVideo(m);
    if (!f) {
        *ended = true;
        return nullptr;
    }
    int64_t now = ClockNow(m);
    int64_t t = FrameTime(m, f);
    if (t > now) {
        *waitUnits = t - now;
        return nullptr;
    }
    // Late frames give way to a later one that is also due.
    for (;;) {
        if (m->frames.size() < 2) {
            if (!ReadMore(m)) break;
            continue;
        }
        if (FrameTime(m, m->frames[1]) > now) break;
        DropFrontFrame(m);
    }
    return m->frames.front();
}

// Hands a frame over to the sample: while the engine reads the sample, the frame waits.
void DeliverFrame(MovieStream* m, AVFrame* f) {
    ConvertIntoSample(m, f);
    DropFrontFrame(m);
}

void DecoderThread(MovieStream* m) {
    std::unique_lock<std::mutex> lock(m->mutex);
    while (!m->quit) {
        int waitMs = kThreadTickMs;
        if (!m->held && m->ring) FeedRing(m);
        if (m->updatePending && !m->held && !m->sampleLocked) {
            int64_t waitUnits = 0;
            bool ended = false;
            if (AVFrame* f = DueFrame(m, &waitUnits, &ended)) {
                DeliverFrame(m, f);
                m->lastAsyncResult = kMovieUpdateDone;
                m->updatePending = false;
                if (m->updateEvent) m->updateEvent->Set();
            } else if (ended) {
                MarkEnded(m);
                m->lastAsyncResult = kMovieEndOfStream;
                m->updatePending = false;
                if (m->updateEvent) m->updateEvent->Set();
            } else {
                waitMs = int(std::clamp<int64_t>(waitUnits / 10000, 1, kThreadTickMs));
            }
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
        if (!first || FrameTime(m, first) <= std::max<int64_t>(m->timePerFrame, 1)) {
            while (!m->frames.empty() && kept >= 0 &&
                   FrameTime(m, m->frames.front()) + std::max<int64_t>(m->timePerFrame, 1) <= kept)
                DropFrontFrame(m);
            return;
        }
        ClearQueues(m);
        avcodec_flush_buffers(m->video);
        if (m->audio) avcodec_flush_buffers(m->audio);
        m->demuxEnded = false;
        m->videoDrained = false;
    }
    av_seek_frame(m->format, -1, 0, AVSEEK_FLAG_BYTE);
}

void FreeStream(MovieStream* m) {
    ClearQueues(m);
    if (m->ring) ReleaseSoundBuf(m->ring);
    sws_freeContext(m->scaler);
    swr_free(&m->resampler);
    av_channel_layout_uninit(&m->inLayout);
    avcodec_free_context(&m->video);
    avcodec_free_context(&m->audio);
    av_packet_free(&m->packet);
    if (m->format) avformat_close_input(&m->format);
    if (m->io) {
        av_freep(&m->io->buffer);
        avio_context_free(&m->io);
    }
    if (m->fd != kNoFile) CloseFile(m->fd);
    delete m;
}

// The container a file's first bytes name, of those listed; null for any other file. No other
// demuxer is asked what it makes of the file.
const AVInputFormat* ContainerOf(FileDesc fd) {
    uint8_t head[16] = {};
    const int64_t got = ReadFile(fd, head, sizeof head);
    if (SeekFile(fd, 0, 0) != 0 || got < 8) return nullptr;
    auto is = [&](size_t at, const char* bytes, size_t n = 4) {
        return std::memcmp(head + at, bytes, n) == 0;
    };
    const char* name = nullptr;
    if (is(0, "RIFF") && is(8, "AVI "))
        name = "avi";
    else if (is(0, "\x00\x00\x01\xBA"))
        name = "mpeg";
    else if (is(4, "ftyp") || is(4, "moov") || is(4, "mdat") || is(4, "free") || is(4, "wide") ||
             is(4, "skip"))
        name = "mov";
    else if (is(0, "\x1A\x45\xDF\xA3"))
        name = "matroska";
    else if (is(0, "OggS"))
        name = "ogg";
    else if (got == 16 && is(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16))
        name = "asf";
    return name ? av_find_input_format(name) : nullptr;
}

bool StatedSizeFits(const AVStream* s, const MovieOpenLimits& limits) {
    if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
    const int64_t w = s->codecpar->width, h = s->codecpar->height;
    return w <= kMovieMaxSide && h <= kMovieMaxSide && w * h <= limits.maxPixels;
}

// The sound track's decoder; its output stream is made once the movie is known to play.
void OpenSoundDecoder(MovieStream* m, AVStream* stream) {
    m->audio = OpenDecoder(stream, kAudioDecoders, 0);
    if (!m->audio) return;
    m->audioIndex = stream->index;
    m->audioTimeBase = stream->time_base;
    m->audioStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

void OpenSoundOutput(MovieStream* m) {
    PcmFormat format{kSoundOutputChannels, kSoundOutputRate, 16, 4};
    m->ring = CreateSoundBuf(kRingBytes, format);
    if (!m->ring) {
        avcodec_free_context(&m->audio);
        m->audioIndex = -1;
        m->pcm.clear();
        return;
    }
    SetSoundBufVolume(m->ring, m->volume);
}

// The first frame, decoded now, must come within the first video packets and the time of the
// open, at the size the file states: a file whose headers lie about its size is refused before
// anything of that size is made.
bool FirstFrameDecodes(MovieStream* m, uint64_t deadlineNs) {
    for (int packets = 0; m->frames.empty() && packets < kFirstFramePackets && NanoClock() < deadlineNs;) {
        if (!ReadMore(m)) break;
        packets += m->lastPacketWasVideo;
    }
    if (m->frames.empty()) return false;
    const AVFrame* f = m->frames.front();
    return f->width == m->width && f->height == m->height;
}

}  // namespace

void SetMovieOpenLimits(const MovieOpenLimits& limits) {
    std::lock_guard<std::mutex> guard(g_limitsMutex);
    g_limits = limits;
    g_limits.maxPixels = std::clamp<int64_t>(limits.maxPixels, 1, kMovieMaxPixels);
}

MovieOpenLimits GetMovieOpenLimits() {
    std::lock_guard<std::mutex> guard(g_limitsMutex);
    return g_limits;
}

MovieStream* OpenMovieStream(const char* path, bool withSound, MovieOpenError* error) {
    MovieOpenError unused;
    if (!error) error = &unused;
    *error = MovieOpenError::kOpened;
    av_log_set_level(AV_LOG_QUIET);
    const MovieOpenLimits limits = GetMovieOpenLimits();
    auto* m = new MovieStream;
    auto refuse = [&](MovieOpenError why) -> MovieStream* {
        *error = why;
        FreeStream(m);
        return nullptr;
    };
    m->fd = OpenFileRead(path);
    if (m->fd == kNoFile) return refuse(MovieOpenError::kNoFile);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    m->io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, m, ReadPacketFromFile, nullptr, SeekInFile)
                   : nullptr;
    m->format = avformat_alloc_context();
    m->packet = av_packet_alloc();
    if (!m->io) av_free(buffer);
    if (!m->io || !m->format || !m->packet) return refuse(MovieOpenError::kNotPlayable);
    m->format->pb = m->io;
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->format->io_open = RefuseNestedOpen;
    m->format->format_whitelist = av_strdup(kContainers);
    char decoders[sizeof kVideoDecoders + sizeof kAudioDecoders];
    snprintf(decoders, sizeof decoders, "%s,%s", kVideoDecoders, kAudioDecoders);
    m->format->codec_whitelist = av_strdup(decoders);
    if (!m->format->format_whitelist || !m->format->codec_whitelist)
        return refuse(MovieOpenError::kNotPlayable);
    m->format->probesize = std::max(limits.probeBytes, 32);
    m->format->max_analyze_duration = int64_t(limits.openMs) * 1000;
    m->format->interrupt_callback = AVIOInterruptCB{OpenInterrupted, m};
    const uint64_t deadline = NanoClock() + uint64_t(std::max(limits.openMs, 1)) * 1000000;
    m->openDeadlineNs = deadline;
    const AVInputFormat* container = ContainerOf(m->fd);
    if (!container) return refuse(MovieOpenError::kNotPlayable);
    if (avformat_open_input(&m->format, nullptr, container, nullptr) < 0) {
        m->format = nullptr;  // freed by the failed open
        return refuse(MovieOpenError::kNotPlayable);
    }
    // The sizes the headers state are weighed before any decoder opens (a decoder would take a
    // size past its limit as none at all).
    for (unsigned i = 0; i < m->format->nb_streams; ++i)
        if (!StatedSizeFits(m->format->streams[i], limits)) return refuse(MovieOpenError::kTooLarge);
    // The decoders the stream information opens: one thread each, no picture past the limit.
    std::vector<AVDictionary*> options(m->format->nb_streams, nullptr);
    for (AVDictionary*& o : options) {
        av_dict_set_int(&o, "threads", 1, 0);
        av_dict_set_int(&o, "max_pixels", limits.maxPixels, 0);
    }
    const int found = avformat_find_stream_info(m->format, options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    if (found < 0) return refuse(MovieOpenError::kNotPlayable);
    m->openDeadlineNs = 0;

    const int v = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
        AVStream* s = m->format->streams[v];
        // A video in a codec that is not listed: no movie the engine plays.
        if (!ListedDecoder(s, kVideoDecoders)) return refuse(MovieOpenError::kNotPlayable);
        if (!StatedSizeFits(s, limits)) return refuse(MovieOpenError::kTooLarge);
        const int w = s->codecpar->width, h = s->codecpar->height;
        if (w > 0 && h > 0) {
            m->video = OpenDecoder(s, kVideoDecoders, limits.maxPixels);
            if (!m->video) return refuse(MovieOpenError::kNotPlayable);
            m->videoIndex = v;
            m->videoTimeBase = s->time_base;
            m->videoStart = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
            m->width = w;
            m->height = h;
            AVRational rate =
                s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                m->timePerFrame = av_rescale(kUnitsPerSecond, rate.den, rate.num);
        }
    }
    // A file may state any duration: one past the range of the engine's units stops at its end.
    constexpr int64_t kScale = kUnitsPerSecond / AV_TIME_BASE;
    if (m->format->duration > 0)
        m->stopPosition = m->format->duration > INT64_MAX / kScale ? INT64_MAX : m->format->duration * kScale;
    else if (v >= 0 && m->format->streams[v]->duration > 0)
        m->stopPosition = ToUnits(m->format->streams[v]->duration, m->format->streams[v]->time_base);
    if (!m->video) return m;  // no picture: the caller finds a frame size of 0

    // The sound decoder reads along from the start, as the first frame is looked for.
    const bool sound = withSound && limits.soundTrack && SoundOutputRuns();
    if (sound) {
        const int a = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (a >= 0) OpenSoundDecoder(m, m->format->streams[a]);
    }
    if (!FirstFrameDecodes(m, deadline)) return refuse(MovieOpenError::kBadFirstFrame);
    if (m->audio) OpenSoundOutput(m);
    return m;
}

void CloseMovieStream(MovieStream* m) {
    if (!m) return;
    {
        std::lock_guard<std::mutex> guard(m->mutex);
        m->quit = true;
    }
    m->wake.notify_all();
    if (m->thread.joinable()) m->thread.join();
    if (m->ring) StopSoundBuf(m->ring);
    FreeStream(m);
}

void GetMovieFrameSize(MovieStream* m, int* width, int* height) {
    std::lock_guard<std::mutex> guard(m->mutex);
    if (width) *width = m->width;
    if (height) *height = m->height;
}

int64_t GetMovieTimePerFrame(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->timePerFrame;
}

int64_t GetMovieStopPosition(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->stopPosition;
}

bool CreateMovieSample(MovieStream* m, const MoviePixelLayout* layout) {
    std::lock_guard<std::mutex> guard(m->mutex);
    if (m->width <= 0 || m->height <= 0) return false;
    MoviePixelLayout own{32, 0xFF0000, 0xFF00, 0xFF};
    MoviePixelLayout l = layout ? *layout : own;
    AVPixelFormat pf = PixelFormatOf(l);
    if (pf == AV_PIX_FMT_NONE) return false;
    int pitch = (m->width * (l.bits / 8) + 15) & ~15;
    m->sample.assign(size_t(pitch) * size_t(m->height), 0);
    m->samplePitch = pitch;
    m->layout = l;
    m->sampleFormat = pf;
    return true;
}

MoviePixelLayout GetMovieSampleLayout(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->layout;
}

const uint8_t* LockMovieSample(MovieStream* m, int* pitch) {
    std::lock_guard<std::mutex> guard(m->mutex);
    if (m->sample.empty()) return nullptr;
    m->sampleLocked = true;
    if (pitch) *pitch = m->samplePitch;
    return m->sample.data();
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
        AVFrame* f = PeekVideo(m);
        if (!f) return kMovieEndOfStream;
        DeliverFrame(m, f);
        return kMovieUpdateDone;
    }
    if (m->ended) return kMovieEndOfStream;
    if (m->updatePending) {
        m->updateEvent = event;
        return kMovieUpdatePending;
    }
    int64_t waitUnits = 0;
    bool ended = false;
    if (!m->held) {
        if (AVFrame* f = DueFrame(m, &waitUnits, &ended)) {
            DeliverFrame(m, f);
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
        std::lock_guard<std::mutex> guard(m->mutex);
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
        std::lock_guard<std::mutex> guard(m->mutex);
        if (time < 0) time = 0;
        if (m->stopPosition > 0 && time > m->stopPosition) time = m->stopPosition;
        bool wasRunning = !m->held;
        Hold(m);
        swr_free(&m->resampler);  // made anew for the first frame after the seek
        // A frame ending within a millisecond after the time counts as past: frame times are
        // whole units, and a seek to frame n must not land on the end of frame n - 1.
        m->skipBefore = time + kUnitsPerSecond / 1000;
        // Files without an index (MPEG programs) may land past the time: step further back until
        // the first frame decoded is not later than it, at worst from the start of the file.
        for (int64_t back = 0;; back = back ? back * 2 : kUnitsPerSecond) {
            ClearQueues(m);
            if (m->video) avcodec_flush_buffers(m->video);
            if (m->audio) avcodec_flush_buffers(m->audio);
            m->demuxEnded = false;
            m->videoDrained = false;
            const int64_t at = time - back;
            bool fromStart = at <= 0 || !m->video;
            if (!fromStart) {
                int64_t target =
                    av_rescale_q(at, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase) + m->videoStart;
                fromStart = av_seek_frame(m->format, m->videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0;
            }
            if (fromStart) {
                SeekToStart(m);
                break;
            }
            const int64_t kept = m->skipBefore;
            m->skipBefore = -1;
            AVFrame* first = PeekVideo(m);
            m->skipBefore = kept;
            if (!first || FrameTime(m, first) <= time) {
                // The frames before the time go now that the first is known to lie before it.
                while (!m->frames.empty() &&
                       FrameTime(m, m->frames.front()) + std::max<int64_t>(m->timePerFrame, 1) <=
                           m->skipBefore)
                    DropFrontFrame(m);
                break;
            }
        }
        m->pcmTime = time;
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

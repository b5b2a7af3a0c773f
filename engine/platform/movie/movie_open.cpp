// Platform layer, movie module: the open. The file is read through our own descriptor (no
// protocol of libavformat opens anything, so a playlist cannot reach other files); only the
// containers and codecs listed are admitted, and the stated sizes and the first frame are
// weighed before a stream is handed out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
}

#include "platform/movie/movie.h"
#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int kIoBufferBytes = 32768;

constexpr int kFirstFramePackets = 64;  // video packets read at most for the first frame
constexpr int kProbePackets = 2500;     // libavformat's own default

std::mutex g_limitsMutex;
MovieOpenLimits g_limits{1 << 20, 10000, kMovieMaxPixels, true, kProbePackets, kFirstFramePackets};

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
    const AVCodec* codec = Ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    return codec && Ffmpeg().av_match_list(codec->name, list, ',') > 0 ? codec : nullptr;
}

AVCodecContext* OpenDecoder(AVStream* stream, const char* list, int64_t maxPixels) {
    const AVCodec* codec = ListedDecoder(stream, list);
    if (!codec) return nullptr;
    AVCodecContext* c = Ffmpeg().avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (Ffmpeg().avcodec_parameters_to_context(c, stream->codecpar) < 0) {
        Ffmpeg().avcodec_free_context(&c);
        return nullptr;
    }
    c->max_pixels = maxPixels;
    // The movie's own thread decodes; one more per movie is enough, but for frames of HD size
    // and above, which one core decodes in barely real time, the decoder has threads of its own.
    const int64_t pixels = int64_t(stream->codecpar->width) * stream->codecpar->height;
    c->thread_count = pixels >= kLargeFramePixels ? 0 : 1;
    if (Ffmpeg().avcodec_open2(c, codec, nullptr) < 0) {
        Ffmpeg().avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

void FreeStream(MovieStream* m) {
    ClearQueues(m);
    if (m->ring) ReleaseSoundBuf(m->ring);
    Ffmpeg().sws_freeContext(m->scaler);
    Ffmpeg().swr_free(&m->resampler);
    Ffmpeg().av_channel_layout_uninit(&m->inLayout);
    Ffmpeg().avcodec_free_context(&m->video);
    Ffmpeg().avcodec_free_context(&m->audio);
    Ffmpeg().av_packet_free(&m->packet);
    if (m->format) Ffmpeg().avformat_close_input(&m->format);
    if (m->io) {
        Ffmpeg().av_freep(&m->io->buffer);
        Ffmpeg().avio_context_free(&m->io);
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
    return name ? Ffmpeg().av_find_input_format(name) : nullptr;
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
    // The sound's times count from the start of the pictures: streams that start apart (as in
    // MPEG programs) stay in step.
    m->audioStart = m->video ? Ffmpeg().av_rescale_q(m->videoStart, m->videoTimeBase, stream->time_base)
                    : stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                                                           : 0;
}

void OpenSoundOutput(MovieStream* m) {
    PcmFormat format{kSoundOutputChannels, kSoundOutputRate, 16, 4};
    m->ring = CreateSoundBuf(kRingBytes, format);
    if (!m->ring) {
        Ffmpeg().avcodec_free_context(&m->audio);
        m->audioIndex = -1;
        m->pcm.clear();
        return;
    }
    SetSoundBufVolume(m->ring, m->volume);
}

// The first frame, decoded now, must come within the first video packets and the time of the
// open, at the size the file states: a file whose headers lie about its size is refused before
// anything of that size is made.
bool FirstFrameDecodes(MovieStream* m, int maxPackets, uint64_t deadlineNs) {
    m->openDeadlineNs = deadlineNs;
    for (int packets = 0; m->frames.empty() && packets < maxPackets && NanoClock() < deadlineNs; ++packets)
        if (MoreVideo(m) != kVideoMore) break;
    m->openDeadlineNs = 0;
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
    // Without FFmpeg's libraries the machine plays no movie.
    *error = MovieOpenError::kNotPlayable;
    if (!LoadFfmpeg()) return nullptr;
    *error = MovieOpenError::kOpened;
    Ffmpeg().av_log_set_level(AV_LOG_QUIET);
    const MovieOpenLimits limits = GetMovieOpenLimits();
    auto* m = new MovieStream;
    auto refuse = [&](MovieOpenError why) -> MovieStream* {
        *error = why;
        FreeStream(m);
        return nullptr;
    };
    m->fd = OpenFileRead(path);
    if (m->fd == kNoFile) return refuse(MovieOpenError::kNoFile);
    auto* buffer = static_cast<uint8_t*>(Ffmpeg().av_malloc(kIoBufferBytes));
    m->io = buffer ? Ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 0, m, ReadPacketFromFile, nullptr,
                                                 SeekInFile)
                   : nullptr;
    m->format = Ffmpeg().avformat_alloc_context();
    m->packet = Ffmpeg().av_packet_alloc();
    if (!m->io) Ffmpeg().av_free(buffer);
    if (!m->io || !m->format || !m->packet) return refuse(MovieOpenError::kNotPlayable);
    m->format->pb = m->io;
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->format->io_open = RefuseNestedOpen;
    m->format->format_whitelist = Ffmpeg().av_strdup(kContainers);
    char decoders[sizeof kVideoDecoders + sizeof kAudioDecoders];
    snprintf(decoders, sizeof decoders, "%s,%s", kVideoDecoders, kAudioDecoders);
    m->format->codec_whitelist = Ffmpeg().av_strdup(decoders);
    if (!m->format->format_whitelist || !m->format->codec_whitelist)
        return refuse(MovieOpenError::kNotPlayable);
    m->format->probesize = std::max(limits.probeBytes, 32);
    m->format->max_probe_packets = std::max(limits.probePackets, 1);
    m->format->max_analyze_duration = int64_t(limits.openMs) * 1000;
    m->format->interrupt_callback = AVIOInterruptCB{OpenInterrupted, m};
    const uint64_t deadline = NanoClock() + uint64_t(std::max(limits.openMs, 1)) * 1000000;
    m->openDeadlineNs = deadline;
    const AVInputFormat* container = ContainerOf(m->fd);
    if (!container) return refuse(MovieOpenError::kNotPlayable);
    if (Ffmpeg().avformat_open_input(&m->format, nullptr, container, nullptr) < 0) {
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
        Ffmpeg().av_dict_set_int(&o, "threads", 1, 0);
        Ffmpeg().av_dict_set_int(&o, "max_pixels", limits.maxPixels, 0);
    }
    const int found = Ffmpeg().avformat_find_stream_info(m->format, options.data());
    for (AVDictionary*& o : options) Ffmpeg().av_dict_free(&o);
    if (found < 0) return refuse(MovieOpenError::kNotPlayable);
    m->openDeadlineNs = 0;

    const int v = Ffmpeg().av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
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
                m->timePerFrame = Ffmpeg().av_rescale(kUnitsPerSecond, rate.den, rate.num);
        }
    }
    // A file may state any duration: one past the range of the engine's units stops at its end.
    constexpr int64_t kScale = kUnitsPerSecond / AV_TIME_BASE;
    if (m->format->duration > 0)
        m->stopPosition = m->format->duration > INT64_MAX / kScale ? INT64_MAX : m->format->duration * kScale;
    else if (v >= 0 && m->format->streams[v]->duration > 0)
        m->stopPosition = ToUnits(m->format->streams[v]->duration, m->format->streams[v]->time_base);
    m->stopEstimated = m->format->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
    if (!m->video) return m;  // no picture: the caller finds a frame size of 0

    // The sound decoder reads along from the start, as the first frame is looked for.
    const bool sound = withSound && limits.soundTrack && SoundOutputRuns();
    if (sound) {
        const int a = Ffmpeg().av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (a >= 0) OpenSoundDecoder(m, m->format->streams[a]);
    }
    if (!FirstFrameDecodes(m, std::max(limits.firstFramePackets, 1), deadline))
        return refuse(MovieOpenError::kBadFirstFrame);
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

}  // namespace plat

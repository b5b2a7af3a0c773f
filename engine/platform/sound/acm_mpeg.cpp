// Platform layer, MPEG audio conversion on libmpg123: a feed-mode decoder per stream, gapless
// trimming and the encoder's info frame off, so every frame yields all of its sample frames,
// as the engine counts them; output fixed to 16-bit at the frame's rate and channels.
#include "platform/sound/acm_mpeg.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace plat {

namespace {

// Checks an MPEG format block and runs one libmpg123 decoder per stream, which the stream owns
// until it is closed. Converting feeds the whole source to the decoder, then reads PCM until the
// destination is full or the decoder has no more to give. Undelivered data stays inside the
// decoder, so calls on a stream must follow the order of the data.
constexpr int kMpegFormatBytes = 30;
constexpr int kMpegExtraBytes = 12;
constexpr int kMpegMinRate = 8000;
constexpr int kMpegMaxRate = 48000;

struct MpegFormat {
    int channels, rate, avgBytesPerSec;
};

// An MPEGLAYER3WAVEFORMAT: the 18-byte head with at least its 12 extra bytes.
bool ParseMpegFormat(const uint8_t* p, int bytes, MpegFormat* f) {
    if (!p || bytes < kMpegFormatBytes || (p[0] | p[1] << 8) != kAcmTagMpeg) return false;
    if ((p[16] | p[17] << 8) < kMpegExtraBytes) return false;
    f->channels = p[2] | p[3] << 8;
    f->rate = int(uint32_t(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24));
    // May be zero or negative without being refused; MpegPcmSize handles that case.
    f->avgBytesPerSec = int(uint32_t(p[8] | p[9] << 8 | p[10] << 16 | uint32_t(p[11]) << 24));
    return f->channels >= 1 && f->channels <= 2 && f->rate >= kMpegMinRate && f->rate <= kMpegMaxRate;
}

void InitLibrary() {
    // Streams may be opened from several threads; the flag makes the library's set-up run once,
    // and the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

struct MpegStream {
    mpg123_handle* handle;
    MpegFormat format;
};

bool SuggestMpegFormat(const uint8_t* format, int bytes, AcmPcmFormat* out) {
    MpegFormat f;
    if (!ParseMpegFormat(format, bytes, &f)) return false;
    *out = Pcm16Format(f.channels, f.rate);
    return true;
}

MpegStream* OpenMpegStream(const uint8_t* format, int bytes) {
    MpegFormat f;
    if (!ParseMpegFormat(format, bytes, &f)) return nullptr;
    InitLibrary();
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return nullptr;
    long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | (f.channels == 1 ? MPG123_MONO_MIX : 0);
    // The order matters: the accepted output formats are cleared before the single wanted one is
    // added, and the feed is opened after all settings are made. The first failure skips the rest.
    bool ok = mpg123_param(h, MPG123_FLAGS, flags, 0) == MPG123_OK &&
              mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
              mpg123_format_none(h) == MPG123_OK &&
              mpg123_format(h, f.rate, f.channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) ==
                  MPG123_OK &&
              mpg123_open_feed(h) == MPG123_OK;
    if (!ok) {
        mpg123_delete(h);
        return nullptr;
    }
    return new MpegStream{h, f};
}

void CloseMpegStream(MpegStream* stream) {
    if (!stream) return;
    mpg123_delete(stream->handle);
    delete stream;
}

void ConvertMpeg(MpegStream* s, AcmStreamHeader* h) {
    h->sourceUsed = 0;
    h->destUsed = 0;
    // The library keeps its own copy of fed bytes. If feeding fails, sourceUsed stays 0; an empty
    // source still lets waiting output be read.
    if (h->sourceLength > 0 && mpg123_feed(s->handle, h->source, size_t(h->sourceLength)) == MPG123_OK) {
        h->sourceUsed = h->sourceLength;
    }
    const int frameBytes = 2 * s->format.channels;
    for (;;) {
        int room = (h->destLength - h->destUsed) / frameBytes * frameBytes;
        if (room <= 0) break;
        size_t done = 0;
        int r = mpg123_read(s->handle, h->dest + h->destUsed, size_t(room), &done);
        // Counted before the result is examined, since a read can deliver bytes and still report
        // that it needs more input.
        h->destUsed += int(done);
        // A format notice can arrive without samples, so it must not end the loop. Needing more
        // data, or an error, does.
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
        break;
    }
}

int MpegPcmSize(MpegStream* s, int sourceBytes) {
    if (s->format.avgBytesPerSec <= 0) return 0;
    // Multiplies before dividing to keep precision, in 64 bits to avoid overflow. At 16000 bytes a
    // second, 32000 bytes of 44100 Hz stereo give 88200 frames, 352800 bytes. The result is an
    // estimate from the average rate.
    int64_t bytes = int64_t(sourceBytes) * s->format.rate / s->format.avgBytesPerSec * 2 * s->format.channels;
    return int(std::min<int64_t>(bytes, INT_MAX));
}

}  // namespace plat

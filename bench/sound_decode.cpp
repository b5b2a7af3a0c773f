// Sixty seconds of 44.1 kHz stereo ADPCM (IMA and MS) decoded to PCM by the sound decoder,
// each next to libsndfile decoding the same WAV image from memory; twenty seconds of MP3
// (MPEG-1 Layer III) and one of Ogg Vorbis next to bare libmpg123 and ov_read on the same
// images.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/stream.h"
#include "sound/sound_core.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;

// Writes the low byte first whatever the host's byte order. Negative values come out in two's
// complement: -256 becomes 00 FF.
void Put16(std::string& s, int v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, int(v & 0xFFFF));
    Put16(s, int(v >> 16));
}

// A WAV image of blocks whose headers are sound and whose nibbles are noise.
std::string MakeAdpcmWav(int tag) {
    const int ba = 2048;
    // Per channel, the MS header has a predictor byte, a 16-bit step and two 16-bit samples, 7
    // bytes; the IMA one has a 16-bit sample, a step index and a spare byte, 4 bytes.
    const int header = (tag == 2 ? 7 : 4) * kChannels;
    // MS: two samples from the header plus one per nibble, 2 + 2034 * 2 / 2 = 2036. IMA: one from
    // the header plus eight for every 4 bytes of a channel, 1 + 2040 / 8 * 8 = 2041.
    const int frames = tag == 2 ? 2 + (ba - header) * 2 / kChannels : 1 + (ba - header) / (4 * kChannels) * 8;
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, kChannels);
    Put32(fmt, kRate);
    // Average bytes per second: 44359 for MS and 44251 for IMA. The product, 90,316,800, still
    // fits an int.
    Put32(fmt, uint32_t(kRate * ba / frames));
    Put16(fmt, ba);
    Put16(fmt, 4);
    if (tag == 2) {
        static const int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};
        // Size of the extra format data: two 16-bit fields and seven pairs of 16-bit coefficients,
        // 2 + 2 + 28 = 32. The IMA branch has only the frame count, hence 2.
        Put16(fmt, 32);
        Put16(fmt, frames);
        Put16(fmt, 7);
        for (auto& c : kCoefficients) {
            Put16(fmt, c[0]);
            Put16(fmt, c[1]);
        }
    } else {
        Put16(fmt, 2);
        Put16(fmt, frames);
    }
    // The + 1 carries the length past the full sixty seconds: 1300 blocks for MS and 1297 for IMA.
    const int blocks = kRate * kSeconds / frames + 1;
    std::string data;
    uint32_t noise = 12345;
    for (int b = 0; b < blocks; ++b) {
        std::string block;
        if (tag == 2) {
            // Predictor indices 1 and 2, both inside the table of seven. Fields are grouped by
            // kind, with all the channels' values for one before the next.
            for (int c = 0; c < kChannels; ++c) block.push_back(char(c + 1));
            for (int c = 0; c < kChannels; ++c) Put16(block, 64);
            for (int c = 0; c < 2 * kChannels; ++c) Put16(block, 0);
        } else {
            // Little-endian, this is a first sample of 0, a step index of 20, within the allowed 0
            // to 88, and a zero spare byte.
            for (int c = 0; c < kChannels; ++c) Put32(block, 20 << 16);
        }
        while (int(block.size()) < ba) {
            noise = noise * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat quickly. The
            // fixed seed keeps the image the same from run to run.
            block.push_back(char(noise >> 24));
        }
        data += block;
    }
    std::string body = "WAVEfmt ";
    Put32(body, uint32_t(fmt.size()));
    body += fmt + "data";
    Put32(body, uint32_t(data.size()));
    body += data;
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8-byte header. Both chunks have even lengths, so no padding
    // byte is needed.
    Put32(wav, uint32_t(body.size()));
    return wav + body;
}

// Both images are built on the first call, before any timed loop. Any tag other than 2 selects
// IMA.
const std::string& Image(int tag) {
    static const std::string ima = MakeAdpcmWav(0x11), ms = MakeAdpcmWav(2);
    return tag == 2 ? ms : ima;
}

void EngineDecodeImage(benchmark::State& state, const std::string& wav) {
    int64_t bytes = 0;
    for (auto _ : state) {
        // Opening and closing are timed along with the decoding. The image is read through the
        // memory stream, its StreamData and the decoder, and is closed in reverse, decoder before
        // stream.
        MemStream* mem = OpenMemStream_NoLock(wav.data(), int(wav.size()));
        StreamData data = MakeMemStreamData(mem);
        SoundDecoder decoder;
        if (OpenSoundDecoder(&data, &decoder) != 0) state.SkipWithError("refused");
        WaveFormat format;
        uint8_t* pcm;
        int n = 0;
        DecodeWholeSound(&decoder, &format, &pcm, &n);
        benchmark::DoNotOptimize(pcm[n / 2]);
        bytes += n;
        // The decoded buffer belongs to the caller, so it is released on every pass.
        QvFree(pcm);
        CloseSoundDecoder(&decoder);
        CloseMemStream_NoLock(mem);
    }
    state.SetBytesProcessed(bytes);
}

void EngineDecode(benchmark::State& state, int tag) {
    EngineDecodeImage(state, Image(tag));
}

// The image and read position behind the libsndfile callbacks below; a fresh one for each pass
// starts the read at 0.
struct Virtual {
    const std::string* image;
    sf_count_t position;
};
sf_count_t VirtualLength(void* user) {
    return sf_count_t(static_cast<Virtual*>(user)->image->size());
}
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
    Virtual* v = static_cast<Virtual*>(user);
    v->position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->position : VirtualLength(user)) + offset;
    return v->position;
}
sf_count_t VirtualRead(void* out, sf_count_t count, void* user) {
    Virtual* v = static_cast<Virtual*>(user);
    sf_count_t left = VirtualLength(user) - v->position;
    // A read near the end is cut short: with 100 bytes left, a request for 4096 returns 100, and
    // the next returns 0.
    if (count > left) count = left;
    std::memcpy(out, v->image->data() + v->position, size_t(count));
    v->position += count;
    return count;
}
sf_count_t VirtualTell(void* user) {
    return static_cast<Virtual*>(user)->position;
}

void LibsndfileDecode(benchmark::State& state, int tag) {
    const std::string& wav = Image(tag);
    // The empty slot is the write callback, which a file opened only for reading does not need.
    SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, nullptr, VirtualTell};
    int64_t bytes = 0;
    // Room for 61 seconds, as the images run slightly over 60.
    std::vector<short> pcm(size_t(kRate) * (kSeconds + 1) * kChannels);
    for (auto _ : state) {
        Virtual v{&wav, 0};
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &v);
        if (!file) {
            state.SkipWithError(sf_strerror(nullptr));
            break;
        }
        sf_count_t frames = sf_readf_short(file, pcm.data(), sf_count_t(pcm.size() / kChannels));
        // frames counts stereo pairs while pcm holds single samples, so this index falls in the
        // middle of the decoded data.
        benchmark::DoNotOptimize(pcm[size_t(frames)]);
        bytes += frames * kChannels * 2;
        sf_close(file);
    }
    state.SetBytesProcessed(bytes);
}

// ---------------------------------------------------------------- MP3 and Ogg Vorbis

constexpr int kCopies = 40;  // of the half-second MP3 fixture

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(QV_SOURCE_DIR "/tests/data/music/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture's frames (past its ID3v2 tag, before its TAG block) over and over.
const std::string& Mp3Image() {
    static const std::string image = [] {
        std::string file = ReadFixture("tone_mpeg1_l3.mp3");
        // The tag length is stored as four 7-bit digits, highest first, and excludes the 10-byte
        // tag header: bytes 0, 0, 2, 1 mean 257, so the frames start at 267.
        size_t tag = ((size_t(uint8_t(file[6])) * 128 + uint8_t(file[7])) * 128 + uint8_t(file[8])) * 128 +
                     uint8_t(file[9]) + 10;
        // The TAG block is the last 128 bytes of the file.
        std::string frames = file.substr(tag, file.size() - tag - 128);
        std::string all;
        for (int i = 0; i < kCopies; ++i) all += frames;
        return all;
    }();
    return image;
}

// The one-second fixture as it is (copies in a row would share a serial number, which is no
// valid chain).
const std::string& OggImage() {
    static const std::string image = ReadFixture("tone_stereo.ogg");
    return image;
}

void EngineMp3(benchmark::State& state) {
    EngineDecodeImage(state, Mp3Image());
}
void EngineOgg(benchmark::State& state) {
    EngineDecodeImage(state, OggImage());
}

void BareMpg123(benchmark::State& state) {
    const std::string& image = Mp3Image();
    // Holds 40 seconds of 16-bit stereo, twice what the twenty-second image needs.
    std::vector<uint8_t> out(size_t(44100) * 2 * 2 * kCopies);
    int64_t bytes = 0;
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
        // Gapless trimming is on by default; without it the decoder keeps the samples it would
        // otherwise cut.
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_open_feed(h);
        mpg123_feed(h, reinterpret_cast<const unsigned char*>(image.data()), image.size());
        size_t total = 0, done = 0;
        int r;
        // A format change is reported before the first samples and is no reason to stop. With the
        // whole image fed at once, the loop normally ends when the decoder asks for more input.
        while ((r = mpg123_read(h, out.data() + total, out.size() - total, &done)) == MPG123_OK ||
               r == MPG123_NEW_FORMAT) {
            total += done;
            if (total == out.size()) break;
        }
        // The read that ends the loop by asking for more can still have delivered bytes.
        total += done;
        benchmark::DoNotOptimize(out[total / 2]);
        bytes += int64_t(total);
        mpg123_delete(h);
    }
    state.SetBytesProcessed(bytes);
}

struct Memory {
    const std::string* image;
    size_t at;
};
// Follows fread: the result counts whole items of the given size, and 0 marks the end.
size_t MemRead(void* p, size_t size, size_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    size_t n = std::min(size * count, m->image->size() - m->at);
    std::memcpy(p, m->image->data() + m->at, n);
    m->at += n;
    return n / size;
}
int MemSeek(void* user, ogg_int64_t offset, int whence) {
    Memory* m = static_cast<Memory*>(user);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? ogg_int64_t(m->at)
                                            : ogg_int64_t(m->image->size());
    // Positions are held between 0 and the image size, so the subtraction in MemRead cannot wrap.
    // Seeking to the end and asking for the position gives the length.
    m->at = size_t(std::clamp<ogg_int64_t>(base + offset, 0, ogg_int64_t(m->image->size())));
    return 0;
}
long MemTell(void* user) {
    return long(static_cast<Memory*>(user)->at);
}

void BareOvRead(benchmark::State& state) {
    const std::string& image = OggImage();
    std::vector<char> out(size_t(44100) * 4 * 2);
    int64_t bytes = 0;
    for (auto _ : state) {
        Memory m{&image, 0};
        OggVorbis_File file;
        // There is no close callback because m is a local with nothing to release.
        ov_open_callbacks(&m, &file, nullptr, 0, ov_callbacks{MemRead, MemSeek, nullptr, MemTell});
        size_t total = 0;
        int stream = 0;
        // Asks for little-endian, 16-bit, signed samples, at most 4096 bytes a call. Zero at the
        // end and negative error codes both stop the loop.
        for (long n; (n = ov_read(&file, out.data() + total, 4096, 0, 2, 1, &stream)) > 0;)
            total += size_t(n);
        benchmark::DoNotOptimize(out[total / 2]);
        bytes += int64_t(total);
        ov_clear(&file);
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

// The captured argument is the WAV format tag, which selects the image for both decoders.
BENCHMARK_CAPTURE(EngineDecode, ImaAdpcm60s, 0x11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibsndfileDecode, ImaAdpcm60s, 0x11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineDecode, MsAdpcm60s, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibsndfileDecode, MsAdpcm60s, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareMpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BareOvRead)->Unit(benchmark::kMillisecond);

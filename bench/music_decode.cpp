// Twenty seconds of MP3 (MPEG-1 Layer III, 44.1 kHz) and one of Ogg Vorbis (44.1 kHz stereo)
// decoded whole by the sound decoder, each next to the bare library decoding the same image:
// libmpg123 fed from memory, and ov_read over memory callbacks.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/stream.h"
#include "sound/sound_core.h"

namespace {

constexpr int kCopies = 40;  // of the half-second MP3 fixture

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(QV_SOURCE_DIR "/tests/data/music/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture's frames (past its ID3v2 tag, before its TAG block) over and over.
const std::string& Mp3Image() {
    // Built on the first call and kept, and callers ask for it before their timing loop starts, so
    // the joining of the copies is not measured.
    static const std::string image = [] {
        std::string file = ReadFixture("tone_mpeg1_l3.mp3");
        // An ID3v2 header stores the tag's length in bytes 6 to 9, seven bits each, without
        // counting the header's own 10 bytes. Bytes 0, 0, 2, 1 give 2 * 128 + 1 + 10 = 267, the
        // offset of the first frame. The casts keep a signed char from turning negative.
        size_t tag = ((size_t(uint8_t(file[6])) * 128 + uint8_t(file[7])) * 128 + uint8_t(file[8])) * 128 +
                     uint8_t(file[9]) + 10;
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

// Opening and closing are timed along with the decoding. The rate counts decoded PCM bytes, not
// compressed ones, as the bare library runs also do, so the figures compare directly.
void EngineDecode(benchmark::State& state, const std::string& image) {
    int64_t bytes = 0;
    for (auto _ : state) {
        MemStream* mem = OpenMemStream_NoLock(image.data(), int(image.size()));
        StreamData data = MakeMemStreamData(mem);
        SoundDecoder decoder;
        if (OpenSoundDecoder(&data, &decoder) != 0) state.SkipWithError("refused");
        WaveFormat format;
        uint8_t* pcm;
        int n = 0;
        DecodeWholeSound(&decoder, &format, &pcm, &n);
        benchmark::DoNotOptimize(pcm[n / 2]);
        bytes += n;
        QvFree(pcm);
        // The decoder was opened over data made from mem, so it is closed before the stream.
        CloseSoundDecoder(&decoder);
        CloseMemStream_NoLock(mem);
    }
    state.SetBytesProcessed(bytes);
}

void EngineMp3(benchmark::State& state) {
    EngineDecode(state, Mp3Image());
}
void EngineOgg(benchmark::State& state) {
    EngineDecode(state, OggImage());
}

void BareMpg123(benchmark::State& state) {
    const std::string& image = Mp3Image();
    // Room for 40 s of 16-bit stereo at 44.1 kHz (7,056,000 bytes), twice the length of the joined
    // image.
    std::vector<uint8_t> out(size_t(44100) * 2 * 2 * kCopies);
    int64_t bytes = 0;
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
        // With info frames ignored and gapless off, the library does not trim encoder delay and
        // padding from the output.
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_open_feed(h);
        mpg123_feed(h, reinterpret_cast<const unsigned char*>(image.data()), image.size());
        size_t total = 0, done = 0;
        int r;
        // MPG123_NEW_FORMAT only announces the output format, so reading goes on. Once the fed
        // image is used up, another code ends the loop.
        while ((r = mpg123_read(h, out.data() + total, out.size() - total, &done)) == MPG123_OK ||
               r == MPG123_NEW_FORMAT) {
            total += done;
            if (total == out.size()) break;
        }
        total += done;
        benchmark::DoNotOptimize(out[total / 2]);
        bytes += int64_t(total);
        mpg123_delete(h);
    }
    state.SetBytesProcessed(bytes);
}

// Read position over an image owned by the caller; at stays between 0 and the image's size.
struct Memory {
    const std::string* image;
    size_t at;
};
// Follows fread: it returns whole items, and 0 at the end of the image, which vorbisfile takes as
// end of file. With 100 bytes left, a request for 4096 items of size 1 copies and returns 100.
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
    // Clamping keeps MemRead's subtraction from wrapping. In an image of 1000 bytes, moving -300
    // from position 200 lands on 0.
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
        // The null close callback leaves the image alone, since ov_clear has nothing of the
        // caller's to release. m must outlive file, which keeps its address.
        ov_open_callbacks(&m, &file, nullptr, 0, ov_callbacks{MemRead, MemSeek, nullptr, MemTell});
        size_t total = 0;
        int stream = 0;
        // Asks for little-endian, signed 16-bit samples. Both 0 (the end) and a negative error
        // code stop the loop. The buffer holds two seconds against the fixture's one, which leaves
        // room for the fixed 4096-byte request.
        for (long n; (n = ov_read(&file, out.data() + total, 4096, 0, 2, 1, &stream)) > 0;)
            total += size_t(n);
        benchmark::DoNotOptimize(out[total / 2]);
        bytes += int64_t(total);
        ov_clear(&file);
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

// Registered in pairs, so each engine result is followed by its bare library's.
BENCHMARK(EngineMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareMpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BareOvRead)->Unit(benchmark::kMillisecond);

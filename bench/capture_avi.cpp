// Writing the AVI of a 10 s 640 x 480 capture at 25 frames a second from its BMP pictures and
// WAV track, beside the reference: ffmpeg copying the same pictures and track into an AVI
// without re-encoding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "movie/capture_avi.h"
#include "platform/system/system.h"

namespace {

// Times writing a whole capture to an AVI and, as the yardstick, ffmpeg copying the same streams.
// Both benchmarks take their files from Inputs, which makes them on its first call in a directory
// named after the process and afterwards only returns the path, so making them stays outside the
// timed loops. Both count 250 x (921,600 + 7,056) bytes an iteration, a picture plus its share of
// the sound, so their throughputs compare directly.
constexpr int kWidth = 640, kHeight = 480, kFrames = 250, kRate = 25;

// Lowest byte first whatever the host's order, as BMP and WAV store their numbers; the four bytes
// from at on must already exist in b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The capture's inputs, made once: moving stripes in the pictures, a ramp in the track.
const std::string& Inputs() {
    static const std::string dir = [] {
        std::string d = "/tmp/qv_bench_capture_" + std::to_string(getpid());
        plat::CreateDirectory(d.c_str());
        // A row is 1,920 bytes, already a multiple of four, so the BMP needs no row padding.
        const uint32_t row = kWidth * 3, bytes = row * kHeight;
        std::vector<uint8_t> bmp(54 + bytes, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        Put32(bmp, 2, 54 + bytes);
        Put32(bmp, 10, 54);
        Put32(bmp, 14, 40);
        Put32(bmp, 18, kWidth);
        Put32(bmp, 22, kHeight);
        bmp[26] = 1;
        bmp[28] = 24;
        for (int i = 0; i < kFrames; ++i) {
            // The three bytes of a pixel get one value, its index plus four per frame: pixel 0 of
            // frame 1 holds 4, as pixel 4 of frame 0 did.
            for (uint32_t p = 0; p < bytes; ++p) bmp[54 + p] = uint8_t(p / 3 + uint32_t(i) * 4);
            char name[64];
            snprintf(name, sizeof name, "%s/cap_image%06d.bmp", d.c_str(), i);
            FILE* f = fopen(name, "wb");
            fwrite(bmp.data(), 1, bmp.size(), f);
            fclose(f);
        }
        // 176400 / 25 divides exactly into 7,056 bytes a frame, giving 1,764,000 bytes for the 10
        // s.
        const uint32_t data = 176400 / kRate * kFrames;
        std::vector<uint8_t> wav(46 + data, 0);
        const char* header = "RIFF....WAVEfmt ";
        for (int i = 0; i < 16; ++i) wav[size_t(i)] = uint8_t(header[i]);
        // The RIFF size leaves out the first 8 bytes of the file: 46 + data - 8.
        Put32(wav, 4, data + 38);
        // An 18-byte format chunk ends in a 2-byte extension size, left zero here, which puts the
        // data chunk at 38.
        Put32(wav, 16, 18);
        // Two 16-bit fields in one write: format 1 (PCM) in the low half, 2 channels in the high
        // half.
        Put32(wav, 20, 1 | 2 << 16);
        Put32(wav, 24, 44100);
        Put32(wav, 28, 176400);
        Put32(wav, 32, 4 | 16 << 16);
        wav[38] = 'd', wav[39] = 'a', wav[40] = 't', wav[41] = 'a';
        Put32(wav, 42, data);
        for (uint32_t i = 0; i < data; ++i) wav[46 + i] = uint8_t(i * 7);
        FILE* f = fopen((d + "/cap_sound.wav").c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), f);
        fclose(f);
        return d;
    }();
    return dir;
}

void BM_WriteCaptureAvi(benchmark::State& state) {
    const std::string base = Inputs() + "/cap";
    for (auto _ : state) movie::WriteCaptureAvi(base.c_str(), kWidth, kHeight, kFrames, kRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * (kWidth * 3 * kHeight + 7056));
}
BENCHMARK(BM_WriteCaptureAvi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_FfmpegCopy(benchmark::State& state) {
    const std::string dir = Inputs();
    const std::string command = "ffmpeg -loglevel error -y -framerate 25 -i " + dir +
                                "/cap_image%06d.bmp -i " + dir + "/cap_sound.wav -c copy " + dir +
                                "/ffmpeg.avi";
    if (system("command -v ffmpeg > /dev/null") != 0) {
        state.SkipWithError("ffmpeg is not installed (scripts/setup installs it)");
        return;
    }
    for (auto _ : state)
        if (system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * (kWidth * 3 * kHeight + 7056));
}
// Wall-clock time, because ffmpeg works in a child process whose processor time is not counted in
// this one.
BENCHMARK(BM_Reference_FfmpegCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

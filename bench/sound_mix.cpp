// One second of 44.1 kHz stereo output mixed from 32 playing buffers of 16-bit stereo, by the
// platform's mixer and by the software mixer (60 capture steps of 735 frames), next to
// SDL_MixAudioFormat summing the same 32 sources into the same output.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sound/sound.h"
#include "sound/sound_core.h"

namespace {

// Times three ways of summing the same 32 generated sources into one interleaved stereo output.
// Each benchmark builds its sources before the timed loop, so the loop covers only the mixing and,
// in the last two, clearing the output. The first two change global sound state, so each releases
// its buffers and switches its mode back off before returning.
constexpr int kBuffers = 32;
constexpr int kFrames = plat::kSoundOutputRate;

// The seed depends only on the index, so source i holds identical samples in all three benchmarks.
std::vector<int16_t> Source(int index) {
    std::vector<int16_t> v(size_t(kFrames) * 2);
    uint32_t noise = uint32_t(index) * 2654435761u + 1;
    for (auto& x : v) {
        noise = noise * 1664525u + 1013904223u;
        x = int16_t(noise >> 20);  // quiet enough that 32 rarely clip
    }
    return v;
}

void EngineMix(benchmark::State& state) {
    plat::SetManualSoundMixing(true);
    plat::OpenSoundDevice(false);
    std::vector<plat::SoundBuf*> buffers;
    const plat::PcmFormat format{2, plat::kSoundOutputRate, 16, 4};
    for (int i = 0; i < kBuffers; ++i) {
        plat::SoundBuf* b = plat::CreateSoundBuf(kFrames * 4, format);
        std::vector<int16_t> data = Source(i);
        void *p1, *p2;
        int l1, l2;
        plat::LockSoundBuf(b, 0, kFrames * 4, &p1, &l1, &p2, &l2);
        // The length comes from l1, the first of the two spans; the lock starts at offset 0 and
        // spans the whole buffer, and nothing is written through p2.
        std::memcpy(p1, data.data(), size_t(l1));
        plat::UnlockSoundBuf(b, p1, l1, p2, l2);
        plat::PlaySoundBuf(b, true);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(size_t(kFrames) * 2);
    for (auto _ : state) {
        plat::MixSoundOutput(out.data(), kFrames);
        benchmark::DoNotOptimize(out[100]);
    }
    // Counts source bytes read, not output bytes: at 44,100 frames, 44,100 * 4 * 32 = 5,644,800
    // per iteration. The other two use the same formula, so the rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 4 * kBuffers);
    for (plat::SoundBuf* b : buffers) plat::ReleaseSoundBuf(b);
    plat::CloseSoundDevice();
    plat::SetManualSoundMixing(false);
}

void SoftwareMix(benchmark::State& state) {
    ResetSoundSystemState();
    SoundSystem().softwareMixing = 1;
    const WaveFormat format{1, 2, plat::kSoundOutputRate, plat::kSoundOutputRate * 4, 4, 16, 0};
    // Sized once and never grown, so the element addresses passed to the calls below stay valid.
    std::vector<SoundBuffer> buffers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        SoundBufferDesc desc{kWholeSoundBufferFlags, kFrames * 4, format};
        CreateSoundBufferEntry(&buffers[size_t(i)], &desc);
        std::vector<int16_t> data = Source(i);
        std::memcpy(buffers[size_t(i)].softData, data.data(), size_t(kFrames) * 4);
        StartSoundBuffer(&buffers[size_t(i)], 1);
    }
    std::vector<int16_t> out(size_t(kFrames) * 2);
    for (auto _ : state) {
        // The sources accumulate in out, so without this clear each iteration would add to the
        // last one's sum.
        std::fill(out.begin(), out.end(), 0);
        for (int step = 0; step < 60; ++step) {
            // Offsets count samples, two per frame: step 59 starts at 59 * 735 * 2 = 86,730 and
            // ends at 88,200, the end of out.
            for (SoundBuffer& b : buffers) MixSoundBuffer(&b, 735, out.data() + step * 735 * 2);
        }
        benchmark::DoNotOptimize(out[100]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 4 * kBuffers);
    for (SoundBuffer& b : buffers) ReleaseSoundBufferEntry(&b);
    SoundSystem().softwareMixing = 0;
}

void SdlMixAudioFormat(benchmark::State& state) {
    std::vector<std::vector<int16_t>> sources;
    for (int i = 0; i < kBuffers; ++i) sources.push_back(Source(i));
    std::vector<int16_t> out(size_t(kFrames) * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        for (auto& s : sources) {
            // Adds into out with saturation; full volume leaves the samples unscaled, and the
            // length is in bytes.
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(s.data()),
                               AUDIO_S16SYS, Uint32(kFrames * 4), SDL_MIX_MAXVOLUME);
        }
        benchmark::DoNotOptimize(out[100]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 4 * kBuffers);
}

}  // namespace

BENCHMARK(EngineMix)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareMix)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlMixAudioFormat)->Unit(benchmark::kMillisecond);

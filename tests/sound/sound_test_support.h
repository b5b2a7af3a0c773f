// Shared by the sound suites: a started sound system whose output the test mixes itself,
// WAV images made in the test, and measurements of mixed output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "platform/sound/sound.h"
#include "sound/sound_core.h"
#include "test_support.h"

namespace qvtest {

inline void PutU16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void PutU32(std::string& s, uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

// A fmt body of the usual 16 bytes (or more with extra bytes appended).
inline std::string FmtBody(int tag, int channels, int rate, int avg, int align, int bits) {
    std::string f;
    PutU16(f, uint32_t(tag));
    PutU16(f, uint32_t(channels));
    PutU32(f, uint32_t(rate));
    PutU32(f, uint32_t(avg));
    PutU16(f, uint32_t(align));
    PutU16(f, uint32_t(bits));
    return f;
}
inline std::string PcmFmt(int channels, int rate, int bits) {
    int align = channels * bits / 8;
    return FmtBody(1, channels, rate, rate * align, align, bits);
}

inline std::string Chunk(const char* id, const std::string& body, bool pad = true) {
    std::string c(id, 4);
    PutU32(c, uint32_t(body.size()));
    c += body;
    if (pad && (body.size() & 1)) c.push_back('\0');
    return c;
}

// RIFF/WAVE with the fmt chunk, any chunks between, then the data chunk.
inline std::string MakeWav(const std::string& fmt, const std::string& data, const std::string& between = "") {
    std::string body = "WAVE" + Chunk("fmt ", fmt) + between + Chunk("data", data);
    std::string w = "RIFF";
    PutU32(w, uint32_t(body.size()));
    return w + body;
}

inline std::string Samples16(const std::vector<int16_t>& v) {
    std::string s;
    for (int16_t x : v) PutU16(s, uint16_t(x));
    return s;
}

// A sine of the given frequency and amplitude, 16-bit, the same on every channel.
inline std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amplitude) {
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i) {
        int16_t x = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) v.push_back(x);
    }
    return v;
}

// Output frames mixed by the test; the interleaved left and right halves.
struct Mixed {
    std::vector<int16_t> left, right;
};
inline Mixed MixFrames(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    plat::MixSoundOutput(out.data(), frames);
    Mixed m;
    for (int i = 0; i < frames; ++i) {
        m.left.push_back(out[2 * i]);
        m.right.push_back(out[2 * i + 1]);
    }
    return m;
}

inline int Peak(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t x : v) p = std::max(p, std::abs(int(x)));
    return p;
}

// Frequency from rising zero crossings, in Hz at the output rate.
inline double MeasureHz(const std::vector<int16_t>& v) {
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (first < 0) first = int(i);
            last = int(i);
            ++count;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * double(plat::kSoundOutputRate) / (last - first);
}

// A started sound system whose output nobody hears: the test mixes it.
class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartFreshLog();
        ResetSoundSystemState();
        plat::SetManualSoundMixing(true);
        ASSERT_EQ(InitSoundSystem(), 0);
    }
    void TearDown() override {
        EndSoundSystem();
        plat::SetManualSoundMixing(false);
    }
    int LoadImage(const std::string& image, int buffers = 1) {
        return LoadSoundImage_NoLock(image.data(), int(image.size()), buffers);
    }
};

}  // namespace qvtest

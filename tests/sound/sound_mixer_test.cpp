// The software mixer: sample decoding, volume and pan, saturation, positions at 44100 and
// 22050 Hz, and the capture WAV with its 46-byte header.
#include <deque>
#include <fstream>
#include <iterator>

#include "base/stream.h"
#include "sound_test_support.h"

using namespace qvtest;

namespace {

class SoundMixerTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetSoftwareSoundMixing_NoLock(1);
    }
    void TearDown() override {
        for (SoundBuffer& b : buffers_) ReleaseSoundBufferEntry(&b);
        EndSoundCapture();
        SetSoftwareSoundMixing_NoLock(0);
        SoundTest::TearDown();
    }
    // A software buffer holding the given bytes.
    SoundBuffer* Buffer(int rate, int channels, int bits, const std::string& bytes) {
        int align = channels * bits / 8;
        SoundBufferDesc desc{kWholeSoundBufferFlags, int(bytes.size()),
                             WaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * align),
                                        uint16_t(align), uint16_t(bits), 0}};
        buffers_.emplace_back();
        SoundBuffer* b = &buffers_.back();
        EXPECT_EQ(CreateSoundBufferEntry(b, &desc), 0);
        std::memcpy(b->softData, bytes.data(), bytes.size());
        return b;
    }
    std::vector<int16_t> Mix(SoundBuffer* b, int frames, int16_t fill = 0) {
        std::vector<int16_t> out(size_t(frames) * 2, fill);
        EXPECT_EQ(MixSoundBuffer(b, frames, out.data()), 0);
        return out;
    }
    std::deque<SoundBuffer> buffers_;
};

TEST_F(SoundMixerTest, EightBitSamplesSpanTheSixteenBitRange) {
    SoundBuffer* b = Buffer(44100, 1, 8, std::string("\xFF\x00\x80", 3));
    std::vector<int16_t> out = Mix(b, 3);
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767, -32768, -32768, 128, 128}));
}

TEST_F(SoundMixerTest, VolumeAndPanScaleAndFullScaleSumsSaturate) {
    std::string loud = Samples16({32767, -32768, 32767, -32768});
    SoundBuffer* b = Buffer(44100, 2, 16, loud);
    // Added onto an output already at full scale: clamped, not wrapped.
    std::vector<int16_t> out = Mix(b, 2, 0);
    b->softPosition = 0;
    MixSoundBuffer(b, 2, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 32767, -32768}));

    SoundBuffer* c = Buffer(44100, 1, 16, Samples16({16384}));
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {255, 0, 16384, 16384},   {128, 0, 8192, 8192},
        {256, 0, 16384, 16384},   {255, 128, 8192, 16384},  // a positive pan quietens the left channel
        {255, -64, 16384, 12288}, {255, 256, 0, 16384},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.volume << " " << k.pan);
        c->softVolume = k.volume;
        c->softPan = k.pan;
        c->softPosition = 0;
        std::vector<int16_t> o = Mix(c, 1);
        EXPECT_EQ(o[0], k.left);
        EXPECT_EQ(o[1], k.right);
    }
}

TEST_F(SoundMixerTest, PositionsMoveAndEndAsTheBufferSays) {
    // Non-looping, 100 frames, a block of 735: 100 frames heard, then the end.
    SoundBuffer* b = Buffer(44100, 1, 16, Samples16(std::vector<int16_t>(100, 1000)));
    b->softPlaying = 1;
    std::vector<int16_t> out = Mix(b, 735);
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(b->softPlaying, 0);
    EXPECT_EQ(b->softPosition, 100);

    // Looping at 22050 Hz: plain and halfway frames alternate, wrapping onto frame 0.
    SoundBuffer* l = Buffer(22050, 1, 16, Samples16({100, 201, -300}));
    l->softPlaying = 1;
    l->softLoop = 1;
    std::vector<int16_t> looped = Mix(l, 6);
    std::vector<int16_t> left;
    for (size_t i = 0; i < looped.size(); i += 2) left.push_back(looped[i]);
    EXPECT_EQ(left, (std::vector<int16_t>{100, 150, 201, -49, -300, -100}));
    EXPECT_EQ(l->softPosition, 0);
    EXPECT_EQ(l->softPlaying, 1);
    // From an odd position the first frame is the halfway one.
    l->softPosition = 1;
    EXPECT_EQ(Mix(l, 1)[0], -49);

    // A format that is not mixed is silent but its position still moves; so does a null block.
    SoundBuffer* odd = Buffer(32000, 1, 16, Samples16(std::vector<int16_t>(50, 1000)));
    odd->softPlaying = 1;
    EXPECT_EQ(Peak(Mix(odd, 20)), 0);
    EXPECT_EQ(odd->softPosition, 20);
    EXPECT_EQ(MixSoundBuffer(odd, 40, nullptr), 0);
    EXPECT_EQ(odd->softPosition, 50);
    EXPECT_EQ(odd->softPlaying, 0);

    SoundBuffer invalid{};
    EXPECT_EQ(MixSoundBuffer(&invalid, 10, nullptr), -1);
}

TEST_F(SoundMixerTest, CaptureOfTwoTonesIsAWavHoldingBoth) {
    const std::string path = CurrentDir() + "/capture.wav";
    // Two whole sounds: 440 Hz on the left only, 1000 Hz on the right only.
    auto tone = [&](double hz, int pan) {
        std::string wav = MakeWav(PcmFmt(1, 44100, 16), Samples16(Sine(44100, 1, 44100, hz, 12000)));
        int h = LoadImage(wav);
        EXPECT_NE(h, -1);
        SetSoundPan_NoLock(pan, h);
        EXPECT_EQ(PlaySoundHandle_NoLock(h, 1, 1), 0);
        return h;
    };
    tone(440, -10000);
    tone(1000, 10000);
    ASSERT_EQ(StartSoundCapture(path.c_str()), 0);
    EXPECT_EQ(StartSoundCapture(path.c_str()), -1);  // one at a time
    for (int i = 0; i < 60; ++i) ASSERT_EQ(WriteSoundCaptureFrame(735), 0);
    ASSERT_EQ(EndSoundCapture(), 0);
    EXPECT_EQ(EndSoundCapture(), -1);

    std::string file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 176446u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
    std::string header(file, 0, 46);
    std::string expected = "RIFF";
    PutU32(expected, 176438);
    expected += "WAVEfmt ";
    PutU32(expected, 18);
    expected += FmtBody(1, 2, 44100, 176400, 4, 16);
    PutU16(expected, 0);
    expected += "data";
    PutU32(expected, 176400);
    EXPECT_EQ(header, expected);
    Mixed m;
    for (int i = 0; i < 44100; ++i) {
        m.left.push_back(int16_t(p[46 + 4 * i] | p[47 + 4 * i] << 8));
        m.right.push_back(int16_t(p[48 + 4 * i] | p[49 + 4 * i] << 8));
    }
    EXPECT_NEAR(MeasureHz(m.left), 440, 2);
    EXPECT_NEAR(MeasureHz(m.right), 1000, 2);
    EXPECT_GT(Peak(m.left), 11000);
}

TEST_F(SoundMixerTest, CaptureNeedsSoftwareMixingAndAWritablePath) {
    const std::string path = CurrentDir() + "/never.wav";
    SetSoftwareSoundMixing_NoLock(0);
    EXPECT_EQ(StartSoundCapture(path.c_str()), -1);
    EXPECT_EQ(WriteSoundCaptureFrame(735), -1);
    EXPECT_FALSE(std::ifstream(path).good());
    SetSoftwareSoundMixing_NoLock(1);
    EXPECT_EQ(StartSoundCapture((CurrentDir() + "/no/such/dir/x.wav").c_str()), -1);
    EXPECT_NE(ReadLog().find("サウンドキャプチャ保存用のファイルが開けませんでした。"), std::string::npos);
    // Without a capture the step still moves the buffers.
    EXPECT_EQ(WriteSoundCaptureFrame(735), 0);
}

TEST_F(SoundMixerTest, SwitchingTheMixingModeDeletesEverySound) {
    int h = LoadImage(MakeWav(PcmFmt(1, 44100, 16), Samples16({1, 2, 3})));
    ASSERT_NE(h, -1);
    SetSoftwareSoundMixing_NoLock(1);  // unchanged: the sound stays
    EXPECT_NE(CheckSoundHandle(h), nullptr);
    SetSoftwareSoundMixing_NoLock(0);
    EXPECT_EQ(CheckSoundHandle(h), nullptr);
}

}  // namespace

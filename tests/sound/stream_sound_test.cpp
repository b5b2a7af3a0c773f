// Stream sounds: the ring's sizes, what is heard against the sources (intro then loop, with
// no gap), the end, sources that yield nothing, positions, sharing a ring and loop points.
#include "sound_test_support.h"

using namespace qvtest;

namespace {

// A ramp of distinct stereo frames, so any gap, repeat or jump shows: the frame number is
// left + 30000 x right.
std::vector<int16_t> Ramp(int frames, int start) {
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i) {
        v.push_back(int16_t((start + i) % 30000));
        v.push_back(int16_t((start + i) / 30000));
    }
    return v;
}

std::string RampWav(int frames, int start) {
    return MakeWav(PcmFmt(2, 44100, 16), Samples16(Ramp(frames, start)));
}

class StreamSoundTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetSoundLoadMode_NoLock(2);
    }
    // Mixes in steps of the audio callback's size, polling the streams between steps as the
    // upkeep does; the left channel of everything heard.
    std::vector<int16_t> Listen(int frames, int pollEvery = 1024) {
        std::vector<int16_t> heard;
        for (int done = 0; done < frames; done += pollEvery) {
            Mixed m = MixFrames(std::min(pollEvery, frames - done));
            heard.insert(heard.end(), m.left.begin(), m.left.end());
            ProcessAllStreamSounds_NoLock();
        }
        return heard;
    }
};

std::vector<int16_t> LeftOf(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    return left;
}

}  // namespace

TEST_F(StreamSoundTest, RingSizesFollowTheFormat) {
    int h = LoadImage(RampWav(1000, 0));
    SoundData* s = SoundSystem().table[h & 0xFFFF];
    EXPECT_EQ(s->ringBytes, 1058400);
    EXPECT_EQ(s->ringWrite, 705600);  // the first fill
    EXPECT_EQ(s->ringTail, 0);
    PlayStreamSound_NoLock(h, 1, 0);
    MixFrames(1);
    ProcessStreamSound_NoLock(h);
    EXPECT_EQ(s->ringWrite, 705600 + 22048);  // one unit: lead is over 3 s
}

TEST_F(StreamSoundTest, IntroThenLoopPlaysWithoutAGap) {
    const int intro = 30000, loop = 50000;
    std::string a = RampWav(intro, 0), b = RampWav(loop, intro);
    int h = LoadStreamSoundImagePair_NoLock(a.data(), int(a.size()), b.data(), int(b.size()));
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundTotalSamples_NoLock(h), intro + loop);
    PlaySoundHandle_NoLock(h, 1, 1);
    // Ten seconds, about five times round the loop and the ring.
    std::vector<int16_t> heard = Listen(44100 * 10);
    std::vector<int16_t> expected = LeftOf(Ramp(intro, 0));
    while (expected.size() < heard.size()) {
        std::vector<int16_t> more = LeftOf(Ramp(loop, intro));
        expected.insert(expected.end(), more.begin(), more.end());
    }
    expected.resize(heard.size());
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(SoundSystem().table[h & 0xFFFF]->endPhase, 0);
}

TEST_F(StreamSoundTest, AfterAnUnderrunTheStreamGoesOnFromItsData) {
    int h = LoadImage(RampWav(44100 * 12, 0));
    PlaySoundHandle_NoLock(h, 1, 1);
    Listen(44100);
    const int next = GetStreamSoundPosition_NoLock(h) / 4;  // the first frame not yet written
    MixFrames(44100 * 5);  // five seconds without a refill: the cursor overtakes the data
    EXPECT_EQ(ProcessStreamSound_NoLock(h), -1);
    ProcessStreamSound_NoLock(h);
    // Within the unit written ahead of the cursor, the source goes on where it stopped.
    Mixed m = MixFrames(44100);
    size_t at = 0;
    while (at < 5600 && m.left[at] + 30000 * m.right[at] != next) ++at;
    ASSERT_LT(at, 5600u);
    for (size_t i = at; i < m.left.size(); ++i) {
        ASSERT_EQ(m.left[i] + 30000 * m.right[i], next + int(i - at)) << i;
    }
}

TEST_F(StreamSoundTest, AStreamEndsAfterItsData) {
    int h = LoadImage(RampWav(44100, 0));
    PlaySoundHandle_NoLock(h, 1, 1);
    std::vector<int16_t> heard = Listen(44100 * 2);
    EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + 44100), LeftOf(Ramp(44100, 0)));
    EXPECT_EQ(IsSoundPlaying_NoLock(h), 0);
    EXPECT_EQ(GetSoundTime_NoLock(h), 1000);
    // Played again without fromStart, it starts over rather than replaying the ring.
    PlaySoundHandle_NoLock(h, 1, 0);
    heard = Listen(4410);
    EXPECT_EQ(heard, (std::vector<int16_t>(LeftOf(Ramp(4410, 0)))));
}

TEST_F(StreamSoundTest, SourcesThatYieldNothingAreRefusedAsWholeSoundsAre) {
    std::string empty = MakeWav(PcmFmt(2, 44100, 16), std::string(0, '\0')) + std::string(4, '\0');
    // A data chunk of 0 bytes with the file going on: a source that would yield nothing, even
    // repeated for ever.
    int h = AddSoundData_NoLock(-1);
    EXPECT_EQ(AddStreamSoundImage_NoLock(empty.data(), int(empty.size()), -1, h, 2, -1), -1);
    EXPECT_EQ(SoundSystem().table[h & 0xFFFF]->fileCount, 0);
    DeleteSound_NoLock(h, 0);
    for (int mode : {0, 2}) {
        SetSoundLoadMode_NoLock(mode);
        EXPECT_EQ(LoadImage(empty), -1);
    }
    EXPECT_EQ(SoundSystem().soundCount, 0);
}

TEST_F(StreamSoundTest, PositionsWalkTheSources) {
    std::string a = RampWav(250, 0), b = RampWav(500, 0);  // 1000 and 2000 bytes
    int h = LoadStreamSoundImagePair_NoLock(a.data(), int(a.size()), b.data(), int(b.size()));
    EXPECT_EQ(SetStreamSoundPosition_NoLock(1500, h), 0);
    SoundData* s = SoundSystem().table[h & 0xFFFF];
    EXPECT_EQ(s->currentFile, 1);
    EXPECT_EQ(s->fileOffset, 500);
    EXPECT_EQ(GetStreamSoundPosition_NoLock(h), 1500);
    EXPECT_EQ(SetStreamSoundPosition_NoLock(3000, h), -1);
    EXPECT_EQ(SetStreamSoundPosition_NoLock(-1, h), -1);
    EXPECT_EQ(SetStreamSoundTime_NoLock(-1, h), -1);
}

TEST_F(StreamSoundTest, SourcesMustFitTheStream) {
    std::string wav = RampWav(1000, 0);
    int h = LoadImage(wav);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(AddStreamSoundImage_NoLock(wav.data(), int(wav.size()), 0, h, 2, -1), 0);
    EXPECT_EQ(AddStreamSoundImage_NoLock(wav.data(), int(wav.size()), 0, h, 2, -1), -1);
    EXPECT_NE(ReadLog().find("ストリーム風サウンドの制御データ領域がいっぱいです"), std::string::npos);

    int other = LoadImage(wav);
    std::string slow = MakeWav(PcmFmt(2, 22050, 16), Samples16(Ramp(1000, 0)));
    EXPECT_EQ(AddStreamSoundImage_NoLock(slow.data(), int(slow.size()), 0, other, 2, -1), -1);
    EXPECT_NE(ReadLog().find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos);
    EXPECT_EQ(PlaySoundHandle_NoLock(other, 1, 1), 0);
    EXPECT_EQ(IsSoundPlaying_NoLock(other), 1);

    SetSoundLoadMode_NoLock(0);
    int whole = LoadImage(wav);
    EXPECT_EQ(AddStreamSoundImage_NoLock(wav.data(), int(wav.size()), 0, whole, 2, -1), -1);
}

TEST_F(StreamSoundTest, SharedRingsServeOneSoundAtATime) {
    std::string wav = RampWav(44100, 0);
    int owner = LoadImage(wav);
    int sharer = LoadSoundImageShared_NoLock(wav.data(), int(wav.size()), 1, owner);
    ASSERT_NE(sharer, -1);
    EXPECT_EQ(SoundSystem().table[sharer & 0xFFFF]->ringOwner, owner);
    PlaySoundHandle_NoLock(owner, 1, 1);
    EXPECT_EQ(IsSoundPlaying_NoLock(owner), 1);
    PlaySoundHandle_NoLock(sharer, 1, 1);
    EXPECT_EQ(IsSoundPlaying_NoLock(sharer), 1);
    EXPECT_EQ(IsSoundPlaying_NoLock(owner), 0);  // its ring is busy
    // The owner outlives its deletion while the sharer lives.
    EXPECT_EQ(DeleteSound_NoLock(owner, 0), 0);
    EXPECT_EQ(GetSoundTotalSamples_NoLock(owner), 44100);
    EXPECT_EQ(DeleteSound_NoLock(sharer, 0), 0);
    EXPECT_EQ(GetSoundTotalSamples_NoLock(owner), -1);
    EXPECT_EQ(SoundSystem().soundCount, 0);
}

TEST_F(StreamSoundTest, LoopPointTurnsAWholeSoundIntoALoopingStream) {
    SetSoundLoadMode_NoLock(0);
    int h = LoadImage(RampWav(20000, 0));
    SetSoundVolume_NoLock(9400, h);
    EXPECT_EQ(SetSoundLoopSample_NoLock(20000, h), -1);
    ASSERT_EQ(SetSoundLoopSample_NoLock(5000, h), 0);
    SoundData* s = SoundSystem().table[h & 0xFFFF];
    EXPECT_EQ(s->kind, kStreamSound);
    EXPECT_EQ(GetSoundVolume_NoLock(h), 9400);
    SetSoundVolume_NoLock(10000, h);
    PlaySoundHandle_NoLock(h, 1, 1);
    std::vector<int16_t> heard = Listen(20000 + 15000 * 2);
    std::vector<int16_t> expected = LeftOf(Ramp(20000, 0));
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> loop = LeftOf(Ramp(15000, 5000));
        expected.insert(expected.end(), loop.begin(), loop.end());
    }
    EXPECT_EQ(heard, expected);

    // Milliseconds convert in 64 bits and a refusal is reported.
    EXPECT_EQ(SetSoundLoopTime_NoLock(100, h), 0);
    EXPECT_EQ(s->files[0].loopStart, 4410);
    EXPECT_EQ(SetSoundLoopTime_NoLock(100000, h), -1);
    std::string a = RampWav(100, 0);
    int pair = LoadStreamSoundImagePair_NoLock(a.data(), int(a.size()), a.data(), int(a.size()));
    EXPECT_EQ(SetSoundLoopSample_NoLock(10, pair), -1);
}

namespace {

// An IMA ADPCM WAV of the given whole blocks and a cut last one, the nibbles a pattern.
std::string ImaAdpcmWav(int channels, int blocks, int lastBlockBytes) {
    const int align = 256 * channels;
    const int frames = 1 + (align - 4 * channels) / (4 * channels) * 8;
    std::string fmt = FmtBody(0x11, channels, 22050, 22050 * align / frames, align, 4);
    PutU16(fmt, 2);
    PutU16(fmt, uint32_t(frames));
    std::string data;
    for (int b = 0; b <= blocks; ++b) {
        std::string block(size_t(align), '\0');
        for (int i = 4 * channels; i < align; ++i) block[size_t(i)] = char((i * 37 + b) & 0x77);
        data += b < blocks ? block : block.substr(0, size_t(lastBlockBytes));
    }
    return MakeWav(fmt, data);
}

}  // namespace

TEST_F(StreamSoundTest, StreamLengthsCountThePcmTheSourceReallyGives) {
    struct Case {
        const char* name;
        std::string image;
    };
    const Case cases[] = {
        {"Ogg Vorbis", ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/tone_stereo.ogg")},
        {"MPEG-1 layer III", ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/tone_mpeg1_l3.mp3")},
        {"MPEG-2 layer III", ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/tone_mpeg2_l3.mp3")},
        {"IMA ADPCM, last block cut", ImaAdpcmWav(2, 30, 300)},
        {"IMA ADPCM mono", ImaAdpcmWav(1, 7, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.empty());
        // Decoded whole, the sound holds exactly the PCM the source gives.
        SetSoundLoadMode_NoLock(0);
        int whole = LoadImage(c.image);
        ASSERT_NE(whole, -1);
        const int samples = GetSoundTotalSamples_NoLock(whole);
        const int ba = SoundSystem().table[whole & 0xFFFF]->format.blockAlign;
        ASSERT_EQ(SoundSystem().table[whole & 0xFFFF]->pcmBytes, samples * ba);
        DeleteSound_NoLock(whole, 0);
        SetSoundLoadMode_NoLock(2);
        int h = LoadImage(c.image);
        ASSERT_NE(h, -1);
        EXPECT_EQ(GetSoundTotalSamples_NoLock(h), samples);
        EXPECT_EQ(GetSoundTotalTime_NoLock(h),
                  int(int64_t(samples) * 1000 / SoundSystem().table[h & 0xFFFF]->format.samplesPerSec));
        // Places past the real end are refused; the last frame is not.
        EXPECT_EQ(SetSoundPosition_NoLock(samples * ba, h), -1);
        EXPECT_EQ(SetSoundLoopSample_NoLock(samples, h), -1);
        EXPECT_EQ(SetSoundPosition_NoLock((samples - 1) * ba, h), 0);
        EXPECT_EQ(GetSoundPosition_NoLock(h), (samples - 1) * ba);
        // A loop point just before the end keeps a looping play going.
        ASSERT_EQ(SetSoundLoopSample_NoLock(samples - 64, h), 0);
        PlaySoundHandle_NoLock(h, 1, 1);
        Listen(int(int64_t(samples) * 44100 / SoundSystem().table[h & 0xFFFF]->format.samplesPerSec) + 44100);
        EXPECT_EQ(IsSoundPlaying_NoLock(h), 1);
        DeleteSound_NoLock(h, 0);
    }
}

TEST_F(StreamSoundTest, ALoopPointSetOnAStoppedStreamIsHonouredByTheNextPlay) {
    // Half a second: the load's first fill already reached the end.
    const int frames = 22050, loop = 5000;
    int h = LoadImage(RampWav(frames, 0));
    ASSERT_EQ(SetSoundLoopSample_NoLock(loop, h), 0);
    PlaySoundHandle_NoLock(h, 1, 1);
    std::vector<int16_t> heard = Listen(frames + 2 * (frames - loop));
    std::vector<int16_t> expected = LeftOf(Ramp(frames, 0));
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> more = LeftOf(Ramp(frames - loop, loop));
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(IsSoundPlaying_NoLock(h), 1);
    DeleteSound_NoLock(h, 0);

    // Stopped part-way, given a loop point, and played on: it goes on from where it stopped
    // and then loops.
    h = LoadImage(RampWav(frames, 0));
    PlaySoundHandle_NoLock(h, 1, 1);
    const int first = 10240;
    Listen(first);
    StopSound_NoLock(h);
    ASSERT_EQ(SetSoundLoopSample_NoLock(loop, h), 0);
    PlaySoundHandle_NoLock(h, 1, 0);
    heard = Listen(frames - first + (frames - loop));
    expected = LeftOf(Ramp(frames - first, first));
    std::vector<int16_t> more = LeftOf(Ramp(frames - loop, loop));
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(heard, expected);
}

TEST_F(StreamSoundTest, AWaitingPlayReturnsWhenSoundsAreMixedInSoftware) {
    // Software buffers move only as capture frames are written: the play cannot wait for them.
    ASSERT_EQ(SetSoftwareSoundMixing_NoLock(1), 0);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode ? "stream sound" : "whole sound");
        SetSoundLoadMode_NoLock(mode);
        int h = LoadImage(RampWav(44100, 0));
        ASSERT_NE(h, -1);
        EXPECT_EQ(PlaySoundHandle_NoLock(h, 0, 1), 0);
        EXPECT_EQ(IsSoundPlaying_NoLock(h), 1) << "it plays on as the capture clock moves";
        DeleteSound_NoLock(h, 0);
    }
    SetSoftwareSoundMixing_NoLock(0);
}

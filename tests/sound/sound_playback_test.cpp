// Loaded sounds played through the mixer: pitch, volume, pan and frequency as heard, the
// buffers taking turns, stop and resume, positions, volume conversions, the file sound.
#include <fstream>

#include "sound_test_support.h"

using namespace qvtest;

namespace {

// Adds a standard tone to the sound fixture, so that expected pitches, peaks and positions can be
// worked out from one known signal.
class SoundPlaybackTest : public SoundTest {
  protected:
    // One second of 440 Hz at 44100 Hz, stereo, amplitude 16000.
    int LoadTone(int buffers = 1) {
        // 44100 frames of 4 bytes make 176400 bytes, the figure behind the byte positions used in
        // the tests.
        return LoadImage(MakeWav(PcmFmt(2, 44100, 16), Samples16(Sine(44100, 2, 44100, 440, 16000))),
                         buffers);
    }
};

}  // namespace

TEST_F(SoundPlaybackTest, ToneIsHeardAsItWasLoaded) {
    struct Case {
        const char* name;
        // Volume 10000 is full and each step below it is a hundredth of a decibel: 9400 is -6 dB,
        // a factor of 0.501, and 16000 becomes 8019. Frequency -1 keeps the rate of the file.
        int volume, pan, frequency;
        double hz;
        int peakLeft, peakRight;
    } cases[] = {
        {"as loaded", 10000, 0, -1, 440, 16000, 16000},
        {"volume 9400 halves", 9400, 0, -1, 440, 8019, 8019},
        {"pan 10000 silences the left", 10000, 10000, -1, 440, 0, 16000},
        {"pan -10000 silences the right", 10000, -10000, -1, 440, 16000, 0},
        {"frequency 22050 halves the pitch", 10000, 0, 22050, 220, 16000, 16000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int h = LoadTone();
        ASSERT_NE(h, -1);
        SetSoundVolume_NoLock(c.volume, h);
        SetSoundPan_NoLock(c.pan, h);
        SetSoundFrequency_NoLock(c.frequency, h);
        ASSERT_EQ(PlaySoundHandle_NoLock(h, 1, 1), 0);
        Mixed m = MixFrames(22050);
        // Measures a channel that can be heard, since a positive pan silences the left one.
        EXPECT_NEAR(MeasureHz(c.pan > 0 ? m.right : m.left), c.hz, 0.5);
        EXPECT_NEAR(Peak(m.left), c.peakLeft, 30);
        EXPECT_NEAR(Peak(m.right), c.peakRight, 30);
        // Without this the next case would be mixed together with this sound.
        DeleteSound_NoLock(h, 0);
    }
}

TEST_F(SoundPlaybackTest, SoundsEndLoopAndResume) {
    int h = LoadTone();
    PlaySoundHandle_NoLock(h, 1, 1);
    // Ten frames more than the tone holds, enough to run past its end.
    MixFrames(44100 + 10);
    EXPECT_EQ(IsSoundPlaying_NoLock(h), 0);
    EXPECT_EQ(Peak(MixFrames(100).left), 0);

    // Play type 3 loops, so the sound is still playing after twice its length.
    PlaySoundHandle_NoLock(h, 3, 1);
    MixFrames(44100 * 2);
    EXPECT_EQ(IsSoundPlaying_NoLock(h), 1);

    // Stopped half way, a play without fromStart continues; with it, starts again.
    StopSound_NoLock(h);
    SetSoundPosition_NoLock(0, h);
    PlaySoundHandle_NoLock(h, 1, 1);
    MixFrames(22050);
    StopSound_NoLock(h);
    // Positions are in bytes, 22050 frames of 4, while the time below is in milliseconds.
    EXPECT_EQ(GetSoundPosition_NoLock(h), 22050 * 4);
    EXPECT_EQ(GetSoundTime_NoLock(h), 500);
    PlaySoundHandle_NoLock(h, 1, 0);
    EXPECT_EQ(GetSoundPosition_NoLock(h), 22050 * 4);
    PlaySoundHandle_NoLock(h, 1, 1);
    EXPECT_EQ(GetSoundPosition_NoLock(h), 0);
}

TEST_F(SoundPlaybackTest, BuffersTakeTurnsAndOverlap) {
    int h = LoadTone(3);
    // The low 16 bits of a handle are its index in the sound table.
    SoundData* s = SoundSystem().table[h & 0xFFFF];
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        PlaySoundHandle_NoLock(h, 1, 1);
        order.push_back(s->lastBuffer);
        // 440 Hz has a period of about 100.2 frames, so copies started 100 frames apart are nearly
        // in phase and their sum, close to 48000, must clip.
        MixFrames(100);
    }
    // The first play takes buffer 1, not 0, and the third wraps round to 0.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
    // Three copies sum; clipping at the 16-bit limit shows they overlap.
    EXPECT_GE(Peak(MixFrames(4410).left), 32767);
    EXPECT_EQ(SetSoundPosition_NoLock(0, h), -1);  // every buffer plays
}

TEST_F(SoundPlaybackTest, PositionsOutsideTheDataAreRefused) {
    int h = LoadTone();
    // The data is 176400 bytes long, so 44100 * 4 is the first position past its end.
    for (int bad : {-4, 44100 * 4, 1 << 30}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SetSoundPosition_NoLock(bad, h), -1);
    }
    EXPECT_EQ(SetSoundTime_NoLock(-1, h), -1);
    // 1000 ms is the whole length of the tone, so it is out of range just like its byte position.
    EXPECT_EQ(SetSoundTime_NoLock(1000, h), -1);
    EXPECT_EQ(SetSoundTime_NoLock(250, h), 0);
    // 250 ms are 11025 frames of 4 bytes.
    EXPECT_EQ(GetSoundPosition_NoLock(h), 44100);
}

TEST_F(SoundPlaybackTest, VolumeSettingsConvertToHundredthsOfADecibel) {
    int h = LoadTone();
    struct Case {
        // With full set, the value is on the 0 to 10000 scale and is clamped to it. Otherwise it
        // runs from 0 to 255, and the results match 10000 + 1000 * log10(value / 255) with the
        // logarithm part cut towards zero: 128 gives -299 and so 9701. Zero has no logarithm and
        // gives 0.
        int value, full;
        int expected;
    } cases[] = {
        {10000, 1, 10000}, {5000, 1, 5000}, {12000, 1, 10000}, {-5, 1, 0},
        {255, 0, 10000},   {128, 0, 9701},  {1, 0, 7594},      {0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.full) {
            SetSoundVolume_NoLock(c.value, h);
        } else {
            SetSoundVolume255_NoLock(c.value, h);
        }
        EXPECT_EQ(GetSoundVolume_NoLock(h), c.expected);
    }
}

TEST_F(SoundPlaybackTest, SoftwareBuffersStoreTheirSettings) {
    // Has to come before the load, so that the tone gets software buffers with the soft fields
    // read below.
    SetSoundSoftwareMixing_NoLock(1);
    int h = LoadTone();
    ASSERT_NE(h, -1);
    SoundBuffer* b = &SoundSystem().table[h & 0xFFFF]->buffers[0];
    int volume;
    QuerySoundBufferVolume(b, &volume);
    EXPECT_EQ(volume, -1);  // fresh: 255 of 256
    struct Case {
        // The factor is 256 * 10^(volume / 1000) rounded down: -1000 gives 25.6 and so 25. Reading
        // back converts the stored 25, not the original value, which is why it gives -1010.
        int volume, factor, readBack;
    } volumes[] = {{-1000, 25, -1010}, {-10000, 0, -10000}, {0, 256, 0}};
    for (auto& c : volumes) {
        ApplySoundBufferVolume(b, c.volume);
        EXPECT_EQ(b->softVolume, c.factor);
        QuerySoundBufferVolume(b, &volume);
        EXPECT_EQ(volume, c.readBack);
    }
    // The stored pan is what the quieter channel loses out of 256. For 100 that channel keeps 256
    // * 10^(-0.1), cut to 203, and 256 - 203 = 53.
    for (auto [pan, stored] : {std::pair{10000, 256}, {-10000, -256}, {100, 53}}) {
        ApplySoundBufferPan(b, pan);
        EXPECT_EQ(b->softPan, stored);
    }
    ApplySoundBufferFrequency(b, 0);
    EXPECT_EQ(b->softFrequency, -1);
    // 1000 frames of 4 bytes: a range wraps only past the end.
    SoundBuffer small{};
    SoundBufferDesc desc{kWholeSoundBufferFlags, 4000, WaveFormat{1, 2, 44100, 176400, 4, 16, 0}};
    ASSERT_EQ(CreateSoundBufferEntry(&small, &desc), 0);
    void *p1, *p2;
    int l1, l2;
    // 3000 + 1000 ends exactly at the buffer's end, so there is no second piece.
    ASSERT_EQ(LockSoundBufferRange(&small, 3000, 1000, &p1, &l1, &p2, &l2), 0);
    EXPECT_EQ(l1, 1000);
    EXPECT_EQ(p2, nullptr);
    // 600 bytes reach past the end: 400 fit at the back and the rest is given from the start of
    // the buffer.
    ASSERT_EQ(LockSoundBufferRange(&small, 3600, 1000, &p1, &l1, &p2, &l2), 0);
    EXPECT_EQ(l1, 400);
    EXPECT_EQ(l2, 600);
    // This buffer belongs to no sound handle, so deleting sounds would not release it.
    ReleaseSoundBufferEntry(&small);
    SetSoundSoftwareMixing_NoLock(0);
}

TEST_F(SoundPlaybackTest, LoadersCoverEveryMode) {
    // 0x80 is silence in unsigned 8-bit samples; 22050 of them last one second.
    std::string wav = MakeWav(PcmFmt(1, 22050, 8), std::string(22050, '\x80'));
    const std::string path = CurrentDir() + "/tone.WAV";
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before it is loaded.
    std::ofstream(path, std::ios::binary) << wav;
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        SetSoundLoadMode_NoLock(mode);
        for (int h : {LoadSoundFile_NoLock(path.c_str(), 1), LoadImage(wav)}) {
            ASSERT_NE(h, -1);
            EXPECT_EQ(GetSoundTotalSamples_NoLock(h), 22050);
            EXPECT_EQ(GetSoundTotalTime_NoLock(h), 1000);
            EXPECT_EQ(SoundSystem().table[h & 0xFFFF]->kind, mode == 0 ? kWholeSound : kStreamSound);
            DeleteSound_NoLock(h, 0);
        }
    }
    SetSoundLoadMode_NoLock(0);
    EXPECT_EQ(SetSoundLoadMode_NoLock(4), -1);
    // Ten buffers are the limit. LoadImage refuses 11, while the shared file loader below cuts the
    // count to 10.
    EXPECT_EQ(LoadImage(wav, 11), -1);
    EXPECT_EQ(SoundSystem().soundCount, 0);
    int ten = LoadSoundFileShared_NoLock(path.c_str(), 11, -1);
    EXPECT_EQ(SoundSystem().table[ten & 0xFFFF]->bufferCount, 10);
    int none = LoadImage(wav, 0);
    // A sound without buffers loads but has nothing to play on.
    EXPECT_EQ(PlaySoundHandle_NoLock(none, 1, 1), -1);

    int stream = LoadSoundFileAsStream_NoLock(path.c_str());
    EXPECT_EQ(SoundSystem().table[stream & 0xFFFF]->files[0].loadType, 3);
    // Loading as a stream uses type 3 for that sound alone and leaves the mode at 0 for later
    // loads.
    EXPECT_EQ(SoundSystem().loadMode, 0);

    WaveFormat f{1, 1, 22050, 22050, 1, 8, 0};
    // The samples are in a temporary string that is gone after this statement, so the loader can
    // read them only during the call.
    int pcm = LoadSoundPcm_NoLock(std::string(22050, '\x80').data(), 22050, &f, 18);
    EXPECT_EQ(GetSoundTotalSamples_NoLock(pcm), 22050);
    EXPECT_EQ(GetSoundTotalTime_NoLock(pcm), 1000);

    EXPECT_EQ(LoadSoundFile_NoLock("missing.wav", 1), -1);
    EXPECT_NE(ReadLog().find("右記の音声ファイルのロードに失敗しました_1：missing.wav"), std::string::npos);
}

TEST_F(SoundPlaybackTest, FileSoundIsReplacedByTheNext) {
    const std::string a = CurrentDir() + "/a.wav", b = CurrentDir() + "/b.wav";
    // 1600 bytes are 100 ms at 8000 Hz and the second file has 200 ms; no frames are mixed here,
    // so neither sound ends by itself.
    std::ofstream(a, std::ios::binary) << MakeWav(PcmFmt(1, 8000, 16), std::string(1600, '\0'));
    std::ofstream(b, std::ios::binary) << MakeWav(PcmFmt(1, 8000, 16), std::string(3200, '\0'));
    // Stopping with no file sound loaded is not an error.
    EXPECT_EQ(StopSoundFile_NoLock(), 0);
    ASSERT_EQ(PlaySoundFile_NoLock(a.c_str(), 1), 0);
    ASSERT_EQ(PlaySoundFile_NoLock(b.c_str(), 1), 0);
    // Playing the second file removed the first sound instead of adding to it.
    EXPECT_EQ(SoundSystem().soundCount, 1);
    EXPECT_EQ(IsSoundFilePlaying_NoLock(), 1);
    EXPECT_EQ(StopSoundFile_NoLock(), 0);
    EXPECT_EQ(IsSoundFilePlaying_NoLock(), 0);
    EXPECT_EQ(PlaySoundFile_NoLock("missing.wav", 1), -1);
}

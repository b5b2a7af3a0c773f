// The real output device: SDL's audio thread mixes while the engine plays, refills and
// deletes sounds; SDL's disk driver records what was heard.
#include <cstdlib>

#include "base/entry.h"
#include "platform/system/system.h"
#include "sound_test_support.h"

using namespace qvtest;

namespace {

// Runs the engine against an opened SDL device instead of mixing by hand. The audio thread shares
// the sound state, so the tests make their engine calls through LockedCall once the device is
// open.
class SoundThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartFreshLog();
        ResetSoundSystemState();
    }
    void TearDown() override {
        EndSoundSystem();
        unsetenv("SDL_AUDIODRIVER");
        // Puts the dummy driver back after the device is closed, so that the disk driver chosen by
        // one test does not reach the next.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // Waits, with the library lock taken only for each look, until the sound stops.
    static bool WaitUntilSilent(int h, int timeoutMs, bool refill) {
        uint32_t start = plat::MilliClock();
        // The unsigned difference stays right when the millisecond clock wraps round to 0.
        while (plat::MilliClock() - start < uint32_t(timeoutMs)) {
            int playing = LockedCall([&] {
                // Streams need their buffers refilled while they play; whole sounds pass false
                // here.
                if (refill) ProcessAllStreamSounds_NoLock();
                return IsSoundPlaying_NoLock(h);
            });
            // Any answer but 1 ends the wait, an error included.
            if (playing != 1) return true;
            plat::SleepMs(5);
        }
        return false;
    }
};

}  // namespace

TEST_F(SoundThreadsTest, SoundsEndOnTheDevicesClock) {
    ASSERT_EQ(InitSoundSystem(), 0);
    // 4410 frames at 22050 Hz last 200 ms.
    std::string wav = MakeWav(PcmFmt(1, 22050, 16), Samples16(Sine(22050 / 5, 1, 22050, 440, 8000)));
    int whole = LockedCall([&] { return LoadSoundImage_NoLock(wav.data(), int(wav.size()), 4); });
    ASSERT_NE(whole, -1);
    uint32_t start = plat::MilliClock();
    // Four plays for the four buffers the sound was loaded with, so they overlap.
    for (int i = 0; i < 4; ++i) LockedCall([&] { return PlaySoundHandle_NoLock(whole, 1, 1); });
    EXPECT_TRUE(WaitUntilSilent(whole, 3000, false));
    // The bound is below the 200 ms of sound, which leaves slack for timing but still fails if the
    // sound ends at once.
    EXPECT_GE(plat::MilliClock() - start, 150u);
    // Play type 0 comes back when the sound has ended.
    start = plat::MilliClock();
    EXPECT_EQ(LockedCall([&] { return PlaySoundHandle_NoLock(whole, 0, 1); }), 0);
    EXPECT_GE(plat::MilliClock() - start, 150u);
    EXPECT_EQ(LockedCall([&] { return IsSoundPlaying_NoLock(whole); }), 0);

    // Mode 2 makes the next load a stream, which is why its wait asks for refills.
    LockedCall([&] { return SetSoundLoadMode_NoLock(2); });
    int stream = LockedCall([&] { return LoadSoundImage_NoLock(wav.data(), int(wav.size()), 1); });
    LockedCall([&] { return PlaySoundHandle_NoLock(stream, 1, 1); });
    EXPECT_TRUE(WaitUntilSilent(stream, 3000, true));
    EXPECT_EQ(LockedCall([&] { return DeleteAllSounds_NoLock(0); }), 0);
}

TEST_F(SoundThreadsTest, DiskDriverRecordsTheToneAtItsPitch) {
    const std::string file = CurrentDir() + "/heard.raw";
    // SDL picks its driver when audio is initialised, so the variables have to be set before
    // InitSoundSystem.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // no need to wait in real time
    ASSERT_EQ(InitSoundSystem(), 0);
    std::string wav = MakeWav(PcmFmt(2, 44100, 16), Samples16(Sine(44100 / 2, 2, 44100, 440, 12000)));
    int h = LockedCall([&] { return LoadSoundImage_NoLock(wav.data(), int(wav.size()), 1); });
    // Panned fully right, so the recording also shows that the channels are not swapped.
    LockedCall([&] { return SetSoundPan_NoLock(10000, h); });
    LockedCall([&] { return PlaySoundHandle_NoLock(h, 1, 1); });
    ASSERT_TRUE(WaitUntilSilent(h, 5000, false));
    // Shuts the device down before the file is read, so that the recording is finished.
    EndSoundSystem();
    std::string raw = ReadFileBytes(file);
    Mixed m;
    // Each frame is 4 bytes, left then right, low byte first; an incomplete frame at the end is
    // dropped.
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        m.left.push_back(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
        m.right.push_back(int16_t(uint8_t(raw[i + 2]) | uint8_t(raw[i + 3]) << 8));
    }
    // Half a second of tone is 22050 frames; the device may record silence around it.
    ASSERT_GE(m.right.size(), 22050u);
    EXPECT_NEAR(MeasureHz(m.right), 440, 0.5);
    EXPECT_NEAR(Peak(m.right), 12000, 20);
    EXPECT_EQ(Peak(m.left), 0);
}

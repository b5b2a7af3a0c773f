// A play that waits for its sound to end (type 0) lets the library lock go while the sound
// plays: a program's other thread (a loader, the network) runs on beside it, and a delete the
// thread makes meanwhile ends the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "sound/sound_test_support.h"
#include "watchdog.h"

namespace sound_wait_threads_test {

// A second and a half of a quiet 440 Hz tone.
void WriteTone(const char* path) {
    const std::string wav = qvtest::MakeWav(qvtest::PcmFmt(1, 22050, 16),
                                            qvtest::Samples16(qvtest::Sine(33075, 1, 22050, 440, 4000)));
    std::ofstream(path, std::ios::binary) << wav;
}

class SoundWaitThreadsTest : public lifetest::LibraryLifeTest {};

TEST_F(SoundWaitThreadsTest, AProgramThreadRunsOnWhileThePlayWaitsForItsSound) {
    qvtest::Watchdog watch("a play waiting for its sound beside a program thread", 60);
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    WriteTone("wait_tone.wav");
    const int sound = LoadSoundFile("wait_tone.wav", 1);
    ASSERT_NE(sound, -1);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> longest{0};
    std::atomic<int> calls{0};
    std::thread worker([&] {
        while (!done.load()) {
            const qvtest::Stopwatch call;
            GetMilliTime(0);
            longest = std::max(longest.load(), call.Ms());
            calls++;
            plat::SleepMs(2);
        }
    });
    const uint32_t start = plat::MilliClock();
    EXPECT_EQ(PlaySoundHandle(sound, 0, 1), 0);
    const uint32_t waited = plat::MilliClock() - start;
    done.store(true);
    worker.join();
    // The play waited for the sound, and the thread's calls went through meanwhile (held by the
    // wait, each would have taken as long as the sound).
    EXPECT_GE(waited, 1000u);
    EXPECT_GT(calls.load(), 20);
    EXPECT_LT(longest.load(), 250u);

    // A thread that deletes the sound during the wait ends it.
    std::thread deleter([&] {
        plat::SleepMs(100);
        EXPECT_EQ(DeleteSound(sound, 0), 0);
    });
    const qvtest::Stopwatch again;
    PlaySoundHandle(sound, 0, 1);
    deleter.join();
    EXPECT_LT(again.Ms(), 1000u);
    EXPECT_EQ(TerminateLibrary(), 0);
}

}  // namespace sound_wait_threads_test

// A program that plays a MIDI, as it is started: the synthesiser loads its SoundFont and renders
// with as many OpenMP threads as the machine has, beside the engine's own threads, on the 2D
// surface road and the 3D device. Under ThreadSanitizer the child ends with a report's exit
// code should anything the engine does race with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fresh_child.h"
#include "library_life_test_support.h"
#include "platform/sound/midi.h"
#include "platform/system/system.h"

namespace midi_play_threads_test {
namespace {

void PutBig(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// A format-0 Standard MIDI File: a piano chord of three notes held for a second (480 ticks a
// quarter at 120 bpm), then a flute's note for another.
std::string ChordThenNote() {
    std::string track;
    track += std::string("\x00\xC0\x00", 3);  // program 1 on channel 0: piano
    track += std::string("\x00\xC1\x49", 3);  // program 74 on channel 1: flute
    for (int note : {60, 64, 67}) track += std::string("\x00\x90", 2) + char(note) + char(100);
    track += std::string("\x87\x40\x80\x3C\x00", 5);  // 960 ticks on: the chord's notes off
    track += std::string("\x00\x80\x40\x00\x00\x80\x43\x00", 8);
    track += std::string("\x00\x91\x45\x64", 4);
    track += std::string("\x87\x40\x81\x45\x00", 5);
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file = "MThd";
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);
    PutBig(file, 1, 2);
    PutBig(file, 480, 2);
    file += "MTrk";
    PutBig(file, uint32_t(track.size()), 4);
    return file + track;
}

class MidiPlayThreadsChild : public lifetest::QuickModeScreenTest {};

TEST_F(MidiPlayThreadsChild, Run) {
    const char* road = std::getenv("QV_MIDI_PLAY_ROAD");
    if (!road) GTEST_SKIP() << "runs as the child of MidiPlayThreadsTest";
    StartOnRoad(320, 240, 32, false, std::string(road) == "device");
    const std::string midi = ChordThenNote();
    FILE* f = std::fopen("tune.mid", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(midi.data(), 1, midi.size(), f);
    std::fclose(f);

    // Played in the background while frames are drawn, played again from memory, and left
    // looping at the end.
    ASSERT_EQ(PlayMusicFile("tune.mid", 1), 0);
    int longestPosition = 0;
    for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 600;) {
        ClearDrawTargetImage();
        ASSERT_EQ(FlipOutputScreen(), 0);
        longestPosition = std::max(longestPosition, GetCurrentMusicPosition());
    }
    EXPECT_GT(longestPosition, 0) << "the music did not move on";
    EXPECT_EQ(StopCurrentMusic(), 0);
    ASSERT_EQ(PlayMusicFromMemory(midi.data(), int(midi.size()), 3), 0);
    for (int frame = 0; frame < 10; ++frame) {
        ClearDrawTargetImage();
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST(MidiPlayThreadsTest, AProgramPlaysAMidiOnEachRoadAndEndsWithItsOwnExitCode) {
    if (plat::FindMidiSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    for (const char* road : {"surfaces", "device"}) {
        SCOPED_TRACE(road);
        // The synthesiser's threads as a program gets them: the suites' one OpenMP thread is
        // taken away.
        const qvtest::FreshChildRun run = qvtest::RunFreshChild(
            "MidiPlayThreadsChild.Run", std::string("-u OMP_NUM_THREADS QV_MIDI_PLAY_ROAD=") + road,
            std::string("midi_play_threads_") + road, 300);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("[       OK ] MidiPlayThreadsChild.Run"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace midi_play_threads_test

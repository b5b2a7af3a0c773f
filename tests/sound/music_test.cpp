// Music handles and the current music: the handle table, the MIDI file check, both players
// (the sequencer device with its window notification, segments with the poll), the fall-back
// of non-MIDI sources to stream sounds, and the master volume.
#include <cstdlib>
#include <fstream>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "platform/system/system.h"
#include "platform/sound/midi.h"
#include "platform/window/window.h"
#include "sound/music_core.h"
#include "sound_test_support.h"
#include "watchdog.h"

using namespace qvtest;

namespace {

void PutBig(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// A format-0 Standard MIDI File: one note held for the given ticks (480 a quarter, 120 bpm:
// 960 ticks a second) on a flute, whose tone is nearly a sine.
std::string MidiNote(int note, int ticks) {
    std::string track;
    track += std::string("\x00\xC0\x49", 3);  // program 74: flute
    track += std::string("\x00\x90", 2) + char(note) + char(110);
    // The delta as a variable-length quantity.
    std::string delta;
    for (uint32_t v = uint32_t(ticks);; v >>= 7) {
        delta.insert(delta.begin(), char((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
        if (v < 0x80) break;
    }
    track += delta + std::string("\x80", 1) + char(note) + char(0);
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

// The strongest period between 300 and 600 Hz by autocorrelation, in Hz.
double Fundamental(const std::vector<int16_t>& v) {
    double best = 0;
    int bestLag = 0;
    for (int lag = 44100 / 600; lag <= 44100 / 300; ++lag) {
        double sum = 0;
        for (size_t i = 0; i + size_t(lag) < v.size(); ++i) sum += double(v[i]) * v[i + size_t(lag)];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag ? 44100.0 / bestLag : 0;
}

class MusicTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        if (plat::FindMidiSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
        ASSERT_TRUE(plat::InitVideo());
        plat::RegisterWindowClass("MusicTestWindow", &plat::DefWindowProc);
        window_ = plat::CreateWindow(0, "MusicTestWindow", "music", plat::kStylePopup, 0, 0, 16, 16);
        ASSERT_NE(window_, nullptr);
        Settings().mainWindow = window_;
        midi_ = MidiNote(69, 960);
    }
    void TearDown() override {
        StopCurrentMusic_NoLock();
        SoundTest::TearDown();
        Settings().mainWindow = nullptr;
        if (window_) plat::DestroyWindow(window_);
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = CurrentDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The sequencer's notification, when one was posted to the window (its device, else 0).
    int TakeNotification(uintptr_t* code = nullptr) {
        plat::Message m;
        while (plat::PeekMessage(m, window_, true)) {
            if (m.message != plat::kMsgMciNotify) continue;
            if (code) *code = m.wParam;
            return int(m.lParam);
        }
        return 0;
    }
    // What follows a stop or a change of volume (after the synthesiser's 10 ms fade).
    std::vector<int16_t> Silence() {
        MixFrames(441);
        return MixFrames(4410).left;
    }
    QvWindow* window_ = nullptr;
    std::string midi_;
};

TEST(MidiFileCheckTest, OnlyWellFormedStandardMidiFilesPass) {
    const std::string good = MidiNote(60, 480);
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_TRUE(plat::IsStandardMidiFile(bytes(good), good.size()));
    std::string runningStatus = good;
    struct Case {
        const char* name;
        std::string data;
    } bad[] = {
        {"empty", ""},
        {"RIFF", "RIFF" + good.substr(4)},
        {"cut inside the track", good.substr(0, good.size() - 3)},
        {"track longer than the file",
         good.substr(0, 18) + std::string("\x7F\x00\x00\x00", 4) + good.substr(22)},
        {"no track", good.substr(0, 14)},
        {"division 0", good.substr(0, 12) + std::string(2, '\0') + good.substr(14)},
        {"meta running past the track",
         good.substr(0, 22) + std::string("\x00\xFF\x01\x7F", 4) + good.substr(26)},
        {"running status first", good.substr(0, 22) + std::string("\x00\x3C\x40\x00", 4) + good.substr(26)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(plat::IsStandardMidiFile(bytes(c.data), c.data.size()));
    }
}

TEST_F(MusicTest, TheTableHoldsTwoHundredFiftySixHandlesAndRefusesOthers) {
    std::vector<int> handles;
    for (int i = 0; i < 256; ++i) {
        int h = AddMusicData_NoLock();
        ASSERT_NE(h, -1);
        EXPECT_EQ((h >> 27) & 0xF, 11);
        handles.push_back(h);
    }
    EXPECT_EQ(AddMusicData_NoLock(), -1);
    EXPECT_NE(ReadLog().find("ミュージックデータの数が許容量を越えました終了します"), std::string::npos);
    ASSERT_EQ(DeleteMusicData_NoLock(handles[10]), 0);
    EXPECT_EQ(DeleteMusicData_NoLock(handles[10]), -1);  // stale
    int again = AddMusicData_NoLock();
    EXPECT_EQ(again & 0xFFFF, 10);
    EXPECT_NE(again, handles[10]);
    // A sound handle is not a music handle.
    int sound = LoadImage(MakeWav(PcmFmt(1, 44100, 16), Samples16({1, 2, 3})));
    for (int bad : {sound, -1, 0, handles[10]}) {
        EXPECT_EQ(PlayMusicData_NoLock(bad, 1), -1);
        EXPECT_EQ(StopMusicData_NoLock(bad), -1);
        EXPECT_EQ(GetMusicDataPlayState_NoLock(bad), -1);
        EXPECT_EQ(GetMusicDataPosition_NoLock(bad), -1);
        EXPECT_EQ(DeleteMusicData_NoLock(bad), -1);
    }
    EXPECT_EQ(DeleteAllMusicData_NoLock(), 0);
    EXPECT_EQ(LoadMusicMem_NoLock((CurrentDir() + "/missing.mid").c_str()), -1);
    EXPECT_NE(ReadLog().find("missing.mid の読み込みに失敗しました in LoadMusicMem"), std::string::npos);
}

TEST_F(MusicTest, SequencerPlaysTheNoteAndTheWindowHearsOfItsEnd) {
    int h = LoadMusicMem_NoLock(WriteFile("a4.mid", midi_).c_str());
    int other = CreateMusicDataFromMemory_NoLock(midi_.data(), int(midi_.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlayMusicData_NoLock(h, 1), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 1);
    // Only the handle played last plays; deleting another leaves it sounding.
    EXPECT_EQ(GetMusicDataPlayState_NoLock(other), 0);
    EXPECT_EQ(DeleteMusicData_NoLock(other), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 1);
    // No current music: no position, even while it plays.
    EXPECT_EQ(GetMusicDataPosition_NoLock(h), -1);

    Mixed heard = MixFrames(22050);
    std::vector<int16_t> tone(heard.left.begin() + 4410, heard.left.end());
    EXPECT_GT(Peak(tone), 1000);
    EXPECT_NEAR(Fundamental(tone), 440, 8);
    EXPECT_EQ(TakeNotification(), 0);
    MixFrames(44100);
    uintptr_t code = 0;
    int device = TakeNotification(&code);
    ASSERT_NE(device, 0);
    EXPECT_EQ(code, plat::kMidiNotifySuccessful);
    EXPECT_EQ(OnMusicNotify(device), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 0);
    EXPECT_LT(Peak(Silence()), 50);
}

TEST_F(MusicTest, ALoopingSequencerRestartsUntilStoppedAndStaleNoticesAreIgnored) {
    int h = CreateMusicDataFromMemory_NoLock(midi_.data(), int(midi_.size()));
    ASSERT_EQ(PlayMusicData_NoLock(h, 3), 0);
    MixFrames(50000);
    int device = TakeNotification();
    ASSERT_NE(device, 0);
    OnMusicNotify(device);  // loops: from the start again
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 1);
    EXPECT_GT(Peak(MixFrames(8820).left), 1000);
    ASSERT_EQ(StopMusicData_NoLock(h), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 0);
    EXPECT_LT(Peak(Silence()), 50);

    // A new play; the old device's notice arriving late changes nothing.
    ASSERT_EQ(PlayMusicData_NoLock(h, 1), 0);
    OnMusicNotify(device);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 1);
    // A play on a second handle stops the first.
    int second = CreateMusicDataFromMemory_NoLock(midi_.data(), int(midi_.size()));
    ASSERT_EQ(PlayMusicData_NoLock(second, 1), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(h), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(second), 1);
    // A file image that is not MIDI is refused by the sequencer.
    std::string wav = MakeWav(PcmFmt(1, 44100, 16), Samples16(Sine(4410, 1, 44100, 440, 8000)));
    int notMidi = CreateMusicDataFromMemory_NoLock(wav.data(), int(wav.size()));
    ASSERT_NE(notMidi, -1);
    EXPECT_EQ(PlayMusicData_NoLock(notMidi, 1), -1);
}

TEST_F(MusicTest, SegmentsPlayOnThePerformanceAndThePollSeesTheirEnd) {
    int stale = AddMusicData_NoLock();
    ASSERT_EQ(SetMusicDevice_NoLock(1), 0);
    EXPECT_EQ(SoundSystem().soundSystemMode, 1);
    EXPECT_EQ(SetMusicDevice_NoLock(1), 0);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(stale), -1);  // the restart deleted it

    std::string wav = MakeWav(PcmFmt(1, 44100, 16), Samples16({1, 2, 3}));
    EXPECT_EQ(CreateMusicDataFromMemory_NoLock(wav.data(), int(wav.size())), -1);
    EXPECT_NE(ReadLog().find("ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました"),
              std::string::npos);

    int once = CreateMusicDataFromMemory_NoLock(midi_.data(), int(midi_.size()));
    ASSERT_NE(once, -1);
    ASSERT_EQ(PlayMusicData_NoLock(once, 1), 0);
    PollMusicPlayState_NoLock();
    Mixed heard = MixFrames(22050);
    EXPECT_NEAR(Fundamental(std::vector<int16_t>(heard.left.begin() + 4410, heard.left.end())), 440, 8);
    int position = GetMusicDataPosition_NoLock(once);
    EXPECT_NEAR(position, 500, 30);
    PollMusicPlayState_NoLock();
    EXPECT_EQ(GetMusicDataPlayState_NoLock(once), 1);
    MixFrames(44100);
    PollMusicPlayState_NoLock();
    EXPECT_EQ(GetMusicDataPlayState_NoLock(once), 0);

    int forever = CreateMusicDataFromMemory_NoLock(midi_.data(), int(midi_.size()));
    ASSERT_EQ(PlayMusicData_NoLock(forever, 3), 0);
    for (int i = 0; i < 5; ++i) {
        MixFrames(22050);
        PollMusicPlayState_NoLock();
    }
    EXPECT_EQ(GetMusicDataPlayState_NoLock(forever), 1);
    EXPECT_GT(Peak(MixFrames(8820).left), 1000);
    StopMusicData_NoLock(forever);
    EXPECT_EQ(GetMusicDataPlayState_NoLock(forever), 0);
    SetMusicDevice_NoLock(0);
}

TEST_F(MusicTest, TheCurrentMusicFallsBackToAStreamSoundForOtherFiles) {
    const std::string ogg = ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/tone_stereo.ogg");
    const std::string wav = MakeWav(PcmFmt(1, 44100, 16), Samples16(Sine(44100, 1, 44100, 1000, 8000)));
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 0);
    EXPECT_EQ(StopCurrentMusic_NoLock(), 0);
    EXPECT_EQ(GetCurrentMusicPosition_NoLock(), -1);

    // Mode 0: the sequencer refuses the Ogg Vorbis file, which plays as a stream sound.
    ASSERT_EQ(PlayMusicFile_NoLock(WriteFile("tone.ogg", ogg).c_str(), 1), 0);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 1);
    EXPECT_EQ(SoundSystem().soundCount, 1);
    EXPECT_NEAR(MeasureHz(MixFrames(8820).left), 1000, 10);
    EXPECT_GE(GetCurrentMusicPosition_NoLock(), 0);  // the sound's own time
    // A WAV image from memory plays as a sound too, replacing the previous music.
    ASSERT_EQ(PlayMusicFromMemory_NoLock(wav.data(), int(wav.size()), 1), 0);
    EXPECT_EQ(SoundSystem().soundCount, 1);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 1);
    // MIDI replaces it and plays on the sequencer.
    ASSERT_EQ(PlayMusicFromMemory_NoLock(midi_.data(), int(midi_.size()), 1), 0);
    EXPECT_EQ(SoundSystem().soundCount, 0);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 1);
    MixFrames(22050);
    EXPECT_NEAR(GetCurrentMusicPosition_NoLock(), 500, 30);
    SetCurrentMusicVolume_NoLock(0);  // mode 0: MIDI volume stays
    EXPECT_EQ(plat::GetMidiMasterVolume(), 0);
    EXPECT_EQ(StopCurrentMusic_NoLock(), 0);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 0);
    EXPECT_EQ(PlayMusicFile_NoLock((CurrentDir() + "/missing.ogg").c_str(), 1), -1);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 0);
}

TEST_F(MusicTest, InSegmentModeOnlyMidiFilesPlayAndTheVolumeIsTheMasterVolume) {
    ASSERT_EQ(SetMusicDevice_NoLock(1), 0);
    const std::string wav = MakeWav(PcmFmt(1, 44100, 16), Samples16(Sine(44100, 1, 44100, 1000, 8000)));
    EXPECT_EQ(PlayMusicFile_NoLock(WriteFile("tone.wav", wav).c_str(), 1), -1);
    EXPECT_EQ(GetCurrentMusicPlayState_NoLock(), 0);
    ASSERT_EQ(PlayMusicFromMemory_NoLock(wav.data(), int(wav.size()), 1), 0);  // as a sound
    EXPECT_EQ(SoundSystem().soundCount, 1);
    // A stopped sound: the volume call fails quietly and the master volume stays.
    StopCurrentMusic_NoLock();
    EXPECT_EQ(SetCurrentMusicVolume_NoLock(10), 0);
    EXPECT_EQ(plat::GetMidiMasterVolume(), 0);

    ASSERT_EQ(PlayMusicFile_NoLock(WriteFile("a4.mid", midi_).c_str(), 1), 0);
    for (auto [volume, master] : {std::pair{255, 0}, {254, -79}, {128, -5000}, {0, -10000}}) {
        SetCurrentMusicVolume_NoLock(volume);
        EXPECT_EQ(plat::GetMidiMasterVolume(), master) << volume;
    }
    EXPECT_LT(Peak(Silence()), 50);  // -100 dB
    SetCurrentMusicVolume_NoLock(255);
    SetMusicDevice_NoLock(0);
}

// The real device's thread renders the synthesiser while the engine plays, polls and stops;
// SDL's disk driver records what was heard.
TEST(MusicThreadsTest, BothPlayersSoundOnTheDeviceAndTheirEndsAreSeen) {
    if (plat::FindMidiSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    StartFreshLog();
    ResetSoundSystemState();
    const std::string file = CurrentDir() + "/music.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_EQ(InitSoundSystem(), 0);
    const std::string midi = MidiNote(69, 960);
    // Play type 0 on the sequencer comes back at the end, also with no window to notify.
    int seq = LockedCall([&] { return CreateMusicDataFromMemory_NoLock(midi.data(), int(midi.size())); });
    qvtest::Stopwatch play;
    EXPECT_EQ(LockedCall([&] { return PlayMusicData_NoLock(seq, 0); }), 0);
    EXPECT_LT(play.Ms(), 5000u);
    EXPECT_EQ(LockedCall([&] { return GetMusicDataPlayState_NoLock(seq); }), 0);
    ASSERT_EQ(LockedCall([&] { return SetMusicDevice_NoLock(1); }), 0);
    int h = LockedCall([&] { return CreateMusicDataFromMemory_NoLock(midi.data(), int(midi.size())); });
    ASSERT_NE(h, -1);
    LockedCall([&] { return PlayMusicData_NoLock(h, 1); });
    uint32_t start = plat::MilliClock();
    int playing = 1;
    while (playing == 1 && plat::MilliClock() - start < 10000) {
        playing = LockedCall([&] {
            PollMusicPlayState_NoLock();
            return GetMusicDataPlayState_NoLock(h);
        });
        plat::SleepMs(2);
    }
    EXPECT_EQ(playing, 0);
    // Play type 0 on a segment likewise.
    play = qvtest::Stopwatch();
    EXPECT_EQ(LockedCall([&] { return PlayMusicData_NoLock(h, 0); }), 0);
    EXPECT_LT(play.Ms(), 5000u);
    EXPECT_EQ(LockedCall([&] { return GetMusicDataPlayState_NoLock(h); }), 0);
    // A looping one is stopped while the thread renders it.
    LockedCall([&] { return PlayMusicData_NoLock(h, 3); });
    plat::SleepMs(20);
    EXPECT_EQ(LockedCall([&] { return StopMusicData_NoLock(h); }), 0);
    EndSoundSystem();
    unsetenv("SDL_AUDIODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string raw = ReadFileBytes(file);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4)
        left.push_back(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    // The recording starts with the device, before the play.
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 100) ++first;
    ASSERT_GE(left.size(), first + 22050);
    EXPECT_NEAR(Fundamental(std::vector<int16_t>(left.begin() + long(first) + 4410,
                                                 left.begin() + long(first) + 22050)),
                440, 8);
}

}  // namespace

// Start-up and shut-down of the sound system, and the sound table's handles.
#include "platform/sound/midi.h"
#include "sound_test_support.h"

using namespace qvtest;

namespace {

// 8000 mono 16-bit frames at 8000 Hz make exactly one second; the sine's peak of 1000 keeps it
// quiet.
std::string OneSecondWav() {
    return MakeWav(PcmFmt(1, 8000, 16), Samples16(Sine(8000, 1, 8000, 440, 1000)));
}

}  // namespace

// Uses plain TEST rather than the SoundTest fixture, whose SetUp already starts the system: here
// the calls made before the start must be seen to fail, with -1 or a null device object. A second
// start or stop must return -1 too.
TEST(SoundStartupTest, StartsOnceStopsOnceAndReportsTheDevice) {
    StartFreshLog();
    ResetSoundSystemState();
    plat::SetManualSoundMixing(true);
    EXPECT_EQ(EndSoundSystem(), -1);
    EXPECT_EQ(GetDirectSoundObject_NoLock(), nullptr);
    EXPECT_EQ(LoadSoundImage_NoLock("x", 1, 1), -1);
    EXPECT_EQ(ProcessAllStreamSounds_NoLock(), -1);

    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_NE(GetDirectSoundObject_NoLock(), nullptr);
    EXPECT_EQ(InitSoundSystem(), -1);
    // Taken while the system runs, so the check after both stops shows that neither the stop nor
    // the refused one leaves the log indented.
    int indent = GetLogIndent();
    EXPECT_EQ(EndSoundSystem(), 0);
    EXPECT_EQ(EndSoundSystem(), -1);
    EXPECT_EQ(GetLogIndent(), indent);

    std::string log = ReadLog();
    for (const char* line :
         {"DirectSound の初期化を行います", "DirectSound デバイスを列挙します", "Primary Sound Driver",
          "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz",
          " プライマリ １６bit = OK  ８bit = OK", "DirectSound の初期化は正常に終了しました",
          "DirectSound の終了処理は正常に終了しました"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos);
    }
    plat::SetManualSoundMixing(false);
}

TEST(SoundStartupTest, SharedMusicModeWithoutASoundFontFallsBackToPlainSound) {
    StartFreshLog();
    ResetSoundSystemState();
    plat::SetManualSoundMixing(true);
    plat::SetMidiSoundFontPaths({"/nonexistent/none.sf2"});
    // The mode and the empty font path go in after the state reset and before the start, because
    // InitSoundSystem is what acts on them; it still returns 0 but leaves the mode at 0.
    SetSoundSystemMode_NoLock(1);
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_EQ(SoundSystem().soundSystemMode, 0);
    std::string log = ReadLog();
    EXPECT_NE(log.find("前バージョンでの初期化処理に移ります"), std::string::npos);
    EXPECT_NE(log.find("MIDI 演奏用の SoundFont が見つかりません"), std::string::npos);
    EndSoundSystem();
    plat::SetMidiSoundFontPaths({});
    plat::SetManualSoundMixing(false);
}

class SoundHandleTest : public SoundTest {};

TEST_F(SoundHandleTest, TableHoldsFourThousandNinetySixSounds) {
    std::vector<int> handles;
    for (int i = 0; i < kMaxSounds; ++i) {
        int h = AddSoundData_NoLock(-1);
        ASSERT_NE(h, -1) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(AddSoundData_NoLock(-1), -1);
    EXPECT_NE(ReadLog().find("サウンドの数が許容量を越えました"), std::string::npos);
    // The highest slot's deletion lowers the mark past every free slot below it.
    for (int i = 100; i < kMaxSounds; ++i) ASSERT_EQ(DeleteSound_NoLock(handles[size_t(i)], 0), 0);
    // Slots 0 to 99 are still taken, so the mark stops at 100 instead of falling to 0.
    EXPECT_EQ(SoundSystem().nextSoundSlot, 100);
    EXPECT_EQ(DeleteAllSounds_NoLock(0), 0);
    EXPECT_EQ(SoundSystem().soundCount, 0);
    EXPECT_EQ(SoundSystem().nextSoundSlot, 0);
}

TEST_F(SoundHandleTest, DeletedHandlesStayDeadAfterTheirSlotIsReused) {
    int first = AddSoundData_NoLock(-1);
    ASSERT_EQ(DeleteSound_NoLock(first, 0), 0);
    int second = AddSoundData_NoLock(-1);
    // The low 16 bits of a handle are its table slot; the bits above differ on each use, which is
    // how a stale handle is told from the slot's new owner.
    EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);
    EXPECT_NE(second, first);
    // In turn: the stale handle, the error value, the live handle with bit 27 flipped, and the
    // live handle pointing at slot 4096, one past the last slot, 4095.
    for (int bad : {first, -1, second ^ (1 << 27), (second & ~0xFFFF) | 4096}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DeleteSound_NoLock(bad, 0), -1);
        EXPECT_EQ(GetSoundTotalTime_NoLock(bad), -1);
        EXPECT_EQ(PlaySoundHandle_NoLock(bad, 1, 1), -1);
    }
    // An explicit handle takes only a free slot.
    EXPECT_EQ(AddSoundData_NoLock(second), -1);
    // Same slot as the live sound but other upper bits: still refused, since the slot is occupied.
    EXPECT_EQ(AddSoundData_NoLock(first | 0x7FF0000), -1);
}

TEST_F(SoundHandleTest, LengthsComeFromTheFormat) {
    std::string wav = MakeWav(PcmFmt(1, 44100, 16), std::string(44099 * 2, '\0'));
    int h = LoadImage(wav);
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundBaseFrequency_NoLock(h), 44100);
    EXPECT_EQ(GetSoundTotalSamples_NoLock(h), 44099);
    // 44099 * 1000 / 44100 is 999.98, and the fraction is dropped.
    EXPECT_EQ(GetSoundTotalTime_NoLock(h), 999);
}

TEST_F(SoundHandleTest, EndingTheSystemDeletesEverySound) {
    int h = LoadImage(OneSecondWav(), 3);
    ASSERT_NE(h, -1);
    EXPECT_EQ(SoundSystem().table[h & 0xFFFF]->bufferCount, 3);
    int allocations = GetAllocCount_NoLock();
    EXPECT_EQ(EndSoundSystem(), 0);
    EXPECT_LT(GetAllocCount_NoLock(), allocations);
    // Started again so the old handle is looked up in a running system, where it must still be
    // dead.
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_EQ(GetSoundTotalTime_NoLock(h), -1);
}

// Music handles: a table of 256 records holding MIDI file images, played one at a time either
// through the sequencer device from a temporary file (mode 0, its end learned from the window's
// notification) or as segments on the performance (mode 1, its end learned by polling).
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/module_resources.h"
#include "base/entry.h"
#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/stream.h"
#include "platform/sound/midi.h"
#include "platform/system/system.h"
#include "sound/music_core.h"
#include "sound/sound_core.h"

namespace {

// Turns MIDI images into handles and plays one of them at a time. Creating copies the bytes into a
// record and in mode 1 also loads a segment from them; playing stops the last played handle,
// starts the new one and records it in g_player, which in mode 0 holds the one sequencer device.
// The end of a play reaches this state through OnMusicNotify in mode 0 and
// PollMusicPlayState_NoLock in mode 1. Handles are accepted only while the sound system is
// started, so they must be deleted before it is marked as stopped.
constexpr int kMaxMusic = 256;
constexpr int kMusicTypeBits = 0x5800;  // type 11 in bits 27-30, with the check in bits 16-26
constexpr int kStopPumpPasses = 5;
constexpr int kTempPathBytes = 260;

struct MusicData {
    int check;
    // Answers for the handle in mode 1 only; in mode 0 a natural end does not clear it, and
    // g_player.mciPlaying is asked instead.
    int playing;
    // Set once a poll has found the segment sounding; until then a poll cannot end the play.
    int seenPlaying;
    uint8_t* image;
    int imageSize;
    plat::MidiSegment* segment;
    // Performance time in milliseconds at the start; repeats of a looping segment do not renew it.
    int startTime;
};

struct MusicTable {
    MusicData* slots[kMaxMusic];
    int count;
    // One past the highest used slot, so scans may stop here; holes can lie below it.
    int usedMark;
};

struct MusicPlayerState {
    // Keeps its value after the device is closed; mciPlaying tells whether a play is still on.
    int mciDevice;
    int mciPlaying;
    int loop;
    // May name a handle deleted since, or be 0; CheckMusicHandle refuses both, so stopping it then
    // does nothing.
    int lastPlayed;
    char tempPath[kTempPathBytes];
    int tempExists;
};

MusicTable g_table;
// Kept apart from the table, which a reset empties.
HandleCheckCounter g_musicChecks;
MusicPlayerState g_player;

int Mode() {
    return SoundSystem().soundSystemMode;
}

// Slot 3 with check 5 gives 0x58050003. The check has to fit in 11 bits, or it would spill into
// the type bits and the handle would never match its record.
int MakeMusicHandle(int slot, int check) {
    return slot | (check | kMusicTypeBits) << 16;
}

// The check comparison rejects a handle whose slot has since been given to a record with another
// check. The sign test also turns away the -1 of a failed creation.
MusicData* CheckMusicHandle(int h) {
    if (!SoundSystem().started || h < 0 || ((h >> 27) & 0xF) != 11) return nullptr;
    int slot = h & 0xFFFF;
    if (slot >= kMaxMusic || !g_table.slots[slot]) return nullptr;
    MusicData* m = g_table.slots[slot];
    return m->check == ((h >> 16) & 0x7FF) ? m : nullptr;
}

void DeleteTempFile() {
    if (g_player.tempPath[0]) plat::DeleteFile(g_player.tempPath);
}

// The performance clock counts in 100-nanosecond units: 25,000,000 of them are 2500 ms.
int64_t PerformanceMs() {
    return plat::GetMidiPerformanceTime() / 10000;
}

// The MCI face of a play: the image to a temporary file, opened on the sequencer and played
// with the end reported to the main window.
int StartSequencer(MusicData* m) {
    DeleteTempFile();
    plat::FileDesc file = CreateTempFile(g_player.tempPath);
    if (file == plat::kNoFile) {
        g_player.tempPath[0] = '\0';
        return -1;
    }
    plat::WriteFile(file, m->image, size_t(m->imageSize > 0 ? m->imageSize : 0));
    plat::CloseFile(file);
    int device = 0;
    if (plat::OpenMidiSequencer(g_player.tempPath, &device) != plat::kMidiOk) {
        DeleteTempFile();
        return -1;
    }
    g_player.mciDevice = device;
    uint32_t port = 0;
    if (plat::GetMidiSequencerPort(device, &port) != plat::kMidiOk) {
        plat::CloseMidiSequencer(device);
        WriteLogText("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
        DeleteTempFile();
        return -1;
    }
    // Only the low word of the port is compared, and only a sequencer routed to the MIDI mapper is
    // accepted.
    if ((port & 0xFFFF) != plat::kMidiMapperPort) {
        plat::CloseMidiSequencer(device);
        WriteLogText("ＭＩＤＩ演奏開始処理でエラーが起きました２\n");
        return -1;
    }
    if (plat::PlayMidiSequencer(device, GetMainWindowHwnd_NoLock(), false) != plat::kMidiOk) {
        plat::CloseMidiSequencer(device);
        WriteLogText("ＭＩＤＩ演奏に失敗しました\n");
        return -1;
    }
    g_player.tempExists = 1;
    return 0;
}

}  // namespace

// Clears the pointers without freeing the records, so the handles must have been deleted first.
void ResetMusicState() {
    std::memset(static_cast<void*>(&g_table), 0, sizeof g_table);
    std::memset(static_cast<void*>(&g_player), 0, sizeof g_player);
}

int AddMusicData_NoLock() {
    if (!SoundSystem().started) return -1;
    if (g_table.count == kMaxMusic) {
        WriteLogText("ミュージックデータの数が許容量を越えました終了します");
        return -1;
    }
    // New records are appended at the mark, even with holes below it; only when the mark reaches
    // 256 are holes searched. The count test above guarantees that the search then finds one.
    int slot = g_table.usedMark;
    if (slot >= kMaxMusic) {
        for (slot = 0; slot < kMaxMusic && g_table.slots[slot]; ++slot) {
        }
    }
    MusicData* m = static_cast<MusicData*>(QvAllocZero(sizeof(MusicData)));
    if (!m) {
        WriteLogText("メモリ領域の確保に失敗しました in AddMusicData");
        return -1;
    }
    m->check = int(g_musicChecks.Take());
    g_table.slots[slot] = m;
    g_table.count += 1;
    if (slot == g_table.usedMark) g_table.usedMark += 1;
    return MakeMusicHandle(slot, m->check);
}

int DeleteMusicData_NoLock(int h) {
    MusicData* m = CheckMusicHandle(h);
    if (!m) return -1;
    // Stopping comes first because it looks the handle up again and, in mode 1, uses the segment
    // released below.
    if (GetMusicDataPlayState_NoLock(h) == 1) StopMusicData_NoLock(h);
    if (m->segment) {
        plat::ReleaseMidiSegment(m->segment);
        m->segment = nullptr;
    }
    if (m->image) {
        std::memset(m->image, 0, size_t(m->imageSize));
        QvFree(m->image);
    }
    int slot = h & 0xFFFF;
    QvFree(m);
    g_table.slots[slot] = nullptr;
    g_table.count -= 1;
    // Deleting the topmost record lowers the mark past the holes beneath it: with slots 0 and 4
    // used the mark is 5, and deleting slot 4 brings it down to 1.
    if (slot == g_table.usedMark - 1) {
        int mark = slot;
        while (mark > 0 && !g_table.slots[mark - 1]) --mark;
        g_table.usedMark = g_table.count == 0 ? 0 : mark;
    }
    return 0;
}

int DeleteAllMusicData_NoLock() {
    if (!SoundSystem().started) return -1;
    for (int slot = 0; slot < kMaxMusic; ++slot) {
        if (MusicData* m = g_table.slots[slot]) DeleteMusicData_NoLock(MakeMusicHandle(slot, m->check));
    }
    return 0;
}

// Needs the sound system still started, otherwise the deletion returns at once and the records
// stay. The path is kept after a play, so the file can be deleted here whatever tempExists says.
void EndMusicPlayback() {
    DeleteAllMusicData_NoLock();
    DeleteTempFile();
    g_player.tempExists = 0;
    if (Mode() == 1) plat::StopMidiPerformance();
}

int CreateMusicDataFromMemory_NoLock(const void* image, int size) {
    const bool impossible = size < 0 || (!image && size > 0);  // refused before any memory is taken
    int h = AddMusicData_NoLock();
    if (h == -1) return -1;
    MusicData* m = CheckMusicHandle(h);
    // An empty image still gets one byte, so that a null pointer means only refusal or failure.
    m->image = impossible ? nullptr : static_cast<uint8_t*>(QvAlloc(size_t(size > 0 ? size : 1)));
    if (!m->image) {
        WriteLogText("ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
        DeleteMusicData_NoLock(h);
        return -1;
    }
    if (size > 0) std::memcpy(m->image, image, size_t(size));
    m->imageSize = size;
    if (Mode() == 1) {
        m->segment = plat::LoadMidiSegment(m->image, size_t(size));
        if (!m->segment) {
            WriteLogText("ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\n");
            DeleteMusicData_NoLock(h);
            return -1;
        }
    }
    m->playing = 0;
    return h;
}

int LoadMusicMem_NoLock(const char* path) {
    int file = FileAccessOpen(path, 0, 1);
    if (file == 0) {
        WriteLogLineFmt("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
        return -1;
    }
    FileAccessSeek(file, 0, 2);
    int size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0);
    // A failed size query gives a negative size, which takes the same exit as a failed allocation.
    void* buffer = size >= 0 ? QvAlloc(size_t(size > 0 ? size : 1)) : nullptr;
    if (!buffer) {
        WriteLogLineFmt("ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem",
                        path);
        FileAccessClose(file);
        return -1;
    }
    int got = size > 0 ? FileAccessRead(buffer, 1, size, file) : 0;
    FileAccessClose(file);
    // The image is as long as what was actually read, and the handle keeps its own copy, so the
    // buffer is freed on success and failure alike.
    int h = CreateMusicDataFromMemory_NoLock(buffer, got > 0 ? got : 0);
    QvFree(buffer);
    return h;
}

int CreateMusicDataFromResource_NoLock(const char* name, const char* type) {
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, type, &data, &size) < 0) return -1;
    return CreateMusicDataFromMemory_NoLock(data, size);
}

int PlayMusicData_NoLock(int h, int type) {
    MusicData* m = CheckMusicHandle(h);
    if (!m) return -1;
    // Must precede the start: in mode 0 it closes the device still named by mciDevice, which
    // StartSequencer overwrites. It also restarts h itself when h is the one playing.
    StopMusicData_NoLock(g_player.lastPlayed);
    if (Mode() == 0) {
        if (StartSequencer(m) != 0) return -1;
    } else if (Mode() == 1) {
        // An empty handle has no segment: nothing could ever report its end.
        if (!m->segment) return -1;
        plat::SetMidiSegmentRepeats(m->segment, type == 3);
        plat::PlayMidiSegment(m->segment);
        m->startTime = int(PerformanceMs());
        g_player.tempExists = 0;
    }
    g_player.mciPlaying = 1;
    g_player.lastPlayed = h;
    g_player.loop = type == 3 ? 1 : 0;
    m->playing = 1;
    m->seenPlaying = 0;
    // Type 0 waits here, type 3 loops and the other types return at once. The state is looked up
    // by handle on each turn, so a deletion by another thread yields -1 and ends the wait; m may
    // be gone by then and must not be used.
    if (type == 0) {
        while (ProcessMessage_NoLock() == 0 && GetMusicDataPlayState_NoLock(h) == 1) {
            // Without a window to notify, the sequencer's end is asked of the device itself.
            if (Mode() == 0 && !GetMainWindowHwnd_NoLock() &&
                !plat::IsMidiSequencerPlaying(g_player.mciDevice)) {
                OnMusicNotify(g_player.mciDevice);
            }
            // Without a window the message loop does not poll the segments either.
            if (Mode() == 1 && !GetMainWindowHwnd_NoLock()) PollMusicPlayState_NoLock();
            // The program's other threads run on while the music plays.
            WaitOutsideLibraryLock([] { plat::SleepMs(1); });
        }
        // Another thread may have played other music meanwhile: its file is not this one's.
        if (g_player.tempExists && g_player.lastPlayed == h) DeleteTempFile();
        g_player.tempExists = 0;
    }
    return 0;
}

// Ends or repeats the sequencer's play, both for a real notification and for a stop, which clears
// loop first so that this closes the device instead of replaying. Clearing mciPlaying after the
// close makes a second notification for the same device harmless to its state.
int OnMusicNotify(int device) {
    // A notification for a device that is no longer the current one (a close already dealt
    // with, a MIDI since replaced) must not touch the one playing now.
    if (device != g_player.mciDevice) return 0;
    if (g_player.loop == 1) {
        plat::PlayMidiSequencer(g_player.mciDevice, GetMainWindowHwnd_NoLock(), true);
        g_player.mciPlaying = 1;
    } else if (g_player.mciPlaying == 1) {
        plat::CloseMidiSequencer(g_player.mciDevice);
        g_player.mciPlaying = 0;
    }
    return 0;
}

int StopMusicData_NoLock(int h) {
    MusicData* m = CheckMusicHandle(h);
    if (!m) return -1;
    // The device plays the last played handle only: stopping another leaves it alone.
    const bool current = h == g_player.lastPlayed;
    if (current) g_player.loop = 0;
    if (Mode() == 0 && current) {
        OnMusicNotify(g_player.mciDevice);
        // Messages left by the close are handled now, while loop and mciPlaying are both 0.
        // Handled after a new play had begun, one carrying the same device number would be taken
        // for that play's end.
        for (int i = 0; i < kStopPumpPasses; ++i) ProcessMessage_NoLock();
    } else if (Mode() == 1) {
        plat::StopMidiSegment(m->segment);
    }
    // The file goes only after the device reading it has been closed.
    if (current && g_player.tempExists) {
        DeleteTempFile();
        g_player.tempExists = 0;
    }
    m->playing = 0;
    m->seenPlaying = 0;
    return 0;
}

// Returns -1 for an invalid handle. In mode 0 a single flag serves the whole table, so every
// handle but the last played reports 0.
int GetMusicDataPlayState_NoLock(int h) {
    MusicData* m = CheckMusicHandle(h);
    if (!m) return -1;
    if (Mode() == 0) return h == g_player.lastPlayed ? g_player.mciPlaying : 0;
    if (Mode() == 1) return m->playing;
    return 0;
}

int PollMusicPlayState_NoLock() {
    if (!SoundSystem().started) return -1;
    if (Mode() != 1) return 0;
    for (int slot = 0; slot < g_table.usedMark; ++slot) {
        MusicData* m = g_table.slots[slot];
        if (!m || !m->playing) continue;
        int now = plat::IsMidiSegmentPlaying(m->segment) ? 1 : 0;
        // A segment just started may not sound yet, so a first reading of 0 is not taken as its
        // end. Readings of 0, 1, 1, 0 leave playing at 1, 1, 1, 0.
        if (m->seenPlaying == 0) {
            if (now == 1) m->seenPlaying = 1;
        } else {
            m->playing = now;
        }
    }
    return 0;
}

int GetMusicDataPosition_NoLock(int h) {
    MusicData* m = CheckMusicHandle(h);
    if (!m) return -1;
    if (Mode() == 0) return GetCurrentMusicPosition_NoLock();
    if (Mode() == 1) return GetMusicSegmentPosition(h);
    return -1;
}

int GetMusicSegmentPosition(int h) {
    MusicData* m = CheckMusicHandle(h);
    if (!m || !plat::IsMidiSegmentPlaying(m->segment)) return -1;
    // Started at 5000 and asked at 7500, this gives 2500; a looping segment counts on across its
    // repeats.
    return int(PerformanceMs()) - m->startTime;
}

int GetMusicSequencerPosition() {
    uint32_t ms = 0;
    if (plat::GetMidiSequencerPosition(g_player.mciDevice, &ms) != plat::kMidiOk) return -1;
    return int(ms);
}

int SetMusicDevice_NoLock(int mode) {
    SoundSystemState& s = SoundSystem();
    if (mode == s.soundSystemMode) return 0;
    s.soundSystemMode = mode;
    // Before the sound system is started the mode is merely stored. Afterwards the restart deletes
    // the existing music handles, so callers have to load their music again.
    if (!s.started) return 0;
    EndSoundSystem();
    return InitSoundSystem();
}

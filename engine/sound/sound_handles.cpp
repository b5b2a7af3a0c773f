// Sound handles: the 4096-slot table of sound records, the handle check every sound
// operation starts with, record creation and deletion (rings shared between stream sounds
// outlive their owner's deletion until the last sharer goes), and the length getters.
#include <cstring>

#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "sound/sound_core.h"

namespace {

// Kept apart from the sound system's state, which a reset empties.
HandleCheckCounter g_soundChecks;

int SlotOf(int handle) {
    return handle & 0xFFFF;
}
// The check occupies bits 16 to 26, between the slot in the low 16 bits and the type in bits 27 to
// 30.
int CheckOf(int handle) {
    return (handle >> 16) & 0x7FF;
}
bool HasSoundHandleShape(int handle) {
    return handle >= 0 && ((handle >> 27) & 0xF) == kSoundHandleType && SlotOf(handle) < kMaxSounds;
}

int LowestFreeSlot(const SoundSystemState& st) {
    for (int slot = 0; slot < kMaxSounds; ++slot) {
        if (!st.table[slot]) return slot;
    }
    return -1;
}

// Closes what a stream sound's sources hold.
void ReleaseStreamSources(SoundData* s) {
    for (int i = 0; i < s->fileCount; ++i) {
        StreamSoundFile& f = s->files[i];
        // Copied before the decoder is closed, so the stream can still be closed after the decoder
        // that reads from it.
        StreamData read = f.decoder.source;
        if (f.decoder.open) CloseSoundDecoder(&f.decoder);
        // A file the sound opened and reads while playing is closed with it.
        if (s->fileOwned[i] && f.loadType == 3 && read.ops.close) read.ops.close(read.user);
        if (f.source.user && f.source.ops.close) f.source.ops.close(f.source.user);
        if (f.image) QvFree(f.image);
        f.image = nullptr;
    }
}

}  // namespace

int MakeSoundHandle(int slot, int check) {
    // The 0x1000 lands on bit 28 and so gives type 2. Slot 5 with check 3 makes 0x10030005. The
    // check must fit in 11 bits, or it would spill into the type.
    return slot | ((check | 0x1000) << 16);
}

// A stale handle fails on the check: once slot 5 is reused with check 4, the old handle with check
// 3 gives null. The pointer returned is valid only until the sound is deleted.
SoundData* CheckSoundHandle(int handle) {
    SoundSystemState& st = SoundSystem();
    if (!st.started || !HasSoundHandleShape(handle)) return nullptr;
    SoundData* s = st.table[SlotOf(handle)];
    if (!s || s->check != CheckOf(handle)) return nullptr;
    return s;
}

int AddSoundData_NoLock(int handle) {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    int slot;
    int check;
    if (handle != -1) {
        // Only a freed slot may be taken again under its own handle.
        if (!HasSoundHandleShape(handle) || st.table[SlotOf(handle)]) return -1;
        slot = SlotOf(handle);
        check = CheckOf(handle);
    } else {
        if (st.soundCount >= kMaxSounds) {
            WriteLogText("サウンドの数が許容量を越えました\n");
            return -1;
        }
        // Prefers the slot at the mark, so freed lower slots rest until the mark reaches the
        // table's end: with 0 to 2 used and 1 deleted, the next sound takes 3.
        slot = st.nextSoundSlot < kMaxSounds && !st.table[st.nextSoundSlot] ? st.nextSoundSlot
                                                                            : LowestFreeSlot(st);
        check = int(g_soundChecks.Next());
    }
    SoundData* s = static_cast<SoundData*>(QvAllocZero(sizeof(SoundData)));
    if (!s) {
        WriteLogText("メモリ領域の確保に失敗しました in AddSoundData");
        return -1;
    }
    s->check = check;
    // A zeroed field would not do: DeleteSound_NoLock tests against -1 for "no ring owner".
    s->ringOwner = -1;
    s->ringUser = -1;
    st.table[slot] = s;
    st.soundCount += 1;
    if (handle == -1) {
        // Called only once the record is in the table; a failed allocation has returned before
        // this.
        g_soundChecks.Take();
        if (slot == st.nextSoundSlot) st.nextSoundSlot += 1;
    }
    // Keeps the mark above every used slot, also when a caller's handle names a high one: slot 10
    // with the mark at 3 moves it to 11.
    if (slot >= st.nextSoundSlot) st.nextSoundSlot = slot + 1;
    if (st.nextSoundSlot < st.soundCount) st.nextSoundSlot = st.soundCount;
    return handle == -1 ? MakeSoundHandle(slot, check) : handle;
}

int DeleteSound_NoLock(int handle, int) {
    SoundData* s = CheckSoundHandle(handle);
    if (!s) return -1;
    SoundSystemState& st = SoundSystem();
    if (s->kind == kStreamSound) {
        StopStreamSound_NoLock(handle);
    } else if (s->buffers[0].bufferValid) {
        StopSound_NoLock(handle);
    }
    if (s->kind == kWholeSound) {
        for (int i = 0; i < s->bufferCount; ++i) {
            if (s->buffers[i].bufferValid) ReleaseSoundBufferEntry(&s->buffers[i]);
        }
        if (s->pcmData) QvFree(s->pcmData);
        s->pcmData = nullptr;
    } else {
        if (s->ringOwner != -1) {
            if (SoundData* owner = CheckSoundHandle(s->ringOwner)) {
                owner->ringSharers -= 1;
                if (owner->ringUser == handle) owner->ringUser = -1;
                // The last sharer to go also deletes an owner that was waiting. The owner != s
                // test stops a sound that is its own ring owner from deleting itself recursively.
                if (owner != s && owner->deletePending && owner->ringSharers <= 0) {
                    DeleteSound_NoLock(s->ringOwner, 0);
                }
            }
            // Cleared so that a later pass over a record kept as pending does not lower the
            // owner's count twice.
            s->ringOwner = -1;
        }
        // The record, slot and handle all stay, since sharers find the ring through
        // CheckSoundHandle. With two other sounds on the ring, deleting them takes the count from
        // 2 to 0, and the second deletion frees this one.
        if (s->ringSharers > 0) {
            s->deletePending = 1;
            return 0;
        }
        ListRemove(&s->listNode);
        ReleaseStreamSources(s);
        if (s->buffers[0].bufferValid) ReleaseSoundBufferEntry(&s->buffers[0]);
    }
    int slot = SlotOf(handle);
    QvFree(s);
    st.table[slot] = nullptr;
    st.soundCount -= 1;
    // Freeing the topmost slot lowers the mark to just above the highest one still used: with 0, 3
    // and 7 taken, deleting 7 moves it from 8 to 4.
    if (slot == st.nextSoundSlot - 1) {
        int mark = 0;
        for (int i = slot - 1; i >= 0; --i) {
            if (st.table[i]) {
                mark = i + 1;
                break;
            }
        }
        st.nextSoundSlot = st.soundCount == 0 ? 0 : mark;
    }
    return 0;
}

int GetSoundBaseFrequency_NoLock(int handle) {
    SoundData* s = CheckSoundHandle(handle);
    return s ? int(s->format.samplesPerSec) : -1;
}

int GetSoundTotalSamples_NoLock(int handle) {
    SoundData* s = CheckSoundHandle(handle);
    if (!s) return -1;
    if (s->kind == kStreamSound) return s->totalSamples;
    // Whole sounds derive the count from their bytes: 176400 bytes at 4 per frame are 44100
    // samples.
    return s->format.blockAlign ? s->pcmBytes / s->format.blockAlign : 0;
}

int GetSoundTotalTime_NoLock(int handle) {
    int samples = GetSoundTotalSamples_NoLock(handle);
    if (samples < 0) return -1;
    SoundData* s = CheckSoundHandle(handle);
    if (s->format.samplesPerSec == 0) return 0;
    // Computed in double because samples * 1000 would overflow an int after about 48 seconds at
    // 44100 Hz.
    return int(double(samples) * 1000.0 / double(s->format.samplesPerSec));
}

int AlignToSoundBlock(SoundData* s, int bytes) {
    // Rounds down to a whole frame: 1003 bytes at 4 per frame become 1000. A zero blockAlign, as
    // in a record without a format yet, returns the value unchanged.
    return s->format.blockAlign ? bytes / s->format.blockAlign * s->format.blockAlign : bytes;
}

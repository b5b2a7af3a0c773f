// Sound playback control: play (waiting, in the background or looping), stop, state, volume,
// pan, frequency, position and time, loop points (which turn a whole sound into a stream
// sound), and the file sound that PlaySoundFile loads, plays and owns.
#include <cmath>
#include <cstring>

#include "app/message_loop.h"
#include "base/clocks.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "platform/system/system.h"
#include "sound/sound_core.h"

namespace {

int Clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

// Sets the value on all buffers of the sound, so a later play that moves on to another buffer
// sounds the same. Results of the single calls are dropped: a valid handle gives 0.
int ApplyToAllBuffers(int handle, int value, int (*apply)(SoundBuffer*, int)) {
    SoundData* s = CheckSoundHandle(handle);
    if (!s) return -1;
    for (int i = 0; i < s->bufferCount; ++i) apply(&s->buffers[i], value);
    return 0;
}

}  // namespace

// Plays take the sound's buffers in turn, which lets several plays of one handle overlap. Play
// type 3 loops, 0 waits for the end, and other types return at once.
int PlaySoundHandle_NoLock(int h, int playType, int fromStart) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return PlayStreamSound_NoLock(h, playType, fromStart);
    if (s->bufferCount <= 0) return -1;
    // The cursor is read from the buffer used last, before the turn passes on, so that a play with
    // fromStart 0 carries on from there in the next buffer.
    int p = ReadSoundBufferCursor(&s->buffers[s->lastBuffer], s->format);
    // With three buffers the turn goes 0, 1, 2, 0.
    s->lastBuffer = s->lastBuffer + 1 >= s->bufferCount ? 0 : s->lastBuffer + 1;
    SoundBuffer* b = &s->buffers[s->lastBuffer];
    int status = 0;
    if (QuerySoundBufferStatus(b, &status) != 0) return -1;
    // The buffer whose turn it is can still be sounding. A continuing play leaves it running and
    // counts as done; a play from the start cuts it off and uses it again.
    if (status & 1) {
        if (!fromStart) return 0;
        HaltSoundBuffer(b);
    }
    MoveSoundBufferPosition(b, fromStart ? 0 : p);
    if (StartSoundBuffer(b, playType == 3) != 0) return -1;
    s->streamStartTime = GetMilliTime_NoLock(0);
    // Mixed in software, the sound moves only as capture frames are written, which this
    // thread would be the one to write: the wait could never end, so the play returns at once.
    if (playType == 0 && !SoundSystem().softwareMixing) {
        // The program's other threads run on while the sound plays; the handle is looked up
        // again after each pause, since one of them may have deleted it.
        while (ProcessMessage_NoLock() == 0) {
            // A deleted handle gives -1 and a finished sound 0, so testing against 1 ends the wait
            // in both cases. An earlier play still sounding in another buffer prolongs it.
            if (IsSoundPlaying_NoLock(h) != 1) break;
            WaitOutsideLibraryLock([] { plat::SleepMs(1); });
        }
    }
    return 0;
}

// Halts the playing buffers of the handle, so overlapping plays end together.
int StopSound_NoLock(int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return StopStreamSound_NoLock(h);
    for (int i = 0; i < s->bufferCount; ++i) {
        int status = 0;
        if (QuerySoundBufferStatus(&s->buffers[i], &status) != 0) return -1;
        if (status & 1) HaltSoundBuffer(&s->buffers[i]);
    }
    return 0;
}

// One playing buffer is enough for 1. A buffer whose state cannot be read counts as silent.
int IsSoundPlaying_NoLock(int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return IsStreamSoundPlaying_NoLock(h);
    for (int i = 0; i < s->bufferCount; ++i) {
        int status = 0;
        if (QuerySoundBufferStatus(&s->buffers[i], &status) == 0 && (status & 1)) return 1;
    }
    return 0;
}

// ClaimStreamRing yields the sound's own first buffer, or for a stream sound the ring it plays
// through. It fails while another sound uses a shared ring, and the volume is then -1.
int GetSoundVolume_NoLock(int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    SoundBuffer* b;
    int volume = 0;
    if (ClaimStreamRing(h, s, &b, 0) != 0 || QuerySoundBufferVolume(b, &volume) != 0) return -1;
    // Undoes the shift of SetSoundVolume_NoLock: a buffer level of -2500 is reported as 7500.
    return volume + 10000;
}

int SetSoundPan_NoLock(int pan, int h) {
    return ApplyToAllBuffers(h, Clamp(pan, -10000, 10000), ApplySoundBufferPan);
}

// The public range 0..10000 is clamped first and then moved to the buffer's -10000..0, so 7500 is
// applied as -2500.
int SetSoundVolume_NoLock(int volume, int h) {
    return ApplyToAllBuffers(h, Clamp(volume, 0, 10000) - 10000, ApplySoundBufferVolume);
}

// Maps 0..255 to the buffer's level on a logarithmic scale, 1000 units for a factor of ten: 128
// gives -299 and 1 gives -2406.
int SetSoundVolume255_NoLock(int volume, int h) {
    int v;
    if (volume > 255) {
        v = 0;
    } else if (volume <= 0) {
        // Zero needs its own case, since the logarithm of 0 is minus infinity and cannot be turned
        // into an int.
        v = -10000;
    } else {
        v = int(1000 * std::log10(volume / 255.0));
        if (v < -10000) v = -10000;
    }
    return ApplyToAllBuffers(h, v, ApplySoundBufferVolume);
}

// Both -1 and 0 reach the buffers as 0.
int SetSoundFrequency_NoLock(int hz, int h) {
    return ApplyToAllBuffers(h, hz == -1 ? 0 : hz, ApplySoundBufferFrequency);
}

int SetSoundPosition_NoLock(int bytes, int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return SetStreamSoundPosition_NoLock(bytes, h);
    // A place outside the data would send the buffer's cursor past its end.
    if (bytes < 0 || bytes >= s->pcmBytes) return -1;
    for (int i = 0; i < s->bufferCount; ++i) {
        int status = 0;
        if (QuerySoundBufferStatus(&s->buffers[i], &status) != 0) return -1;
        // The first buffer that is not playing takes the new position and the others stay as they
        // are. If all of them are playing, nothing moves and the result is -1.
        if (!(status & 1)) return MoveSoundBufferPosition(&s->buffers[i], bytes);
    }
    return -1;
}

int SetSoundTime_NoLock(int ms, int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return SetStreamSoundTime_NoLock(ms, h);
    if (ms < 0) return -1;
    // Half a second at 44100 Hz with 4-byte frames is 44100 * 500 * 0.001 * 4 = 88200 bytes. The
    // range test is made on the double, before the cast, so a huge time cannot overflow the int.
    double bytes = double(s->format.samplesPerSec) * ms * 0.001 * s->format.blockAlign;
    if (bytes >= s->pcmBytes) return -1;
    return SetSoundPosition_NoLock(int(bytes), h);
}

int GetSoundPosition_NoLock(int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return GetStreamSoundPosition_NoLock(h);
    if (!s->buffers[0].bufferValid) return -1;
    return ReadSoundBufferCursor(&s->buffers[0], s->format);
}

int GetSoundTime_NoLock(int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (s->kind == kStreamSound) return GetStreamSoundTime_NoLock(h);
    // The time is that of the buffer started last.
    unsigned offset = unsigned(ReadSoundBufferCursor(&s->buffers[s->lastBuffer], s->format));
    double perSecond = double(s->format.blockAlign) * s->format.samplesPerSec;
    // At 176400 bytes per second a cursor at 88200 gives 500 ms. A format without a rate gives 0
    // instead of a division by zero.
    return perSecond > 0 ? int(offset * 1000.0 / perSecond) : 0;
}

// Sets where repeats of the sound begin: the first pass runs from the start, later ones from this
// sample. A whole sound is rebuilt as a stream sound first, which stops it and replaces its data.
int SetSoundLoopSample_NoLock(int sample, int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    if (sample < 0 || sample >= GetSoundTotalSamples_NoLock(h)) return -1;
    if (s->kind == kWholeSound) {
        // The sound becomes a stream sound under the same handle, keeping its volume.
        uint8_t block[kWaveFormatBytes];
        StoreWaveFormat(s->format, block);
        void* image;
        int size;
        // The PCM must be wrapped in its own WAV image before DeleteSound_NoLock takes the old
        // sound away. If this fails, the old sound is still intact.
        if (BuildWaveImage(&image, &size, block, kWaveFormatBytes, s->pcmData, s->pcmBytes) != 0) return -1;
        int volume = 0;
        if (s->bufferCount > 0) QuerySoundBufferVolume(&s->buffers[0], &volume);
        StopSound_NoLock(h);
        DeleteSound_NoLock(h, 0);
        MemStream* mem = OpenMemStream_NoLock(image, size);
        StreamData data = mem ? MakeMemStreamData(mem) : StreamData{};
        int sourceKept = 0;
        // The new entry has to get the old handle, because the caller goes on using it. Load type
        // 0 decodes the data into a copy owned by the stream sound, which is why the memory stream
        // and image can go right after.
        bool ok =
            mem && AddSoundData_NoLock(h) == h && AddSreamSound_NoLock(&data, 0, h, 0, &sourceKept, -1) == 0;
        if (mem) CloseMemStream_NoLock(mem);
        QvFree(image);
        if (!ok) {
            WriteLogText("ストリームサウンドハンドルの作成に失敗しました\n");
            // By now the old sound is gone, so a failure leaves no sound under the handle.
            DeleteSound_NoLock(h, 0);
            return -1;
        }
        // The record found at the top was deleted with the old sound; the handle now leads to a
        // new one.
        s = CheckSoundHandle(h);
        if (volume != 0) ApplySoundBufferVolume(&s->buffers[0], volume);
    } else if (s->fileCount >= 2) {
        WriteLogText(
            "二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
        return -1;
    }
    s->files[0].loopStart = sample;
    SetSoundDecoderLookAhead(&s->files[0].decoder, sample);
    // With -1 AdvanceStreamFile stays on this source and seeks to loopStart after each pass.
    s->files[0].repeatCount = -1;
    // What a stopped stream already holds was decoded without the loop (a short one holds its
    // end): the next play decodes again.
    DiscardStreamFill_NoLock(h);
    return 0;
}

int SetSoundLoopTime_NoLock(unsigned ms, int h) {
    SoundData* s = CheckSoundHandle(h);
    if (!s) return -1;
    // The product is formed in 64 bits: 1500 ms at 44100 Hz is 66150000 / 1000 = sample 66150.
    // Samples past the int range are refused before the cast.
    uint64_t sample = uint64_t(ms) * s->format.samplesPerSec / 1000;
    if (sample > uint64_t(INT32_MAX)) return -1;
    return SetSoundLoopSample_NoLock(int(sample), h);
}

// Takes milliseconds as well and behaves exactly like SetSoundLoopTime_NoLock.
int SetSoundLoopTimeAlt_NoLock(unsigned ms, int h) {
    return SetSoundLoopTime_NoLock(ms, h);
}

// One file sound exists at a time: the previous one is deleted before the new file is loaded. A
// failed load leaves -1 as the current sound, which the functions below read as none.
int PlaySoundFile_NoLock(const char* path, int playType) {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    if (st.currentFileSound != -1) DeleteSound_NoLock(st.currentFileSound, 0);
    st.currentFileSound = LoadSoundFileShared_NoLock(path, 1, -1);
    if (st.currentFileSound == -1) return -1;
    // The result of the play is not passed on; a file that was loaded counts as success.
    PlaySoundHandle_NoLock(st.currentFileSound, playType, 1);
    return 0;
}

int StopSoundFile_NoLock() {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    // Having no file sound is not an error: the answer is 0, as after a successful stop.
    return st.currentFileSound == -1 ? 0 : StopSound_NoLock(st.currentFileSound);
}

// Gives -1 while the system is down, 0 with no file sound or a silent one, and 1 while it plays.
int IsSoundFilePlaying_NoLock() {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    return st.currentFileSound == -1 ? 0 : IsSoundPlaying_NoLock(st.currentFileSound);
}

// The volume goes to the sound loaded now and is not remembered, so it has to be set again after
// the next PlaySoundFile_NoLock.
int SetSoundFileVolume_NoLock(int volume) {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    return st.currentFileSound == -1 ? 0 : SetSoundVolume_NoLock(volume, st.currentFileSound);
}

// Stream sounds: up to three sources decoded one after another into a 6-second ring that
// plays looping and is topped up by polling, about three seconds ahead of the play cursor.
// Stream sounds of one format may share a ring; one of them (its user) plays through it.
#include <cstring>

#include "app/message_loop.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "sound/sound_core.h"

namespace {

constexpr int kTargetLead = 384;  // in 1/128 s: three seconds

// Four seconds, rounded down to whole frames: 705600 bytes for 44100 Hz 16-bit stereo.
int FirstFillBytes(const SoundData* s) {
    return int(4 * s->format.avgBytesPerSec / s->format.blockAlign * s->format.blockAlign);
}
// An eighth of a second in whole frames, the smallest regular write. For 44100 Hz 16-bit stereo,
// 176400 >> 3 is 22050, which rounds down to 22048.
int UnitBytes(const SoundData* s) {
    return int((s->format.avgBytesPerSec >> 3) / s->format.blockAlign * s->format.blockAlign);
}
// Bytes from one ring offset forward to another: in a ring of 1058400 bytes, from 1000 to 200 is
// 1057600. Equal offsets give 0, so a full lap cannot be told from no movement.
int Distance(int from, int to, int ringBytes) {
    return to >= from ? to - from : ringBytes - from + to;
}
// Whether the cursor lies in [tail, write] in ring order.
bool InRingWindow(int cursor, int tail, int write) {
    return tail <= write ? tail <= cursor && cursor <= write : cursor >= tail || cursor <= write;
}

// Releases from the top down: the decoder reads the source, and the source reads the image. For
// load type 3 the source field stays empty, so the caller's stream is not closed here. The final
// clearing makes a second call do nothing.
void ReleaseSource(StreamSoundFile& f) {
    if (f.decoder.open) CloseSoundDecoder(&f.decoder);
    if (f.source.user && f.source.ops.close) f.source.ops.close(f.source.user);
    if (f.image) QvFree(f.image);
    std::memset(static_cast<void*>(&f), 0, sizeof f);
}

// Gives the source its own copy of a file image and a decoder reading it.
bool OpenImageSource(StreamSoundFile& f, uint8_t* image, int size) {
    // The image belongs to the source from this line on, even if a later step fails; callers then
    // free it through ReleaseSource.
    f.image = image;
    f.imageSize = size;
    MemStream* mem = OpenMemStream_NoLock(image, size);
    if (!mem) return false;
    f.source = MakeMemStreamData(mem);
    return OpenSoundDecoder(&f.source, &f.decoder) == 0;
}

// The whole source read into memory; false (logged) when it cannot be.
bool ReadSourceImage(StreamData* src, void** image, int* size) {
    if (LoadStreamToMemory(src, image, size) == 0) return true;
    WriteLogLineFmt("音声データの読み込みに失敗しました");
    return false;
}

// Load type 0: the source decoded now and kept as a PCM WAV image.
bool DecodeSourceNow(StreamData* src, StreamSoundFile& f) {
    void* image;
    int size;
    if (!ReadSourceImage(src, &image, &size)) return false;
    MemStream* mem = OpenMemStream_NoLock(image, size);
    StreamData data = mem ? MakeMemStreamData(mem) : StreamData{};
    SoundDecoder decoder;
    WaveFormat format;
    uint8_t* pcm = nullptr;
    int bytes = 0;
    // The encoded image and its stream are needed just until the PCM is out, so both are released
    // below on success and failure alike.
    bool ok = mem && OpenSoundDecoder(&data, &decoder) == 0;
    if (ok) {
        ok = DecodeWholeSound(&decoder, &format, &pcm, &bytes) == 0;
        CloseSoundDecoder(&decoder);
    }
    if (mem) CloseMemStream_NoLock(mem);
    QvFree(image);
    void* wave = nullptr;
    int waveSize = 0;
    if (ok) {
        uint8_t block[kWaveFormatBytes];
        StoreWaveFormat(format, block);
        // The WAV image holds its own copy of the samples, so the PCM is freed whether or not
        // building it worked.
        ok = BuildWaveImage(&wave, &waveSize, block, kWaveFormatBytes, pcm, bytes) == 0;
        QvFree(pcm);
    }
    if (!ok) {
        WriteLogLineFmt("音声データの変換に失敗しました");
        return false;
    }
    if (!OpenImageSource(f, static_cast<uint8_t*>(wave), waveSize)) {
        ReleaseSource(f);
        WriteLogLineFmt("音声データの変換に失敗しました");
        return false;
    }
    return true;
}

// Load type 2: the file image kept, decoded while playing.
bool KeepSourceImage(StreamData* src, StreamSoundFile& f) {
    void* image;
    int size;
    if (!ReadSourceImage(src, &image, &size)) return false;
    if (!OpenImageSource(f, static_cast<uint8_t*>(image), size)) {
        ReleaseSource(f);
        WriteLogLineFmt("音声データのオープンに失敗しました");
        return false;
    }
    return true;
}

// Fills the first region and then the second, and updates their counters so that later writes
// follow on. Bytes beyond the room left are dropped.
void FillSoundSilence(SoundData* s, SoundLockRegion* r, int bytes) {
    const int value = s->format.bitsPerSample == 8 ? 127 : 0;
    int n = bytes < r->left1 ? bytes : r->left1;
    std::memset(r->region1 + r->written1, value, size_t(n));
    r->written1 += n;
    r->left1 -= n;
    bytes -= n;
    n = bytes < r->left2 ? bytes : r->left2;
    // The second region can be missing when the range does not cross the ring's end, so it is not
    // touched for a count of 0.
    if (n > 0) std::memset(r->region2 + r->written2, value, size_t(n));
    r->written2 += n;
    r->left2 -= n;
}

// Reads up to bytes of PCM into the first region that has room; the bytes read.
int ReadIntoRegion(SoundDecoder* decoder, uint8_t* region, int* written, int* left, int bytes) {
    int got = ReadSoundDecoder(decoder, region + *written, bytes < *left ? bytes : *left);
    // An error and the end of the source both come back as 0, and the caller moves on to the next
    // source in either case.
    if (got <= 0) return 0;
    *written += got;
    *left -= got;
    return got;
}

// Returns fewer bytes than asked for when the source runs out or both regions are full; 0 tells
// ProcessStreamSound_NoLock to advance.
int ReadStreamPcm(SoundLockRegion* r, SoundDecoder* decoder, int bytes) {
    int total = 0;
    while (bytes > 0 && (r->left1 > 0 || r->left2 > 0)) {
        int got = r->left1 > 0 ? ReadIntoRegion(decoder, r->region1, &r->written1, &r->left1, bytes)
                               : ReadIntoRegion(decoder, r->region2, &r->written2, &r->left2, bytes);
        if (got == 0) break;
        bytes -= got;
        total += got;
    }
    return total;
}

// The data ends here: silence follows until the cursor passes the end.
int EnterEndPhase(SoundData* s, SoundLockRegion* r, int cursor, int offset) {
    s->endPhase = 1;
    // ProcessStreamSound_NoLock needs both marks: the offset where the data ends, and where the
    // cursor stood, to tell whether it still has to cross the ring's end to get there.
    s->endOffset = offset;
    s->endCursor = cursor;
    FillSoundSilence(s, r, UnitBytes(s));
    return -1;
}

// The ring offset of the next byte to write. With offset 1000, length1 400 and left1 100 it is
// 1300; once the first region is full, the second begins at ring offset 0, so its written bytes
// are the offset.
int RegionOffset(const SoundLockRegion* r) {
    return r->left1 > 0 ? r->offset + r->length1 - r->left1 : r->length2 - r->left2;
}

// Run when the current source gave no more data: the next repetition or source, the wrap of
// a looping stream, or the end.
int AdvanceStreamFile(SoundData* s, SoundLockRegion* r, int cursor) {
    StreamSoundFile& f = s->files[s->currentFile];
    s->currentRepeats += 1;
    // The count is of extra passes: 0 plays a source once, 2 plays it three times, and -1 stays on
    // it without end.
    if (f.repeatCount != -1 && s->currentRepeats > f.repeatCount) {
        s->currentRepeats = 0;
        s->currentFile += 1;
    }
    if (s->currentFile >= s->fileCount) {
        s->endReached = 1;
        int offset = RegionOffset(r);
        // currentFile is left equal to fileCount here, which is how PlayStreamSound_NoLock later
        // recognises a stream that ran out.
        if (s->streamPlayType != 3) return EnterEndPhase(s, r, cursor, offset);
        s->wrapPending = 1;
        s->currentFile = 0;
        // The new lap has been decoded but not heard yet. Its start in the ring is noted so that
        // playedBytes restarts when the cursor gets there, not now.
        s->wrapOffset = offset;
    }
    StreamSoundFile& next = s->files[s->currentFile];
    // A repeated pass begins at the loop point, kept in samples: sample 1000 with 4-byte frames is
    // byte 4000. The first pass of a source begins at 0.
    s->fileOffset = s->currentRepeats > 0 ? next.loopStart * s->format.blockAlign : 0;
    SeekSoundDecoder(&next.decoder, s->fileOffset / s->format.blockAlign);
    return 0;
}

// Adds the way the cursor has gone since the last look. Distances are taken around the ring, so it
// has to run at least once per 6-second lap or whole laps are lost.
void UpdateStreamPlayedBytes(int sound, int cursor) {
    SoundData* s = CheckSoundHandle(sound);
    SoundBuffer* ring;
    if (!s || s->kind != kStreamSound || !s->streamActive || ClaimStreamRing(sound, s, &ring, 0) != 0) return;
    if (cursor == -1) cursor = ReadSoundBufferCursor(ring, s->format);
    if (cursor == s->lastCursor) return;
    const int last = s->lastCursor, wrap = s->wrapOffset;
    // The wrap lies on the way in two cases: last 100, wrap 300, cursor 500 without crossing the
    // ring's end, or last 900, cursor 100 with the wrap at 950 or at 50.
    bool passedWrap = (last < wrap && wrap <= cursor) || (cursor < last && (wrap > last || wrap <= cursor));
    if (s->wrapPending && passedWrap) {
        s->playedBytes = Distance(wrap, cursor, s->ringBytes);
        s->wrapPending = 0;
    } else {
        s->playedBytes += Distance(last, cursor, s->ringBytes);
    }
    s->lastCursor = cursor;
}

// Resets the bookkeeping only. Clearing streamActive makes the next PrepareStreamSound_NoLock seek
// the decoder and fill the ring anew.
void Rewind(SoundData* s) {
    s->endReached = 0;
    s->fileOffset = 0;
    s->playedBytes = 0;
    s->wrapPending = 0;
    s->currentRepeats = 0;
    s->currentFile = 0;
    s->streamActive = 0;
}

int SourceLength(SoundData* s, int i) {
    return GetSoundDecoderPcmLength(&s->files[i].decoder);
}

// Puts the decode position at offset bytes into source file; a stream that was playing goes
// on from there. playedBytes 1 makes a later play from the start rewind.
int MoveStreamTo(int sound, SoundData* s, int file, int offset) {
    bool wasPlaying = IsStreamSoundPlaying_NoLock(sound) == 1;
    if (wasPlaying) StopStreamSound_NoLock(sound);
    s->currentFile = file;
    s->fileOffset = offset;
    s->currentRepeats = 0;
    s->wrapPending = 0;
    s->playedBytes = 1;
    s->streamActive = 0;
    // The ring still holds sound from the old place, so it is filled again before the buffer
    // starts.
    if (wasPlaying) {
        SoundBuffer* ring;
        PrepareStreamSound_NoLock(sound);
        if (ClaimStreamRing(sound, s, &ring, 0) == 0) StartSoundBuffer(ring, 1);
    }
    return 0;
}

}  // namespace

// Finds the buffer a sound plays through and notes the sound as its user. A free ring is claimed
// even by a mere query. Without force, a ring in use by another sound gives -1; with force that
// sound is stopped and loses it.
int ClaimStreamRing(int sound, SoundData* s, SoundBuffer** ring, int force) {
    if (s->kind != kStreamSound) {
        *ring = &s->buffers[0];
        return 0;
    }
    SoundData* owner = s;
    if (s->ringOwner != -1) {
        owner = CheckSoundHandle(s->ringOwner);
        if (!owner) return -1;
    }
    *ring = &owner->buffers[0];
    if (owner->ringUser == -1 || owner->ringUser == sound) {
        owner->ringUser = sound;
        return 0;
    }
    if (!force) return -1;
    int other = owner->ringUser;
    // The other sound must be stopped while it is still the user, because StopStreamSound_NoLock
    // claims the ring without force and would otherwise give up.
    StopStreamSound_NoLock(other);
    owner->ringUser = sound;
    return 0;
}

// Adds one source to a stream sound; the first one fixes the format and makes or joins a ring. On
// success sourceKept is 1 when the data was copied and the caller can close src, and 0 when the
// decoder goes on reading from src.
int AddSreamSound_NoLock(StreamData* src, int repeatCount, int sound, int loadType, int* sourceKept,
                         int share) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s || !src) return -1;
    // An empty entry is free to become a stream sound. One that already has content must be a
    // stream sound, not playing, and have a source slot left.
    if (s->fileCount > 0 || s->bufferCount > 0 || s->pcmData) {
        SoundBuffer* ring;
        int status = 0;
        if (s->kind != kStreamSound) {
            WriteLogText("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        if (ClaimStreamRing(sound, s, &ring, 0) == 0 && QuerySoundBufferStatus(ring, &status) == 0 &&
            (status & 1)) {
            WriteLogText("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (s->fileCount >= kMaxStreamSources) {
            WriteLogText("ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    // Load type 1 has no reader of its own: it keeps the image like 2.
    if (loadType == 1) loadType = 2;
    StreamSoundFile& f = s->files[s->fileCount];
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.loadType = loadType;
    // The caller may have read from the stream already, so it goes back to the start.
    if (src->ops.seek) src->ops.seek(src->user, 0, 0);
    int kept = 1;
    if (loadType == 0) {
        if (!DecodeSourceNow(src, f)) return -1;
    } else if (loadType == 2) {
        if (!KeepSourceImage(src, f)) return -1;
    } else {
        // Type 3 decodes straight from the caller's stream. Unknown types take the same way out as
        // a failed open.
        if (loadType != 3 || OpenSoundDecoder(src, &f.decoder) != 0) {
            std::memset(static_cast<void*>(&f), 0, sizeof f);
            WriteLogLineFmt("音声データのオープンに失敗しました");
            return -1;
        }
        kept = 0;
    }
    if (s->fileCount == 0) {
        s->format = f.decoder.format;
        SoundData* owner = share != -1 ? CheckSoundHandle(share) : nullptr;
        // A ring is shared only with a sound that owns it, is not about to be deleted and has the
        // same format, since the buffer plays its bytes in one format. If this does not hold, the
        // sound quietly gets a ring of its own.
        if (owner && owner != s && owner->kind == kStreamSound && owner->ringOwner == -1 &&
            !owner->deletePending && SameWaveFormat(owner->format, s->format)) {
            s->kind = kStreamSound;
            s->bufferCount = 1;
            // The sharer makes no buffer, so it enters the list itself;
            // ProcessAllStreamSounds_NoLock finds stream sounds there.
            ListInsertAfter(&SoundSystem().streamHead, &s->listNode, sound, s);
            s->ringOwner = share;
            owner->ringSharers += 1;
        } else {
            CreateSoundDataBuffers(&s->format, int(6 * s->format.avgBytesPerSec), kStreamSound, 1, sound);
            s->ringOwner = -1;
        }
        // Six seconds: 1058400 bytes for 44100 Hz 16-bit stereo.
        s->ringBytes = int(6 * s->format.avgBytesPerSec);
        s->ringSharers = 0;
        s->ringUser = -1;
        s->deletePending = 0;
    } else if (!SameWaveFormat(f.decoder.format, s->format)) {
        // fileCount has not been raised yet, so clearing the slot leaves the sound as it was
        // before the call.
        ReleaseSource(f);
        WriteLogLineFmt("フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    f.repeatCount = int8_t(repeatCount);
    s->fileCount += 1;
    // The total counts one pass of each source, without its repeats.
    int64_t total = 0;
    for (int i = 0; i < s->fileCount; ++i) total += SourceLength(s, i) / s->format.blockAlign;
    s->totalSamples = int(total);
    if (sourceKept) *sourceKept = kept;
    return 0;
}

int AddStreamSoundFile_NoLock(const char* path, int repeatCount, int sound, int loadType, int share) {
    if (!CheckSoundHandle(sound)) return -1;
    int file = FileAccessOpen(path, 0, 1);
    if (file == 0) {
        WriteLogLineFmt("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
        return -1;
    }
    StreamData data = MakeFileStreamData(file);
    int kept = 1;
    if (AddSreamSound_NoLock(&data, repeatCount, sound, loadType, &kept, share) != 0) {
        FileAccessClose(file);
        WriteLogLineFmt("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
        return -1;
    }
    // A copied source no longer needs the file. With load type 3 it stays open, because the
    // decoder reads from it while the sound plays.
    if (kept) FileAccessClose(file);
    SoundData* s = CheckSoundHandle(sound);
    s->fileOwned[s->fileCount - 1] = 1;
    return 0;
}

int AddStreamSoundImage_NoLock(const void* image, int size, int repeatCount, int sound, int loadType,
                               int share) {
    if (!CheckSoundHandle(sound)) return -1;
    // The image belongs to the caller and may go after the call, so it is copied instead of being
    // read in place.
    if (loadType == 3) loadType = 2;
    MemStream* mem = OpenMemStream_NoLock(image, size);
    if (!mem) {
        WriteLogLineFmt("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    StreamData data = MakeMemStreamData(mem);
    int kept = 1;
    if (AddSreamSound_NoLock(&data, repeatCount, sound, loadType, &kept, share) != 0) {
        CloseMemStream_NoLock(mem);
        WriteLogLineFmt("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    if (kept) CloseMemStream_NoLock(mem);
    SoundData* s = CheckSoundHandle(sound);
    s->fileOwned[s->fileCount - 1] = 1;
    return 0;
}

// Puts the ring at its start and fills it ahead of the first play. Returns 0 without doing so when
// the sound is playing, is already prepared, or another sound uses the ring.
int PrepareStreamSound_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    SoundBuffer* ring;
    if (s->kind != kStreamSound || s->fileCount == 0 || IsStreamSoundPlaying_NoLock(sound) == 1) return 0;
    if (ClaimStreamRing(sound, s, &ring, 0) != 0 || s->streamActive) return 0;
    MoveSoundBufferPosition(ring, 0);
    // This mark lets ProcessStreamSound_NoLock tell a ring awaiting its first fill from one that
    // is just stopped.
    s->ringWrite = kRingNotFilled;
    s->ringTail = -1;
    s->endPhase = 0;
    s->lastCursor = 0;  // the cursor was just put there
    SeekSoundDecoder(&s->files[s->currentFile].decoder, s->fileOffset / s->format.blockAlign);
    // Must be set before the next call, which does nothing for an inactive stream.
    s->streamActive = 1;
    ProcessStreamSound_NoLock(sound);
    return 0;
}

// One polling step. After the end of the data it writes silence until the cursor has passed, then
// halts the ring; a prepared but stopped ring gets its first fill; a playing one is topped up.
int ProcessStreamSound_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    SoundBuffer* ring;
    if (s->kind != kStreamSound || ClaimStreamRing(sound, s, &ring, 0) != 0 || !s->streamActive) return 0;
    // Taken before the update below moves lastCursor, since the overtaking test needs the place of
    // the previous look.
    const int seenBefore = s->lastCursor;
    UpdateStreamPlayedBytes(sound, -1);
    const int bps = int(s->format.avgBytesPerSec), ba = s->format.blockAlign;
    const int unit = UnitBytes(s);
    int offset = s->ringWrite, amount = unit, cursor = 0;
    bool firstFill = false;
    if (s->endPhase) {
        cursor = ReadSoundBufferCursor(ring, s->format);
        // A cursor that stood at the end when it was written has passed it once it moves on.
        if (s->endOffset < cursor && (s->endCursor <= s->endOffset || s->endCursor > cursor)) {
            // The ring loops and would play old data next, so it is halted here. With endPhase
            // cleared, the next play sees a finished stream and rewinds.
            HaltSoundBuffer(ring);
            s->endPhase = 0;
            return 0;
        }
        if (!InRingWindow(cursor, s->ringTail, s->ringWrite)) return -1;
        void *p1, *p2;
        int l1, l2;
        if (LockSoundBufferRange(ring, offset, unit, &p1, &l1, &p2, &l2) != 0) return 0;
        SoundLockRegion r{offset, static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2), l1, l2, 0, 0, l1, l2};
        // The ring keeps turning until a poll notices the end, so silence is written ahead of the
        // cursor in the meantime.
        FillSoundSilence(s, &r, unit);
        UnlockSoundBufferRange(ring, p1, l1, p2, l2);
    } else {
        int status = 0;
        QuerySoundBufferStatus(ring, &status);
        if (!(status & 1)) {
            // A stopped ring that has been filled needs nothing more until it plays.
            if (s->ringWrite != kRingNotFilled) return 0;
            firstFill = true;
            offset = 0;
            amount = FirstFillBytes(s);
        } else {
            cursor = ReadSoundBufferCursor(ring, s->format);
            if (!InRingWindow(cursor, s->ringTail, s->ringWrite)) {
                // Outside the window the cursor is either more than 4 seconds behind the data
                // (wait for it) or has overtaken it since the last look: then what it plays is
                // stale, and writing resumes just ahead of it instead of after a lap of the ring.
                if (Distance(seenBefore, cursor, s->ringBytes) >
                    Distance(seenBefore, s->ringWrite, s->ringBytes)) {
                    s->ringWrite = (cursor + unit) % s->ringBytes;
                    s->ringTail = (s->ringWrite - 4 * bps + s->ringBytes) % s->ringBytes;
                }
                return -1;
            }
            // The lead is in 1/128 s. With 2.5 seconds ahead it is 320, 64 short of the target, so
            // half a second is written: 64 * 176400 >> 7 = 88200 bytes. From three seconds up the
            // amount stays at one unit, until the window test makes the poll wait.
            unsigned lead =
                unsigned(uint64_t(Distance(cursor, s->ringWrite, s->ringBytes)) * 128 / unsigned(bps));
            if (lead < unsigned(kTargetLead))
                amount = int(((uint64_t(kTargetLead - lead) * bps) >> 7) / ba * ba);
        }
        if (amount <= 0) return 0;
        void *p1, *p2;
        int l1, l2;
        if (LockSoundBufferRange(ring, offset, amount, &p1, &l1, &p2, &l2) != 0) return 0;
        SoundLockRegion r{offset, static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2), l1, l2, 0, 0, l1, l2};
        int remaining = amount;
        // Sources that yield nothing for a whole pass would be advanced for ever: end there.
        int emptyAdvances = 0;
        // One fill can run over the end of a source: the next one continues at the following byte,
        // so there is no gap between them.
        while (remaining > 0 && !s->endPhase) {
            int n = ReadStreamPcm(&r, &s->files[s->currentFile].decoder, remaining);
            if (n > 0) {
                remaining -= n;
                // This is the decoding place, ahead of what is heard by the data waiting in the
                // ring.
                s->fileOffset += n;
                emptyAdvances = 0;
            } else if (++emptyAdvances > s->fileCount) {
                s->endReached = 1;
                EnterEndPhase(s, &r, cursor, RegionOffset(&r));
            } else {
                AdvanceStreamFile(s, &r, cursor);
            }
        }
        UnlockSoundBufferRange(ring, p1, l1, p2, l2);
    }
    if (firstFill) {
        // The first fill covers four of the six seconds, so the window runs from 0 to the
        // four-second mark.
        s->ringTail = 0;
        s->ringWrite = 4 * bps;
        return 0;
    }
    // The write offset wraps at the ring's end and the tail follows four seconds behind. The other
    // two seconds are where the cursor counts as outside the window.
    s->ringWrite += amount;
    if (s->ringWrite >= s->ringBytes) s->ringWrite -= s->ringBytes;
    s->ringTail = s->ringWrite - 4 * bps;
    if (s->ringTail < 0) s->ringTail += s->ringBytes;
    return 0;
}

// Drops what a stopped stream has decoded ahead and sets the decoding place back to what was last
// heard. Playing or unprepared streams are left alone.
int DiscardStreamFill_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s || s->kind != kStreamSound || !s->streamActive || IsStreamSoundPlaying_NoLock(sound) == 1)
        return 0;
    UpdateStreamPlayedBytes(sound, -1);
    // Decoding resumes where the listener is: nothing heard yet, or a lap or the end passed,
    // is the start.
    int64_t heard = s->wrapPending || s->endReached ? -1 : int64_t(unsigned(s->playedBytes));
    int i = 0;
    while (heard >= 0 && i < s->fileCount && heard >= SourceLength(s, i)) heard -= SourceLength(s, i++);
    // With sources of 1000 and 2000 bytes and 1600 heard, the loop above ends at source 1 with 600
    // left. A position at the very start or past the last source becomes a plain rewind.
    if (heard < 0 || i >= s->fileCount || (i == 0 && heard == 0)) {
        Rewind(s);
        return 0;
    }
    s->currentFile = i;
    s->fileOffset = int(heard) / s->format.blockAlign * s->format.blockAlign;
    s->currentRepeats = 0;
    s->endReached = 0;
    // Makes the next PrepareStreamSound_NoLock seek the decoder and fill the ring again.
    s->streamActive = 0;
    return 0;
}

// Takes the ring, by force if another sound uses it, and starts or resumes the stream. With
// fromStart 0 a stream that is already playing just goes on.
int PlayStreamSound_NoLock(int sound, int playType, int fromStart) {
    SoundData* s = CheckSoundHandle(sound);
    SoundBuffer* ring;
    if (!s || s->kind != kStreamSound || ClaimStreamRing(sound, s, &ring, 1) != 0) return -1;
    if (!fromStart && IsStreamSoundPlaying_NoLock(sound) == 1) return 0;
    StopStreamSound_NoLock(sound);
    // Stopping a sound that shares a ring gives the ring up, so it has to be claimed again.
    ClaimStreamRing(sound, s, &ring, 1);
    // Bit 2 is set in the looping type 3 and clear in 0 and 1. If the end was reached under the
    // other kind, the ring holds the wrong continuation and the stream starts over.
    if (((playType ^ s->streamPlayType) & 2) && s->endReached) Rewind(s);
    // A stream that ran to its end starts again rather than replaying what the ring holds.
    if (s->currentFile >= s->fileCount && !s->endPhase) Rewind(s);
    if (fromStart) {
        s->endReached = 0;
        // With nothing heard yet the prepared fill is already the start and can be kept.
        if (s->playedBytes != 0) Rewind(s);
    }
    s->streamPlayType = playType;
    PrepareStreamSound_NoLock(sound);
    // The ring loops for one-shot streams too; their end comes from ProcessStreamSound_NoLock
    // halting it.
    StartSoundBuffer(ring, 1);
    s->streamStartTime = GetMilliTime_NoLock(0);
    // Mixed in software, the ring moves only as capture frames are written: no wait.
    if (playType == 0 && !SoundSystem().softwareMixing) {
        // The wait ends when the message step reports nonzero, the stream halts, or the handle is
        // deleted, which gives -1.
        while (ProcessMessage_NoLock() == 0 && IsSoundPlaying_NoLock(sound) == 1) {
        }
    }
    return 0;
}

// Halts the ring but keeps its contents and the stream's place, so a later play with fromStart 0
// resumes. If another sound is using the ring, it is left running.
int StopStreamSound_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    // Counts the last stretch played now, while the ring still belongs to this sound.
    UpdateStreamPlayedBytes(sound, -1);
    SoundBuffer* ring;
    if (ClaimStreamRing(sound, s, &ring, 0) != 0) return 0;
    if (s->ringOwner != -1) {
        if (SoundData* owner = CheckSoundHandle(s->ringOwner)) owner->ringUser = -1;
    }
    int status = 0;
    if (QuerySoundBufferStatus(ring, &status) != 0) return -1;
    if (status & 1) HaltSoundBuffer(ring);
    return 0;
}

// A ring used by another sound means 0. A one-shot stream still counts as playing during the
// silence after its data, until a poll halts it.
int IsStreamSoundPlaying_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    SoundBuffer* ring;
    int status = 0;
    if (ClaimStreamRing(sound, s, &ring, 0) != 0 || QuerySoundBufferStatus(ring, &status) != 0) return 0;
    return status & 1;
}

// Treats the sources as one piece, each counted once: with sources of 1000 and 2000 bytes, 1500 is
// byte 500 of the second. The exact total, 3000, is already outside and gives -1.
int SetStreamSoundPosition_NoLock(int bytes, int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s || s->kind != kStreamSound || bytes < 0) return -1;
    int i = 0;
    while (i < s->fileCount && bytes >= SourceLength(s, i)) bytes -= SourceLength(s, i++);
    if (i >= s->fileCount) return -1;
    return MoveStreamTo(sound, s, i, bytes);
}

int SetStreamSoundTime_NoLock(int ms, int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s || s->kind != kStreamSound || ms < 0) return -1;
    const double rate = s->format.samplesPerSec, ba = s->format.blockAlign;
    int i = 0;
    for (; i < s->fileCount; ++i) {
        // Source lengths are taken in whole milliseconds. With two one-second sources, 1500 ms
        // leaves 500 ms in the second, which is byte 88200 at 44100 Hz 16-bit stereo.
        int length = int(SourceLength(s, i) * 1000.0 / (ba * rate));
        if (ms < length) break;
        ms -= length;
    }
    if (i >= s->fileCount) return -1;
    return MoveStreamTo(sound, s, i, int(rate * ms * 0.001 * ba));
}

// Reports how far decoding has come, adding the lengths of the sources before the current one;
// GetStreamSoundTime_NoLock goes by the bytes played instead.
int GetStreamSoundPosition_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    int64_t position = s->fileOffset;
    for (int i = 0; i < s->currentFile && i < s->fileCount; ++i) position += SourceLength(s, i);
    return int(position);
}

int GetStreamSoundTime_NoLock(int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    UpdateStreamPlayedBytes(sound, -1);
    double total = GetSoundTotalTime_NoLock(sound);
    double heard =
        s->format.avgBytesPerSec ? double(unsigned(s->playedBytes)) / s->format.avgBytesPerSec * 1000 : 0;
    // The played count also runs through repeats and the closing silence, so it is capped at the
    // total time.
    return int(heard < total ? heard : total);
}

int ProcessAllStreamSounds_NoLock() {
    SoundSystemState& st = SoundSystem();
    if (!st.started) return -1;
    for (ListNode* node = st.streamHead.next; node && node != &st.streamTail;) {
        // The next node is read first, so the walk does not depend on this node staying in the
        // list during its step. The key is the sound's handle.
        ListNode* next = node->next;
        ProcessStreamSound_NoLock(node->key);
        node = next;
    }
    return 0;
}

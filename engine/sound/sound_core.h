// The sound core's records and the bodies its files share: the system state, the 4096-slot
// sound table, buffers (platform or emulated in memory), decoders over sound files, stream
// sounds fed from a ring, the loaders and playback control.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "base/library_lock.h"
#include "base/text_routines.h"

namespace plat {
struct SoundBuf;
struct AcmStream;
}  // namespace plat

constexpr int kMaxSounds = 4096;
constexpr int kMaxSoundBuffers = 10;
constexpr int kMaxStreamSources = 3;
constexpr int kSoundHandleType = 2;
constexpr int kWaveFormatBytes = 18;
constexpr int kRingNotFilled = -800;

// Sound-file formats the decoder accepts and the sound core can play (the limits keep every
// division, ring size and allocation that follows from a file's fields in range).
constexpr int kWaveMinRate = 1000;
constexpr int kWaveMaxRate = 192000;
constexpr int kWaveMaxFmtBytes = 65536;

// ---------------------------------------------------------------- formats

// Little-endian stores into file images.
inline void StoreU16LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreU32LE(uint8_t* p, uint32_t v) {
    StoreU16LE(p, v);
    StoreU16LE(p + 2, v >> 16);
}

// Reads and writes the 18 little-endian bytes of a format block.
void LoadWaveFormat(const uint8_t* bytes, int size, WaveFormat* out);
void StoreWaveFormat(const WaveFormat& format, uint8_t* out);
bool SameWaveFormat(const WaveFormat& a, const WaveFormat& b);
// A PCM format whose fields agree with each other and lie within the limits above.
bool IsUsablePcmFormat(const WaveFormat& f);

// ---------------------------------------------------------------- buffers

struct SoundBuffer {
    int bufferValid;
    plat::SoundBuf* platformBuffer;
    uint8_t* softData;
    int softPlaying;
    int softPosition;
    int softLoop;
    int softPan;
    int softVolume;
    int softFrequency;
    int softLength;
    WaveFormat softFormat;
};

struct SoundLockRegion {
    int offset;
    uint8_t* region1;
    uint8_t* region2;
    int length1, length2;
    int written1, written2;
    int left1, left2;
};

// Buffer creation flags (the platform's names for what a buffer may be asked to do).
constexpr uint32_t kBufferStatic = 0x0002;
constexpr uint32_t kBufferCtrlFrequency = 0x0020;
constexpr uint32_t kBufferCtrlPan = 0x0040;
constexpr uint32_t kBufferCtrlVolume = 0x0080;
constexpr uint32_t kBufferGlobalFocus = 0x8000;
constexpr uint32_t kBufferPositionTwo = 0x10000;
constexpr uint32_t kWholeSoundBufferFlags = 0x80E2;
constexpr uint32_t kWholeSoundBufferFallbackFlags = 0xC2;
constexpr uint32_t kStreamRingBufferFlags = 0x180E2;

struct SoundBufferDesc {
    uint32_t flags;
    int bytes;
    WaveFormat format;
};

int CreateSoundBufferEntry(SoundBuffer* b, const SoundBufferDesc* desc);
int CloneSoundBufferEntry(SoundBuffer* b, SoundBuffer* target);
int ReleaseSoundBufferEntry(SoundBuffer* b);
int StartSoundBuffer(SoundBuffer* b, int loop);
int HaltSoundBuffer(SoundBuffer* b);
int QuerySoundBufferStatus(SoundBuffer* b, int* status);
int LockSoundBufferRange(SoundBuffer* b, int offset, int bytes, void** p1, int* l1, void** p2, int* l2);
int UnlockSoundBufferRange(SoundBuffer* b, void* p1, int l1, void* p2, int l2);
int ApplySoundBufferFrequency(SoundBuffer* b, int hz);
int ApplySoundBufferPan(SoundBuffer* b, int pan);
int ApplySoundBufferVolume(SoundBuffer* b, int volume);
int QuerySoundBufferVolume(SoundBuffer* b, int* volume);
int QuerySoundBufferPosition(SoundBuffer* b, int* play, int* write);
int MoveSoundBufferPosition(SoundBuffer* b, int offset);
int CreateSoundDataBuffers(const WaveFormat* format, int bytes, int kind, int count, int sound);

// ---------------------------------------------------------------- decoders

enum SoundDecoderKind { kDecoderPcm = 0, kDecoderAcm = 1, kDecoderOgg = 2 };

struct SoundDecoder {
    int open;
    int atEnd;
    int kind;
    StreamData source;
    int fmtOffset;
    int fmtSize;
    int dataStart;
    int sourceBytes;
    WaveFormat format;
    // Converted sources: the file's format block, two conversion streams over the whole
    // compressed data held in memory.
    uint8_t* acmFormat;
    int acmFormatBytes;
    plat::AcmStream* mainStream;
    plat::AcmStream* lookStream;
    uint8_t* compressed;
    int compressedBytes;
    int mainOffset;
    int totalFrames;
    int lookOffset;
    int lookDecoded;
    uint8_t* lookBuffer;
    // Ogg Vorbis: the library's state (allocated while open) and the bytes of a sample.
    int oggOpened;
    struct OggVorbis_File* oggFile;
    int oggSampleBytes;
    // The PCM of the last decode step.
    uint8_t* output;
    int outputSize;
    int valid;
    int readOffset;
    int position;
    int lookTarget;
    int pcmLength;  // the PCM bytes the source yields, once measured
    int pcmLengthKnown;
};

int OpenSoundDecoder(const StreamData* source, SoundDecoder* d);
// The same with the bytes of an Ogg Vorbis sample given (the setting, copied under the lock by a
// decode that runs with it given up).
int OpenSoundDecoderWith(const StreamData* source, SoundDecoder* d, int oggSampleBytes);
int CloseSoundDecoder(SoundDecoder* d);
// Back to the first frame, whatever the distance.
void RewindSoundDecoder(SoundDecoder* d);
int ReadSoundDecoder(SoundDecoder* d, void* dest, int bytes);
int SeekSoundDecoder(SoundDecoder* d, int frame);
// Room for the whole decoded sound (an estimate at or above what the source yields).
int GetSoundDecoderLength(SoundDecoder* d);
// The PCM bytes the source really yields, whole frames; a compressed source is decoded
// through once (on its own stream) the first time it is asked.
int GetSoundDecoderPcmLength(SoundDecoder* d);
int DecodeWholeSound(SoundDecoder* d, WaveFormat* format, uint8_t** pcm, int* bytes);
int GetSoundDecoderFormat(SoundDecoder* d, WaveFormat* format);
int IsSoundDecoderAtEnd(SoundDecoder* d);
int GetSoundDecoderSourceBytes(SoundDecoder* d);
int SetSoundDecoderLookAhead(SoundDecoder* d, int frame);
int LoadFileToMemory(const char* path, void** data, int* size);
int LoadStreamToMemory(StreamData* stream, void** data, int* size);
int BuildWaveImage(void** image, int* size, const void* format, int formatBytes, const void* pcm,
                   int pcmBytes);
int IsPcmWaveStream(StreamData* stream);

// The readers the decoder tries in turn: PCM WAV, converted WAV, Ogg Vorbis, MP3. Each
// returns 0 and fills the decoder, or -1 holding nothing.
int OpenPcmWaveSource(SoundDecoder* d);
int OpenAcmWaveSource(SoundDecoder* d);
// The common end of the converted readers: with the source format, data start and source
// bytes set, asks the converter for the PCM format, reads the compressed data and opens both
// conversion streams; -1 releases everything.
int FinishAcmSource(SoundDecoder* d);
int OpenOggVorbisSource(SoundDecoder* d);
int DecodeOggVorbisChunk(SoundDecoder* d);
int SeekOggVorbisSource(SoundDecoder* d, int frame);
int CloseOggVorbisSource(SoundDecoder* d);
int GetOggVorbisPcmBytes(SoundDecoder* d);
int GetOggVorbisPcmBytesWithMargin(SoundDecoder* d);
int OpenMp3Source(SoundDecoder* d);

// A parsed MPEG audio frame header.
struct Mp3FrameHeader {
    uint8_t mpeg2;
    uint8_t layer;  // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t bitrateIndex;
    uint8_t rateIndex;
    uint8_t padding;
    uint8_t channels;
    int rate;
    int bitrate;  // kbit/s
    int frameLength;
    int samplesPerFrame;
};
// 0 parsed; -2 no sync; -1 a reserved layer, bitrate index 15 or rate index 3.
int ParseMp3FrameHeader(const uint8_t* bytes, Mp3FrameHeader* out);
int ReadPcmChunk(SoundDecoder* d);
int SeekPcmSource(SoundDecoder* d, int frame);
int DecodeAcmChunk(SoundDecoder* d);
int SeekAcmSource(SoundDecoder* d, int frame);
int CloseAcmSource(SoundDecoder* d);
int GetAcmDecodedLength(SoundDecoder* d);
int MeasureAcmDecodedLength(SoundDecoder* d);

// ---------------------------------------------------------------- sound records

struct StreamSoundFile {
    int8_t repeatCount;
    int loadType;
    uint8_t* image;
    int imageSize;
    StreamData source;
    int loopStart;
    SoundDecoder decoder;
};

enum SoundKind { kWholeSound = 0, kStreamSound = 1 };

struct SoundData {
    int check;
    SoundBuffer buffers[kMaxSoundBuffers];
    WaveFormat format;
    int kind;
    int streamPlayType;
    int streamStartTime;
    int ringOwner;
    int ringSharers;
    int ringUser;
    int deletePending;
    int ringBytes;
    int ringWrite;
    int ringTail;
    StreamSoundFile files[kMaxStreamSources];
    uint8_t fileOwned[kMaxStreamSources];
    int fileCount;
    int currentFile;
    int currentRepeats;
    int fileOffset;
    int totalSamples;
    int playedBytes;
    int lastCursor;
    uint8_t streamActive;
    uint8_t endPhase;
    uint8_t wrapPending;
    uint8_t endReached;
    int endOffset;
    int endCursor;
    int wrapOffset;
    ListNode listNode;
    int pcmBytes;
    uint8_t* pcmData;
    int bufferCount;
    int lastBuffer;
};

// ---------------------------------------------------------------- system state

struct SoundSystemState {
    int started;  // the device is up: every sound operation tests it first
    plat::SoundBuf* silentBuffer;
    int soundSystemMode;
    int musicMasterVolume;
    ListNode streamHead, streamTail;
    int currentFileSound;
    int loadMode;
    int oggSampleBytes;
    int softwareMixing;
    // The capture of the software mix into a WAV file.
    int captureActive;
    int capturedFrames;
    int captureFile;
    SoundData* table[kMaxSounds];
    int soundCount;
    int nextSoundSlot;
};

SoundSystemState& SoundSystem();
// Everything back to zero (the engine state's clear); the device must be closed.
void ResetSoundSystemState();

int InitSoundSystem();  // start-up's call, under the library lock
int EndSoundSystem();
int DeleteAllSounds_NoLock(int ignored);
void* GetDirectSoundObject_NoLock();
// Fills the sound slots of the start-up and upkeep table (app/subsystem_hooks.h).
void RegisterSoundSubsystem();
int SetSoundSystemMode_NoLock(int mode);
int SetSoundSoftwareMixing_NoLock(int flag);

// ---------------------------------------------------------------- the software mixer

// Mixes frames of a software buffer into 44100 Hz 16-bit stereo (out may be null: the
// position still moves); -1 for an invalid buffer.
int MixSoundBuffer(SoundBuffer* b, int frames, int16_t* out);
int SetSoftwareSoundMixing_NoLock(int on);
int StartSoundCapture(const char* path);
int WriteSoundCaptureFrame(int frames);
int EndSoundCapture();

// The record of a handle that passes the check (system started, type 2, slot in range and
// occupied, check number equal); null otherwise.
SoundData* CheckSoundHandle(int handle);
int MakeSoundHandle(int slot, int check);

int AddSoundData_NoLock(int handle);
int DeleteSound_NoLock(int handle, int ignored);
int GetSoundBaseFrequency_NoLock(int handle);
int GetSoundTotalSamples_NoLock(int handle);
int GetSoundTotalTime_NoLock(int handle);
int AlignToSoundBlock(SoundData* s, int bytes);

// ---------------------------------------------------------------- stream sounds

int AddSreamSound_NoLock(StreamData* src, int repeatCount, int sound, int loadType, int* sourceKept,
                         int share);
int AddStreamSoundFile_NoLock(const char* path, int repeatCount, int sound, int loadType, int share);
int AddStreamSoundImage_NoLock(const void* image, int size, int repeatCount, int sound, int loadType,
                               int share);
int PrepareStreamSound_NoLock(int sound);
// Drops what a stream that is not playing holds in its ring, so that the next play decodes
// again (under a loop point set since) from where the listener stopped.
int DiscardStreamFill_NoLock(int sound);
int PlayStreamSound_NoLock(int sound, int playType, int fromStart);
int StopStreamSound_NoLock(int sound);
int IsStreamSoundPlaying_NoLock(int sound);
int ProcessStreamSound_NoLock(int sound);
int ProcessAllStreamSounds_NoLock();
int SetStreamSoundPosition_NoLock(int bytes, int sound);
int SetStreamSoundTime_NoLock(int ms, int sound);
int GetStreamSoundPosition_NoLock(int sound);
int GetStreamSoundTime_NoLock(int sound);
int ClaimStreamRing(int sound, SoundData* s, SoundBuffer** ring, int force);
// The play offset of a buffer in bytes (software: block align x position).
int ReadSoundBufferCursor(SoundBuffer* b, const WaveFormat& format);

// ---------------------------------------------------------------- loading

int SetSoundLoadMode_NoLock(int mode);
int LoadSoundImageShared_NoLock(const void* image, int size, int buffers, int share,
                                DecodeLock lock = DecodeLock::Held);
int LoadSoundImageOne_NoLock(const void* image, int size, int share);
int LoadSoundImage_NoLock(const void* image, int size, int buffers);
int LoadSoundPcm_NoLock(const void* pcm, int bytes, const WaveFormat* format, int formatBytes);
int LoadSoundFileShared_NoLock(const char* path, int buffers, int share, DecodeLock lock = DecodeLock::Held);
int LoadSoundFile_NoLock(const char* path, int buffers);
int LoadSoundResource_NoLock(const char* name, const char* type, int buffers);
int LoadSoundFileAsStream_NoLock(const char* path);
int LoadStreamSoundFilePair_NoLock(const char* intro, const char* loop);
int LoadStreamSoundImagePair_NoLock(const void* intro, int introSize, const void* loop, int loopSize);

// ---------------------------------------------------------------- playback

int PlaySoundHandle_NoLock(int handle, int playType, int fromStart);
int StopSound_NoLock(int handle);
int IsSoundPlaying_NoLock(int handle);
int SetSoundPan_NoLock(int pan, int handle);
int SetSoundVolume_NoLock(int volume, int handle);
int SetSoundVolume255_NoLock(int volume, int handle);
int GetSoundVolume_NoLock(int handle);
int SetSoundFrequency_NoLock(int hz, int handle);
int SetSoundPosition_NoLock(int bytes, int handle);
int GetSoundPosition_NoLock(int handle);
int SetSoundTime_NoLock(int ms, int handle);
int GetSoundTime_NoLock(int handle);
int SetSoundLoopSample_NoLock(int sample, int handle);
int SetSoundLoopTime_NoLock(unsigned ms, int handle);
int SetSoundLoopTimeAlt_NoLock(unsigned ms, int handle);
int PlaySoundFile_NoLock(const char* path, int playType);
int StopSoundFile_NoLock();
int IsSoundFilePlaying_NoLock();
int SetSoundFileVolume_NoLock(int volume);

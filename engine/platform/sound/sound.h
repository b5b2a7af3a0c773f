// Platform layer, sound module: one output device on SDL audio and the playable buffers the
// engine fills. Buffers are mixed in the device's callback with resampling, volume and pan;
// each keeps a play cursor that advances while it plays. No device: SDL's dummy driver runs,
// so cursors still move in real time and sounds still end. The callback never calls the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A PCM format the engine hands in (8 or 16 bits, 1 or 2 channels).
struct PcmFormat {
    int channels;
    int rate;
    int bits;
    int blockAlign;
};

// Formats a buffer accepts; anything else is refused at creation.
constexpr int kSoundMinRate = 100;
constexpr int kSoundMaxRate = 200000;
bool IsPlayablePcmFormat(const PcmFormat& format);

// Volume in hundredths of a decibel (-10000 silent .. 0 full); pan likewise, positive
// attenuating the left channel.
constexpr int kSoundVolumeMin = -10000;
constexpr int kSoundPanRange = 10000;

struct SoundDeviceCaps {
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t totalHwMemBytes;
    uint32_t freeHwMemBytes;
    bool primaryMono, primaryStereo, primary8Bit, primary16Bit;
    bool secondaryMono, secondaryStereo, secondary8Bit, secondary16Bit;
};

struct SoundOutputDevice {
    std::string description;
    std::string module;
};

// ---------------------------------------------------------------- the device

// Opens the output device (the named SDL driver's default device; SDL's dummy driver when no
// device can be opened). withOutput false opens no device at all: nothing mixes until a caller
// runs MixSoundOutput itself (tests and benchmarks drive the mixer that way). False when even
// that fails or a device is already open.
bool OpenSoundDevice(bool withOutput = true);
// With manual mixing on, OpenSoundDevice opens no output whatever it is asked: tests and
// benchmarks run MixSoundOutput themselves and see exactly what would have been heard.
void SetManualSoundMixing(bool manual);
void CloseSoundDevice();
bool IsSoundDeviceOpen();
SoundDeviceCaps GetSoundDeviceCaps();
// The devices the system offers for output: first the default ("Primary Sound Driver").
std::vector<SoundOutputDevice> ListSoundOutputDevices();
// The output's rate and channels (44100 Hz stereo, 16 bits).
constexpr int kSoundOutputRate = 44100;
constexpr int kSoundOutputChannels = 2;

// Mixes frames of 16-bit stereo output from every playing buffer and the MIDI synthesiser and
// advances their cursors: what the device's callback runs. Safe from any thread.
void MixSoundOutput(int16_t* out, int frames);

// ---------------------------------------------------------------- buffers

struct SoundBuf;

// A buffer of bytes (a whole multiple of nothing in particular; the cursor moves in frames).
// Null when the format is not playable or bytes is not positive.
SoundBuf* CreateSoundBuf(int bytes, const PcmFormat& format);
// A second buffer over the same data, with its own cursor, state, volume, pan and frequency.
SoundBuf* DuplicateSoundBuf(SoundBuf* source);
void ReleaseSoundBuf(SoundBuf* buffer);

int PlaySoundBuf(SoundBuf* buffer, bool loop);  // 0 / -1
int StopSoundBuf(SoundBuf* buffer);             // keeps the position
// Bit 0 playing, bit 2 looping.
int GetSoundBufStatus(SoundBuf* buffer, int* status);
// Two regions when the range wraps past the end; bytes is cut to the buffer's size. Writes
// through the regions reach the buffer at the unlock.
int LockSoundBuf(SoundBuf* buffer, int offset, int bytes, void** p1, int* l1, void** p2, int* l2);
int UnlockSoundBuf(SoundBuf* buffer, void* p1, int l1, void* p2, int l2);
int SetSoundBufFrequency(SoundBuf* buffer, int hz);  // 0: the data's own rate
int SetSoundBufPan(SoundBuf* buffer, int pan);
int SetSoundBufVolume(SoundBuf* buffer, int volume);
int GetSoundBufVolume(SoundBuf* buffer, int* volume);
// The play cursor in bytes (whole frames) and the write cursor, the first byte that is safe
// to write; either may be null.
int GetSoundBufPosition(SoundBuf* buffer, int* play, int* write);
int SetSoundBufPosition(SoundBuf* buffer, int offset);

}  // namespace plat

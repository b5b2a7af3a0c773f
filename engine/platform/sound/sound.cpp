// Platform layer, sound module on SDL audio: buffers live in memory and one mixer, run by the
// device's callback thread, resamples, scales and sums the playing ones into 16-bit stereo.
// All buffer state sits behind one mutex; locks hand out a staging copy that reaches the
// buffer at the unlock, so the callback never reads bytes the engine is writing.
#include "platform/sound/sound.h"

#include "platform/sound/midi.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace plat {

// Music is added to the mix without resampling, so the two rates must agree.
static_assert(kMidiOutputRate == kSoundOutputRate && kMidiVolumeMin == kSoundVolumeMin,
              "music renders into the sound output's mix on the same volume scale");

namespace {

// Also the distance GetSoundBufPosition keeps between its play and write positions.
constexpr int kCallbackFrames = 1024;  // about 23 ms a callback at 44100 Hz
// Full volume as a 16.16 gain, 65536.
constexpr int kGainOne = 1 << 16;

// The sample bytes, shared by duplicates. Fresh blocks come zeroed from calloc, which spares
// large rings a pass over their pages.
struct SharedSamples {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Pairs with the calloc in CreateSoundBuf; runs when the last buffer sharing the bytes is
    // deleted.
    ~SharedSamples() { std::free(bytes); }
};

}  // namespace

// One playable voice: its own position, volume, pan and lock over sample bytes it may share. The
// callback reads it under the device mutex, so changes to a registered buffer need that mutex.
struct SoundBuf {
    SoundBuf(std::shared_ptr<SharedSamples> samples, const PcmFormat& f, int n)
        : data(std::move(samples)), format(f), frames(n) {}

    std::shared_ptr<SharedSamples> data;  // shared by duplicates
    PcmFormat format;
    int frames;
    // The whole frame sits in the upper 32 bits and the fraction in the lower, so frame 3 and a
    // half is 0x380000000.
    uint64_t position = 0;  // 32.32 fixed-point frames
    int frequency = 0;      // 0: the data's own
    int volume = 0, pan = 0;
    // Derived from volume and pan by UpdateGains, so that the mixing loop needs no powers.
    int gainLeft = 0, gainRight = 0;  // 16.16
    bool playing = false, loop = false;
    std::unique_ptr<uint8_t[]> staging;  // what a lock hands out (not initialised)
    // The capacity of staging, which grows but does not shrink; lockBytes is the part the current
    // lock uses.
    size_t stagingSize = 0;
    int lockBytes = 0;
    int lockOffset = 0;
};

namespace {

struct DeviceState {
    std::mutex mutex;
    // The buffers the mixer visits. They are not owned here: ReleaseSoundBuf takes one out and
    // deletes it.
    std::vector<SoundBuf*> buffers;
    bool open = false;
    // No SDL device is opened while this is set, so it has to be set before OpenSoundDevice to
    // count.
    bool manual = false;
    SDL_AudioDeviceID device = 0;
    // 32-bit sums, left and right interleaved; kept between mixes to reuse its memory.
    std::vector<int32_t> accumulator;
};

DeviceState& Device() {
    static DeviceState* state = new DeviceState;  // lives for the process: the mix may run late
    return *state;
}

// Hundredths of a decibel to a 16.16 gain: 0 gives 65536 and -600 gives 32846, about half.
int DecibelGain(int hundredths) {
    if (hundredths <= kSoundVolumeMin) return 0;
    return int(std::lround(kGainOne * std::pow(10.0, hundredths / 2000.0)));
}

// Pan only weakens the side turned away from: above 0 the left, below 0 the right. With volume
// -600 and pan 600 the left gain is 32846 * 32846 >> 16 = 16462 and the right stays 32846. The
// product needs 64 bits, as 65536 squared overflows an int.
void UpdateGains(SoundBuf* b) {
    int g = DecibelGain(b->volume);
    int left = g, right = g;
    if (b->pan > 0) left = int(int64_t(g) * DecibelGain(-b->pan) >> 16);
    if (b->pan < 0) right = int(int64_t(g) * DecibelGain(b->pan) >> 16);
    b->gainLeft = left;
    b->gainRight = right;
}

template <int Bits>
inline int SampleAt(const uint8_t* p) {
    if constexpr (Bits == 8) {
        // 8-bit samples are unsigned with silence at 128. Centred and widened they run from -32768
        // to 32512, on the same scale as 16-bit ones.
        return (int(p[0]) - 128) << 8;
    } else {
        // Built from single bytes, low byte first, so the pointer need not be aligned.
        return int16_t(uint16_t(p[0] | p[1] << 8));
    }
}

// Mixes one buffer into the accumulator; false when it stopped at its end.
template <int Bits, int Channels>
bool MixBuffer(SoundBuf* b, int32_t* acc, int frames) {
    const uint8_t* data = b->data->bytes;
    const int count = b->frames;
    const int align = b->format.blockAlign;
    const int rate = b->frequency > 0 ? b->frequency : b->format.rate;
    // How far the source moves for each output frame. Data at 22050 Hz steps half a frame,
    // 0x80000000.
    const uint64_t step = (uint64_t(rate) << 32) / kSoundOutputRate;
    const uint64_t end = uint64_t(count) << 32;
    const int gl = b->gainLeft, gr = b->gainRight;
    uint64_t pos = b->position;
    constexpr int kChannelBytes = Bits / 8;
    for (int i = 0; i < frames; ++i) {
        if (pos >= end) {
            if (!b->loop) {
                // Rewound, so the next play starts at the beginning. The rest of this output is
                // left as it was, silent for this buffer.
                b->position = 0;
                return false;
            }
            // Keeps the overshoot, so a loop does not drift in pitch. A remainder is needed
            // because one step can span a very short buffer more than once.
            pos %= end;
        }
        int index = int(pos >> 32);
        int next = index + 1;
        // The neighbour to blend with: a loop blends its last frame into its first, a single play
        // holds the last frame so nothing past the end is read.
        if (next >= count) next = b->loop ? 0 : index;
        // The upper 16 bits of the fraction.
        int frac = int((pos >> 16) & 0xFFFF);
        const uint8_t* p0 = data + size_t(index) * align;
        const uint8_t* p1 = data + size_t(next) * align;
        int l0 = SampleAt<Bits>(p0), l1 = SampleAt<Bits>(p1);
        // Linear interpolation: between 1000 and 2000 with frac 0x8000 the result is 1500. Two
        // samples can lie 65535 apart, so the product is taken in 64 bits.
        int left = l0 + int(int64_t(l1 - l0) * frac >> 16);
        int right = left;
        if constexpr (Channels == 2) {
            int r0 = SampleAt<Bits>(p0 + kChannelBytes), r1 = SampleAt<Bits>(p1 + kChannelBytes);
            right = r0 + int(int64_t(r1 - r0) * frac >> 16);
        }
        acc[2 * i] += int32_t(int64_t(left) * gl >> 16);
        acc[2 * i + 1] += int32_t(int64_t(right) * gr >> 16);
        pos += step;
    }
    // Keeps the fraction too, so the next mix carries on without a click.
    b->position = pos;
    return true;
}

using MixRoutine = bool (*)(SoundBuf*, int32_t*, int);
// By [bits is 16][channels - 1].
constexpr MixRoutine kMixRoutines[2][2] = {{MixBuffer<8, 1>, MixBuffer<8, 2>},
                                           {MixBuffer<16, 1>, MixBuffer<16, 2>}};

// SDL gives the length in bytes. A stereo 16-bit frame takes 4, so 4096 bytes are 1024 frames.
void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
    MixSoundOutput(reinterpret_cast<int16_t*>(stream), len / 4);
}

// Whether anything could play sound: a driver the user named, a sound server's socket, or a
// sound card the kernel knows.
bool HasSoundOutput() {
    // A variable that is set but empty counts as not set.
    if (const char* named = getenv("SDL_AUDIODRIVER"); named && *named) return true;
    if (const char* server = getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        for (const char* socket : {"/pulse/native", "/pipewire-0"})
            if (access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
    }
    FILE* cards = fopen("/proc/asound/cards", "r");
    if (!cards) return false;
    char line[128] = "";
    // The first line decides; a file with nothing to read counts as no card.
    bool any = fgets(line, sizeof line, cards) && strstr(line, "no soundcards") == nullptr;
    fclose(cards);
    return any;
}

bool OpenOutput(const char* driver) {
    if (SDL_AudioInit(driver) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kSoundOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = kSoundOutputChannels;
    want.samples = kCallbackFrames;
    want.callback = AudioCallback;
    // The last 0 allows no changes to the format: SDL converts for the hardware itself, and the
    // callback can rely on what was asked for.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        // Undoes the SDL_AudioInit, so that the caller can try another driver.
        SDL_AudioQuit();
        return false;
    }
    Device().device = id;
    // SDL opens a device paused; the callback runs from here on.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

}  // namespace

// The mixer depends on these limits: it picks its routine by bits and channels and steps through
// the data by blockAlign, which must be 4 for 16-bit stereo.
bool IsPlayablePcmFormat(const PcmFormat& f) {
    if (f.channels < 1 || f.channels > 2) return false;
    if (f.bits != 8 && f.bits != 16) return false;
    if (f.rate < kSoundMinRate || f.rate > kSoundMaxRate) return false;
    return f.blockAlign == f.channels * f.bits / 8;
}

// ---------------------------------------------------------------- the device

bool OpenSoundDevice(bool withOutput) {
    DeviceState& d = Device();
    {
        std::lock_guard<std::mutex> guard(d.mutex);
        if (d.open) return false;
        // Claimed under the mutex before the slow opening, so a second caller is refused
        // meanwhile. The claim is taken back if no driver opens.
        d.open = true;
    }
    // Without a device nothing calls MixSoundOutput by itself; the caller has to pull the sound.
    if (!withOutput || d.manual) return true;
    // A machine with no sound at all goes straight to the silent driver: asking the system's
    // drivers there fills the terminal with their complaints.
    if ((HasSoundOutput() && OpenOutput(nullptr)) || OpenOutput("dummy")) return true;
    std::lock_guard<std::mutex> guard(d.mutex);
    d.open = false;
    return false;
}

void SetManualSoundMixing(bool manual) {
    Device().manual = manual;
}

void CloseSoundDevice() {
    DeviceState& d = Device();
    // Closed before the mutex is taken: the callback needs that mutex, and waiting for it while
    // holding the mutex would deadlock. The buffers stay registered.
    if (d.device != 0) {
        SDL_CloseAudioDevice(d.device);  // waits for a running callback
        SDL_AudioQuit();
        d.device = 0;
    }
    std::lock_guard<std::mutex> guard(d.mutex);
    d.open = false;
}

bool IsSoundDeviceOpen() {
    DeviceState& d = Device();
    std::lock_guard<std::mutex> guard(d.mutex);
    return d.open;
}

SoundDeviceCaps GetSoundDeviceCaps() {
    SoundDeviceCaps caps{};
    caps.minSecondaryRate = kSoundMinRate;
    caps.maxSecondaryRate = kSoundMaxRate;
    caps.primaryMono = caps.primaryStereo = caps.primary8Bit = caps.primary16Bit = true;
    caps.secondaryMono = caps.secondaryStereo = caps.secondary8Bit = caps.secondary16Bit = true;
    return caps;
}

std::vector<SoundOutputDevice> ListSoundOutputDevices() {
    std::vector<SoundOutputDevice> list{{"Primary Sound Driver", ""}};
    const char* driver = SDL_GetCurrentAudioDriver();
    // SDL names no current driver until audio is initialised, and the list then holds only the
    // first entry.
    int count = driver ? SDL_GetNumAudioDevices(0) : 0;
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name) list.push_back({name, driver});
    }
    return list;
}

// Sums all playing buffers, then the music, then clamps. It holds the mutex throughout, so a
// buffer cannot be released halfway.
void MixSoundOutput(int16_t* out, int frames) {
    DeviceState& d = Device();
    std::lock_guard<std::mutex> guard(d.mutex);
    d.accumulator.assign(size_t(frames) * 2, 0);
    for (SoundBuf* b : d.buffers) {
        if (!b->playing) continue;
        // The indices are in range because CreateSoundBuf refuses any other format and duplicates
        // copy theirs.
        if (!kMixRoutines[b->format.bits == 16][b->format.channels - 1](b, d.accumulator.data(), frames)) {
            b->playing = false;
        }
    }
    MixMidiOutput(d.accumulator.data(), frames);
    for (size_t i = 0; i < d.accumulator.size(); ++i) {
        // Clamped once at the end, so loud sounds of opposite sign can still cancel: 40000 becomes
        // 32767, but 40000 and -10000 together give an intact 30000.
        out[i] = int16_t(std::clamp(d.accumulator[i], -32768, 32767));
    }
}

// ---------------------------------------------------------------- buffers

namespace {

SoundBuf* Register(SoundBuf* b) {
    // A new buffer's gains are 0, which would be silent. No lock is needed yet, since the mixer
    // cannot see the buffer before the push below.
    UpdateGains(b);
    std::lock_guard<std::mutex> guard(Device().mutex);
    Device().buffers.push_back(b);
    return b;
}

}  // namespace

SoundBuf* CreateSoundBuf(int bytes, const PcmFormat& format) {
    // At least one whole frame is required; the mixer's remainder by the length relies on it.
    if (!IsPlayablePcmFormat(format) || bytes < format.blockAlign) return nullptr;
    auto data = std::make_shared<SharedSamples>();
    data->bytes = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!data->bytes) return nullptr;
    data->size = size_t(bytes);
    // The zeroes from calloc are silence for 16-bit data only; for 8-bit data silence is 0x80.
    if (format.bits == 8) std::memset(data->bytes, 0x80, data->size);
    // A partial frame at the end is not played, though it can still be locked: 10 bytes at 4 a
    // frame give 2 frames.
    return Register(new SoundBuf(data, format, bytes / format.blockAlign));
}

SoundBuf* DuplicateSoundBuf(SoundBuf* source) {
    if (!source) return nullptr;
    SoundBuf* b;
    {
        std::lock_guard<std::mutex> guard(Device().mutex);
        // Only the samples, format and length carry over. Volume, pan, frequency and position
        // start at their defaults.
        b = new SoundBuf(source->data, source->format, source->frames);
    }
    // Outside the block above because Register takes the same mutex, which is not recursive.
    return Register(b);
}

void ReleaseSoundBuf(SoundBuf* buffer) {
    if (!buffer) return;
    {
        std::lock_guard<std::mutex> guard(Device().mutex);
        auto& list = Device().buffers;
        // Off the list before the delete, so the mixer cannot reach a dead buffer. The samples
        // live on while a duplicate holds them.
        list.erase(std::remove(list.begin(), list.end(), buffer), list.end());
    }
    delete buffer;
}

int PlaySoundBuf(SoundBuf* b, bool loop) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    // The position is left alone, so a stopped buffer resumes where it stood.
    b->playing = true;
    b->loop = loop;
    return 0;
}

int StopSoundBuf(SoundBuf* b) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    b->playing = false;
    return 0;
}

int GetSoundBufStatus(SoundBuf* b, int* status) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    // Bit 1 is playing and bit 4 looping; a stopped buffer reports 0 even if it last looped.
    if (status) *status = (b->playing ? 1 : 0) | (b->playing && b->loop ? 4 : 0);
    return 0;
}

int LockSoundBuf(SoundBuf* b, int offset, int bytes, void** p1, int* l1, void** p2, int* l2) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    const int size = int(b->data->size);
    if (offset < 0 || offset >= size || bytes <= 0) return -1;
    bytes = std::min(bytes, size);
    // The buffer is treated as a ring. With size 1000, offset 900 and 300 bytes, the first part is
    // 100 bytes at the end and the second 200 from the start.
    int first = std::min(bytes, size - offset);
    int second = bytes - first;
    if (b->stagingSize < size_t(bytes)) {
        b->staging.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
        b->stagingSize = b->staging ? size_t(bytes) : 0;
        if (!b->staging) return -1;
    }
    uint8_t* staging = b->staging.get();
    // Filled with the present bytes, so whatever the caller leaves unwritten goes back unchanged.
    std::memcpy(staging, b->data->bytes + offset, size_t(first));
    if (second > 0) std::memcpy(staging + first, b->data->bytes, size_t(second));
    // One lock is remembered per buffer, and the unlock writes to this place.
    b->lockOffset = offset;
    b->lockBytes = bytes;
    *p1 = staging;
    *l1 = first;
    *p2 = second > 0 ? staging + first : nullptr;
    *l2 = second;
    return 0;
}

int UnlockSoundBuf(SoundBuf* b, void* p1, int l1, void*, int l2) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    // The pointer must be the one the lock gave out, and the lengths may be shorter than locked
    // but not longer in sum.
    if (p1 != b->staging.get() || l1 < 0 || l2 < 0 || l1 + l2 > b->lockBytes) return -1;
    std::memcpy(b->data->bytes + b->lockOffset, b->staging.get(), size_t(l1));
    if (l2 > 0) std::memcpy(b->data->bytes, b->staging.get() + l1, size_t(l2));
    // Ends the lock; a second unlock with any bytes is then refused.
    b->lockBytes = 0;
    return 0;
}

int SetSoundBufFrequency(SoundBuf* b, int hz) {
    // 0 is allowed and means the data's own rate.
    if (hz != 0 && (hz < kSoundMinRate || hz > kSoundMaxRate)) return -1;
    std::lock_guard<std::mutex> guard(Device().mutex);
    b->frequency = hz;
    return 0;
}

int SetSoundBufPan(SoundBuf* b, int pan) {
    if (pan < -kSoundPanRange || pan > kSoundPanRange) return -1;
    std::lock_guard<std::mutex> guard(Device().mutex);
    b->pan = pan;
    UpdateGains(b);
    return 0;
}

int SetSoundBufVolume(SoundBuf* b, int volume) {
    // Volumes only attenuate, which keeps a gain at or below kGainOne.
    if (volume < kSoundVolumeMin || volume > 0) return -1;
    std::lock_guard<std::mutex> guard(Device().mutex);
    b->volume = volume;
    UpdateGains(b);
    return 0;
}

int GetSoundBufVolume(SoundBuf* b, int* volume) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    *volume = b->volume;
    return 0;
}

int GetSoundBufPosition(SoundBuf* b, int* play, int* write) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    // After a mix the stored position may lie at or just past the end, hence the remainder.
    int frame = int(b->position >> 32) % std::max(b->frames, 1);
    if (play) *play = frame * b->format.blockAlign;
    if (write) {
        // One callback's worth ahead of the cursor may already be mixed.
        int rate = b->frequency > 0 ? b->frequency : b->format.rate;
        // The callback's frames in the buffer's own rate, plus one for the fraction dropped: at
        // 22050 Hz 1024 * 22050 / 44100 + 1 = 513.
        int ahead = int(int64_t(kCallbackFrames) * rate / kSoundOutputRate) + 1;
        *write = (frame + ahead) % std::max(b->frames, 1) * b->format.blockAlign;
    }
    return 0;
}

int SetSoundBufPosition(SoundBuf* b, int offset) {
    std::lock_guard<std::mutex> guard(Device().mutex);
    if (offset < 0) return -1;
    // Rounds down to a whole frame, so offset 10 at 4 bytes a frame is frame 2. Offsets past the
    // end land on the last frame.
    int frame = offset / b->format.blockAlign;
    if (frame >= b->frames) frame = b->frames - 1;
    b->position = uint64_t(frame) << 32;
    return 0;
}

}  // namespace plat

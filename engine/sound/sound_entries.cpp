// Public entries of the sound core: each takes the library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "sound/sound_core.h"

namespace {
// A program's load decodes its sound with the lock given up: its other threads run on meanwhile.
constexpr DecodeLock kGivenUp = DecodeLock::GivenUp;
}  // namespace

int DeleteAllSounds(int ignored) {
    return LockedCall([&] { return DeleteAllSounds_NoLock(ignored); });
}
void* GetDirectSoundObject() {
    return LockedCall([&] { return GetDirectSoundObject_NoLock(); });
}
// Pass -1 for a new handle, or the handle of a deleted sound to take its slot again under the same
// value.
int AddSoundData(int handle) {
    return LockedCall([&] { return AddSoundData_NoLock(handle); });
}
// A 0 does not always mean the sound is gone: a stream sound whose ring others still share is only
// marked, and goes when the last sharer is deleted.
int DeleteSound(int handle, int ignored) {
    return LockedCall([&] { return DeleteSound_NoLock(handle, ignored); });
}
int GetSoundBaseFrequency(int handle) {
    return LockedCall([&] { return GetSoundBaseFrequency_NoLock(handle); });
}
int GetSoundTotalSamples(int handle) {
    return LockedCall([&] { return GetSoundTotalSamples_NoLock(handle); });
}
int GetSoundTotalTime(int handle) {
    return LockedCall([&] { return GetSoundTotalTime_NoLock(handle); });
}
// Accepts 0 to 3 and returns -1 for anything else. The mode is shared by all later loads; 1
// behaves as 2.
int SetSoundLoadMode(int mode) {
    return LockedCall([&] { return SetSoundLoadMode_NoLock(mode); });
}
// With load mode 0 the image is read while the lock is given up, so the caller must leave it
// unchanged until the call returns. The share argument matters only in the streaming modes, the
// buffer count only in mode 0.
int LoadSoundImageShared(const void* image, int size, int buffers, int share) {
    return LockedCall([&] { return LoadSoundImageShared_NoLock(image, size, buffers, share, kGivenUp); });
}
int LoadSoundImageOne(const void* image, int size, int share) {
    return LockedCall([&] { return LoadSoundImageShared_NoLock(image, size, 1, share, kGivenUp); });
}
int LoadSoundImage(const void* image, int size, int buffers) {
    return LockedCall([&] { return LoadSoundImageShared_NoLock(image, size, buffers, -1, kGivenUp); });
}
// The format and samples are first copied into a WAV image, so the caller may release pcm
// afterwards. The sound gets one buffer, and formatBytes has no effect.
int LoadSoundPcm(const void* pcm, int bytes, const WaveFormat* format, int formatBytes) {
    return LockedCall([&] { return LoadSoundPcm_NoLock(pcm, bytes, format, formatBytes); });
}
// In load mode 0 the buffer count is brought into range rather than refused, unlike
// LoadSoundImageShared, which returns -1 when it is too high.
int LoadSoundFileShared(const char* path, int buffers, int share) {
    return LockedCall([&] { return LoadSoundFileShared_NoLock(path, buffers, share, kGivenUp); });
}
// Runs the same body with the same arguments as LoadSoundFileShared; a change to one should be
// made to both.
int LoadSoundFileSharedAlt(const char* path, int buffers, int share) {
    return LockedCall([&] { return LoadSoundFileShared_NoLock(path, buffers, share, kGivenUp); });
}
int LoadSoundFile(const char* path, int buffers) {
    return LockedCall([&] { return LoadSoundFileShared_NoLock(path, buffers, -1, kGivenUp); });
}
// The resource bytes go through the memory image loader, so the current load mode applies to them
// too.
int LoadSoundResource(const char* name, const char* type, int buffers) {
    return LockedCall([&] { return LoadSoundResource_NoLock(name, type, buffers); });
}
// The body changes the shared load mode for the length of the call and then restores it, so the
// lock must cover all of it. Paths ending in "wav", in upper or lower case, use mode 3, others
// mode 2.
int LoadSoundFileAsStream(const char* path) {
    return LockedCall([&] { return LoadSoundFileAsStream_NoLock(path); });
}
// Both files become sources of one stream sound, the intro added with repeat count 0 and the loop
// with -1. If either fails, the handle is deleted and -1 comes back.
int LoadStreamSoundFilePair(const char* intro, const char* loop) {
    return LockedCall([&] { return LoadStreamSoundFilePair_NoLock(intro, loop); });
}
// Same order as the file pair: intro, loop, then preparation.
int LoadStreamSoundImagePair(const void* intro, int introSize, const void* loop, int loopSize) {
    return LockedCall([&] { return LoadStreamSoundImagePair_NoLock(intro, introSize, loop, loopSize); });
}
int AddSreamSound(StreamData* src, int repeatCount, int sound, int loadType, int* sourceKept, int share) {
    return LockedCall(
        [&] { return AddSreamSound_NoLock(src, repeatCount, sound, loadType, sourceKept, share); });
}
int AddStreamSoundImage(const void* image, int size, int repeatCount, int sound, int loadType, int share) {
    return LockedCall(
        [&] { return AddStreamSoundImage_NoLock(image, size, repeatCount, sound, loadType, share); });
}
// Returns 0 on success. The loaders add sources to a handle from AddSoundData and call
// PrepareStreamSound after the last one.
int AddStreamSoundFile(const char* path, int repeatCount, int sound, int loadType, int share) {
    return LockedCall([&] { return AddStreamSoundFile_NoLock(path, repeatCount, sound, loadType, share); });
}
int PrepareStreamSound(int sound) {
    return LockedCall([&] { return PrepareStreamSound_NoLock(sound); });
}
int PlayStreamSound(int sound, int playType, int fromStart) {
    return LockedCall([&] { return PlayStreamSound_NoLock(sound, playType, fromStart); });
}
int IsStreamSoundPlaying(int sound) {
    return LockedCall([&] { return IsStreamSoundPlaying_NoLock(sound); });
}
int StopStreamSound(int sound) {
    return LockedCall([&] { return StopStreamSound_NoLock(sound); });
}
// The value comes first and the handle second, the reverse of PlayStreamSound. Both are plain
// ints, so swapped arguments still compile.
int SetStreamSoundPosition(int bytes, int sound) {
    return LockedCall([&] { return SetStreamSoundPosition_NoLock(bytes, sound); });
}
int GetStreamSoundPosition(int sound) {
    return LockedCall([&] { return GetStreamSoundPosition_NoLock(sound); });
}
int SetStreamSoundTime(int ms, int sound) {
    return LockedCall([&] { return SetStreamSoundTime_NoLock(ms, sound); });
}
int GetStreamSoundTime(int sound) {
    return LockedCall([&] { return GetStreamSoundTime_NoLock(sound); });
}
int ProcessStreamSound(int sound) {
    return LockedCall([&] { return ProcessStreamSound_NoLock(sound); });
}
int ProcessAllStreamSounds() {
    return LockedCall([&] { return ProcessAllStreamSounds_NoLock(); });
}
int PlaySoundHandle(int handle, int playType, int fromStart) {
    return LockedCall([&] { return PlaySoundHandle_NoLock(handle, playType, fromStart); });
}
int StopSound(int handle) {
    return LockedCall([&] { return StopSound_NoLock(handle); });
}
int IsSoundPlaying(int handle) {
    return LockedCall([&] { return IsSoundPlaying_NoLock(handle); });
}
// As with the other setters here, the handle is the last argument.
int SetSoundPan(int pan, int handle) {
    return LockedCall([&] { return SetSoundPan_NoLock(pan, handle); });
}
int SetSoundVolume(int volume, int handle) {
    return LockedCall([&] { return SetSoundVolume_NoLock(volume, handle); });
}
int SetSoundVolume255(int volume, int handle) {
    return LockedCall([&] { return SetSoundVolume255_NoLock(volume, handle); });
}
int GetSoundVolume(int handle) {
    return LockedCall([&] { return GetSoundVolume_NoLock(handle); });
}
int SetSoundFrequency(int hz, int handle) {
    return LockedCall([&] { return SetSoundFrequency_NoLock(hz, handle); });
}
int SetSoundPosition(int bytes, int handle) {
    return LockedCall([&] { return SetSoundPosition_NoLock(bytes, handle); });
}
int GetSoundPosition(int handle) {
    return LockedCall([&] { return GetSoundPosition_NoLock(handle); });
}
int SetSoundTime(int ms, int handle) {
    return LockedCall([&] { return SetSoundTime_NoLock(ms, handle); });
}
int GetSoundTime(int handle) {
    return LockedCall([&] { return GetSoundTime_NoLock(handle); });
}
int SetSoundLoopSample(int sample, int handle) {
    return LockedCall([&] { return SetSoundLoopSample_NoLock(sample, handle); });
}
int SetSoundLoopTime(unsigned ms, int handle) {
    return LockedCall([&] { return SetSoundLoopTime_NoLock(ms, handle); });
}
// Has a body of its own, separate from SetSoundLoopTime's, so a change to one does not reach the
// other.
int SetSoundLoopTimeAlt(unsigned ms, int handle) {
    return LockedCall([&] { return SetSoundLoopTimeAlt_NoLock(ms, handle); });
}
int PlaySoundFile(const char* path, int playType) {
    return LockedCall([&] { return PlaySoundFile_NoLock(path, playType); });
}
int StopSoundFile() {
    return LockedCall([&] { return StopSoundFile_NoLock(); });
}
int IsSoundFilePlaying() {
    return LockedCall([&] { return IsSoundFilePlaying_NoLock(); });
}
int SetSoundFileVolume(int volume) {
    return LockedCall([&] { return SetSoundFileVolume_NoLock(volume); });
}

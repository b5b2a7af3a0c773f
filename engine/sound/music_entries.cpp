// Public entries of music and the software mixer: each takes the library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "sound/music_core.h"
#include "sound/sound_core.h"

// Forwards the public music calls and the mixing switch to the _NoLock function of the same name,
// with the arguments unchanged. Nothing is validated here: a stale handle or an impossible size is
// refused by the callee, whose result becomes the result of the call. Code that already holds the
// lock calls the _NoLock forms directly, as deleting a handle does when it stops the music first.
int SetSoftwareSoundMixing(int on) {
    return LockedCall([&] { return SetSoftwareSoundMixing_NoLock(on); });
}
int AddMusicData() {
    return LockedCall([&] { return AddMusicData_NoLock(); });
}
int DeleteMusicData(int handle) {
    return LockedCall([&] { return DeleteMusicData_NoLock(handle); });
}
int LoadMusicMem(const char* path) {
    return LockedCall([&] { return LoadMusicMem_NoLock(path); });
}
int CreateMusicDataFromMemory(const void* image, int size) {
    return LockedCall([&] { return CreateMusicDataFromMemory_NoLock(image, size); });
}
int CreateMusicDataFromResource(const char* name, const char* type) {
    return LockedCall([&] { return CreateMusicDataFromResource_NoLock(name, type); });
}
// With playType 0 a successful start keeps the call waiting until the music ends or message
// processing reports non-zero. The wait sleeps outside the library lock, so other threads' entries
// run meanwhile and may even delete this handle, which also ends the wait.
int PlayMusicData(int handle, int playType) {
    return LockedCall([&] { return PlayMusicData_NoLock(handle, playType); });
}
int StopMusicData(int handle) {
    return LockedCall([&] { return StopMusicData_NoLock(handle); });
}
int GetMusicDataPlayState(int handle) {
    return LockedCall([&] { return GetMusicDataPlayState_NoLock(handle); });
}
int GetMusicDataPosition(int handle) {
    return LockedCall([&] { return GetMusicDataPosition_NoLock(handle); });
}
int DeleteAllMusicData() {
    return LockedCall([&] { return DeleteAllMusicData_NoLock(); });
}
int PollMusicPlayState() {
    return LockedCall([&] { return PollMusicPlayState_NoLock(); });
}
// A change of mode on a started sound system ends and restarts it within this one locked call.
int SetMusicDevice(int mode) {
    return LockedCall([&] { return SetMusicDevice_NoLock(mode); });
}
int PlayMusicFile(const char* path, int playType) {
    return LockedCall([&] { return PlayMusicFile_NoLock(path, playType); });
}
int PlayMusicFromMemory(const void* image, int size, int playType) {
    return LockedCall([&] { return PlayMusicFromMemory_NoLock(image, size, playType); });
}
int PlayMusicFromResource(const char* name, const char* resourceType, int playType) {
    return LockedCall([&] { return PlayMusicFromResource_NoLock(name, resourceType, playType); });
}
int SetCurrentMusicVolume(int volume) {
    return LockedCall([&] { return SetCurrentMusicVolume_NoLock(volume); });
}
int StopCurrentMusic() {
    return LockedCall([&] { return StopCurrentMusic_NoLock(); });
}
int GetCurrentMusicPlayState() {
    return LockedCall([&] { return GetCurrentMusicPlayState_NoLock(); });
}
int GetCurrentMusicPosition() {
    return LockedCall([&] { return GetCurrentMusicPosition_NoLock(); });
}

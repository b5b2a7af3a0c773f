// The current music: one process-wide slot for background music started from a file, a file
// image or a resource. A source is tried as MIDI first; one the MIDI path refuses plays as a
// stream sound through the sound core instead.
#include "app/module_resources.h"
#include "platform/sound/midi.h"
#include "sound/music_core.h"
#include "sound/sound_core.h"

namespace {

constexpr int kStreamFromMemory = 2;

struct CurrentMusicState {
    int handle;   // a music handle, a sound handle, or 0
    int isSound;  // kept after a stop, rewritten by the next start
};

CurrentMusicState g_current;

// The first step of every play: the previous current music goes.
void ReplaceCurrentMusic() {
    if (g_current.handle != 0) {
        if (g_current.isSound) {
            DeleteSound_NoLock(g_current.handle, 0);
        } else {
            DeleteMusicData_NoLock(g_current.handle);
        }
    }
    g_current.handle = 0;
}

int PlayAsSound(int sound, int type) {
    g_current.handle = sound;
    if (sound == -1) {
        g_current.handle = 0;
        return -1;
    }
    g_current.isSound = 1;
    PlaySoundHandle_NoLock(sound, type, 1);
    return 0;
}

}  // namespace

void ForgetCurrentMusic() {
    g_current = CurrentMusicState{};
}

int PlayMusicFile_NoLock(const char* path, int type) {
    ReplaceCurrentMusic();
    int h = LoadMusicMem_NoLock(path);
    g_current.handle = h;
    if (h == -1) {
        g_current.handle = 0;
        return -1;
    }
    g_current.isSound = 0;
    if (PlayMusicData_NoLock(h, type) != -1) return 0;
    // Not MIDI to the player: the same file as a stream sound decoded from a memory copy.
    DeleteMusicData_NoLock(h);
    g_current.handle = 0;
    SoundSystemState& s = SoundSystem();
    int previous = s.loadMode;
    s.loadMode = kStreamFromMemory;
    int sound = LoadSoundFileShared_NoLock(path, 1, -1);
    s.loadMode = previous;
    return PlayAsSound(sound, type);
}

int PlayMusicFromMemory_NoLock(const void* image, int size, int type) {
    ReplaceCurrentMusic();
    int h = CreateMusicDataFromMemory_NoLock(image, size);
    g_current.handle = h;
    if (h != -1) {
        g_current.isSound = 0;
        if (PlayMusicData_NoLock(h, type) != -1) return 0;
        // A handle the player refuses would stay current with nothing sounding: the image
        // plays as a sound instead, as a file does.
        DeleteMusicData_NoLock(h);
        g_current.handle = 0;
    }
    return PlayAsSound(LoadSoundImageShared_NoLock(image, size, 1, -1), type);
}

int PlayMusicFromResource_NoLock(const char* name, const char* resourceType, int type) {
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, resourceType, &data, &size) < 0) return -1;
    return PlayMusicFromMemory_NoLock(data, size, type);
}

int SetCurrentMusicVolume_NoLock(int volume) {
    SoundSystemState& s = SoundSystem();
    if (!s.started) return -1;
    if (g_current.isSound == 1) {
        SetSoundVolume255_NoLock(volume, g_current.handle);
        return 0;
    }
    if (s.soundSystemMode == 1) {
        int v = int((s.musicMasterVolume + 10000) * volume * 0.00390625) - 10000;
        if (volume == 255) v = s.musicMasterVolume;
        plat::SetMidiMasterVolume(v);
    }
    return 0;
}

int StopCurrentMusic_NoLock() {
    if (g_current.handle == 0) return 0;
    if (g_current.isSound) {
        StopSound_NoLock(g_current.handle);
        DeleteSound_NoLock(g_current.handle, 0);
    } else {
        StopMusicData_NoLock(g_current.handle);
        DeleteMusicData_NoLock(g_current.handle);
    }
    g_current.handle = 0;
    return 0;
}

int GetCurrentMusicPlayState_NoLock() {
    if (g_current.handle == 0) return 0;
    if (g_current.isSound) return IsSoundPlaying_NoLock(g_current.handle);
    return GetMusicDataPlayState_NoLock(g_current.handle);
}

int GetCurrentMusicPosition_NoLock() {
    const SoundSystemState& s = SoundSystem();
    if (!s.started || g_current.handle == 0) return -1;
    if (GetCurrentMusicPlayState_NoLock() != 1) return -1;
    // A sound plays on neither MIDI player: its own time answers.
    if (g_current.isSound) return GetSoundTime_NoLock(g_current.handle);
    if (s.soundSystemMode == 0) return GetMusicSequencerPosition();
    if (s.soundSystemMode == 1) return GetMusicSegmentPosition(g_current.handle);
    return 0;
}

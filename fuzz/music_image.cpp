// Fuzzes music handles over arbitrary bytes: the image becomes a segment when the MIDI check
// passes, plays for a few output blocks on the synthesiser, and is stopped and deleted. The
// synthesiser only ever sees files whose chunks and events lie within the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/memory.h"
#include "platform/sound/midi.h"
#include "platform/sound/sound.h"
#include "sound/music_core.h"
#include "sound/sound_core.h"

namespace {

bool StartOnce() {
    static const bool started = [] {
        plat::SetManualSoundMixing(true);
        ResetSoundSystemState();
        SetSoundSystemMode_NoLock(1);
        return InitSoundSystem() == 0;
    }();
    return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 16) || !StartOnce()) return 0;
    const int blocksBefore = GetAllocCount_NoLock();
    int h = CreateMusicDataFromMemory_NoLock(data, int(size));
    if (h != -1) {
        static std::vector<int16_t> out(2 * 1024);
        for (int type : {1, 3}) {
            PlayMusicData_NoLock(h, type);
            for (int i = 0; i < 3; ++i) {
                plat::MixSoundOutput(out.data(), 1024);
                PollMusicPlayState_NoLock();
            }
            GetMusicDataPosition_NoLock(h);
            StopMusicData_NoLock(h);
        }
        DeleteMusicData_NoLock(h);
    }
    if (GetAllocCount_NoLock() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the music: %d\n", GetAllocCount_NoLock() - blocksBefore);
        abort();
    }
    return 0;
}

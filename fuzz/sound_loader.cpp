// Fuzzes LoadSoundImage over arbitrary images in the whole-sound and stream load modes, some
// with a loop point, mixing and stream refills, then the deletion: a damaged sound gives -1,
// never a crash, and deleting leaves nothing allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "platform/sound/sound.h"
#include "sound/sound_core.h"

namespace {

bool Started() {
    SetLogOutput_NoLock(0);
    plat::SetManualSoundMixing(true);
    return InitSoundSystem() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Started();
    if (!started || size > (size_t(1) << 20)) return 0;
    const int blocksBefore = GetAllocCount_NoLock();
    // A stream's load fills seconds of its ring: one input in sixteen loads as a stream.
    SetSoundLoadMode_NoLock(size % 16 == 3 ? 2 : 0);
    int h = LoadSoundImage_NoLock(data, int(size), 2);
    // Playing fills seconds of output; one input in sixteen goes that far, so the target keeps
    // its pace over the loads themselves.
    if (h != -1 && size % 16 == 0) {
        static std::vector<int16_t> out(4096 * 2);
        int samples = GetSoundTotalSamples_NoLock(h);
        if (size % 64 == 0) SetSoundLoopSample_NoLock(samples / 2, h);
        SetSoundFrequency_NoLock(int(size % 50000) + 1000, h);
        PlaySoundHandle_NoLock(h, 3, 1);
        for (int i = 0; i < 4; ++i) {
            plat::MixSoundOutput(out.data(), 4096);
            ProcessAllStreamSounds_NoLock();
        }
        GetSoundTime_NoLock(h);
        SetSoundPosition_NoLock(samples, h);
    }
    if (h != -1) DeleteSound_NoLock(h, 0);
    if (GetAllocCount_NoLock() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the load: %d\n", GetAllocCount_NoLock() - blocksBefore);
        abort();
    }
    return 0;
}

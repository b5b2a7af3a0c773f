// Fuzzes stream sounds opened from a file: the input is written to a file that becomes a
// stream sound decoded while it plays, read from the file as it plays (load mode 3) or from
// the file's image taken at the load (mode 2); it is played looping or once, with a loop
// point on some inputs, through refills of its ring, then deleted: a damaged file gives -1,
// never a crash, and deleting leaves nothing allocated.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "sound/sound_core.h"

namespace {

std::string g_path;

bool Started() {
    SetLogOutput_NoLock(0);
    plat::SetManualSoundMixing(true);
    plat::FileDesc fd = plat::CreateTempFile("fuzz_stream_", g_path);
    if (fd == plat::kNoFile) return false;
    plat::CloseFile(fd);
    return InitSoundSystem() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Started();
    if (!started) abort();
    plat::FileDesc fd = plat::OpenFileWrite(g_path.c_str(), true, true);
    if (fd == plat::kNoFile || plat::WriteFile(fd, data, size) != int64_t(size)) abort();
    plat::CloseFile(fd);
    const int blocksBefore = GetAllocCount_NoLock();
    // The readers take a file a few bytes per read: one input in four reads it so while it
    // plays, the others from the image, so the target keeps its pace.
    SetSoundLoadMode_NoLock(size % 4 == 0 ? 3 : 2);
    int h = LoadSoundFile_NoLock(g_path.c_str(), 1);
    if (h != -1) {
        int samples = GetSoundTotalSamples_NoLock(h);
        if (samples < 0 || int64_t(samples) > int64_t(1) << 31) abort();
        if (size % 4 == 1) SetSoundLoopSample_NoLock(samples / 2, h);
        // Playing fills seconds of ring: one input in eight goes that far, so the target keeps
        // its pace over the opens themselves.
        if (size % 8 == 1) {
            static std::vector<int16_t> out(4096 * 2);
            PlaySoundHandle_NoLock(h, size % 16 == 1 ? 3 : 1, 1);
            for (int i = 0; i < 4; ++i) {
                plat::MixSoundOutput(out.data(), 4096);
                ProcessAllStreamSounds_NoLock();
            }
            GetSoundTime_NoLock(h);
            GetSoundPosition_NoLock(h);
            SetSoundPosition_NoLock(samples, h);
        }
        DeleteSound_NoLock(h, 0);
    }
    if (GetAllocCount_NoLock() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the load: %d\n", GetAllocCount_NoLock() - blocksBefore);
        abort();
    }
    return 0;
}

// Fuzzes the sound decoder over arbitrary bytes: open, reads of varying sizes, seeks forward
// and back (with a look-ahead target, as a loop point sets), a whole decode and the close.
// Every PCM byte handed out must lie within the decoder's buffers, and nothing may be left
// allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/memory.h"
#include "base/stream.h"
#include "sound/sound_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    const int blocksBefore = GetAllocCount_NoLock();
    MemStream* memory = OpenMemStream_NoLock(data, int(size));
    StreamData stream = MakeMemStreamData(memory);
    SoundDecoder decoder;
    if (OpenSoundDecoder(&stream, &decoder) == 0) {
        static std::vector<uint8_t> buffer(1 << 16);
        const int length = GetSoundDecoderLength(&decoder);
        const int frames = decoder.format.blockAlign ? length / decoder.format.blockAlign : 0;
        int total = 0;
        // Reads of growing sizes up to 16 KB: the whole decode below covers the rest, so a big
        // ADPCM input is not decoded twice over.
        for (int step = 1; total < (1 << 14); step = step * 3 + 1) {
            int n = ReadSoundDecoder(&decoder, buffer.data(), step % int(buffer.size()) + 1);
            if (n <= 0) break;
            total += n;
        }
        // Back to the loop start the look-ahead ran towards, then past the end.
        SetSoundDecoderLookAhead(&decoder, frames / 2);
        for (int frame : {frames / 2, frames + 5}) {
            SeekSoundDecoder(&decoder, frame);
            ReadSoundDecoder(&decoder, buffer.data(), 3000);
        }
        WaveFormat format;
        uint8_t* pcm = nullptr;
        int bytes = 0;
        if (DecodeWholeSound(&decoder, &format, &pcm, &bytes) == 0) {
            if (bytes < 0 || bytes > (length > 0 ? length : 1)) abort();
            QvFree(pcm);
        }
        CloseSoundDecoder(&decoder);
    }
    CloseMemStream_NoLock(memory);
    if (GetAllocCount_NoLock() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the decode: %d\n", GetAllocCount_NoLock() - blocksBefore);
        abort();
    }
    return 0;
}

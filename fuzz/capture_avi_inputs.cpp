// Fuzz target: the capture AVI writers reading arbitrary picture and sound files. The input
// picks the capture's size and length, then is cut into the WAV track and the pictures; the
// writers must take whatever the files hold (short, empty, oversized) without reading past
// their buffers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "movie/capture_avi.h"

namespace {

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // In memory where the system offers it: the files are remade for every input.
    static const std::string base = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/qv_fuzz_capture_" + std::to_string(getpid());
    const int width = 1 + data[0] % 16, height = 1 + data[1] % 8, frames = data[2] % 4;
    const int rates[] = {25, 441, 11025, 44100};  // small sound chunks keep runs quick
    const int rate = rates[data[3] % 4];
    data += 4;
    size -= 4;
    // The rest, cut into frames + 1 pieces: the track, then one piece per picture.
    const size_t piece = size / size_t(frames + 1);
    WriteBytes(base + "_sound.wav", data, piece);
    for (int i = 0; i < frames; ++i) {
        char name[32];
        snprintf(name, sizeof name, "_image%06d.bmp", i);
        const size_t at = piece * size_t(i + 1);
        WriteBytes(base + name, data + at, i + 1 == frames ? size - at : piece);
    }
    movie::WriteCaptureAvi(base.c_str(), width, height, frames, rate);
    // Small segments, so the OpenDML writer makes several of them.
    movie::WriteCaptureAviOpenDmlSegmented(base.c_str(), width, height, frames, rate,
                                           2 * (176400 / rate) + 1000);
    return 0;
}

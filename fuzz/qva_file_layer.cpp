// Fuzzes the archive-aware file layer: the input is an archive image before scrambling,
// written scrambled as "g.qva" (standing in for the directory "g") and, for a third of the
// inputs (by their length), scrambled with a key string's key and opened with that string;
// paths are opened through the layer's search, read in pieces, sought and closed, and every
// archive is forgotten again before the next input.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/archive_file_layer.h"
#include "base/qva_codec.h"

namespace {

const char* const kPaths[] = {
    "g\\README.TXT",
    "g\\a.txt",
    "G\\D\\B.BIN",
    "g/d/e/c.txt",
    "g\\graph\\space.png",
    "g\\text\\long.txt",
    "g\\d\\",
    "g\\nothere\\a.txt",
    "g\\\x83\x5C\x95\x5C\\\x94\x5C.txt",
};

void ReadThrough(int handle) {
    static std::vector<uint8_t> buffer(1 << 16);
    while (ArchiveLayerRead(buffer.data(), 1, 13, handle) > 0 && !ArchiveLayerEof(handle)) {
    }
    ArchiveLayerSeek(handle, -7, 2);
    ArchiveLayerRead(buffer.data(), 4, 3, handle);
    ArchiveLayerSeek(handle, 5, 0);
    ArchiveLayerTell(handle);
    ArchiveLayerRead(buffer.data(), 1, int(buffer.size()), handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] { return setenv("QV_DEBUG_QUIET", "1", 1) == 0; }();
    (void)quiet;
    if (size > (1u << 20)) return 0;
    bool keyed = size % 3 == 0;
    uint8_t key[kArchiveKeyBytes];
    DeriveArchiveKey(key, keyed ? "fuzzkey" : nullptr);
    std::vector<uint8_t> image(data, data + size);
    XorArchiveBytes(image.size(), image.data(), 0, key);
    {
        std::ofstream out("g.qva", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    ResetArchiveState();
    if (keyed) SetArchiveKeyString_NoLock("fuzzkey");
    // The first file found stays open while the others are read, so they share its archive.
    int held = 0;
    for (const char* path : kPaths) {
        int h = ArchiveLayerOpen(path, 0, 0);
        if (!h) continue;
        ReadThrough(h);
        if (held)
            ArchiveLayerClose(h);
        else
            held = h;
    }
    if (held) ArchiveLayerClose(held);
    TermArchiveCache();
    return 0;
}

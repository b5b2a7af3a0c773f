// Fuzzes the archive-aware file layer: the input is an archive image before scrambling,
// written scrambled as "g.QVA" in a directory of its own (standing in for the directory "g") and, for a third
// of the inputs (by their length), scrambled with a key string's key and opened with that string; paths are
// opened through the layer's search, read in growing pieces, sought and closed, and every archive is
// forgotten again before the next input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <string>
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

// Reads to the end in pieces that start small and double, so short and long reads and the
// pieces' seams are all exercised without a system call per few bytes.
void ReadThrough(int handle) {
    static std::vector<uint8_t> buffer(1 << 16);
    for (int piece = 13; ArchiveLayerRead(buffer.data(), 1, piece, handle) > 0 && !ArchiveLayerEof(handle);)
        piece = piece < int(buffer.size()) / 2 ? piece * 2 : piece;
    ArchiveLayerSeek(handle, -7, 2);
    ArchiveLayerRead(buffer.data(), 4, 3, handle);
    ArchiveLayerSeek(handle, 5, 0);
    ArchiveLayerTell(handle);
    ArchiveLayerRead(buffer.data(), 1, int(buffer.size()), handle);
}

// The directory the archive is written to: a fresh one in /var/tmp (or /tmp), removed at exit.
// The layer looks for an archive beside every directory of a path, listing each parent, so a
// short absolute path under small directories keeps that walk from growing with the directory
// the fuzzer runs in (or with a crowded /tmp).
struct WorkDir {
    char dir[32] = "/var/tmp/qvfuzzXXXXXX";
    std::string archive;
    char archiveKey[kArchivePathSize];
    std::vector<std::string> paths;
    WorkDir() {
        if (!mkdtemp(dir)) {
            snprintf(dir, sizeof dir, "/tmp/qvfuzzXXXXXX");
            if (!mkdtemp(dir)) abort();
        }
        archive = std::string(dir) + "/g.QVA";  // the spelling the layer tries first
        if (NormalizeArchivePath(archive.c_str(), archiveKey, sizeof archiveKey) != 0) abort();
        for (const char* path : kPaths) paths.push_back(std::string(dir) + "/" + path);
        paths.push_back(".\\g\\..\\g\\a.txt");  // relative: joined to the current directory
    }
    ~WorkDir() {
        unlink(archive.c_str());
        rmdir(dir);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const WorkDir work;
    if (size > (1u << 20)) return 0;
    bool keyed = size % 3 == 0;
    uint8_t key[kArchiveKeyBytes];
    DeriveArchiveKey(key, keyed ? "fuzzkey" : nullptr);
    std::vector<uint8_t> image(data, data + size);
    XorArchiveBytes(image.size(), image.data(), 0, key);
    {
        // A new file each time: truncating the old one makes the file system write it out.
        unlink(work.archive.c_str());
        std::ofstream out(work.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    ResetArchiveState();
    if (keyed) SetArchiveKeyString_NoLock("fuzzkey");
    // An archive that cannot be opened makes every path fail the same way, whatever the input
    // held: the paths would only repeat the directory walks, so they are taken for one such
    // input in 32. The relative path walks every directory above the current one, so it is
    // taken for one input in eight.
    int archive = OpenCachedArchive(-1, work.archiveKey, work.archive.c_str());
    if (archive >= 0) ReleaseCachedArchive(archive);
    size_t pathCount =
        archive >= 0 ? work.paths.size() - (size % 8 == 5 ? 0 : 1) : (size % 32 == 5 ? work.paths.size() : 0);
    // The first file found stays open while the others are read, so they share its archive.
    int held = 0;
    for (size_t i = 0; i < pathCount; ++i) {
        const std::string& path = work.paths[i];
        int h = ArchiveLayerOpen(path.c_str(), 0, 0);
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

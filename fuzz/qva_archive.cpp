// Fuzzes the QVA archive reader: the input is an archive image before scrambling (so that
// mutations keep their offsets), scrambled with the default key and opened from memory and
// from a file; names are looked up, directories walked and members read and sought.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "base/qva_archive.h"
#include "base/qva_codec.h"

namespace {

const char* const kNames[] = {
    "README.TXT",
    "a.txt",
    "d\\b.bin",
    "d\\e\\c.txt",
    "graph\\space.png",
    "text\\long.txt",
    "\x83\x5C\x95\x5C\\\x94\x5C.txt",
    "d",
    "d\\",
    "\\a.txt",
    "nothere\\a.txt",
    "d\\e\\",
};

void Exercise(ArchiveRecord* a) {
    static std::vector<uint8_t> buffer(1 << 16);
    for (const char* name : kNames) {
        ArchiveFileEntry entry;
        FindArchiveFileEntry(name, a, &entry);
        int offset = 0, size = 0;
        GetArchiveMemberLocation(a, name, &offset, &size);
        ReadWholeArchiveMember(a, name, buffer.data(), int(buffer.size()));
        ArchiveMember m;
        if (OpenArchiveMember(&m, a, name) != 0) continue;
        while (ReadArchiveMember(&m, buffer.data(), 7) > 0) {
        }
        SeekArchiveMember(&m, -5, 2);
        ReadArchiveMember(&m, buffer.data(), int(buffer.size()));
        SeekArchiveMember(&m, 3, 0);
        ReadArchiveMember(&m, buffer.data(), 4096);
        CloseArchiveMember(&m);
    }
    ArchiveNameKey key;
    ChangeArchiveDirectory(a, "d");
    ChangeArchiveDirectory(a, "e");
    ChangeArchiveDirectory(a, "..");
    ChangeArchiveDirectoryPath(a, "d\\e\\x", 0, &key);
    FindArchiveFileEntry("c.txt", a, nullptr);
    ChangeArchiveDirectoryPath(a, "..", 1, nullptr);
    ChangeArchiveDirectoryPath(a, "\\", 1, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    uint8_t key[kArchiveKeyBytes];
    DeriveArchiveKey(key, nullptr);
    std::vector<uint8_t> image(data, data + size);
    XorArchiveBytes(image.size(), image.data(), 0, key);

    ArchiveRecord a;
    ClearArchiveRecord(&a);
    if (OpenArchiveOverMemory(&a, image.data(), int(image.size()), nullptr) == 0) {
        Exercise(&a);
        CloseArchiveRecord(&a);
    }
    // The same bytes read on demand from a file.
    {
        // A new file each time: truncating the old one makes the file system write it out.
        unlink("fuzz_qva_archive.qva");
        std::ofstream out("fuzz_qva_archive.qva", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    if (OpenArchiveFile(&a, "fuzz_qva_archive.qva", nullptr) == 0) {
        Exercise(&a);
        CloseArchiveRecord(&a);
    }
    return 0;
}

// The archive-aware file layer, the default set of the file-access table. A path is made
// absolute and upper-cased; the first of its directories with an archive beside it
// ("GRAPH" -> "GRAPH.QVA", the extension settable) holds the file, else the file system does.
// Names on disk keep the caller's spelling and are matched without regard to case by the
// platform, so the upper-case form serves only for comparing and caching.
#include "base/archive_file_layer.h"

#include <climits>
#include <cstring>
#include <string>

#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/text_routines.h"
#include "platform/system/system.h"
#include "platform/system/text_encoding.h"

namespace {

constexpr char kDefaultExtension[] = "QVA";
constexpr int kDirBufferSize = 256;  // what the set's get-directory operation fills

// ---------------------------------------------------------------- state

struct LayerState {
    ArchiveCacheEntry* cache[kArchiveCacheSlots];
    int cacheCount;
    ArchiveLayerFile* files[kArchiveLayerFileSlots];
    int fileCount;
    char extension[kArchiveExtensionMax + 1];
    int extensionLength;  // 0: the default extension
    int keyStringFlag;
    char keyString[kArchiveKeyStringMax + 1];
    // The last archive found by a search: later paths under its directory go straight to it.
    int lastIndex;
    char lastKeyPath[kArchivePathSize];
    char lastDiskPath[kArchivePathSize];
    int lastPrefixLength;  // the archive path without "." and the extension; 0 while none
};

LayerState g;

// ---------------------------------------------------------------- helpers: paths

bool IsLead(const char* p) {
    return CheckMultiByteLeadChar_NoLock(p, kMultiByteRuleShiftJis) != 0;
}

// A path being built in a bounded buffer; "/" separates, the root is the empty text.
struct PathBuilder {
    char* out;
    int size;
    int length = 0;
    bool overflow = false;

    void Append(const char* p, int n) {
        if (length + n + 1 > size) {
            overflow = true;
            return;
        }
        memcpy(out + length, p, size_t(n));
        length += n;
        out[length] = 0;
    }
    // Takes one component: "." is dropped, ".." removes the last component (never above the
    // root). A separator is never the second byte of a double-byte character's output, so
    // the last "/" is found by a plain scan.
    void Component(const char* p, int n) {
        if (n == 1 && p[0] == '.') return;
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (length > 0 && out[length - 1] != '/') --length;
            if (length > 0) --length;
            out[length] = 0;
            return;
        }
        Append("/", 1);
        Append(p, n);
    }
};

// Adds the components of text to the builder. An empty component gives false, except at a
// trailing separator when allowTrailing is set; leading separators are the caller's.
bool AddComponents(PathBuilder& b, const char* text, bool allowTrailing) {
    const char* p = text;
    while (*p) {
        const char* start = p;
        while (*p && !plat::IsPathSeparator(*p)) p += (IsLead(p) && p[1]) ? 2 : 1;
        if (p == start) return false;  // a doubled separator, or one right after the start
        b.Component(start, int(p - start));
        if (*p == 0) return true;
        ++p;
        if (*p == 0) return allowTrailing;  // a trailing separator
    }
    return true;
}

// The absolute path of path against base (an absolute directory): 0, or -1.
int JoinPath(const char* base, const char* path, bool allowTrailing, char* output, int outputSize) {
    if (!output || outputSize < 2) return -1;
    PathBuilder b{output, outputSize};
    output[0] = 0;
    const char* rest = path;
    if (plat::IsPathSeparator(path[0])) {
        rest = path + 1;  // from the root
        if (*rest == 0) {
            b.Append("/", 1);
            return b.overflow ? -1 : 0;
        }
    } else {
        // The base is taken as it is, empty components and all skipped.
        for (const char* p = base; *p;) {
            const char* start = p;
            while (*p && !plat::IsPathSeparator(*p)) p += (IsLead(p) && p[1]) ? 2 : 1;
            if (p > start) b.Component(start, int(p - start));
            if (*p) ++p;
        }
    }
    if (*rest && !AddComponents(b, rest, allowTrailing)) return -1;
    if (b.length == 0) b.Append("/", 1);
    return b.overflow ? -1 : 0;
}

// The caller's path made absolute (diskPath, spelling kept) and its comparison form (keyPath,
// upper-cased); both have the same length.
int NormalizeBoth(const char* path, char* diskPath, char* keyPath) {
    std::string cwd;
    if (!plat::GetCurrentDir(cwd)) return -1;
    if (JoinPath(cwd.c_str(), path ? path : "", false, diskPath, kArchivePathSize) != 0) return -1;
    memcpy(keyPath, diskPath, strlen(diskPath) + 1);
    StrToUpperAscii(keyPath);
    return 0;
}

const char* Extension() {
    return g.extensionLength ? g.extension : kDefaultExtension;
}

// ---------------------------------------------------------------- helpers: files

ArchiveLayerFile* FileOf(int handle) {
    uint32_t h = uint32_t(handle);
    if ((h & kArchiveLayerHandleMarker) != kArchiveLayerHandleMarker) return nullptr;
    uint32_t slot = h & ~kArchiveLayerHandleMarker;
    return slot < uint32_t(kArchiveLayerFileSlots) ? g.files[slot] : nullptr;
}

int HandleOf(int slot) {
    return int(uint32_t(slot) | kArchiveLayerHandleMarker);
}

void FreeSlot(int slot) {
    QvFree(g.files[slot]);
    g.files[slot] = nullptr;
}

void RememberArchive(int index, const char* keyPath, const char* diskPath, int prefixLength) {
    g.lastIndex = index;
    memcpy(g.lastKeyPath, keyPath, strlen(keyPath) + 1);
    memcpy(g.lastDiskPath, diskPath, strlen(diskPath) + 1);
    g.lastPrefixLength = prefixLength;
}

// The archive that holds keyPath, counted once more, with the path inside it; -1 when no
// directory of the path has an archive.
int FindArchiveFor(const char* keyPath, const char* diskPath, const char** inner) {
    const int length = int(strlen(keyPath));
    const int prefix = g.lastPrefixLength;
    if (prefix > 0 && prefix < length && strncmp(keyPath, g.lastKeyPath, size_t(prefix)) == 0 &&
        keyPath[prefix] == '/') {
        int index = OpenCachedArchive(g.lastIndex, g.lastKeyPath, g.lastDiskPath);
        if (index < 0) return -1;
        *inner = keyPath + prefix + 1;
        return index;
    }
    const char* ext = Extension();
    const int extLength = int(strlen(ext));
    char candidateKey[kArchivePathSize];
    char candidateDisk[kArchivePathSize];
    // After each component followed by a separator: that directory's archive.
    for (int i = 1; i < length;) {
        int end = i;
        while (end < length && keyPath[end] != '/')
            end += (IsLead(keyPath + end) && keyPath[end + 1]) ? 2 : 1;
        if (end >= length) break;  // the last component is the file
        if (end + 1 + extLength + 1 > kArchivePathSize) return -1;
        memcpy(candidateKey, keyPath, size_t(end));
        memcpy(candidateDisk, diskPath, size_t(end));
        candidateKey[end] = candidateDisk[end] = '.';
        memcpy(candidateKey + end + 1, ext, size_t(extLength) + 1);
        memcpy(candidateDisk + end + 1, ext, size_t(extLength) + 1);
        StrToUpperAscii(candidateKey + end + 1);
        int index = OpenCachedArchive(-1, candidateKey, candidateDisk);
        if (index >= 0) {
            RememberArchive(index, candidateKey, candidateDisk, end);
            *inner = keyPath + end + 1;
            return index;
        }
        i = end + 1;
    }
    return -1;
}

void FreeCacheSlot(int index) {
    ArchiveCacheEntry* entry = g.cache[index];
    CloseArchiveRecord(&entry->archive);
    memset(entry, 0, sizeof *entry);
    QvFree(entry);
    g.cache[index] = nullptr;
    --g.cacheCount;
}

}  // namespace

// ---------------------------------------------------------------- the archive cache

int OpenCachedArchive(int index, const char* keyPath, const char* diskPath) {
    if (!keyPath || !diskPath) return -1;
    if (index >= 0 && index < kArchiveCacheSlots && g.cache[index] &&
        strcmp(g.cache[index]->path, keyPath) == 0) {
        ++g.cache[index]->refCount;
        return index;
    }
    int freeSlot = -1;
    for (int i = 0; i < kArchiveCacheSlots; ++i) {
        if (!g.cache[i]) {
            freeSlot = i;
            continue;
        }
        if (strcmp(g.cache[i]->path, keyPath) == 0) {
            ++g.cache[i]->refCount;
            return i;
        }
    }
    if (g.cacheCount >= kArchiveCacheSlots) {
        CloseUnusedArchives();
        if (g.cacheCount >= kArchiveCacheSlots) return -1;
        freeSlot = -1;
    }
    if (freeSlot < 0)
        for (int i = 0; i < kArchiveCacheSlots && freeSlot < 0; ++i)
            if (!g.cache[i]) freeSlot = i;
    if (freeSlot < 0) return -1;

    ArchiveRecord record;
    ClearArchiveRecord(&record);
    if (OpenArchiveFile(&record, diskPath, g.keyStringFlag ? g.keyString : nullptr) != 0) return -1;
    auto* entry = static_cast<ArchiveCacheEntry*>(QvAllocZero(sizeof(ArchiveCacheEntry)));
    if (!entry) {
        CloseArchiveRecord(&record);
        return -1;
    }
    entry->archive = record;
    entry->refCount = 1;
    memcpy(entry->path, keyPath, strlen(keyPath) + 1);
    g.cache[freeSlot] = entry;
    ++g.cacheCount;
    return freeSlot;
}

int CloseUnusedArchives() {
    for (int i = 0, seen = 0, count = g.cacheCount; i < kArchiveCacheSlots && seen < count; ++i) {
        if (!g.cache[i]) continue;
        ++seen;
        if (g.cache[i]->refCount <= 0) FreeCacheSlot(i);
    }
    return 0;
}

int ReleaseCachedArchive(int index) {
    if (index < 0 || index >= kArchiveCacheSlots || !g.cache[index] || g.cache[index]->refCount <= 0)
        return -1;
    --g.cache[index]->refCount;
    return 0;
}

int GetCachedArchiveCount() {
    return g.cacheCount;
}
int GetArchiveLayerOpenFileCount() {
    return g.fileCount;
}

void ResetArchiveState() {
    // Files a program left open keep their archives; only what no file uses is forgotten,
    // together with the settings and the remembered archive.
    CloseUnusedArchives();
    g.extension[0] = 0;
    g.extensionLength = 0;
    g.keyStringFlag = 0;
    g.keyString[0] = 0;
    g.lastIndex = 0;
    g.lastKeyPath[0] = 0;
    g.lastDiskPath[0] = 0;
    g.lastPrefixLength = 0;
}

int TermArchiveCache() {
    CloseUnusedArchives();
    return 0;
}

int CloseAllArchives_NoLock() {
    return TermArchiveCache();
}

// ---------------------------------------------------------------- paths

int NormalizeArchivePath(const char* path, char* output, int outputSize) {
    std::string cwd;
    if (!output || !plat::GetCurrentDir(cwd)) return -1;
    if (JoinPath(cwd.c_str(), path ? path : "", false, output, outputSize) != 0) return -1;
    StrToUpperAscii(output);
    return 0;
}

int JoinFullPath(const char* base, const char* path, char* output, int outputSize) {
    if (!base[0]) return -1;
    return JoinPath(base, path ? path : "", true, output, outputSize);
}

// ---------------------------------------------------------------- the nine operations

int ArchiveLayerOpen(const char* path, int threaded, int reserved) {
    if (g.fileCount >= kArchiveLayerFileSlots) {
        WriteLogText("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (slot < kArchiveLayerFileSlots && g.files[slot]) ++slot;
    if (slot >= kArchiveLayerFileSlots || !path) return 0;
    auto* file = static_cast<ArchiveLayerFile*>(QvAllocZero(sizeof(ArchiveLayerFile)));
    if (!file) {
        WriteLogText("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    g.files[slot] = file;
    file->memberFlag = 1;

    char diskPath[kArchivePathSize];
    char keyPath[kArchivePathSize];
    const char* inner = nullptr;
    int index = NormalizeBoth(path, diskPath, keyPath) == 0 ? FindArchiveFor(keyPath, diskPath, &inner) : -1;
    if (index >= 0) {
        // Inside an archive the archive decides; the file system is not tried.
        if (OpenArchiveMember(&file->member, &g.cache[index]->archive, inner) != 0) {
            ReleaseCachedArchive(index);
            FreeSlot(slot);
            return 0;
        }
        file->cacheIndex = index;
        ++g.fileCount;
        return HandleOf(slot);
    }
    file->plain = PlainFileOpen(path, threaded, reserved);
    if (!file->plain) {
        FreeSlot(slot);
        return 0;
    }
    file->memberFlag = 0;
    ++g.fileCount;
    return HandleOf(slot);
}

int ArchiveLayerClose(int handle) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file) return -1;
    if (file->memberFlag) {
        ReleaseCachedArchive(file->cacheIndex);
        CloseArchiveMember(&file->member);
    } else {
        PlainFileClose(file->plain);
    }
    FreeSlot(int(uint32_t(handle) & ~kArchiveLayerHandleMarker));
    --g.fileCount;
    return 0;
}

PlainFile* TakePlainFileFromArchiveLayer(int handle) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file || file->memberFlag) return nullptr;
    PlainFile* plain = file->plain;
    FreeSlot(int(uint32_t(handle) & ~kArchiveLayerHandleMarker));
    --g.fileCount;
    return plain;
}

int ArchiveLayerTell(int handle) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file) return -1;
    return file->memberFlag ? TellArchiveMember(&file->member) : PlainFileTell(file->plain);
}

int ArchiveLayerSeek(int handle, int offset, int origin) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file) return -1;
    return file->memberFlag ? SeekArchiveMember(&file->member, offset, origin)
                            : PlainFileSeek(file->plain, offset, origin);
}

int ArchiveLayerRead(void* buffer, int itemSize, int count, int handle) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file) return -1;
    if (!file->memberFlag) return PlainFileRead(buffer, itemSize, count, file->plain);
    // A member counts bytes, not items; the product is taken without wrapping.
    if (itemSize <= 0 || count <= 0) return 0;
    int64_t bytes = int64_t(itemSize) * count;
    return ReadArchiveMember(&file->member, buffer, bytes > INT_MAX ? INT_MAX : int(bytes));
}

int ArchiveLayerEof(int handle) {
    ArchiveLayerFile* file = FileOf(handle);
    if (!file) return -1;
    return file->memberFlag ? IsArchiveMemberAtEnd(&file->member) : PlainFileEof(file->plain);
}

int ArchiveLayerIsIdle(int) {
    return 1;
}

int ArchiveLayerSetDir(const char* path) {
    PlainFileSetDir(path);
    return 0;
}

int ArchiveLayerGetDir(char* buffer) {
    if (!buffer) return 0;
    std::string cwd;
    buffer[0] = 0;
    if (plat::GetCurrentDir(cwd) && cwd.size() < size_t(kDirBufferSize))
        memcpy(buffer, cwd.c_str(), cwd.size() + 1);
    return 0;
}

const FileAccessTable* GetArchiveFileAccessSet() {
    static const FileAccessTable kSet = {
        ArchiveLayerOpen, ArchiveLayerClose,  ArchiveLayerTell,   ArchiveLayerSeek,   ArchiveLayerRead,
        ArchiveLayerEof,  ArchiveLayerIsIdle, ArchiveLayerSetDir, ArchiveLayerGetDir,
    };
    return &kSet;
}

int ReadWholeFile(const char* path, void* buffer, int bufferSize) {
    int handle = ArchiveLayerOpen(path, 0, 1);
    if (!handle) return 0;
    ArchiveLayerSeek(handle, 0, 2);
    int size = ArchiveLayerTell(handle);
    ArchiveLayerSeek(handle, 0, 0);
    if (buffer && size > 0 && bufferSize >= size) ArchiveLayerRead(buffer, 1, size, handle);
    ArchiveLayerClose(handle);
    return size;
}

// ---------------------------------------------------------------- settings

int SetArchiveExtension_NoLock(const char* extension) {
    // The remembered archive was found under the old extension; paths must not keep reaching it.
    g.lastPrefixLength = 0;
    size_t n = extension ? strlen(extension) : 0;
    if (n == 0 || n > size_t(kArchiveExtensionMax)) {
        g.extension[0] = 0;
        g.extensionLength = 0;
        return 0;
    }
    memcpy(g.extension, extension, n + 1);
    g.extensionLength = int(n);
    return 0;
}

int SetArchiveKeyString_NoLock(const char* keyString) {
    if (!keyString) {
        g.keyStringFlag = 0;
        g.keyString[0] = 0;
        return 0;
    }
    size_t n = strnlen(keyString, size_t(kArchiveKeyStringMax));
    memcpy(g.keyString, keyString, n);
    g.keyString[n] = 0;
    g.keyStringFlag = 1;
    return 0;
}

// ---------------------------------------------------------------- entries

int SetArchiveExtension(const char* extension) {
    return LockedCall([&] { return SetArchiveExtension_NoLock(extension); });
}
int SetArchiveKeyString(const char* keyString) {
    return LockedCall([&] { return SetArchiveKeyString_NoLock(keyString); });
}

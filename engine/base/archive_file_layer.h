// The archive-aware file layer: the default set of the file-access table. A path is read from
// inside a QVA archive when an archive named after one of its directories ("graph.qva" for
// "graph") stands beside that directory, and from the file system otherwise. Opened archives
// stay in a cache of 512; up to 512 files are open at once.
#pragma once

#include "QvLib.h"
#include "base/qva_archive.h"

struct PlainFile;

constexpr int kArchiveLayerFileSlots = 512;
constexpr int kArchiveCacheSlots = 512;
constexpr uint32_t kArchiveLayerHandleMarker = 0xF0000000u;  // handle = slot | marker
constexpr int kArchivePathSize = 4096;                       // normalised paths, NUL included
constexpr int kArchiveExtensionMax = 63;
constexpr int kArchiveKeyStringMax = 12;

// One open file of the layer: a member of a cached archive or a plain file.
struct ArchiveLayerFile {
    int memberFlag;
    PlainFile* plain;
    int cacheIndex;
    ArchiveMember member;
};

// One cached archive; its path is the normalised (upper-case) archive path.
struct ArchiveCacheEntry {
    int refCount;
    ArchiveRecord archive;
    char path[kArchivePathSize];
};

// The nine operations of the set.
const FileAccessTable* GetArchiveFileAccessSet();
int ArchiveLayerOpen(const char* path, int threaded, int reserved);
int ArchiveLayerClose(int handle);
int ArchiveLayerTell(int handle);
int ArchiveLayerSeek(int handle, int offset, int origin);
int ArchiveLayerRead(void* buffer, int itemSize, int count, int handle);
int ArchiveLayerEof(int handle);
int ArchiveLayerIsIdle(int handle);
int ArchiveLayerSetDir(const char* path);
int ArchiveLayerGetDir(char* buffer);  // a buffer of 256 bytes

// The file of the file system behind a handle of the set, taken out of the set: the handle is
// gone and the file stays open, its caller's alone, closed with PlainFileClose. Null, the handle
// left as it is, for an archive member or a handle that is not open.
PlainFile* TakePlainFileFromArchiveLayer(int handle);

// Start-up: forgets everything (settings back to their defaults).
void ResetArchiveState();
// Shut-down: closes the cached archives that no open file uses. Returns 0.
int TermArchiveCache();
// The same, under the name the shut-down sequence uses; archives with open files stay open,
// since their files still read from them.
int CloseAllArchives_NoLock();

// The cache index of the archive at keyPath (its normalised form; diskPath names it on disk),
// counted once more; index is a hint tried first. -1 when it cannot be opened.
int OpenCachedArchive(int index, const char* keyPath, const char* diskPath);
int CloseUnusedArchives();
int ReleaseCachedArchive(int index);
// Counts for tests and reports.
int GetCachedArchiveCount();
int GetArchiveLayerOpenFileCount();

// The absolute form of path against the current directory: "/" separators, no "." or "..",
// no trailing separator, ASCII letters upper-cased outside double-byte characters. 0, or -1
// for an empty component or a result that does not fit outputSize.
int NormalizeArchivePath(const char* path, char* output, int outputSize);
// The absolute form of path against base (an absolute directory), spelling kept; a path
// ending with a separator ends there. 0, or -1.
int JoinFullPath(const char* base, const char* path, char* output, int outputSize);
// The file's size (0 when it cannot be opened); the whole file is read into buffer when it fits.
int ReadWholeFile(const char* path, void* buffer, int bufferSize);

int SetArchiveExtension_NoLock(const char* extension);
int SetArchiveKeyString_NoLock(const char* keyString);

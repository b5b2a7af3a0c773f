// Streams over files and memory, and the replaceable file-access table every file read
// goes through.
#pragma once

#include <cstdint>
#include <memory>

#include "QvLib.h"
#include "base/seek_origin.h"

// Dispatchers to the installed table; they take no lock. A slot the installed table leaves
// empty answers with the failure result of that slot (0 for open, -1 for the others, 1 for
// the idle check).
int FileAccessOpen(const char* path, int threaded, int reserved);
int FileAccessClose(int handle);
int FileAccessTell(int handle);
int FileAccessSeek(int handle, int offset, int origin);
int FileAccessRead(void* buffer, int itemSize, int count, int handle);
int FileAccessEof(int handle);
int FileAccessIsIdle(int handle);
int FileAccessSetDir(const char* path);
int FileAccessGetDir(char* buffer);

// A memory stream: the caller's block, read in place (never copied).
struct MemStream {
    const unsigned char* data;
    int size;
    int position;  // always within 0..size
    int endFlag;   // 1 after a read was attempted at the end
};

MemStream* OpenMemStream_NoLock(const void* data, int size);
int CloseMemStream_NoLock(MemStream* stream);
int MemStreamTell(MemStream* stream);
int MemStreamSeek(MemStream* stream, int offset, int origin);
int MemStreamRead(void* buffer, int itemSize, int count, MemStream* stream);
int MemStreamEof(MemStream* stream);
int MemStreamIsIdle(MemStream* stream);

// The absolute form of path against base (the file-access table's current directory when
// null), without upper-casing; a path ending with a separator ends there. 0, or -1.
int MakeFullPath(const char* path, char* output, int outputSize, const char* base);

// GetFileStreamOps and GetMemStreamOps, the two stream tables, are public (QvLib.h).

// A file-access handle travels in a stream's user pointer.
inline void* FileHandleToStreamUser(int handle) {
    return reinterpret_cast<void*>(intptr_t(handle));
}
inline int StreamUserToFileHandle(void* user) {
    return int(reinterpret_cast<intptr_t>(user));
}
// Ready-made StreamData for a file-access handle or a MemStream.
StreamData MakeFileStreamData(int handle);
StreamData MakeMemStreamData(MemStream* stream);

// A file's bytes read whole for work that runs with the lock given up (see LibraryLockGivenUp),
// callable with the lock held or not: the file is opened and closed under the lock, always
// through the table installed at the open (one installed meanwhile never meets its handle). A file
// of the file system that the engine's own sets opened is then taken out of its set, the load's
// alone, and read without the lock (a pipe to its end); an archive member, and a file of a
// program's own operations, are read a slice at a time under it. 0 with the bytes read; -1 when
// the file cannot be opened (or a pipe fails or gives more than maxBytes); 1, with nothing read,
// when its size is past maxBytes or cannot be told.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    int size = 0;
};
int ReadFileInSlices(const char* path, int maxBytes, FileBytes* out);

int SetFileAccessTable_NoLock(const FileAccessTable* table);
int IsDefaultFileAccessTable_NoLock();
int SetUseArchiveFiles_NoLock(int use);
// The table the dispatchers use now (the current mode's default set until one is installed).
const FileAccessTable* GetInstalledFileAccessTable_NoLock();
// The default set of the current mode: the plain set in plain-files mode, else the
// archive-aware set.
const FileAccessTable* GetDefaultFileAccessTable_NoLock();

// Start-up: the stream tables are ready and the current mode's default set is installed,
// replacing any table installed earlier. Returns 0.
int InitStreamSystem_NoLock();

// The plain-files flag (1 plain files only, 0 archive-aware, the initial value). It is a
// setting and survives start-up; the clear of the engine state leaves it alone. Start-up code
// that copies settings aside may read and restore it here without touching the table.
int GetPlainFilesFlag_NoLock();
void RestorePlainFilesFlag_NoLock(int flag);
// Forgets an installed table (the dispatchers then use the current mode's default set);
// the plain-files flag is kept.
void ResetStreamState();

// Reads one line (ends at CR LF) into buffer; its length, or -1 at the end / when nothing
// could be read / for a buffer of fewer than 2 bytes.
int ReadDataFileLine_NoLock(char* buffer, int size, int handle);
int ReadDataFileByte_NoLock(int handle);
int GetDataFileSize_NoLock(const char* path);
int IsDataFileAtEnd_NoLock(int handle);

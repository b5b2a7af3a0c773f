// Plain files of the file system: the plain set of the file-access table, read directly or
// through a read-ahead thread that keeps a 128 KB buffer filled while the caller is busy, and
// temporary files for writing.
#pragma once

#include "QvLib.h"
#include "platform/system/system.h"

constexpr int kReadAheadBufferSize = 131072;
constexpr int kPlainPathSize = 260;
// Plain-set handles: slot | marker (with a check number), never 0; 0 means failure.
constexpr uint32_t kPlainHandleMarker = 0xE0000000u;
constexpr int kPlainFileSlots = 4096;

// One open plain file; the record stays private to this module.
struct PlainFile;

// The operations on a file record (used by the archive-aware set for plain files and the
// archive files themselves). threaded 1 asks for a read-ahead thread; reserved is ignored.
PlainFile* PlainFileOpen(const char* path, int threaded, int reserved);
int PlainFileClose(PlainFile* file);
int PlainFileTell(PlainFile* file);
int PlainFileSeek(PlainFile* file, int offset, int origin);
// Whole items read; the position advances by the bytes that came.
int PlainFileRead(void* buffer, int itemSize, int count, PlainFile* file);
int PlainFileEof(PlainFile* file);  // -1 when the end flag is set, else 0
int PlainFileIsIdle(PlainFile* file);
int PlainFileSetDir(const char* path);  // nonzero on success
int PlainFileGetDir(char* buffer);      // buffer of 260 bytes; the length, 0 on failure
int PlainFileSize(PlainFile* file);
// A pipe opened in direct mode: its size is 0 and it cannot be sought; a whole-file read takes
// what it gives up to its end (PlainFileReadPipe).
bool PlainFileIsPipe(PlainFile* file);
// What a pipe holds now, up to bytes, waiting up to waitMs for some: as plat::ReadPipe (the bytes
// read, 0 at its end, -1 on a failure, plat::kPipeNothingYet when nothing came in time).
int PlainFileReadPipe(PlainFile* file, void* buffer, int bytes, int waitMs);

// The plain set: the nine operations over int handles (slot | marker).
const FileAccessTable* GetPlainFileAccessSet();
// The record behind a plain-set handle; null when the handle is not a live plain-set handle.
PlainFile* GetPlainFileFromHandle(int handle);
// The record behind a plain-set handle, taken out of the set: the handle is gone and the file
// stays open, its caller's alone (no other handle reaches it), closed with PlainFileClose. Null
// when the handle is not a live plain-set handle.
PlainFile* TakePlainFileFromHandle(int handle);

// A new empty file in the system's temporary directory, name prefix "tmp", opened for
// writing; plat::kNoFile on failure. With a name buffer (260 bytes) its full path is copied
// there (a path that does not fit fails and leaves no file behind).
plat::FileDesc CreateTempFile(char* nameBuffer);

// For tests: the read-ahead buffer's file offset and the bytes it holds (read-ahead mode);
// both -1 in direct mode.
void GetReadAheadBufferState(PlainFile* file, int* offset, int* fill);

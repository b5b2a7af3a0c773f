// Streams over files and memory, and the replaceable file-access table every file read
// goes through.
#pragma once

#include "QvLib.h"

// Dispatchers to the installed table; they take no lock.
int FileAccessOpen(const char* path, int threaded, int reserved);
int FileAccessClose(int handle);
int FileAccessTell(int handle);
int FileAccessSeek(int handle, int offset, int origin);
int FileAccessRead(void* buffer, int itemSize, int count, int handle);
int FileAccessEof(int handle);
int FileAccessIsIdle(int handle);
int FileAccessSetDir(const char* path);
int FileAccessGetDir(char* buffer);

MemStream* OpenMemStream_NoLock(const void* data, int size);
int CloseMemStream_NoLock(MemStream* stream);
int MemStreamTell(MemStream* stream);
int MemStreamSeek(MemStream* stream, int offset, int origin);
int MemStreamRead(void* buffer, int itemSize, int count, MemStream* stream);
int MemStreamEof(MemStream* stream);
int MemStreamIsIdle(MemStream* stream);

const StreamOps* GetFileStreamOps();
const StreamOps* GetMemStreamOps();

int SetFileAccessTable_NoLock(const FileAccessTable* table);
int IsDefaultFileAccessTable_NoLock();
int SetUseArchiveFiles_NoLock(int use);

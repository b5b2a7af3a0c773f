// QvLib: the public API. Plain functions that take the library lock, do their work and
// return 0 on success, -1 on failure, or a handle / value. Texts are Shift-JIS.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define QVLIB_VERSION_TEXT "1.0"
#define QVLIB_VERSION_NUMBER 0x0100

// ---------------------------------------------------------------- streams and file access
// Six stream operations; the user pointer is a file-access handle (cast) or a MemStream.
struct StreamOps {
    int (*tell)(void* user);
    int (*seek)(void* user, int offset, int origin);  // origin 0 start, 1 current, 2 end
    int (*read)(void* buffer, int itemSize, int count, void* user);
    int (*eof)(void* user);
    int (*idle)(void* user);  // 1 when no read-ahead work is pending
    int (*close)(void* user);
};
struct StreamData {
    StreamOps ops;
    void* user;
};
struct MemStream;

// Nine replaceable file operations; a handle is nonzero, 0 means failure.
struct FileAccessTable {
    int (*open)(const char* path, int threaded, int reserved);
    int (*close)(int handle);
    int (*tell)(int handle);
    int (*seek)(int handle, int offset, int origin);
    int (*read)(void* buffer, int itemSize, int count, int handle);
    int (*eof)(int handle);
    int (*idle)(int handle);
    int (*setDir)(const char* path);
    int (*getDir)(char* buffer);
};

// ---------------------------------------------------------------- library lock
void EnterLibraryLock();
void LeaveLibraryLock();
void DestroyLibraryLock();
int ClearLibraryState();

// ---------------------------------------------------------------- tracked memory
void* AllocTracked(int size, const char* file, int line);
void* AllocTrackedZero(int size, const char* file, int line);
void* ReallocTracked(void* p, int size, const char* file, int line);
void FreeTracked(void* p);
int SetAllocWatchSize(int size);
int SetAllocLogAll(int flag);
int SetAllocPrintTotals(int flag);
int SetAllocCheckEach(int flag);
int GetAllocTotalSize();
int GetAllocCount();
void DumpAllocList();
int CheckAllocHeaders();

// ---------------------------------------------------------------- log
int WriteLogString(const char* text);
int WriteLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AppendLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
int IncreaseLogIndent();
int DecreaseLogIndent();
int SetLogTimeStamp(int flag);
int SetLogOutput(int flag);
int SetLogDatedName(int flag);
int SetScreenConsoleFlag(int value);
int GetScreenConsoleFlag();

// ---------------------------------------------------------------- system report
int IsMmxAvailable();
int GetLibraryVersionInfo(int* libraryVersion, int* directXVersion, int* osCode);
int QuerySystemInfo(char* osText, char* secondText, char* cpuName, int* cpuSpeed, double* freePhysMB,
                    double* totalPhysMB, char* driverName, char* driverDesc, double* freeVideoMB,
                    double* totalVideoMB);

// Public entries of the lock, the tracked allocator and the log: each takes the library lock
// around its body.
#include <cstdarg>

#include "QvLib.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"

// Each entry hands its arguments to an unlocked body through LockedCall, which enters the library
// lock, runs the body, leaves the lock and returns the body's result. The allocator and log bodies
// therefore never overlap when threads reach them through these entries. The lock is recursive: a
// thread already holding it once goes to depth 2 and back to 1, and other threads stay out until
// its outermost leave. The formatted log calls build their text first and lock only to write it.
void* AllocTracked(int size, const char* file, int line) {
    return LockedCall([&] { return AllocTracked_NoLock(size, file, line); });
}
void* AllocTrackedZero(int size, const char* file, int line) {
    return LockedCall([&] { return AllocTrackedZero_NoLock(size, file, line); });
}
void* ReallocTracked(void* p, int size, const char* file, int line) {
    return LockedCall([&] { return ReallocTracked_NoLock(p, size, file, line); });
}
void FreeTracked(void* p) {
    LockedCall([&] { FreeTracked_NoLock(p); });
}
int SetAllocWatchSize(int size) {
    return LockedCall([&] { return SetAllocWatchSize_NoLock(size); });
}
int SetAllocLogAll(int flag) {
    return LockedCall([&] { return SetAllocLogAll_NoLock(flag); });
}
int SetAllocPrintTotals(int flag) {
    return LockedCall([&] { return SetAllocPrintTotals_NoLock(flag); });
}
int SetAllocCheckEach(int flag) {
    return LockedCall([&] { return SetAllocCheckEach_NoLock(flag); });
}
int GetAllocTotalSize() {
    return LockedCall([&] { return GetAllocTotalSize_NoLock(); });
}
int GetAllocCount() {
    return LockedCall([&] { return GetAllocCount_NoLock(); });
}
// The lock is held for the whole dump, so other threads' locked entries wait until it ends.
void DumpAllocList() {
    LockedCall([&] { DumpAllocList_NoLock(); });
}
int CheckAllocHeaders() {
    return LockedCall([&] { return CheckAllocHeaders_NoLock(); });
}

int WriteLogString(const char* text) {
    return LockedCall([&] { return WriteLogText(text); });
}

// The text is formatted before the lock is taken.
static int WriteLogFmtV(const char* format, va_list args) {
    // On the caller's stack, so threads can format at the same time without sharing a buffer.
    char buffer[1024];
    FormatBounded(buffer, sizeof buffer, format, args);
    // Capturing the local buffer by reference is sound because LockedCall runs the body before it
    // returns.
    return LockedCall([&] { return WriteLogText(buffer); });
}
int WriteLogFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is kept so that va_end runs before the return.
    int r = WriteLogFmtV(format, args);
    va_end(args);
    return r;
}
// Takes the same path as WriteLogFmt, so equal arguments are handled alike.
int AppendLogFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = WriteLogFmtV(format, args);
    va_end(args);
    return r;
}
int IncreaseLogIndent() {
    return LockedCall([&] { return IncreaseLogIndent_NoLock(); });
}
int DecreaseLogIndent() {
    return LockedCall([&] { return DecreaseLogIndent_NoLock(); });
}
int SetLogTimeStamp(int flag) {
    return LockedCall([&] { return SetLogTimeStamp_NoLock(flag); });
}
int SetLogOutput(int flag) {
    return LockedCall([&] { return SetLogOutput_NoLock(flag); });
}
int SetLogDatedName(int flag) {
    return LockedCall([&] { return SetLogDatedName_NoLock(flag); });
}
int SetScreenConsoleFlag(int value) {
    return LockedCall([&] { return SetScreenConsoleFlag_NoLock(value); });
}
int GetScreenConsoleFlag() {
    return LockedCall([&] { return GetScreenConsoleFlag_NoLock(); });
}

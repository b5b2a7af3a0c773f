// Platform layer, system module: threads, events, sleeping, clocks, files and directories,
// temporary files, debugger output, machine queries and the double-start lock. This is the only place in the
// engine that talks to POSIX and /proc for these; everything above it speaks in these terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// ---------------------------------------------------------------- events and threads

// A wake-up object that is either manual-reset (stays set until Reset) or auto-reset (one
// successful wait clears it). A Set before the Wait is never lost.
class Event {
  public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until set; timeoutMs < 0 waits without limit. True when the event was set.
    bool Wait(int timeoutMs);
    bool IsSet();

  private:
    struct Impl;
    Impl* impl_;
};

struct Thread;
// Starts a thread running body; null when the system refuses.
Thread* StartThread(std::function<void()> body);
// Waits for the thread to end and frees its record.
void JoinThread(Thread* thread);

// A small id of the calling thread: never 0 and never 0xFFFFFFFF.
uint32_t CurrentThreadId();
// Sleeps for ms milliseconds; 0 gives the processor to another ready thread.
void SleepMs(int ms);
// A barrier that every running thread of the process passes through before it returns, so a
// rare path (a thread about to wait) can meet a hot one (a lock's release) that orders its own
// accesses with none. Available or not is found out once, at the first ask.
bool ProcessWideFenceAvailable();
void ProcessWideFence();

// ---------------------------------------------------------------- clocks

uint32_t MilliClock();  // monotonic milliseconds since the process started (wraps after 49 days)
uint64_t MicroClock();  // monotonic microseconds since the process started
uint64_t NanoClock();   // monotonic nanoseconds since the process started
// Milliseconds since the machine started, as the system's own timer counts them: differs
// from run to run, where the clocks above start near 0 in every process.
uint32_t BootMilliClock();

struct LocalTime {
    int year, month, day, hour, minute, second, milliseconds, weekday;
};
LocalTime GetLocalTime();

// ---------------------------------------------------------------- files

// Paths given here are engine text (Shift-JIS) and names given back are too; the system's
// UTF-8 is met only inside. A path with no UTF-8 form names no file.

// An open file; -1 means none.
using FileDesc = int;
constexpr FileDesc kNoFile = -1;

// Opens an existing file for reading. A path whose exact spelling does not exist is looked up
// component by component without regard to case, as Windows names are.
FileDesc OpenFileRead(const char* path);
// Opens for writing; create: make it when missing; truncate: empty it.
FileDesc OpenFileWrite(const char* path, bool create, bool truncate);
// Opens a plain file for writing, made when missing and emptied once open. A path that names
// anything else (a directory, a device, a pipe, a link to one of these) is neither opened
// for writing nor changed: kNoFile with *notRegular set.
FileDesc OpenRegularFileWrite(const char* path, bool* notRegular);
// Bytes read, 0 at the end, -1 on error.
int64_t ReadFile(FileDesc fd, void* buffer, size_t bytes);
int64_t WriteFile(FileDesc fd, const void* buffer, size_t bytes);
// origin 0 start, 1 current, 2 end; the new position or -1 (position kept).
int64_t SeekFile(FileDesc fd, int64_t offset, int origin);
int64_t FileSize(FileDesc fd);
// A pipe (a FIFO named in the file system): its size cannot be told and it cannot be sought.
bool IsPipe(FileDesc fd);
constexpr int64_t kPipeNothingYet = -2;
// What a pipe holds now, up to bytes, waiting up to waitMs for some: the bytes read, 0 at its
// end, -1 on a failure, kPipeNothingYet when nothing came in time.
int64_t ReadPipe(FileDesc fd, void* buffer, size_t bytes, int waitMs);
bool CloseFile(FileDesc fd);
bool DeleteFile(const char* path);
bool FileExists(const char* path);
bool IsDirectory(const char* path);
// Creates a directory; true when it exists afterwards (made now or already there).
bool CreateDirectory(const char* path);

// Whether a path is one a file system could take: shorter than the system's path limit, and
// no component longer than its name limit, counted in the bytes given (their UTF-8 form is
// never shorter). Every file operation here refuses others at once.
bool FileNameFits(const char* path);

// The path as it exists on disk, in the system's UTF-8 (for system calls, not engine text):
// "\" taken as "/" (stepping over Shift-JIS pairs) and each component matched without regard
// to case when the exact one is missing. False when some component does not exist.
bool ResolvePath(const char* path, std::string& out);

// Current directory, as engine text. A directory with no Shift-JIS name, or one too long for
// the engine's path buffers, is given as "/proc/self/fd/N", a descriptor held open on it.
// False when it cannot be read / changed.
bool GetCurrentDir(std::string& out);
// True once some current directory had to be given by its descriptor.
bool CurrentDirNeededStandIn();
bool SetCurrentDir(const char* path);

// The system's temporary directory, ending with "/".
std::string TempDirectory();
// Creates a new, unique, empty file "<dir>/<prefix>XXXXXX" race-free and returns it open
// for writing (mode 0600); its name goes to pathOut. kNoFile on failure.
FileDesc CreateTempFile(const char* prefix, std::string& pathOut);

// ---------------------------------------------------------------- the system's HTTP proxy

// The proxy the user set for the system, as "host:port" (or "host" alone), from the
// http_proxy environment variable (HTTP_PROXY when it is unset): "http://host:port/" gives
// "host:port". False when neither is set to a proxy.
bool ReadSystemHttpProxy(std::string& out);

// ---------------------------------------------------------------- debugger output

// Text for the debugger: goes to stderr, and to a sink a test may install.
void DebugOutput(const char* text);
using DebugSink = void (*)(const char* text, void* user);
void SetDebugSink(DebugSink sink, void* user);

// ---------------------------------------------------------------- machine queries

struct OsInfo {
    std::string name;     // e.g. "Linux 6.1.0-18-amd64"
    int build;            // kernel patch level
    std::string service;  // kernel version text
};
OsInfo QueryOs();

struct MemoryInfo {
    uint64_t totalBytes;
    uint64_t availableBytes;
};
MemoryInfo QueryMemory();

// Pages of memory of their own, straight from the system and zero until written (none is
// touched here): for blocks so large that a heap's way of handing them out would write them.
// Null when the system refuses. UnmapPages gives them back whole (bytes as asked for).
void* MapZeroedPages(size_t bytes);
void UnmapPages(void* pages, size_t bytes);
// Resizes such pages where they are or moves them without copying a byte: their contents kept
// up to the smaller size, zero past oldBytes. Null, with the old pages untouched, when refused.
void* RemapPages(void* pages, size_t oldBytes, size_t newBytes);

struct CpuInfo {
    bool hasCpuid;
    bool hasTsc;
    bool hasMmx;
    std::string vendor;  // 12 characters
    std::string brand;   // empty when the processor gives none
};
CpuInfo QueryCpu();
// The processor's time-stamp counter; 0 where there is none.
uint64_t ReadTimeStampCounter();

// The code page that decides the double-byte rule: 932 unless QV_OEMCP says otherwise.
int OemCodePage();

// ---------------------------------------------------------------- the double-start lock
// An advisory file lock per desktop and window class, held for the life of a window, so that
// another process on the same desktop can tell that a window of the class is there. The
// desktop is QV_DESKTOP when set, else the display of the video driver in use ("x11",
// "wayland"); with any other driver the desktop belongs to this process alone and has no lock.

// Names the desktop the locks are scoped to (a test's own); null goes back to the default.
void SetClassLockScope(const char* name);
// Takes the class's lock; -1 when the desktop is private or the lock is held elsewhere.
int TakeClassLock(const std::string& className, const std::string& videoDriver);
// Gives back a lock TakeClassLock took; -1 is ignored.
void ReleaseClassLock(int lock);
// True when someone else holds the class's lock on the desktop.
bool ClassLockedElsewhere(const std::string& className, const std::string& videoDriver);

}  // namespace plat

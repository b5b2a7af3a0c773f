// Platform layer, system module: POSIX threads, condition-variable events, monotonic clocks,
// file descriptors with case-insensitive path resolution, mkstemp temporary files, stderr as
// the debugger, uname / sysinfo / CPUID for the machine report, and flock for the double-start
// lock. Paths arrive as engine text
// (Shift-JIS) and go to the system as UTF-8; the names the system gives back are converted
// the other way.
#include "platform/system/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/membarrier.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "platform/system/text_encoding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QV_HAVE_X86 1
#endif

namespace plat {

// ---------------------------------------------------------------- events

struct Event::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    bool set;
    bool manual;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(new Impl) {
    impl_->set = initiallySet;
    impl_->manual = manualReset;
}

Event::~Event() {
    delete impl_;
}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->set = true;
    }
    if (impl_->manual)
        impl_->cv.notify_all();
    else
        impl_->cv.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->set = false;
}

bool Event::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    auto ready = [this] { return impl_->set; };
    if (timeoutMs < 0)
        impl_->cv.wait(lock, ready);
    else if (!impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!impl_->manual) impl_->set = false;
    return true;
}

bool Event::IsSet() {
    return Wait(0);
}

// ---------------------------------------------------------------- threads

struct Thread {
    std::thread thread;
};

Thread* StartThread(std::function<void()> body) {
    try {
        auto* t = new Thread;
        t->thread = std::thread(std::move(body));
        return t;
    } catch (...) {
        return nullptr;
    }
}

void JoinThread(Thread* thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

uint32_t CurrentThreadId() {
    static std::atomic<uint32_t> next{1};
    thread_local uint32_t id = next.fetch_add(1);
    return id;
}

void SleepMs(int ms) {
    if (ms <= 0)
        sched_yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ProcessWideFenceAvailable() {
    // The expedited form interrupts only this process's running threads; it must be registered
    // for first. A system without it (or one that refuses the call) has none.
    static const bool available = [] {
        const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
        return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return available;
}

void ProcessWideFence() {
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

// ---------------------------------------------------------------- clocks

static uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Based at process start so that the 32-bit millisecond clock starts near 0.
static const uint64_t g_clockBase = MonotonicNs();

uint64_t NanoClock() {
    return MonotonicNs() - g_clockBase;
}
uint64_t MicroClock() {
    return NanoClock() / 1000;
}
uint32_t MilliClock() {
    return uint32_t(NanoClock() / 1000000);
}
uint32_t BootMilliClock() {
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

LocalTime GetLocalTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    return LocalTime{t.tm_year + 1900,          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                     int(ts.tv_nsec / 1000000), t.tm_wday};
}

// ---------------------------------------------------------------- paths

// "\" becomes "/" except where it is the second byte of a Shift-JIS pair.
static std::string ToSlashes(const char* path) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
        if (IsShiftJisLeadByte(*p) && p[1]) {
            out += char(p[0]);
            out += char(p[1]);
            ++p;
            continue;
        }
        out += (*p == '\\') ? '/' : char(*p);
    }
    return out;
}

bool FileNameFits(const char* path) {
    // Only the first PATH_MAX bytes are looked at: a longer name is refused whatever follows.
    const size_t length = path ? strnlen(path, PATH_MAX) : PATH_MAX;
    if (length >= PATH_MAX) return false;
    size_t component = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (IsShiftJisLeadByte(c) && path[i + 1]) {
            component += 2;
            ++i;
        } else {
            component = (c == '/' || c == '\\') ? 0 : component + 1;
        }
        if (component > NAME_MAX) return false;
    }
    return true;
}

// The path as the system names it: "/" separators, UTF-8. False when some character has no
// UTF-8 form, or the name is one no file system takes; such a path names no file.
static bool ToSystemPath(const char* path, std::string& out) {
    return FileNameFits(path) && ShiftJisToUtf8(ToSlashes(path), out);
}

static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool ResolvePath(const char* path, std::string& out) {
    // Matched in UTF-8, where every byte of a non-ASCII character is above 0x7F: ignoring ASCII
    // case there cannot touch the second byte of a Shift-JIS pair, which may be a letter.
    std::string p;
    if (!ToSystemPath(path, p)) return false;
    if (Exists(p)) {
        out = p;
        return true;
    }
    // Walk the components; where one is missing, look for it without regard to case.
    std::string built = (!p.empty() && p[0] == '/') ? "/" : "";
    size_t pos = built.size();
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) {
            if (end == p.size()) break;
            continue;
        }
        std::string candidate = built + comp;
        if (!Exists(candidate)) {
            DIR* dir = opendir(built.empty() ? "." : built.c_str());
            if (!dir) return false;
            bool found = false;
            while (dirent* e = readdir(dir)) {
                if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                    candidate = built + e->d_name;
                    found = true;
                    break;
                }
            }
            closedir(dir);
            if (!found) return false;
        }
        built = candidate;
        if (end < p.size()) built += '/';
        if (end == p.size()) break;
    }
    out = built;
    return true;
}

// ---------------------------------------------------------------- files

// The engine keeps up to 4096 plain files and 512 archives open; the usual soft limit of 1024
// descriptors would refuse them long before the engine's own tables are full.
static void RaiseOpenFileLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit r;
        if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            setrlimit(RLIMIT_NOFILE, &r);
        }
    });
}

FileDesc OpenFileRead(const char* path) {
    RaiseOpenFileLimit();
    std::string real;
    if (!path || !ResolvePath(path, real)) return kNoFile;
    // A directory opens on Linux, but it is no file: it fails as a missing file does. The
    // check is on what was opened, in the system's form.
    FileDesc fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        close(fd);
        return kNoFile;
    }
    return fd;
}

FileDesc OpenFileWrite(const char* path, bool create, bool truncate) {
    if (!path) return kNoFile;
    std::string real;
    if (!ResolvePath(path, real) && !ToSystemPath(path, real)) return kNoFile;
    int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT : 0) | (truncate ? O_TRUNC : 0);
    return open(real.c_str(), flags, 0644);
}

FileDesc OpenRegularFileWrite(const char* path, bool* notRegular) {
    *notRegular = false;
    if (!path) return kNoFile;
    std::string real;
    if (!ResolvePath(path, real) && !ToSystemPath(path, real)) return kNoFile;
    struct stat st;
    if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *notRegular = true;
        return kNoFile;
    }
    // Without O_TRUNC, and without blocking on a pipe, until the check on what was opened
    // (the path may have changed since the look above).
    FileDesc fd = open(real.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        *notRegular = errno == EISDIR || errno == ENXIO;
        return kNoFile;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *notRegular = true;
        return kNoFile;
    }
    // An empty file is not truncated: on ext4 a truncation to zero makes the close flush every
    // byte written since, which would hold the writer's last call for the whole write-back.
    if (fcntl(fd, F_SETFL, 0) != 0 || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return kNoFile;
    }
    return fd;
}

int64_t ReadFile(FileDesc fd, void* buffer, size_t bytes) {
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + got, bytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return got ? int64_t(got) : -1;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return int64_t(got);
}

int64_t WriteFile(FileDesc fd, const void* buffer, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = write(fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t SeekFile(FileDesc fd, int64_t offset, int origin) {
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    off_t r = lseek(fd, off_t(offset), whence[origin]);
    return r < 0 ? -1 : int64_t(r);
}

int64_t FileSize(FileDesc fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool IsPipe(FileDesc fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

int64_t ReadPipe(FileDesc fd, void* buffer, size_t bytes, int waitMs) {
    pollfd wanted{fd, POLLIN, 0};
    const int ready = poll(&wanted, 1, waitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return kPipeNothingYet;
    if (ready < 0) return -1;
    for (;;) {
        const ssize_t n = read(fd, buffer, bytes);
        if (n >= 0) return int64_t(n);
        if (errno == EAGAIN) return kPipeNothingYet;
        if (errno != EINTR) return -1;
    }
}

bool CloseFile(FileDesc fd) {
    return fd >= 0 && close(fd) == 0;
}

bool DeleteFile(const char* path) {
    std::string real;
    if (!path || !ResolvePath(path, real)) return false;
    return unlink(real.c_str()) == 0;
}

bool FileExists(const char* path) {
    std::string real;
    return path && ResolvePath(path, real);
}

bool IsDirectory(const char* path) {
    std::string real;
    struct stat st;
    return path && ResolvePath(path, real) && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const char* path) {
    std::string real;
    if (!path) return false;
    if (ResolvePath(path, real)) {
        struct stat st;
        return stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!ToSystemPath(path, real)) return false;
    return mkdir(real.c_str(), 0755) == 0 || errno == EEXIST;
}

// A directory whose name the engine's text cannot carry (no Shift-JIS form, or too long for
// the engine's path buffers once a file name is joined on) is named by a descriptor held open
// on it: "/proc/self/fd/N" is short ASCII and reaches that directory, so relative paths
// joined onto it, archives beside the program and the log all keep working.
namespace {
constexpr size_t kMaxNamedDirBytes = 200;
std::mutex g_dirStandInMutex;
std::map<std::string, int> g_dirStandIns;  // the system's name -> the descriptor held on it
std::atomic<bool> g_dirStandInUsed{false};
}  // namespace

bool GetCurrentDir(std::string& out) {
    char* cwd = getcwd(nullptr, 0);  // any length
    if (!cwd) return false;
    std::string system = cwd;
    free(cwd);
    std::string named;
    if (Utf8ToShiftJis(system, named) && named.size() < kMaxNamedDirBytes) {
        out = named;
        return true;
    }
    std::lock_guard<std::mutex> hold(g_dirStandInMutex);
    auto it = g_dirStandIns.find(system);
    if (it == g_dirStandIns.end()) {
        int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        it = g_dirStandIns.emplace(system, fd).first;
    }
    g_dirStandInUsed = true;
    out = "/proc/self/fd/" + std::to_string(it->second);
    return true;
}

bool CurrentDirNeededStandIn() {
    return g_dirStandInUsed;
}

bool SetCurrentDir(const char* path) {
    std::string real;
    if (!path || !ResolvePath(path, real)) return false;
    return chdir(real.c_str()) == 0;
}

bool ReadSystemHttpProxy(std::string& out) {
    const char* value = getenv("http_proxy");
    if (!value || !*value) value = getenv("HTTP_PROXY");
    if (!value) return false;
    std::string v = value;
    size_t scheme = v.find("://");
    if (scheme != std::string::npos) v.erase(0, scheme + 3);
    v.erase(std::min(v.find('/'), v.size()));
    size_t user = v.rfind('@');  // credentials are not part of the address
    if (user != std::string::npos) v.erase(0, user + 1);
    if (v.empty()) return false;
    out = v;
    return true;
}

std::string TempDirectory() {
    const char* dir = getenv("TMPDIR");
    // A directory the engine's text cannot name is passed over.
    std::string d;
    if (!dir || !*dir || !Utf8ToShiftJis(dir, d)) d = "/tmp";
    // A relative TMPDIR is taken from the current directory, so the names handed out stay
    // valid after the program changes directory.
    std::string cwd;
    if (d.front() != '/' && GetCurrentDir(cwd)) d = cwd + (cwd.back() == '/' ? "" : "/") + d;
    if (d.back() != '/') d += '/';
    return d;
}

FileDesc CreateTempFile(const char* prefix, std::string& pathOut) {
    std::string name = TempDirectory() + (prefix ? prefix : "tmp") + "XXXXXX";
    std::string real;
    if (!ToSystemPath(name.c_str(), real)) return kNoFile;
    int fd = mkostemp(real.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return kNoFile;
    // The six characters chosen are ASCII letters and digits, the same in both encodings.
    name.replace(name.size() - 6, 6, real, real.size() - 6, 6);
    pathOut = name;
    return fd;
}

// ---------------------------------------------------------------- debugger output

static std::mutex g_sinkMutex;
static DebugSink g_sink = nullptr;
static void* g_sinkUser = nullptr;

void DebugOutput(const char* text) {
    if (!text) return;
    // The terminal sees the log only when asked for: the log file holds it anyway. The terminal
    // reads UTF-8; the sink gets the engine's own bytes.
    static const bool toTerminal = [] {
        const char* value = getenv("QV_LOG_TO_TERMINAL");
        return value && *value && strcmp(value, "0") != 0;
    }();
    if (toTerminal) fputs(ShiftJisToUtf8ForDisplay(text).c_str(), stderr);
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink) g_sink(text, g_sinkUser);
}

void SetDebugSink(DebugSink sink, void* user) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = sink;
    g_sinkUser = user;
}

// ---------------------------------------------------------------- machine queries

OsInfo QueryOs() {
    OsInfo info{"Linux", 0, ""};
    utsname u;
    if (uname(&u) != 0) return info;
    info.name = std::string(u.sysname) + " " + u.release;
    // The patch level of "6.1.0-18" is the build number's nearest equivalent.
    int major = 0, minor = 0, patch = 0;
    if (sscanf(u.release, "%d.%d.%d", &major, &minor, &patch) >= 3) info.build = patch;
    info.service = u.version;
    return info;
}

namespace {

// Pages of their own start on a 2 MiB boundary (a page table's reach): the system then moves
// them by whole page tables when they are remapped, not page by page.
constexpr size_t kPageTableReach = size_t(2) << 20;

void* MapAligned(size_t bytes, int protection) {
    if (bytes > SIZE_MAX - kPageTableReach) return nullptr;
    const size_t span = bytes + kPageTableReach;
    void* p = mmap(nullptr, span, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* start = static_cast<unsigned char*>(p);
    auto* aligned = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(start) + kPageTableReach - 1) & ~uintptr_t(kPageTableReach - 1));
    // The page-rounded end of the block: what lies past it goes back.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    unsigned char* end = aligned + (bytes + page - 1) / page * page;
    if (aligned > start) munmap(start, size_t(aligned - start));
    if (start + span > end) munmap(end, size_t(start + span - end));
    return aligned;
}

}  // namespace

void* MapZeroedPages(size_t bytes) {
    return MapAligned(bytes, PROT_READ | PROT_WRITE);
}

void UnmapPages(void* pages, size_t bytes) {
    if (pages) munmap(pages, bytes);
}

void* RemapPages(void* pages, size_t oldBytes, size_t newBytes) {
    void* p = MAP_FAILED;
    if (newBytes > oldBytes) {
        // Where the addresses after the block are free it grows in place; else it moves to a
        // place reserved on the same boundary (the move takes that place over).
        p = mremap(pages, oldBytes, newBytes, 0);
        if (p == MAP_FAILED) {
            void* place = MapAligned(newBytes, PROT_NONE);
            if (!place) return nullptr;
            p = mremap(pages, oldBytes, newBytes, MREMAP_MAYMOVE | MREMAP_FIXED, place);
            if (p == MAP_FAILED) {
                // A refused move may have given the reserved place up already, and another
                // thread may map there since: only a place taken again here is given back.
                void* again = mmap(place, newBytes, PROT_NONE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                if (again != MAP_FAILED) munmap(again, newBytes);
            }
        }
    } else {
        p = mremap(pages, oldBytes, newBytes, 0);  // shrinking stays in place
    }
    if (p == MAP_FAILED) return nullptr;
    // The last old page past oldBytes may still hold what a larger size left there; pages added
    // after it come zero.
    if (newBytes > oldBytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t pageEnd = (oldBytes + page - 1) / page * page;
        memset(static_cast<unsigned char*>(p) + oldBytes, 0, std::min(newBytes, pageEnd) - oldBytes);
    }
    return p;
}

MemoryInfo QueryMemory() {
    MemoryInfo m{0, 0};
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "MemTotal: %llu kB", &kb) == 1) m.totalBytes = kb * 1024;
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) m.availableBytes = kb * 1024;
        }
        fclose(f);
    }
    if (m.totalBytes == 0) {
        struct sysinfo si;
        if (sysinfo(&si) == 0) {
            m.totalBytes = uint64_t(si.totalram) * si.mem_unit;
            m.availableBytes = uint64_t(si.freeram) * si.mem_unit;
        }
    }
    return m;
}

CpuInfo QueryCpu() {
    CpuInfo c{false, false, false, "", ""};
#ifdef QV_HAVE_X86
    unsigned a, b, cx, d;
    if (!__get_cpuid(0, &a, &b, &cx, &d)) return c;
    c.hasCpuid = true;
    char vendor[13];
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &cx, 4);
    vendor[12] = 0;
    c.vendor = vendor;
    if (__get_cpuid(1, &a, &b, &cx, &d)) {
        c.hasTsc = (d >> 4) & 1;
        c.hasMmx = (d >> 23) & 1;
    }
    unsigned maxExt = __get_cpuid_max(0x80000000, nullptr);
    if (maxExt >= 0x80000004) {
        char brand[49] = {};
        for (unsigned i = 0; i < 3; ++i) {
            __get_cpuid(0x80000002 + i, &a, &b, &cx, &d);
            memcpy(brand + i * 16, &a, 4);
            memcpy(brand + i * 16 + 4, &b, 4);
            memcpy(brand + i * 16 + 8, &cx, 4);
            memcpy(brand + i * 16 + 12, &d, 4);
        }
        c.brand = brand;
    }
#endif
    return c;
}

uint64_t ReadTimeStampCounter() {
#ifdef QV_HAVE_X86
    return __rdtsc();
#else
    return 0;
#endif
}

int OemCodePage() {
    static const int cp = [] {
        const char* v = getenv("QV_OEMCP");
        return v ? atoi(v) : 932;
    }();
    return cp;
}

// ---------------------------------------------------------------- the double-start lock

namespace {

std::string g_lockScope;
bool g_lockScopeSet = false;

// A file-name form of any text. A long one keeps a readable start and a hash of the whole,
// so that the lock file's name stays within the file system's limit.
std::string EncodeName(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (isalnum(c) || c == '_' || c == '-') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    constexpr size_t kReadable = 60;
    if (out.size() <= kReadable + 17) return out;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    out.resize(kReadable);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 15];
    return out;
}

// Empty when the desktop belongs to this process alone.
std::string DesktopScope(const std::string& videoDriver) {
    if (g_lockScopeSet) return g_lockScope;
    if (const char* env = getenv("QV_DESKTOP"); env && *env) return env;
    if (videoDriver == "x11") {
        if (const char* d = getenv("DISPLAY")) return std::string("x11") + d;
    } else if (videoDriver == "wayland") {
        if (const char* d = getenv("WAYLAND_DISPLAY")) return std::string("wayland") + d;
    }
    return std::string();
}

std::string LockPath(const std::string& scope, const std::string& className) {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    return path + "/qvlib-" + EncodeName(scope) + "-" + EncodeName(className) + ".lock";
}

}  // namespace

void SetClassLockScope(const char* name) {
    g_lockScope = name ? name : "";
    g_lockScopeSet = name != nullptr;
}

int TakeClassLock(const std::string& className, const std::string& videoDriver) {
    std::string scope = DesktopScope(videoDriver);
    if (scope.empty()) return -1;
    int fd = open(LockPath(scope, className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void ReleaseClassLock(int lock) {
    if (lock >= 0) close(lock);
}

bool ClassLockedElsewhere(const std::string& className, const std::string& videoDriver) {
    std::string scope = DesktopScope(videoDriver);
    if (scope.empty()) return false;
    int fd = open(LockPath(scope, className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the lock if this probe took it
    return held;
}

}  // namespace plat

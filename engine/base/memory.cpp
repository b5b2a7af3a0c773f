// Tracked allocator. Each heap block (or, for the largest, pages of its own) starts with a
// MemBlockHeader; the user bytes follow 64 bytes later. The header's bookkeeping fields are duplicated in its
// check copy so that a write before a neighbouring block's data is detected. A block whose header fails its
// check is reported and left on the list: its links cannot be trusted, so they are never followed.
#include "base/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/library_lock.h"
#include "base/log.h"
#include "platform/system/system.h"

namespace {

// On 64-bit pointers the six fields take 40 bytes, which leaves 24 check bytes: a copy of the
// 24 bytes after the file name (serial, line, size, next, previous), so the header stays 64
// bytes and the bytes just before the user data are check bytes. The file name has no room
// for a copy; instead a checksum of its 16 bytes is folded into the first four check bytes.
struct MemBlockHeader {
    char file[16];
    uint16_t serial;
    uint16_t line;
    int32_t size;
    MemBlockHeader* next;
    MemBlockHeader* prev;
    unsigned char check[24];
};
static_assert(sizeof(MemBlockHeader) == kMemBlockHeaderSize, "header must be 64 bytes");
constexpr size_t kCheckedOffset = 16;
// Blocks this large (with their header) are pages of their own: they come zeroed without a
// byte of them written (a heap would write a zeroed one through, or its bookkeeping would), and
// go back whole. A block's size tells which kind it is.
constexpr size_t kPagesBlockBytes = size_t(64) << 20;

struct AllocatorState {
    MemBlockHeader* head = nullptr;
    MemBlockHeader sentinel{};
    uint16_t serial = 0;
    // 64 bits: many large blocks together pass what an int holds.
    int64_t totalSize = 0;
    int32_t count = 0;
    int32_t watchSize = 0;
    int32_t logAll = 0;
    int32_t printTotals = 0;
    int32_t checkEach = 0;
};

AllocatorState g_mem;

unsigned char* CheckedBytes(MemBlockHeader* h) {
    return reinterpret_cast<unsigned char*>(h) + kCheckedOffset;
}

// FNV-1a: every single changed byte changes the sum, since each step is a bijection.
uint32_t FileNameSum(const char* file) {
    uint32_t sum = 2166136261u;
    for (int i = 0; i < 16; ++i) sum = (sum ^ (unsigned char)file[i]) * 16777619u;
    return sum;
}

void ExpectedCheck(MemBlockHeader* h, unsigned char* out) {
    memcpy(out, CheckedBytes(h), sizeof h->check);
    uint32_t sum = FileNameSum(h->file);
    for (int i = 0; i < 4; ++i) out[i] ^= (unsigned char)(sum >> (8 * i));
}

void RefreshMemBlockCheck(MemBlockHeader* h) {
    if (h && h != &g_mem.sentinel) ExpectedCheck(h, h->check);
}

bool HeaderIntact(MemBlockHeader* h) {
    unsigned char expected[sizeof h->check];
    ExpectedCheck(h, expected);
    return memcmp(h->check, expected, sizeof expected) == 0;
}

unsigned char* UserBytes(MemBlockHeader* h) {
    return reinterpret_cast<unsigned char*>(h) + kMemBlockHeaderSize;
}
MemBlockHeader* HeaderOf(void* p) {
    return reinterpret_cast<MemBlockHeader*>(static_cast<unsigned char*>(p) - kMemBlockHeaderSize);
}

void StoreFileName(MemBlockHeader* h, const char* file) {
    memset(h->file, 0, sizeof h->file);
    if (!file) return;
    size_t n = strlen(file);
    const char* from = n >= 15 ? file + n - 15 : file;
    memcpy(h->file, from, strlen(from));
}

void LogMemBlockLine(MemBlockHeader* h) {
    // A damaged header may carry a wrong size; show no more bytes than both copies allow.
    int32_t copySize;
    memcpy(&copySize, h->check + 4, sizeof copySize);
    int shown = h->size < copySize ? h->size : copySize;
    if (shown > 16) shown = 16;
    if (shown < 0) shown = 0;
    char file[17];
    memcpy(file, h->file, 16);
    file[16] = 0;
    char line[512];
    int len = snprintf(line, sizeof line, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<", h->size,
                       h->size / 1024.0, file, unsigned(h->line), unsigned(h->serial));
    const unsigned char* data = UserBytes(h);
    for (int i = 0; i < shown; ++i) line[len++] = (data[i] >= 0x20 && data[i] <= 0x7F) ? char(data[i]) : '.';
    len += snprintf(line + len, sizeof line - len, "> [");
    for (int i = 0; i < shown; ++i)
        len += snprintf(line + len, sizeof line - len, i ? " %02x" : "%02x", data[i]);
    snprintf(line + len, sizeof line - len, "]\n");
    WriteLogText(line);
}

void LogAllocTotals() {
    WriteLogLineFmt("\tTotal size:%lld(%.3fkb)  Alloc num:%d", (long long)g_mem.totalSize,
                    double(g_mem.totalSize) / 1024.0, g_mem.count);
}

bool Watched(int size) {
    return g_mem.watchSize < 0 || g_mem.watchSize == size || g_mem.logAll == 1;
}

int CheckMemBlockHeader(MemBlockHeader* h) {
    if (HeaderIntact(h)) return 0;
    WriteLogText("以下のメモリ確保情報が破損しました");
    LogMemBlockLine(h);
    return -1;
}

// A neighbour about to be relinked. The sentinel is never verified. A damaged neighbour is
// reported and must not get a fresh check copy, which would make its damage look valid.
bool NeighbourIntact(MemBlockHeader* n) {
    return !n || n == &g_mem.sentinel || CheckMemBlockHeader(n) == 0;
}

void AfterOperation() {
    if (g_mem.printTotals == 1) LogAllocTotals();
    if (g_mem.checkEach == 1) CheckAllocHeaders_NoLock();
}

}  // namespace

namespace {

size_t BlockBytes(int64_t size) {
    return size_t(size) + kMemBlockHeaderSize;
}

MemBlockHeader* NewBlock(size_t bytes, bool zeroed) {
    if (bytes >= kPagesBlockBytes) return static_cast<MemBlockHeader*>(plat::MapZeroedPages(bytes));
    return static_cast<MemBlockHeader*>(zeroed ? calloc(1, bytes) : malloc(bytes));
}

void ReleaseBlock(MemBlockHeader* h, size_t bytes) {
    if (bytes >= kPagesBlockBytes)
        plat::UnmapPages(h, bytes);
    else
        free(h);
}

// A listed block's next link is never null (the oldest points at the sentinel): a block made
// with the lock given up has none until it is adopted.
bool Detached(const MemBlockHeader* h) {
    return h->next == nullptr;
}

// Links a block with its header filled in front of the list, and counts it.
void* LinkBlock(MemBlockHeader* h) {
    const int size = h->size;
    h->serial = g_mem.serial++;
    if (!g_mem.head) g_mem.head = &g_mem.sentinel;
    MemBlockHeader* old = g_mem.head;
    bool oldIntact = NeighbourIntact(old);
    old->prev = h;
    h->next = old;
    h->prev = nullptr;
    g_mem.head = h;
    RefreshMemBlockCheck(h);
    if (oldIntact) RefreshMemBlockCheck(old);
    g_mem.totalSize += size;
    g_mem.count++;
    if (Watched(size)) {
        WriteLogText("mem alloc  ");
        LogMemBlockLine(h);
    }
    AfterOperation();
    return UserBytes(h);
}

// A block of size user bytes behind its header, linked in front of the list; made with the
// lock given up, it touches nothing shared and stays off the list until adopted.
void* AllocBlock(int size, const char* file, int line, bool zeroed) {
    if (size < 0) return nullptr;
    const bool outside = OutsideLibraryLockHere();
    auto* h = NewBlock(BlockBytes(size), zeroed);
    if (!h) {
        if (!outside) DumpAllocList_NoLock();
        return nullptr;
    }
    StoreFileName(h, file);
    h->size = size;
    h->line = uint16_t(line);
    if (!outside) return LinkBlock(h);
    h->serial = 0;
    h->next = h->prev = nullptr;
    RefreshMemBlockCheck(h);
    return UserBytes(h);
}

// Takes a listed block off the list, and out of the counts.
void Unlink(MemBlockHeader* h) {
    g_mem.totalSize -= h->size;
    g_mem.count--;
    if (g_mem.checkEach == 1) CheckAllocHeaders_NoLock();
    bool nextIntact = NeighbourIntact(h->next), prevIntact = NeighbourIntact(h->prev);
    if (h->next) h->next->prev = h->prev;
    if (h->prev) h->prev->next = h->next;
    if (g_mem.head == h) g_mem.head = h->next;
    if (prevIntact) RefreshMemBlockCheck(h->prev);
    if (nextIntact) RefreshMemBlockCheck(h->next);
    if (Watched(h->size)) {
        WriteLogText("mem free  ");
        LogMemBlockLine(h);
    }
    if (g_mem.printTotals == 1) LogAllocTotals();
}

}  // namespace

void AdoptTracked_NoLock(void* p) {
    if (!p) return;
    MemBlockHeader* h = HeaderOf(p);
    if (CheckMemBlockHeader(h) != 0 || !Detached(h)) return;
    LinkBlock(h);
}

void* AllocTracked_NoLock(int size, const char* file, int line) {
    return AllocBlock(size, file, line, false);
}

void* AllocTrackedZero_NoLock(int size, const char* file, int line) {
    return AllocBlock(size, file, line, true);
}

void* ReallocTracked_NoLock(void* p, int size, const char* file, int line) {
    if (!p) return AllocTracked_NoLock(size, file, line);
    if (OutsideLibraryLockHere()) {
        EnterLibraryLock();
        void* moved = ReallocTracked_NoLock(p, size, file, line);
        LeaveLibraryLock();
        return moved;
    }
    if (size < 0) return nullptr;
    MemBlockHeader* old = HeaderOf(p);
    if (CheckMemBlockHeader(old) != 0) return nullptr;  // its links are not to be followed
    if (Detached(old)) {
        // Moved whole: a block off the list has no links to carry.
        void* moved = AllocBlock(size, file, line, true);
        if (!moved) return nullptr;
        memcpy(moved, p, size_t(std::min(size, old->size)));
        FreeTracked_NoLock(p);
        return moved;
    }
    int32_t oldSize = old->size;
    bool wasHead = (g_mem.head == old);
    const size_t bytes = BlockBytes(size), oldBytes = BlockBytes(oldSize);
    const bool pages = bytes >= kPagesBlockBytes, oldPages = oldBytes >= kPagesBlockBytes;
    MemBlockHeader* h;
    if (!pages && !oldPages) {
        h = static_cast<MemBlockHeader*>(realloc(old, bytes));
        if (h && size > oldSize) memset(UserBytes(h) + oldSize, 0, size_t(size - oldSize));
    } else if (size == oldSize) {
        h = old;  // pages of its own stay as they are: nothing to move or copy
    } else if (pages && oldPages) {
        // The system moves or resizes the pages themselves; new bytes come zero.
        h = static_cast<MemBlockHeader*>(plat::RemapPages(old, oldBytes, bytes));
    } else {
        // Between the heap and pages of its own: a new block takes only the bytes kept (less
        // than the page threshold either way). New pages come zero beyond them; a heap block
        // is written whole by the copy.
        h = NewBlock(bytes, false);
        if (h) {
            memcpy(h, old, std::min(bytes, oldBytes));
            ReleaseBlock(old, oldBytes);
        }
    }
    if (!h) {
        DumpAllocList_NoLock();
        return nullptr;
    }
    StoreFileName(h, file);
    h->line = uint16_t(line);
    h->serial = g_mem.serial++;
    // The neighbours' addresses come from this block's intact header, so writing the new link
    // into them is safe even when one of them is damaged.
    bool nextIntact = NeighbourIntact(h->next), prevIntact = NeighbourIntact(h->prev);
    h->next->prev = h;
    if (h->prev) h->prev->next = h;
    if (wasHead) g_mem.head = h;
    g_mem.totalSize += int64_t(size) - oldSize;
    h->size = size;
    RefreshMemBlockCheck(h);
    if (nextIntact) RefreshMemBlockCheck(h->next);
    if (prevIntact) RefreshMemBlockCheck(h->prev);
    if (Watched(size)) {
        WriteLogText("mem realloc  ");
        LogMemBlockLine(h);
    }
    AfterOperation();
    return UserBytes(h);
}

void FreeTracked_NoLock(void* p) {
    if (!p) return;
    if (OutsideLibraryLockHere()) {
        // Only under the lock is a header safe to read: a listed one's links change with its
        // neighbours'.
        EnterLibraryLock();
        FreeTracked_NoLock(p);
        LeaveLibraryLock();
        return;
    }
    MemBlockHeader* h = HeaderOf(p);
    if (CheckMemBlockHeader(h) != 0) return;  // stays listed; the leak report shows it
    if (!Detached(h)) Unlink(h);
    ReleaseBlock(h, BlockBytes(h->size));
}

void DetachTracked_NoLock(void* p) {
    if (!p) return;
    MemBlockHeader* h = HeaderOf(p);
    if (CheckMemBlockHeader(h) != 0 || Detached(h)) return;
    Unlink(h);
    h->serial = 0;
    h->next = h->prev = nullptr;
    RefreshMemBlockCheck(h);
}

void FreeDetachedTracked(void* p) {
    if (!p) return;
    MemBlockHeader* h = HeaderOf(p);
    if (CheckMemBlockHeader(h) != 0 || !Detached(h)) return;
    ReleaseBlock(h, BlockBytes(h->size));
}

int SetAllocWatchSize_NoLock(int size) {
    int old = g_mem.watchSize;
    g_mem.watchSize = size;
    return old;
}
int SetAllocLogAll_NoLock(int flag) {
    int old = g_mem.logAll;
    g_mem.logAll = flag;
    return old;
}
int SetAllocPrintTotals_NoLock(int flag) {
    int old = g_mem.printTotals;
    g_mem.printTotals = flag;
    return old;
}
int SetAllocCheckEach_NoLock(int flag) {
    int old = g_mem.checkEach;
    g_mem.checkEach = flag;
    return old;
}
int GetAllocTotalSize_NoLock() {
    // The answer is an int: a total beyond it reads as the largest one.
    return g_mem.totalSize > INT32_MAX ? INT32_MAX : int(g_mem.totalSize);
}
int GetAllocCount_NoLock() {
    return g_mem.count;
}

// Walks newest to oldest. A damaged header ends the walk after it is reported: its next
// pointer may point anywhere.
int CheckAllocHeaders_NoLock() {
    for (MemBlockHeader* h = g_mem.head; h && h != &g_mem.sentinel; h = h->next)
        if (CheckMemBlockHeader(h) != 0) return -1;
    return 0;
}

// Newest to oldest. A damaged header ends the walk from the head; the blocks older than it
// are reached from the other end instead, back from the sentinel through intact headers, and
// then listed newest first like the rest. Every walk is bounded by the block count, so even
// links that check out but were written over cannot make it loop.
void DumpAllocList_NoLock() {
    WriteLogText("\n");
    WriteLogText("Alloc memory dump");
    MemBlockHeader* damaged = nullptr;
    int steps = 0;
    for (MemBlockHeader* h = g_mem.head; h && h != &g_mem.sentinel && steps < g_mem.count;
         h = h->next, ++steps) {
        if (!HeaderIntact(h)) {
            CheckMemBlockHeader(h);
            damaged = h;
            break;
        }
        LogMemBlockLine(h);
    }
    if (damaged) {
        MemBlockHeader* newest = nullptr;  // the newest intact block of the older part
        MemBlockHeader* stop = nullptr;
        int older = 0;
        for (MemBlockHeader* h = g_mem.sentinel.prev; h && steps < g_mem.count; h = h->prev, ++steps) {
            if (h == damaged || !HeaderIntact(h)) {
                stop = h;
                break;
            }
            newest = h;
            older++;
        }
        if (stop && stop != damaged) CheckMemBlockHeader(stop);  // a second damaged block
        MemBlockHeader* h = newest;
        for (int i = 0; i < older; ++i, h = h->next) LogMemBlockLine(h);
    }
    LogAllocTotals();
    WriteLogText("\n");
}

namespace {
// Every thread's work in flight, and this thread's own (never waited for by itself).
std::atomic<int> g_inFlight{0};
thread_local int t_inFlight = 0;
std::atomic<bool> g_letGoAsked{false};
}  // namespace

ListedBlocksInFlight::ListedBlocksInFlight() {
    ++t_inFlight;
    g_inFlight.fetch_add(1);
}

ListedBlocksInFlight::~ListedBlocksInFlight() {
    g_inFlight.fetch_sub(1);
    --t_inFlight;
}

bool ListedBlocksInFlight::LetGoAsked() {
    return g_letGoAsked.load();
}

bool EndListedBlocksInFlight_NoLock(int timeoutMs) {
    g_letGoAsked = true;
    if (g_inFlight.load() == t_inFlight) return true;
    // The work needs the lock for each of its steps, so it is given up meanwhile.
    const bool paused = PauseLibraryLock();
    if (!paused) return false;
    const uint32_t start = plat::MilliClock();
    while (g_inFlight.load() != t_inFlight && int(plat::MilliClock() - start) < timeoutMs) plat::SleepMs(1);
    ResumeLibraryLock(paused);
    return g_inFlight.load() == t_inFlight;
}

void AllowListedBlocksInFlight_NoLock() {
    g_letGoAsked = false;
}

void ResetAllocatorState() {
    g_mem = AllocatorState{};
}

void* HeapAllocUntracked(size_t size) {
    return malloc(size ? size : 1);
}
void* HeapAllocZeroUntracked(size_t size) {
    return calloc(1, size ? size : 1);
}
void* HeapReallocZeroUntracked(void* p, size_t oldSize, size_t newSize) {
    auto* q = static_cast<unsigned char*>(realloc(p, newSize ? newSize : 1));
    if (q && newSize > oldSize) memset(q + oldSize, 0, newSize - oldSize);
    return q;
}
void HeapFreeUntracked(void* p) {
    free(p);
}

// A program built with the address sanitizer checks for leaks at its exit. These system
// libraries keep blocks of their own for the whole process (nothing the program or the engine
// can free), so they are passed over by default and a program sees only its own leaks; a
// program's own suppressions (LSAN_OPTIONS=suppressions=...) are read beside these.
#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif
#ifdef QV_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig, once a process, while it parses its configuration files.
        "leak:libfontconfig.so\n"
        // D-Bus, which SDL's video and input start, keeps its connection's tables.
        "leak:libdbus-1.so\n"
        // Mesa's software rasteriser, on its own worker threads (no frame of the engine on the
        // stack), when large textures come and go; newer Mesa builds it into libgallium.
        "leak:swrast_dri.so\n"
        "leak:libgallium\n";
}
#endif

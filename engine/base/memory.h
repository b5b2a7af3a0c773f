// The tracked allocator: every engine block carries a 64-byte header, lives on one list and
// is reported at shut-down if still allocated.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMemBlockHeaderSize = 64;

void* AllocTracked_NoLock(int size, const char* file, int line);
void* AllocTrackedZero_NoLock(int size, const char* file, int line);
void* ReallocTracked_NoLock(void* p, int size, const char* file, int line);
void FreeTracked_NoLock(void* p);
// Puts a block made with the lock given up (see LibraryLockGivenUp) on the list, as if it were
// made now; a listed block or null is left as it is.
void AdoptTracked_NoLock(void* p);
// Takes a listed block off the list (it counts no more, and no leak report shows it) and leaves it
// to its holder, who gives it back with FreeDetachedTracked when it will, with the lock or without
// it: a big block's release then holds no other thread. Null or a block off the list is left.
void DetachTracked_NoLock(void* p);
// A block off the list that only the calling thread holds (detached, or made with the lock given
// up and never adopted) goes back to the system; a listed block is left as it is.
void FreeDetachedTracked(void* p);
int SetAllocWatchSize_NoLock(int size);
int SetAllocLogAll_NoLock(int flag);
int SetAllocPrintTotals_NoLock(int flag);
int SetAllocCheckEach_NoLock(int flag);
int GetAllocTotalSize_NoLock();
int GetAllocCount_NoLock();
void DumpAllocList_NoLock();
int CheckAllocHeaders_NoLock();

// Work on a program thread that holds listed blocks (an open file) while it gives the lock up
// between its steps, as a file read in slices does: shut-down asks it to let its blocks go and
// waits for it (EndListedBlocksInFlight_NoLock), so the leak report lists only what stays.
class ListedBlocksInFlight {
  public:
    ListedBlocksInFlight();
    ~ListedBlocksInFlight();
    ListedBlocksInFlight(const ListedBlocksInFlight&) = delete;
    ListedBlocksInFlight& operator=(const ListedBlocksInFlight&) = delete;
    // True from shut-down until the next start-up: the work lets its blocks go at its next step,
    // or takes none, and fails.
    static bool LetGoAsked();
};
// Asks the work in flight on other threads, and any that starts later, to let go, and waits for
// it with the lock given up, at most timeoutMs; true when none is left. Where the lock is held
// deeper (the program's own hold) nothing can move, and nothing is waited for.
bool EndListedBlocksInFlight_NoLock(int timeoutMs);
// Start-up: such work may take blocks again.
void AllowListedBlocksInFlight_NoLock();

// Engine-internal shorthands: the engine allocates with an empty file name and line 0. A block
// records its size as an int, so larger sizes are refused rather than cut to a smaller block.
inline void* QvAlloc(size_t size) {
    return size > size_t(INT32_MAX) ? nullptr : AllocTracked_NoLock(int(size), "", 0);
}
inline void* QvAllocZero(size_t size) {
    return size > size_t(INT32_MAX) ? nullptr : AllocTrackedZero_NoLock(int(size), "", 0);
}
inline void QvFree(void* p) {
    FreeTracked_NoLock(p);
}

// Untracked process-heap routines.
void* HeapAllocUntracked(size_t size);
void* HeapAllocZeroUntracked(size_t size);
void* HeapReallocZeroUntracked(void* p, size_t oldSize, size_t newSize);
void HeapFreeUntracked(void* p);

// Forgets every listed block (as zero-filling the state block does); for ClearLibraryState.
void ResetAllocatorState();

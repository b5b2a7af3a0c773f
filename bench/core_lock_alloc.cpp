// The tracked allocator against malloc/free, and the library lock's uncontended enter/leave
// against std::recursive_mutex, side by side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>

#include "QvLib.h"
#include "base/memory.h"

// Times one allocate and free, or one enter and leave, per iteration, for the library's functions
// and their standard counterparts. Both allocators run at 16, 256 and 65536 bytes, so their
// results compare size by size.
static void TrackedAllocFree(benchmark::State& state) {
    int size = int(state.range(0));
    for (auto _ : state) {
        void* p = AllocTracked_NoLock(size, "", 0);
        benchmark::DoNotOptimize(p);
        FreeTracked_NoLock(p);
    }
}
BENCHMARK(TrackedAllocFree)->Arg(16)->Arg(256)->Arg(65536);

static void MallocFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = malloc(size);
        // Without this use of the pointer the compiler may remove the malloc and free pair
        // altogether.
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(MallocFree)->Arg(16)->Arg(256)->Arg(65536);

static void LibraryLockEnterLeave(benchmark::State& state) {
    for (auto _ : state) {
        EnterLibraryLock();
        LeaveLibraryLock();
    }
}
BENCHMARK(LibraryLockEnterLeave);

static void RecursiveMutexLockUnlock(benchmark::State& state) {
    // Constructed once, so the loop times only locking and unlocking.
    static std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(RecursiveMutexLockUnlock);

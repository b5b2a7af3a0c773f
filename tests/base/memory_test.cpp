#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "test_support.h"
#include "watchdog.h"

namespace {

class TrackedMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        qvtest::StartFreshLog();
        baseCount = GetAllocCount();
        baseTotal = GetAllocTotalSize();
    }
    int baseCount = 0, baseTotal = 0;
};

}  // namespace

TEST_F(TrackedMemory, LeakReportListsBlockWithSizeFileAndLine) {
    char* p = static_cast<char*>(AllocTrackedZero(11, "my_game.cpp", 42));
    memcpy(p, "abc", 3);
    DumpAllocList();
    std::string log = qvtest::ReadLog();
    EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
    EXPECT_NE(log.find("\tsize:11(0.011kb)  file:my_game.cpp  line:42  ID:"), std::string::npos) << log;
    EXPECT_NE(log.find("data:<abc........> [61 62 63 00 00 00 00 00 00 00 00]\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Alloc num:" + std::to_string(baseCount + 1)), std::string::npos);
    FreeTracked(p);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

TEST_F(TrackedMemory, FileNamesKeepTheirLastFifteenCharacters) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"abcdefghijklmnopqrst", "fghijklmnopqrst"},  // 20 characters
        {"abcdefghijklmn", "abcdefghijklmn"},         // 14 characters
        {nullptr, ""},
    };
    SetAllocWatchSize(-1);
    for (const Case& c : cases) {
        qvtest::StartFreshLog();
        void* p = AllocTracked(3, c.given, 7);
        std::string log = qvtest::ReadLog();
        EXPECT_NE(log.find(std::string("  file:") + c.stored + "  line:7"), std::string::npos) << log;
        FreeTracked(p);
    }
    SetAllocWatchSize(0);
}

TEST_F(TrackedMemory, ZeroSizeBlocksAreLoggedByDefault) {
    void* quiet = AllocTracked(8, "", 0);
    void* zero = AllocTracked(0, "", 0);
    FreeTracked(zero);
    FreeTracked(quiet);
    std::string log = qvtest::ReadLog();
    EXPECT_NE(log.find("mem alloc  \tsize:0(0.000kb)"), std::string::npos) << log;
    EXPECT_NE(log.find("mem free  \tsize:0(0.000kb)"), std::string::npos) << log;
    EXPECT_EQ(log.find("size:8("), std::string::npos) << log;
}

TEST_F(TrackedMemory, ReallocKeepsContentsZeroFillsGrowthAndCounts) {
    EXPECT_EQ(ReallocTracked(nullptr, 0, "", 0) != nullptr, true);  // a null pointer allocates
    EXPECT_EQ(GetAllocCount(), baseCount + 1);
    unsigned char* p = static_cast<unsigned char*>(AllocTracked(4, "", 0));
    memcpy(p, "wxyz", 4);
    p = static_cast<unsigned char*>(ReallocTracked(p, 4000, "grow.cpp", 9));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "wxyz", 4), 0);
    for (int i = 4; i < 4000; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GetAllocCount(), baseCount + 2);
    EXPECT_EQ(GetAllocTotalSize(), baseTotal + 4000);
    EXPECT_EQ(CheckAllocHeaders(), 0);
    FreeTracked(p);
    EXPECT_EQ(GetAllocCount(), baseCount + 1);
}

// A zeroed block of 2 GiB, and a small block grown to nearly that, come back at once: their
// new bytes read zero without each being written, and the list and totals keep them as any.
TEST_F(TrackedMemory, HugeZeroedBlocksComeBackAtOnceListedAndZero) {
    const auto timed = [](auto call) {
        const qvtest::Stopwatch watch;
        auto* p = static_cast<unsigned char*>(call());
        EXPECT_LT(watch.Ms(), 1000u);
        return p;
    };
    unsigned char* zeroed = timed([] { return AllocTrackedZero(INT_MAX, "huge.cpp", 3); });
    // The system may refuse that much; then nothing is listed.
    if (zeroed) {
        EXPECT_EQ(zeroed[0] | zeroed[INT_MAX / 2] | zeroed[INT_MAX - 1], 0);
        EXPECT_EQ(GetAllocCount(), baseCount + 1);
        EXPECT_EQ(GetAllocTotalSize(), INT_MAX) << "the answer holds at the largest int";
        FreeTracked(zeroed);
    }
    EXPECT_EQ(GetAllocCount(), baseCount);

    auto* grown = static_cast<unsigned char*>(AllocTracked(5, "", 0));
    memcpy(grown, "hello", 5);
    unsigned char* p = timed([&] { return ReallocTracked(grown, INT_MAX - 64, "grow.cpp", 4); });
    if (p) {
        EXPECT_EQ(memcmp(p, "hello", 5), 0);
        EXPECT_EQ(p[5] | p[INT_MAX / 2] | p[INT_MAX - 65], 0);
        EXPECT_EQ(GetAllocTotalSize(), int(std::min<int64_t>(int64_t(baseTotal) + INT_MAX - 64, INT_MAX)));
        grown = p;
    }
    EXPECT_EQ(CheckAllocHeaders(), 0);
    FreeTracked(grown);
    EXPECT_EQ(GetAllocCount(), baseCount);
    EXPECT_EQ(GetAllocTotalSize(), baseTotal);
}

TEST_F(TrackedMemory, FreeingEveryBlockInAnyOrderKeepsTheListWhole) {
    void* blocks[5];
    for (int i = 0; i < 5; ++i) blocks[i] = AllocTracked(10 + i, "", 0);
    for (int i : {2, 0, 4, 1, 3}) {
        FreeTracked(blocks[i]);
        ASSERT_EQ(CheckAllocHeaders(), 0);
    }
    EXPECT_EQ(GetAllocCount(), baseCount);
    void* again = AllocTracked(1, "", 0);
    EXPECT_EQ(CheckAllocHeaders(), 0);
    FreeTracked(again);
}

TEST_F(TrackedMemory, SerialNumbersWrapAfter65536) {
    auto loggedSerial = [] {
        std::string log = qvtest::ReadLog();
        size_t at = log.rfind("ID:");
        return at == std::string::npos ? -1 : atoi(log.c_str() + at + 3);
    };
    SetAllocWatchSize(-1);
    FreeTracked(AllocTracked(1, "", 0));
    int first = loggedSerial();
    SetAllocWatchSize(0);
    for (int i = 0; i < 65535; ++i) FreeTracked(AllocTracked(1, "", 0));
    qvtest::StartFreshLog();
    SetAllocWatchSize(-1);
    FreeTracked(AllocTracked(1, "", 0));
    SetAllocWatchSize(0);
    EXPECT_GE(first, 0);
    EXPECT_EQ(loggedSerial(), first);
}

// A write before a block's data damages its header: the check finds it, the free reports it
// and leaves the block listed instead of following its links.
TEST_F(TrackedMemory, DamagedHeaderIsReportedNotFollowed) {
    void* older = AllocTracked(16, "", 0);
    unsigned char* p = static_cast<unsigned char*>(AllocTracked(16, "victim.cpp", 5));
    void* newer = AllocTracked(16, "", 0);
    unsigned char saved[8];
    memcpy(saved, p - 8, 8);
    memset(p - 8, 0xEE, 8);
    EXPECT_EQ(CheckAllocHeaders(), -1);
    FreeTracked(p);
    EXPECT_EQ(GetAllocCount(), baseCount + 3);
    std::string log = qvtest::ReadLog();
    EXPECT_NE(log.find("以下のメモリ確保情報が破損しました\tsize:16(0.016kb)  file:victim.cpp  line:5"),
              std::string::npos)
        << log;
    // Mend the header so the block can be released for real.
    memcpy(p - 8, saved, 8);
    EXPECT_EQ(CheckAllocHeaders(), 0);
    FreeTracked(p);
    FreeTracked(newer);
    FreeTracked(older);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

TEST_F(TrackedMemory, SettersReturnThePreviousValue) {
    EXPECT_EQ(SetAllocLogAll(1), 0);
    EXPECT_EQ(SetAllocLogAll(0), 1);
    EXPECT_EQ(SetAllocPrintTotals(1), 0);
    void* p = AllocTracked(3, "", 0);
    FreeTracked(p);
    EXPECT_EQ(SetAllocPrintTotals(0), 1);
    EXPECT_NE(qvtest::ReadLog().find("\tTotal size:"), std::string::npos);
    EXPECT_EQ(SetAllocCheckEach(1), 0);
    FreeTracked(AllocTracked(3, "", 0));
    EXPECT_EQ(SetAllocCheckEach(0), 1);
}

namespace {

// The two links of a header and the check bytes that copy them: the last 16 bytes before the
// user data copy the 16 bytes 24 earlier. Copying them over mends a header whose only damage
// was a write just before its data, once its links are right again.
void MendLinkCheck(unsigned char* p) {
    memcpy(p - 16, p - 40, 16);
}

}  // namespace

// Damage anywhere in the header is found, the stored file name included; putting the bytes
// back makes the header whole again.
TEST_F(TrackedMemory, DamageAnywhereInTheHeaderIsFound) {
    struct Case {
        int offset;  // from the start of the header
        const char* what;
    } cases[] = {
        {0, "first file name byte"},
        {9, "file name"},
        {15, "file name terminator"},
        {16, "serial"},
        {18, "line"},
        {20, "size"},
        {28, "next link"},
        {36, "previous link"},
        {40, "first check byte"},
        {63, "last check byte"},
    };
    void* older = AllocTracked(8, "", 0);
    unsigned char* p = static_cast<unsigned char*>(AllocTracked(8, "target.cpp", 3));
    void* newer = AllocTracked(8, "", 0);
    unsigned char* header = p - kMemBlockHeaderSize;
    for (const Case& c : cases) {
        unsigned char saved = header[c.offset];
        header[c.offset] ^= 0x10;
        EXPECT_EQ(CheckAllocHeaders(), -1) << c.what;
        header[c.offset] = saved;
        EXPECT_EQ(CheckAllocHeaders(), 0) << c.what;
    }
    FreeTracked(newer);
    FreeTracked(p);
    FreeTracked(older);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

// The leak report lists every intact block even when a damaged one sits in the middle of the
// list: the older blocks are reached from the other end.
TEST_F(TrackedMemory, LeakReportListsBlocksOnBothSidesOfADamagedOne) {
    void* oldest = AllocTracked(4, "oldest.cpp", 1);
    void* old = AllocTracked(4, "old.cpp", 2);
    unsigned char* victim = static_cast<unsigned char*>(AllocTracked(4, "victim.cpp", 3));
    void* recent = AllocTracked(4, "recent.cpp", 4);
    void* newest = AllocTracked(4, "newest.cpp", 5);
    unsigned char saved[8];
    memcpy(saved, victim - 8, 8);
    memset(victim - 8, 0xEE, 8);
    qvtest::StartFreshLog();
    DumpAllocList();
    std::string log = qvtest::ReadLog();
    std::vector<size_t> at;
    for (const char* name : {"newest.cpp", "recent.cpp", "以下のメモリ確保情報が破損しました", "victim.cpp",
                             "old.cpp", "oldest.cpp", "Total size:"}) {
        at.push_back(log.find(name));
        EXPECT_NE(at.back(), std::string::npos) << name << "\n" << log;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << log;  // newest first on both sides
    EXPECT_EQ(log.find("victim.cpp", at[3] + 1), std::string::npos) << "listed twice\n" << log;
    memcpy(victim - 8, saved, 8);
    for (void* q : {newest, recent, static_cast<void*>(victim), old, oldest}) FreeTracked(q);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

// Relinking a damaged neighbour, when the block next to it is freed, reallocated or joined by a
// new block, reports it and keeps it damaged instead of giving it a fresh check copy.
TEST_F(TrackedMemory, RelinkingDoesNotMendADamagedNeighbour) {
    enum Op { kFreeNewer, kFreeOlder, kReallocNewer, kReallocOlder, kAllocInFront };
    struct Case {
        Op op;
        const char* what;
    } cases[] = {
        {kFreeNewer, "free of the newer block"},       {kFreeOlder, "free of the older block"},
        {kReallocNewer, "realloc of the newer block"}, {kReallocOlder, "realloc of the older block"},
        {kAllocInFront, "allocation in front of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::StartFreshLog();
        void* older = AllocTracked(8, "", 0);
        unsigned char* victim = static_cast<unsigned char*>(AllocTracked(8, "neighbour.cpp", 11));
        void* newer = c.op == kAllocInFront ? nullptr : AllocTracked(8, "", 0);
        unsigned char saved[8];
        memcpy(saved, victim - 8, 8);
        memset(victim - 8, 0xEE, 8);
        switch (c.op) {
            case kFreeNewer:
                FreeTracked(newer), newer = nullptr;
                break;
            case kFreeOlder:
                FreeTracked(older), older = nullptr;
                break;
            case kReallocNewer:
                newer = ReallocTracked(newer, 5000, "", 0);
                break;
            case kReallocOlder:
                older = ReallocTracked(older, 5000, "", 0);
                break;
            case kAllocInFront:
                newer = AllocTracked(8, "", 0);
                break;
        }
        std::string log = qvtest::ReadLog();  // before the full check, which reports it too
        EXPECT_NE(
            log.find("以下のメモリ確保情報が破損しました\tsize:8(0.008kb)  file:neighbour.cpp  line:11"),
            std::string::npos)
            << log;
        EXPECT_EQ(CheckAllocHeaders(), -1);
        // The links were still written; restore the damaged bytes and bring the check copy of
        // the links up to date so the blocks can be released.
        memcpy(victim - 8, saved, 8);
        MendLinkCheck(victim);
        ASSERT_EQ(CheckAllocHeaders(), 0);
        for (void* q : {newer, static_cast<void*>(victim), older}) FreeTracked(q);
        EXPECT_EQ(GetAllocCount(), baseCount);
    }
}

TEST_F(TrackedMemory, TotalsBeyondWhatAnIntHoldsAreKeptAndGiveBackExactly) {
    // Two blocks that together pass 2 GiB; their pages are never touched.
    const int kBlock = 1200 << 20;
    void* a = AllocTracked(kBlock, "big.cpp", 1);
    SetAllocPrintTotals(1);
    void* b = AllocTracked(kBlock, "big.cpp", 2);
    SetAllocPrintTotals(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(qvtest::ReadLog().find(
                  "\tTotal size:" + std::to_string(int64_t(baseTotal) + 2 * int64_t(kBlock)) + "("),
              std::string::npos);
    EXPECT_EQ(GetAllocTotalSize(), 0x7FFFFFFF) << "the answer holds at the largest int";
    FreeTracked(b);
    EXPECT_EQ(GetAllocTotalSize(), baseTotal + kBlock);
    FreeTracked(a);
    EXPECT_EQ(GetAllocTotalSize(), baseTotal);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

namespace memory_test {

constexpr int kMiB = 1 << 20;
// User sizes on either side of the size from which a block has pages of its own.
constexpr int kPagesSize = 64 * kMiB - kMemBlockHeaderSize;

unsigned char PatternByte(int64_t at) {
    return static_cast<unsigned char>(at * 131 + 7) | 1;  // never zero
}

// The first 64 bytes, the last 64 of the block and of what a realloc to `kept` bytes keeps,
// and one byte in every 256 KiB carry the pattern: enough to show a block moved or copied whole
// without writing (and so faulting in) all of its pages.
std::vector<int> PatternPlaces(int size, int kept) {
    std::vector<int> at;
    for (int i = 0; i < 64; ++i)
        for (int place : {i, size - 1 - i, std::min(size, kept) - 1 - i})
            if (place >= 0 && place < size) at.push_back(place);
    for (int i = 64; i < size - 64; i += 256 << 10) at.push_back(i);
    return at;
}

void WritePattern(unsigned char* p, int size, int kept) {
    for (int at : PatternPlaces(size, kept)) p[at] = PatternByte(at);
}

// The pattern of a block of oldSize in what is kept of it, and zero in what the block gained.
std::string PatternMismatch(const unsigned char* p, int oldSize, int size) {
    for (int at : PatternPlaces(oldSize, size))
        if (at < size && p[at] != PatternByte(at)) return "kept byte " + std::to_string(at);
    for (int at : {oldSize, oldSize + 1, oldSize + 4095, (oldSize + size) / 2, size - 1})
        if (at >= oldSize && at < size && p[at] != 0) return "new byte " + std::to_string(at);
    return "";
}

template <class Call>
void* Timed(Call call) {
    const qvtest::Stopwatch watch;
    void* p = call();
    EXPECT_LT(watch.Ms(), 1000u);
    return p;
}

}  // namespace memory_test

// Every kind of realloc a block with pages of its own meets (the same size, larger or smaller
// pages, down to the heap, up from it) keeps its contents and zeroes what it gains; the list,
// the totals and the leak report follow the block.
TEST_F(TrackedMemory, ReallocOfPagedBlocksKeepsContentsAndAccounting) {
    using namespace memory_test;
    struct Case {
        int from, to;
        const char* what;
    } cases[] = {
        {96 * kMiB, 96 * kMiB, "same size"},
        {96 * kMiB, 200 * kMiB, "larger pages"},
        {200 * kMiB, kPagesSize, "smaller pages, the least"},
        {96 * kMiB, kPagesSize - 1, "to the heap, the largest"},
        {96 * kMiB, 16, "to the heap, small"},
        {16, 96 * kMiB, "from the heap"},
        {kPagesSize - 1, kPagesSize, "from the heap, the largest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* older = AllocTracked(8, "older.cpp", 1);
        auto* p = static_cast<unsigned char*>(AllocTracked(c.from, "before.cpp", 2));
        void* newer = AllocTracked(8, "newer.cpp", 3);
        ASSERT_NE(p, nullptr);
        WritePattern(p, c.from, c.to);
        // Only what crosses between the heap and pages is copied (up to the threshold's 64 MiB,
        // slow under a loaded sanitizer); everything else answers at once.
        const bool copies = (c.from < kPagesSize) != (c.to < kPagesSize) && std::min(c.from, c.to) > kMiB;
        const auto realloc = [&] { return ReallocTracked(p, c.to, "after.cpp", 4); };
        auto* q = static_cast<unsigned char*>(copies ? realloc() : Timed(realloc));
        ASSERT_NE(q, nullptr);
        if (c.from == c.to) {
            EXPECT_EQ(q, p) << "the same block";
        }
        EXPECT_EQ(PatternMismatch(q, c.from, c.to), "");
        EXPECT_EQ(GetAllocCount(), baseCount + 3);
        EXPECT_EQ(GetAllocTotalSize(), baseTotal + 16 + c.to);
        EXPECT_EQ(CheckAllocHeaders(), 0);
        qvtest::StartFreshLog();
        DumpAllocList();
        const std::string log = qvtest::ReadLog();
        const std::string line = "\tsize:" + std::to_string(c.to) + "(";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_NE(log.find("file:after.cpp  line:4"), std::string::npos) << log;
        EXPECT_EQ(log.find("before.cpp"), std::string::npos) << log;
        // Newest first: the block keeps its place between its neighbours.
        EXPECT_LT(log.find("newer.cpp"), log.find("after.cpp")) << log;
        EXPECT_LT(log.find("after.cpp"), log.find("older.cpp")) << log;
        FreeTracked(newer);
        FreeTracked(q);
        FreeTracked(older);
        EXPECT_EQ(GetAllocCount(), baseCount);
        EXPECT_EQ(GetAllocTotalSize(), baseTotal);
    }
}

// Pages shrunk to a size inside a page keep the old bytes past it in that page; grown again,
// the block reads zero there, as any block's growth does.
TEST_F(TrackedMemory, PagesShrunkThenGrownReadZeroPastTheSmallerSize) {
    using namespace memory_test;
    const int big = 100 * kMiB, small = big - 5000;
    auto* p = static_cast<unsigned char*>(AllocTracked(big, "", 0));
    ASSERT_NE(p, nullptr);
    memset(p + big - 3 * 4096, 0xAB, 3 * 4096);
    p = static_cast<unsigned char*>(ReallocTracked(p, small, "", 0));
    ASSERT_NE(p, nullptr);
    p = static_cast<unsigned char*>(ReallocTracked(p, big, "", 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[small - 1], 0xAB);
    for (int at = small; at < big; ++at) ASSERT_EQ(p[at], 0) << at;
    FreeTracked(p);
    EXPECT_EQ(GetAllocCount(), baseCount);
}

// A size no block can have is refused with the block untouched, on the heap and in pages.
TEST_F(TrackedMemory, ImpossibleReallocSizesKeepTheOldBlock) {
    using namespace memory_test;
    for (int from : {100, 96 * kMiB}) {
        for (int to : {-1, INT_MIN}) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            auto* p = static_cast<unsigned char*>(AllocTracked(from, "kept.cpp", 5));
            ASSERT_NE(p, nullptr);
            WritePattern(p, from, from);
            EXPECT_EQ(ReallocTracked(p, to, "", 0), nullptr);
            EXPECT_EQ(PatternMismatch(p, from, from), "");
            EXPECT_EQ(GetAllocTotalSize(), baseTotal + from);
            EXPECT_EQ(CheckAllocHeaders(), 0);
            FreeTracked(p);
            EXPECT_EQ(GetAllocCount(), baseCount);
        }
    }
}

// When the system refuses the memory (here a child process limited to what it already maps and
// a little more) a paged block that cannot grow, and a heap block that cannot become pages,
// stay whole and listed.
TEST_F(TrackedMemory, ReallocTheSystemRefusesKeepsTheOldBlock) {
    using namespace memory_test;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int failures = 0;
        auto* paged = static_cast<unsigned char*>(AllocTracked(96 * kMiB, "paged.cpp", 1));
        auto* heap = static_cast<unsigned char*>(AllocTracked(4096, "heap.cpp", 2));
        if (!paged || !heap) _exit(10);
        WritePattern(paged, 96 * kMiB, 96 * kMiB);
        WritePattern(heap, 4096, 4096);
        const int total = GetAllocTotalSize(), count = GetAllocCount();
        long long mapped = 0;
        if (FILE* f = fopen("/proc/self/status", "r")) {
            char line[256];
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "VmSize: %lld kB", &mapped) == 1) break;
            fclose(f);
        }
        const rlimit limit{rlim_t(mapped * 1024 + 256LL * kMiB), rlim_t(mapped * 1024 + 256LL * kMiB)};
        if (mapped <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        if (ReallocTracked(paged, 1024 * kMiB, "", 0) != nullptr) failures |= 1;
        if (ReallocTracked(heap, 1024 * kMiB, "", 0) != nullptr) failures |= 2;
        if (PatternMismatch(paged, 96 * kMiB, 96 * kMiB) != "") failures |= 4;
        if (PatternMismatch(heap, 4096, 4096) != "") failures |= 8;
        if (GetAllocTotalSize() != total || GetAllocCount() != count) failures |= 16;
        if (CheckAllocHeaders() != 0) failures |= 32;
        FreeTracked(paged);
        FreeTracked(heap);
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10/11: not set up; 1 paged or 2 heap block grew; 4/8 its bytes; 16 totals; 32 headers";
}

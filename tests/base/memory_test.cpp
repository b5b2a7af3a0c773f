#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "test_support.h"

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
        const int64_t start = GetMicroTime(0);
        auto* p = static_cast<unsigned char*>(call());
        EXPECT_LT(GetMicroTime(0) - start, 1000000);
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

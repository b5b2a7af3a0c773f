/*
 * Exercises the tracked allocator through what it writes to the log, what its counters say and
 * what its header check returns. The fixture starts a fresh log and notes the block count and byte
 * total before each test, so expectations are differences from that baseline. The allocator's
 * settings outlast a test, so a test that changes one sets it back to 0, which other tests rely
 * on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "QvLib.h"
#include "core/memory.h"
#include "test_support.h"

namespace {

class TrackedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::StartFreshLog();
        baseCount = GetAllocCount();
        baseTotal = GetAllocTotalSize();
    }
    // Blocks may already be live when a test starts, so totals are compared with these and not
    // with zero.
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
    // The eight bytes after "abc" were never written, so this line also proves the zero fill: each
    // shows as a dot in the text and 00 in the hex.
    EXPECT_NE(log.find("data:<abc........> [61 62 63 00 00 00 00 00 00 00 00]\r\n"), std::string::npos) << log;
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
    // With -1 even these 3-byte blocks are logged, which makes the stored name readable from the
    // log.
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
    // The 8-byte block is the control: at the default watch size of 0 only the empty block may
    // appear.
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
    // This block's pointer is not kept, so it stays counted: hence baseCount + 2 while p lives and
    // + 1 after p is freed. Its size of 0 leaves the byte total alone.
    EXPECT_EQ(ReallocTracked(nullptr, 0, "", 0) != nullptr, true);  // a null pointer allocates
    EXPECT_EQ(GetAllocCount(), baseCount + 1);
    unsigned char* p = static_cast<unsigned char*>(AllocTracked(4, "", 0));
    memcpy(p, "wxyz", 4);
    p = static_cast<unsigned char*>(ReallocTracked(p, 4000, "grow.cpp", 9));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "wxyz", 4), 0);
    for (int i = 4; i < 4000; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GetAllocCount(), baseCount + 2);
    // The old 4 bytes leave the total when the block grows, so it rises by 4000, not 4004.
    EXPECT_EQ(GetAllocTotalSize(), baseTotal + 4000);
    EXPECT_EQ(CheckAllocHeaders(), 0);
    FreeTracked(p);
    EXPECT_EQ(GetAllocCount(), baseCount + 1);
}

TEST_F(TrackedMemory, FreeingEveryBlockInAnyOrderKeepsTheListWhole) {
    void* blocks[5];
    for (int i = 0; i < 5; ++i) blocks[i] = AllocTracked(10 + i, "", 0);
    // Unlinks the middle block first, then the oldest and the newest, then the two left over,
    // checking the links after each.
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
        // Searches from the end, so the latest logged block counts.
        size_t at = log.rfind("ID:");
        return at == std::string::npos ? -1 : atoi(log.c_str() + at + 3);
    };
    SetAllocWatchSize(-1);
    FreeTracked(AllocTracked(1, "", 0));
    int first = loggedSerial();
    SetAllocWatchSize(0);
    // With the first block these make 65536 serials, so the next one repeats the first. Watch size
    // 0 keeps them out of the log.
    for (int i = 0; i < 65535; ++i) FreeTracked(AllocTracked(1, "", 0));
    qvtest::StartFreshLog();
    SetAllocWatchSize(-1);
    FreeTracked(AllocTracked(1, "", 0));
    SetAllocWatchSize(0);
    // Rules out a match of two -1 results, which would mean no serial was logged.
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
    // The refused free leaves all three blocks counted.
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
    // The text stays in the log after the flag is cleared, so reading it here is early enough.
    EXPECT_NE(qvtest::ReadLog().find("\tTotal size:"), std::string::npos);
    EXPECT_EQ(SetAllocCheckEach(1), 0);
    FreeTracked(AllocTracked(3, "", 0));
    EXPECT_EQ(SetAllocCheckEach(0), 1);
}

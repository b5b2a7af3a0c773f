#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "QvLib.h"
#include "base/clocks.h"
#include "app/mouse_cursor.h"
#include "base/random_numbers.h"
#include "base/system_report.h"
#include "platform/system/system.h"

namespace {

// A reference MT19937 written the way the 1998 paper's code is: its own seeding loop, mti
// counter and generation step, so the engine's table-driven version is checked against an
// independent reading of the algorithm.
class ReferenceMt {
  public:
    explicit ReferenceMt(uint32_t seed) {
        for (int i = 0; i < 624; i++) {
            mt_[i] = seed & 0xffff0000;
            seed = 69069 * seed + 1;
            mt_[i] |= (seed & 0xffff0000) >> 16;
            seed = 69069 * seed + 1;
        }
        mti_ = 624;
    }
    uint32_t Next() {
        static const uint32_t mag01[2] = {0x0, 0x9908b0df};
        uint32_t y;
        if (mti_ >= 624) {
            int kk;
            for (kk = 0; kk < 624 - 397; kk++) {
                y = (mt_[kk] & 0x80000000) | (mt_[kk + 1] & 0x7fffffff);
                mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1];
            }
            for (; kk < 623; kk++) {
                y = (mt_[kk] & 0x80000000) | (mt_[kk + 1] & 0x7fffffff);
                mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1];
            }
            y = (mt_[623] & 0x80000000) | (mt_[0] & 0x7fffffff);
            mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1];
            mti_ = 0;
        }
        y = mt_[mti_++];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9d2c5680;
        y ^= (y << 15) & 0xefc60000;
        y ^= (y >> 18);
        return y;
    }

  private:
    uint32_t mt_[624];
    int mti_;
};

}  // namespace

TEST(RandomNumbers, Seed4357GivesThePublishedWords) {
    EXPECT_EQ(SetRandomSeed(4357), 0);
    EXPECT_EQ(NextMt19937(), 2867219139u);
    EXPECT_EQ(NextMt19937(), 1585203162u);
    EXPECT_EQ(NextMt19937(), 3113124129u);
}

// Several seeds, far enough to cross three regenerations, against the reference.
TEST(RandomNumbers, MatchesTheReferenceAcrossRegenerations) {
    for (uint32_t seed : {0u, 1u, 4357u, 19650218u, 0x80000000u, 0xFFFFFFFFu}) {
        ReferenceMt ref(seed);
        SetRandomSeed(int(seed));
        for (int i = 0; i < 624 * 3 + 5; ++i)
            ASSERT_EQ(NextMt19937(), ref.Next()) << "seed " << seed << " word " << i;
    }
}

TEST(RandomNumbers, RangeIsTheHighWordOfTheProduct) {
    SetRandomSeed(12345);
    const int expected[] = {81, 12, 25, 77, 2, 59, 66, 78, 67, 98};
    for (int e : expected) EXPECT_EQ(GetRandomInRange(99), e);

    ReferenceMt ref(777);
    SetRandomSeed(777);
    for (int max : {0, 1, 5, 99, 65535, 1 << 30, 0x7FFFFFFF}) {
        for (int i = 0; i < 50; ++i) {
            uint64_t word = ref.Next();
            int r = GetRandomInRange(max);
            ASSERT_EQ(uint64_t(r), (word * (uint64_t(max) + 1)) >> 32) << "max " << max;
            ASSERT_GE(r, 0);
            ASSERT_LE(r, max);
        }
    }
}

TEST(RandomNumbers, RangeCoversEveryValue) {
    SetRandomSeed(2024);
    std::vector<int> seen(100, 0);
    for (int i = 0; i < 20000; ++i) {
        int r = GetRandomInRange(99);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 99);
        ++seen[r];
    }
    for (int v = 0; v < 100; ++v) EXPECT_GT(seen[v], 100) << v;
}

// A fresh process whose generator was never seeded: its first draw seeds with 4357.
TEST(RandomNumbersDeathTest, UnseededGeneratorBehavesAsSeeded4357) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ReferenceMt ref(4357);
            bool same = true;
            for (int i = 0; i < 700; ++i) same = same && NextMt19937() == ref.Next();
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RandomNumbers, StartUpSeedFollowsTheClock) {
    SeedRandomFromMilliClock();
    uint32_t first = NextMt19937();
    plat::SleepMs(5);
    SeedRandomFromMilliClock();
    uint32_t second = NextMt19937();
    EXPECT_NE(second, first);
    EXPECT_EQ(GetRandomMmxFlag(), plat::QueryCpu().hasMmx ? 1 : 0);
    // The clock that starts near 0 in every process would give every run the same numbers.
    SeedMt19937(plat::MilliClock());
    EXPECT_NE(NextMt19937(), second);
}

TEST(Clocks, MilliTimeAdvancesWithTheWallClock) {
    int t0 = GetMilliTime(0);
    plat::SleepMs(30);
    int t1 = GetMilliTime(12345);
    EXPECT_GE(t1 - t0, 30);
    EXPECT_LT(t1 - t0, 2000);
}

namespace clock_random_test {

// A microsecond reading bracketed by two millisecond readings: the microsecond source was read
// at a moment between before and after (plus the millisecond source's step). A thread preempted
// inside the bracket widens it instead of misplacing the reading, so of a few tries the
// narrowest is kept.
struct BracketedMicros {
    int before;
    int64_t micros;
    int after;
};
BracketedMicros ReadBracketed(int microArgument) {
    BracketedMicros best{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        BracketedMicros b;
        b.before = GetMilliTime(0);
        b.micros = GetMicroTime(microArgument);
        b.after = GetMilliTime(0);
        if (attempt == 0 || b.after - b.before < best.after - best.before) best = b;
        if (best.after - best.before <= 1) break;
    }
    return best;
}

}  // namespace clock_random_test

// Every source of the microsecond clock is monotonic and agrees with the millisecond clock.
TEST(Clocks, MicroTimeSourcesAgreeAndNeverGoBack) {
    SystemReportState& report = GetSystemReportState();
    if (report.tscPerSecond == 0) OutputSystemReport();
#if defined(__x86_64__)
    ASSERT_GT(report.tscPerSecond, 0u);
#endif
    struct Case {
        int usePerformanceCounter;
        int timeStampReady;
        int argument;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.usePerformanceCounter << c.timeStampReady << c.argument);
        SetMicroClockPerformanceCounter(c.usePerformanceCounter);
        SetMicroClockTimeStampReady(c.timeStampReady);
        using namespace clock_random_test;
        const BracketedMicros start = ReadBracketed(c.argument);
        int64_t previous = start.micros;
        for (int i = 0; i < 1000; ++i) {
            int64_t u = GetMicroTime(c.argument);
            ASSERT_GE(u, previous);
            previous = u;
        }
        plat::SleepMs(40);
        const BracketedMicros end = ReadBracketed(c.argument);
        const int64_t elapsedMicros = end.micros - start.micros;
        // The millisecond readings bound the time between the two microsecond readings; each
        // millisecond source steps by 1 ms, and the measured TSC rate is good to a fraction of a
        // percent (2 % allowed).
        const int64_t shortest = int64_t(end.before - start.after) * 1000;
        const int64_t longest = int64_t(end.after - start.before) * 1000;
        const int64_t slack = 2000 + longest / 50;
        EXPECT_GE(elapsedMicros, shortest - slack)
            << "brackets " << start.before << ".." << start.after << ", " << end.before << ".." << end.after;
        EXPECT_LE(elapsedMicros, longest + slack)
            << "brackets " << start.before << ".." << start.after << ", " << end.before << ".." << end.after;
        EXPECT_GE(elapsedMicros, 38000);
    }
    // The millisecond source counts whole milliseconds.
    SetMicroClockPerformanceCounter(0);
    SetMicroClockTimeStampReady(0);
    EXPECT_EQ(GetMicroTime(0) % 1000, 0);
    SetMicroClockPerformanceCounter(1);
}

TEST(Clocks, LocalDateTimeIsTheSystemsLocalTime) {
    // time() reads the coarse clock, which can lag a second boundary behind the fine one.
    auto now = [] {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    time_t before = now();
    DateTimeRecord d{};
    EXPECT_EQ(GetLocalDateTime(&d), 0);
    time_t after = now();
    auto same = [&](time_t t) {
        tm l;
        localtime_r(&t, &l);
        return d.year == l.tm_year + 1900 && d.month == l.tm_mon + 1 && d.day == l.tm_mday &&
               d.hour == l.tm_hour && d.minute == l.tm_min && d.second == l.tm_sec;
    };
    EXPECT_TRUE(same(before) || same(after))
        << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":" << d.second;
    EXPECT_EQ(GetLocalDateTime(nullptr), 0);
}

TEST(MouseWheel, EachMessageIsOneNotchBySign) {
    struct Case {
        std::vector<int> deltas;
        int count;
    };
    const Case cases[] = {{{120, 240}, 2}, {{-120}, -1}, {{0}, -1}, {{120, -360, 1}, 1}, {{}, 0}};
    for (const Case& c : cases) {
        TakeMouseWheelCount();
        for (int d : c.deltas) CountMouseWheelMessage(d);
        EXPECT_EQ(TakeMouseWheelCount(), c.count);
        EXPECT_EQ(TakeMouseWheelCount(), 0);
    }
}

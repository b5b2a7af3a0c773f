// Random numbers: the Mersenne Twister MT19937 (N 624, M 397) seeded the way the 1998
// reference seeds it. Regeneration updates all 624 words and tempers them into an output
// buffer in one pass; a draw is then an array read. The state lies outside the engine state
// block: start-up does not clear it.
#include "base/random_numbers.h"

#include "QvLib.h"
#include "base/entry.h"
#include "platform/system/system.h"

namespace {
constexpr int kStateWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DF;
constexpr uint32_t kUpperMask = 0x80000000;
constexpr uint32_t kLowerMask = 0x7FFFFFFF;
constexpr uint32_t kTemperB = 0x9D2C5680;
constexpr uint32_t kTemperC = 0xEFC60000;
constexpr uint32_t kSeedMultiplier = 69069;
// The seed a generator drawn before any seeding takes.
constexpr uint32_t kDefaultSeed = 4357;

struct Mt19937State {
    // One word past the state holds a copy of word 0 while the last word is updated.
    uint32_t words[kStateWords + 1];
    uint32_t output[kStateWords];
    int position;  // next output word; kStateWords when the buffer is used up
    int seeded;
    int mmx;
};
Mt19937State g_mt{{}, {}, kStateWords, 0, 0};

uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & kTemperB;
    y ^= (y << 15) & kTemperC;
    y ^= y >> 18;
    return y;
}

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t shifted) {
    uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
    return shifted ^ (y >> 1) ^ ((y & 1) ? kMatrixA : 0);
}

void RegenerateMt19937() {
    uint32_t* mt = g_mt.words;
    int k = 0;
    for (; k < kStateWords - kShift; ++k) mt[k] = Twist(mt[k], mt[k + 1], mt[k + kShift]);
    for (; k < kStateWords - 1; ++k) mt[k] = Twist(mt[k], mt[k + 1], mt[k + kShift - kStateWords]);
    mt[kStateWords] = mt[0];
    mt[k] = Twist(mt[k], mt[kStateWords], mt[kShift - 1]);
    for (int i = 0; i < kStateWords; ++i) g_mt.output[i] = Temper(mt[i]);
    g_mt.position = 0;
}
}  // namespace

void SeedMt19937(uint32_t s) {
    for (int i = 0; i < kStateWords; ++i) {
        uint32_t next = kSeedMultiplier * s + 1;
        g_mt.words[i] = (s & 0xFFFF0000) | (next >> 16);
        s = kSeedMultiplier * next + 1;
    }
    g_mt.mmx = plat::QueryCpu().hasMmx ? 1 : 0;
    g_mt.seeded = 1;
    RegenerateMt19937();
}

uint32_t NextMt19937() {
    if (g_mt.position >= kStateWords) {
        if (!g_mt.seeded) {
            SeedMt19937(kDefaultSeed);
        } else {
            RegenerateMt19937();
        }
    }
    return g_mt.output[g_mt.position++];
}

int GetRandomMmxFlag() {
    return g_mt.mmx;
}

// The system timer, not the engine's clock: that one reads about the same at every start-up,
// which would give every run the same sequence.
void SeedRandomFromMilliClock() {
    SeedMt19937(plat::BootMilliClock());
}

// ---------------------------------------------------------------- bodies

int GetRandomInRange_NoLock(int max) {
    uint64_t range = uint64_t(uint32_t(max)) + 1;
    return int((uint64_t(NextMt19937()) * range) >> 32);
}

int SetRandomSeed_NoLock(int seed) {
    SeedMt19937(uint32_t(seed));
    return 0;
}

// ---------------------------------------------------------------- entries

int GetRandomInRange(int max) {
    return LockedCall([&] { return GetRandomInRange_NoLock(max); });
}
int SetRandomSeed(int seed) {
    return LockedCall([&] { return SetRandomSeed_NoLock(seed); });
}

// Random numbers: MT19937 with the 1998 reference seeding, drawn 624 tempered words at a time.
#pragma once

#include <cstdint>

void SeedMt19937(uint32_t seed);
uint32_t NextMt19937();
int GetRandomInRange_NoLock(int max);
int SetRandomSeed_NoLock(int seed);
// Start-up seeds the generator with the millisecond clock of that moment.
void SeedRandomFromMilliClock();
// 1 when the processor has MMX, as found by the last seeding.
int GetRandomMmxFlag();

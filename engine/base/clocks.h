// Clocks and dates: the millisecond clock, the microsecond clock with its choice of source
// (time-stamp counter, performance counter, millisecond timer) and the local date and time.
#pragma once

#include <cstdint>

struct DateTimeRecord;

int GetMilliTime_NoLock(int ignored);
int64_t GetMicroTime_NoLock(int useTimeStampCounter);
int GetLocalDateTime_NoLock(DateTimeRecord* out);

// Start-up's part: whether the performance counter won the timer test, and whether the
// time-stamp counter may be used (the library is up and the counter was measured).
void SetMicroClockPerformanceCounter(int use);
void SetMicroClockTimeStampReady(int ready);
int GetMicroClockPerformanceCounter();
// The performance counter's frequency in counts per second.
uint64_t GetPerformanceCounterFrequency();

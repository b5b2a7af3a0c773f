// Frame timing, measured after every mode change: which surface-to-surface copy is faster,
// the refresh rate, and one frame's length from scan-line trials; the paced vertical-blank
// wait that the windowed present runs; and the frame counter.
#include "app/engine_settings.h"
#include "base/clocks.h"
#include "base/entry.h"
#include "base/log.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_log.h"

namespace screen {

namespace {

namespace dd = plat::dd;

constexpr int kCopyTimingRounds = 8;
constexpr int kTrialsKnownRate = 4;
constexpr int kTrialsUnknownRate = 20;
constexpr int kMaxTrials = kTrialsUnknownRate;
constexpr int kExaminedSeries = 4;
constexpr int kSyncRounds = 3;
constexpr int kLowestRefreshRate = 60;
constexpr int kGdiRefreshRate = 60;
// A display that never reports a blank, or whose scan line never wraps, ends a measurement
// after this long in one loop instead of holding the program.
constexpr int kPollLimitMs = 1000;

// The display's position, read as the measurement reads it: the scan line keeps its last
// value while a blank is under way. Between reads the probe sleeps to the display clock's next
// change (a blank's start or end) instead of spinning: a spinning reader on a busy machine loses
// the processor for longer than a blank lasts and measures frames far too long. It holds a copy
// of the display's timing, not the display object, and touches no engine state.
struct DisplayProbe {
    dd::DisplayTiming timing;
    uint32_t line = 0;
    bool timedOut = false;

    bool InBlank() const { return dd::InVerticalBlank(timing); }
    uint32_t ScanLine() {
        dd::GetScanLine(timing, line);
        return line;
    }
    // Polls until the condition holds; false (and the probe marked) when the limit passed.
    template <class Condition>
    bool Until(Condition done) {
        if (timedOut) return false;
        int start = GetMilliTime_NoLock(0);
        while (!done()) {
            if (GetMilliTime_NoLock(0) - start > kPollLimitMs) {
                timedOut = true;
                return false;
            }
        }
        return true;
    }
    // Until the scan line wraps below where it was or a blank begins.
    bool UntilLineWrapsOrBlank() {
        uint32_t start = ScanLine();
        return Until(
            [&] { return InBlank() || ScanLine() < start || dd::WaitForVerticalBlank(timing) == dd::kOk; });
    }
    bool UntilBlankOver() {
        return Until([&] { return !InBlank() || dd::WaitForVerticalBlankEnd(timing) == dd::kOk; });
    }
};

// What the trials of one measurement found: the frame time (-1: none), the refresh rate from
// their mean (-1 unless it was unknown and found), and the last series' trials.
struct FrameTrials {
    int frameTime = -1;
    int refreshRate = -1;
    int trials[kMaxTrials] = {};
};

// The trials themselves, on the display clock alone: they may run with the library lock given up.
FrameTrials RunFrameTrials(const dd::DisplayTiming& timing, int perSeries, bool rateKnown) {
    FrameTrials found;
    DisplayProbe probe{timing};
    for (int i = 0; i < kSyncRounds; ++i) {
        probe.UntilLineWrapsOrBlank();
        probe.UntilBlankOver();
    }
    probe.UntilLineWrapsOrBlank();

    int64_t microSum = 0, trialCount = 0;
    for (int series = 1; series <= kExaminedSeries + 1 && !probe.timedOut; ++series) {
        for (int i = 0; i < perSeries && !probe.timedOut; ++i) {
            int ms0 = GetMilliTime_NoLock(0);
            int64_t us0 = GetMicroTime_NoLock(0);
            probe.UntilBlankOver();
            probe.UntilLineWrapsOrBlank();
            found.trials[i] = GetMilliTime_NoLock(0) - ms0;
            microSum += GetMicroTime_NoLock(0) - us0;
            ++trialCount;
        }
        if (probe.timedOut || series > kExaminedSeries) break;
        found.frameTime = FrameTimeFromTrials(found.trials, perSeries);
        if (!rateKnown && found.refreshRate == -1 && trialCount > 0)
            found.refreshRate = RefreshRateFromMeanMicros(microSum / trialCount);
        if (found.frameTime != -1) break;
    }
    return found;
}

void TimeCopyMethods() {
    ScreenState& s = Screen();
    dd::Surface* source = ScreenSurfaceForId(kScreenFront);
    dd::Surface* target = s.work1;
    if (!source || !target) return;
    Rect rect{0, 0, ScreenWidth(), ScreenHeight()};
    plat::Rect r{rect.left, rect.top, rect.right, rect.bottom};
    int64_t t0 = GetMicroTime_NoLock(0);
    for (int i = 0; i < kCopyTimingRounds; ++i) dd::BltFast(target, 0, 0, source, &r, false);
    int64_t bltFast = GetMicroTime_NoLock(0) - t0;
    int64_t t1 = GetMicroTime_NoLock(0);
    dd::DeviceContext* targetDc = nullptr;
    dd::DeviceContext* sourceDc = nullptr;
    dd::GetDC(target, targetDc);
    dd::GetDC(source, sourceDc);
    for (int i = 0; i < kCopyTimingRounds; ++i)
        dd::BitBlt(targetDc, 0, 0, rect.right, rect.bottom, sourceDc, 0, 0);
    if (sourceDc) dd::ReleaseDC(source, sourceDc);
    if (targetDc) dd::ReleaseDC(target, targetDc);
    int64_t bitBlt = GetMicroTime_NoLock(0) - t1;
    s.bitBltPreferred = bitBlt <= bltFast ? 1 : 0;
    WriteLogLineFmt("サーフェス間転送には %s を使用します", s.bitBltPreferred ? "BitBlt" : "BltFast");
    WriteLogLineFmt("BitBlt:%.0lfμs   BltFast:%.0lfμs", double(bitBlt), double(bltFast));
}

void MeasureRefreshRate() {
    ScreenTiming& t = Timing();
    t.refreshRate = -1;
    if (!Settings().mainWindow) return;
    int rate = dd::DesktopRefreshRate();
    t.refreshRate = rate < kLowestRefreshRate ? -1 : rate;
}

// False when the screen was ended or changed again while the trials let the lock go: the
// values measured are then of no use and nothing is stored.
bool MeasureFrameTime(bool outsideLock) {
    ScreenState& s = Screen();
    ScreenTiming& t = Timing();
    t.frameTime = -1;
    if (s.gdiOutput) {
        t.refreshRate = kGdiRefreshRate;
        t.minWaitInterval = -1;
        return true;
    }
    dd::DisplayTiming timing{};
    if (dd::GetDisplayTiming(s.object, timing) != dd::kOk) {
        t.minWaitInterval = -1;
        return true;
    }
    const bool rateKnown = t.refreshRate != -1;
    const int perSeries = rateKnown ? kTrialsKnownRate : kTrialsUnknownRate;
    t.scanLines = timing.height;
    LogFmt("スキャンラインの数:%d\n", t.scanLines);

    FrameTrials found;
    if (outsideLock) {
        // The other threads' lines meanwhile stand at the log's own level.
        const uint32_t changes = ScreenChangeCount();
        DecreaseLogIndent_NoLock();
        WaitOutsideLibraryLock([&] { found = RunFrameTrials(timing, perSeries, rateKnown); });
        if (ScreenChangeCount() != changes) return false;
        IncreaseLogIndent_NoLock();
    } else {
        found = RunFrameTrials(timing, perSeries, rateKnown);
    }
    t.frameTime = found.frameTime;
    if (!rateKnown) t.refreshRate = found.refreshRate;
    if (t.frameTime != -1)
        WriteLogLineFmt("１フレーム当たりの時間は %d msecです", t.frameTime);
    else
        WriteLogText("１フレームの時間を正常に取得できませんでした\n");
    for (int i = 0; i < perSeries; ++i) WriteLogLineFmt("\tTri%02d:%d msec", i, found.trials[i]);
    t.minWaitInterval = MinWaitIntervalFor(t.frameTime);
    return true;
}

}  // namespace

int FrameTimeFromTrials(const int* trials, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (trials[j] == trials[i]) return trials[i];
    return -1;
}

int RefreshRateFromMeanMicros(int64_t meanMicros) {
    if (meanMicros <= 0) return -1;
    int64_t q = 10000000 / meanMicros;
    return int(q / 10 + (q % 10 > 5 ? 1 : 0));
}

int MinWaitIntervalFor(int frameTime) {
    return frameTime == -1 ? -1 : (2 * frameTime - 4) / 3;
}

bool MeasureScreenTiming(bool outsideLock) {
    ScreenState& s = Screen();
    if (s.softwareRender != 1 || s.bits == 8) TimeCopyMethods();
    MeasureRefreshRate();
    return MeasureFrameTime(outsideLock);
}

int WaitVerticalBlankPaced() {
    ScreenState& s = Screen();
    dd::DisplayTiming timing;
    if (!s.object || dd::GetDisplayTiming(s.object, timing) != dd::kOk) return -1;
    const ScreenTiming& t = Timing();
    const int early = t.minWaitInterval - (GetMilliTime_NoLock(0) - t.lastPacedWait);
    const uint64_t lastMet = t.pacedRefresh;
    uint64_t met = 0;
    // The sleeps touch nothing of the engine's (the display's timing is a copy): the program's
    // other threads run on meanwhile.
    WaitOutsideLibraryLock([&] {
        if (early > 0) {
            plat::SleepMs(early);
            dd::WaitForVerticalBlank(timing);
        } else {
            plat::SleepMs(0);
            // A blank under way counts as met unless the last wait met it already: a frame drawn
            // in less than the blank lasts would otherwise show again in the same refresh, and a
            // light loop would run many times the refresh rate.
            if (!dd::InVerticalBlank(timing) || dd::RefreshNumber(timing) == lastMet)
                dd::WaitForVerticalBlank(timing);
        }
        met = dd::RefreshNumber(timing);
    });
    Timing().pacedRefresh = met;
    Timing().lastPacedWait = GetMilliTime_NoLock(0);
    return 0;
}

uint64_t GetFrameCounter() {
    return Timing().frameCounter;
}
int GetFrameTimeMs_NoLock() {
    return Timing().frameTime;
}
int QueryDisplayRefreshRate_NoLock() {
    return Timing().refreshRate;
}

}  // namespace screen

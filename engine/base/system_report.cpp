// System report: the OS (an NT-family system whose text comes from uname), the processor's
// vendor, brand, MMX and clock speed measured with the time-stamp counter over 100 ms.
#include "base/system_report.h"

#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "base/entry.h"
#include "base/log.h"
#include "platform/system/system.h"

namespace {
SystemInfoRecord g_info;
SystemReportState g_report;
// Linux is reported as an NT-family system before Vista: the window shows the desktop-wide
// primary directly, so the temporary primary (Vista's stand-in front buffer) stays off unless
// a program asks for it.
constexpr int kLinuxOsCode = 0x107;

void CopyText(char* dst, const char* src) {
    if (dst) snprintf(dst, 256, "%s", src);
}

// The time-stamp counter's cycles in 100 ms, counted against the microsecond clock once a
// process: the processor does not change between two starts of the library, and each start
// would otherwise wait the 100 ms again. Each end is a pair of readings taken close together, so
// a thread switched out meanwhile (a loaded machine) does not skew the rate: only the measured
// span counts. The counter runs on while the thread sleeps through the span.
uint64_t CyclesPer100Ms() {
    static const uint64_t cycles = [] {
        auto pair = [](uint64_t& tsc, uint64_t& micros) {
            for (int tries = 0; tries < 100; ++tries) {
                uint64_t before = plat::MicroClock();
                tsc = plat::ReadTimeStampCounter();
                micros = plat::MicroClock();
                if (micros - before <= 20) return;
            }
        };
        uint64_t t0 = 0, u0 = 0, t1 = 0, u1 = 0;
        pair(t0, u0);
        plat::SleepMs(100);
        while (plat::MicroClock() - u0 < 100000) {
        }
        pair(t1, u1);
        return u1 > u0 ? (t1 - t0) * 100000 / (u1 - u0) : t1 - t0;
    }();
    return cycles;
}
}  // namespace

SystemInfoRecord* GetSystemInfoRecord() {
    return &g_info;
}
SystemReportState& GetSystemReportState() {
    return g_report;
}
void ResetSystemReportState() {
    g_info = SystemInfoRecord{};
    g_report = SystemReportState{};
}

void OutputSystemReport() {
    WriteLogText("システムの情報を出力します\n");
    IncreaseLogIndent_NoLock();
    WriteLogLineFmt("ＱＶライブラリ Ver%s", QVLIB_VERSION_TEXT);

    WriteLogText("ＯＳ  ");
    plat::OsInfo os = plat::QueryOs();
    g_report.osCode = kLinuxOsCode;
    snprintf(g_info.osText, sizeof g_info.osText, "%s ( Build %d %s )", os.name.c_str(), os.build,
             os.service.c_str());
    WriteLogLineFmt("%s", g_info.osText);
    g_report.directXVersion = 0x70000;

    plat::CpuInfo cpu = plat::QueryCpu();
    g_report.hasTsc = cpu.hasTsc;
    if (cpu.hasTsc) {
        const uint64_t cycles = CyclesPer100Ms();
        g_info.cpuSpeed = int32_t(double(cycles) * 0.00001);
        g_report.tscPerSecond = cycles * 10;
        WriteLogLineFmt("ＣＰＵ動作速度：大体%.2fGHz", g_info.cpuSpeed / 1000.0);
    }
    if (!cpu.hasCpuid) {
        WriteLogText("ＣＰＵＩＤ命令は使えません\n");
    } else if (!cpu.hasMmx) {
        WriteLogText("ＭＭＸは使えません\n");
    } else {
        WriteLogText("ＭＭＸ命令を使用します\n");
        g_report.mmx = 1;
    }
    if (cpu.hasCpuid) {
        WriteLogText("ＣＰＵベンダ：");
        WriteLogText(cpu.vendor.c_str());
        WriteLogText("\n");
        if (!cpu.brand.empty()) {
            WriteLogLineFmt("ＣＰＵ名：%s", cpu.brand.c_str());
            CopyText(g_info.cpuName, cpu.brand.c_str());
        }
    }
    DecreaseLogIndent_NoLock();
}

int IsMmxAvailable_NoLock() {
    return g_report.mmx;
}

int GetLibraryVersionInfo_NoLock(int* libraryVersion, int* directXVersion, int* osCode) {
    if (libraryVersion) *libraryVersion = QVLIB_VERSION_NUMBER;
    if (directXVersion) *directXVersion = g_report.directXVersion;
    if (osCode) *osCode = g_report.osCode;
    return 0;
}

int QuerySystemInfo_NoLock(char* osText, char* secondText, char* cpuName, int* cpuSpeed, double* freePhysMB,
                           double* totalPhysMB, char* driverName, char* driverDesc, double* freeVideoMB,
                           double* totalVideoMB) {
    CopyText(osText, g_info.osText);
    CopyText(secondText, g_info.secondText);
    CopyText(cpuName, g_info.cpuName);
    if (cpuSpeed) *cpuSpeed = g_info.cpuSpeed;
    if (freePhysMB) *freePhysMB = double(g_info.freePhysMemory) / kBytesPerMB;
    if (totalPhysMB) *totalPhysMB = double(g_info.totalPhysMemory) / kBytesPerMB;
    CopyText(driverName, g_info.driverName);
    CopyText(driverDesc, g_info.driverDesc);
    if (freeVideoMB) *freeVideoMB = double(g_info.freeVideoMemory) / kBytesPerMB;
    if (totalVideoMB) *totalVideoMB = double(g_info.totalVideoMemory) / kBytesPerMB;
    return 0;
}

int IsMmxAvailable() {
    return LockedCall([] { return IsMmxAvailable_NoLock(); });
}
int GetLibraryVersionInfo(int* libraryVersion, int* directXVersion, int* osCode) {
    return LockedCall([&] { return GetLibraryVersionInfo_NoLock(libraryVersion, directXVersion, osCode); });
}
int QuerySystemInfo(char* osText, char* secondText, char* cpuName, int* cpuSpeed, double* freePhysMB,
                    double* totalPhysMB, char* driverName, char* driverDesc, double* freeVideoMB,
                    double* totalVideoMB) {
    return LockedCall([&] {
        return QuerySystemInfo_NoLock(osText, secondText, cpuName, cpuSpeed, freePhysMB, totalPhysMB,
                                      driverName, driverDesc, freeVideoMB, totalVideoMB);
    });
}

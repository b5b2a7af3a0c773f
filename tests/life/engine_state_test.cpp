#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "app/mouse_cursor.h"
#include "base/log.h"
#include "base/stream.h"
#include "base/system_report.h"
#include "test_support.h"

namespace {

// Clearing forgets every listed block of the process, so it runs in a child process where
// nothing else holds one. The child prints what went wrong and exits with 1.
void ClearAfterAllocationLogLineAndReport() {
    std::string wrong;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) wrong += std::string(what) + "\n";
    };
    qvtest::StartFreshLog();
    void* block = AllocTracked(100, "kept.cpp", 1);
    WriteLogString("before\n");
    OutputSystemReport();
    expect(block != nullptr && GetAllocCount() >= 1, "allocation before the clear");
    expect(GetSystemInfoRecord()->osText[0] != 0, "report before the clear");
    std::string logPath = qvtest::CurrentDir() + "/" + GetLogFileName();
    std::string logBefore = qvtest::ReadFileBytes(logPath);

    SetUseArchiveFiles(0);
    expect(GetPlainFilesFlag_NoLock() == 1, "plain files before the clear");

    expect(ClearLibraryState() == 0, "result 0");

    expect(GetPlainFilesFlag_NoLock() == 0 && IsDefaultFileAccessTable_NoLock() == 1,
           "archive-aware default set after the clear");
    expect(IsMouseCursorHidden_NoLock() == 1, "cursor shown state cleared");

    expect(GetAllocCount() == 0, "block count cleared");
    expect(GetAllocTotalSize() == 0, "total size cleared");
    expect(GetLogStartupDirectory()[0] == 0 && GetLogFileName()[0] == 0, "log place cleared");
    WriteLogString("after\n");
    expect(qvtest::ReadFileBytes(logPath) == logBefore, "nothing written once the log is cleared");
    char os[256] = "x", cpu[256] = "x";
    int speed = -1;
    QuerySystemInfo(os, nullptr, cpu, &speed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    expect(os[0] == 0 && cpu[0] == 0 && speed == 0, "system report record cleared");
    int dx = -1, osCode = -1;
    GetLibraryVersionInfo(nullptr, &dx, &osCode);
    expect(dx == 0 && osCode == 0 && IsMmxAvailable() == 0, "system report results cleared");
    // The lock is made again on its next use, and the allocator starts a new list.
    void* again = AllocTracked(8, "", 0);
    expect(again != nullptr && GetAllocCount() == 1 && CheckAllocHeaders() == 0, "allocator usable again");
    FreeTracked(again);
    expect(GetAllocCount() == 0, "allocator empty again");
    // The forgotten block is not freed: _Exit skips the leak check at exit.
    fputs(wrong.c_str(), stderr);
    std::_Exit(wrong.empty() ? 0 : 1);
}

}  // namespace

TEST(ClearLibraryStateDeathTest, ClearsAllocatorLogAndSystemReport) {
    EXPECT_EXIT(ClearAfterAllocationLogLineAndReport(), ::testing::ExitedWithCode(0), "");
}

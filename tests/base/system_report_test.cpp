/*
 * Checks the system report by its text in the log and the version and system queries by their
 * results, with the processor lines tested on x86-64 alone; the log is started fresh before the
 * report and its state reset afterwards.
 */
#include <gtest/gtest.h>

#include "QvLib.h"
#include "base/system_report.h"
#include "test_support.h"

TEST(SystemReport, WritesTheMachineInTheLogShapes) {
    qvtest::StartFreshLog();
    SetLogTimeStamp(0);
    OutputSystemReport();
    std::string log = qvtest::ReadLog();
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // It needs the time stamp switched off above, or the first line would not begin with this
    // text.
    EXPECT_EQ(
        log.rfind(
            "システムの情報を出力します\r\n\tＱＶライブラリ Ver" QVLIB_VERSION_TEXT "\r\n\tＯＳ  Linux ", 0),
        0u)
        << log;
    EXPECT_NE(log.find(" ( Build "), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(log.find("\tＣＰＵ動作速度：大体"), std::string::npos) << log;
    EXPECT_NE(log.find("GHz\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tＣＰＵベンダ："), std::string::npos);
    EXPECT_NE(log.find("\tＭＭＸ命令を使用します\r\n"), std::string::npos);
    EXPECT_EQ(IsMmxAvailable(), 1);
    int speed = 0;
    char cpu[256] = "untouched";
    QuerySystemInfo(nullptr, nullptr, cpu, &speed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GT(speed, 100);
    EXPECT_NE(std::string(cpu), "untouched");
#endif
    EXPECT_EQ(GetLogIndent(), 0);
    ResetLogState();
}

TEST(SystemReport, VersionInfoAndNullQueries) {
    int lib = 0, dx = 0, os = 0;
    EXPECT_EQ(GetLibraryVersionInfo(&lib, &dx, &os), 0);
    EXPECT_EQ(lib, QVLIB_VERSION_NUMBER);
    EXPECT_EQ(GetLibraryVersionInfo(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QuerySystemInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
}

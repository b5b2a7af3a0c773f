/*
 * Checks what the log writer puts in its file and hands to the debugger, byte for byte. The tests
 * run in a fixture that starts a fresh log first and resets the log state after, then write texts,
 * read the whole file back and compare it. Since the millisecond stamps differ from run to run, a
 * test either strips them with a helper or turns them off. Debugger output is caught by a sink
 * that appends to a string local to the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "QvLib.h"
#include "base/log.h"
#include "platform/system/system.h"
#include "test_support.h"

namespace {

// The log without its millisecond stamps ("123:" at the start of each line).
std::string Unstamped(const std::string& log) {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < log.size(); ++i) {
        if (lineStart) {
            size_t j = i;
            while (j < log.size() && isdigit((unsigned char)log[j])) ++j;
            // A stamp needs at least one digit and then a colon: "123:a" resumes at the 'a', while
            // "123a" is kept whole.
            if (j > i && j < log.size() && log[j] == ':') i = j + 1;
            lineStart = false;
            // A log that ends right after a stamp has no character left to copy.
            if (i >= log.size()) break;
        }
        out += log[i];
        if (log[i] == '\n') lineStart = true;
    }
    return out;
}

class LogFile : public ::testing::Test {
  protected:
    void SetUp() override { qvtest::StartFreshLog(); }
    void TearDown() override { ResetLogState(); }
};

}  // namespace

TEST_F(LogFile, LinesCarryStampIndentationAndCrLf) {
    // The text ends without a line end, so the next write continues its line and gets no stamp.
    WriteLogString("a\nb");
    WriteLogString("c\n");
    IncreaseLogIndent();
    IncreaseLogIndent();
    WriteLogString("deep\n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    DecreaseLogIndent();  // stays at 0
    WriteLogString("top\n");
    std::string log = qvtest::ReadLog();
    EXPECT_EQ(Unstamped(log), "a\r\nbc\r\n\t\tdeep\r\ntop\r\n");
    // Every line but the continued one starts with a decimal stamp and a colon.
    EXPECT_TRUE(isdigit((unsigned char)log[0]));
    // The raw log shows that "b", which starts a line in the middle of a text, has no stamp
    // either.
    EXPECT_NE(log.find(":a\r\nbc\r\n"), std::string::npos) << log;
}

TEST_F(LogFile, LineEndConversionTable) {
    // In the third case the first LF gains a CR, the scan stops at the CR LF after q, and the LF
    // after r stays bare.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"\n", "\r\n"},
        {"x\r\ny\n", "x\r\ny\n"},  // stops at the first LF that has its CR
        {"p\nq\r\nr\n", "p\r\nq\r\nr\n"},
        {"\x81\x0a"
         "z\n",
         "\x81\x0a"
         "z\r\n"},  // a double-byte character is never split
    };
    SetLogTimeStamp(0);
    for (const Case& c : cases) {
        qvtest::StartFreshLog();
        // Stamps are turned off again after each fresh start, so the file can be compared whole.
        SetLogTimeStamp(0);
        WriteLogString(c.text);
        EXPECT_EQ(qvtest::ReadLog(), c.written) << c.text;
    }
}

TEST_F(LogFile, JapaneseTextIsShiftJis) {
    SetLogTimeStamp(0);
    WriteLogString("ＱＶライブラリ\n");
    EXPECT_EQ(qvtest::ReadLog(), "\x82\x70\x82\x75\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a\r\n");
}

TEST_F(LogFile, FormattedTextsAreBoundedAt1023Characters) {
    SetLogTimeStamp(0);
    std::string exact(1023, 'x');
    WriteLogFmt("%s", exact.c_str());
    EXPECT_EQ(qvtest::ReadLog(), exact);
    qvtest::StartFreshLog();
    SetLogTimeStamp(0);
    std::string huge(5000, 'y');
    WriteLogFmt("%s", huge.c_str());
    EXPECT_EQ(qvtest::ReadLog(), std::string(1023, 'y'));
    qvtest::StartFreshLog();
    SetLogTimeStamp(0);
    WriteLogLineFmt("%s", huge.c_str());  // the line end survives the cut
    std::string log = qvtest::ReadLog();
    // The limit of 1023 counts the LF: 1022 letters and the LF fit, then the LF becomes CR LF,
    // giving 1024 bytes.
    EXPECT_EQ(log.size(), 1022u + 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(LogFile, OffSwitchAndUserWindowRouting) {
    std::string seen;
    plat::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    SetLogOutput(0);
    WriteLogString("hidden\n");
    EXPECT_EQ(qvtest::ReadLog(), "");
    SetLogOutput(1);
    SetLogUserWindowFlag(1);
    WriteLogString("debugger only\n");
    SetLogUserWindowFlag(0);
    // The sink holds a pointer to the local string, so it is removed before that string goes away.
    plat::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(qvtest::ReadLog(), "");
    // "hidden" is missing here too, so the off switch silences the debugger as well as the file.
    EXPECT_EQ(seen, "debugger only\r\n");
}

TEST_F(LogFile, TextAlsoGoesToTheDebuggerWithTabsButNoStamp) {
    std::string seen;
    plat::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    IncreaseLogIndent();
    WriteLogString("hello\n");
    DecreaseLogIndent();
    plat::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(seen, "\thello\r\n");
}

TEST_F(LogFile, DatedNameFollowsTheLocalTime) {
    // Drops the log begun in SetUp, so that the directory and dated name are set before the file
    // is started.
    ResetLogState();
    SetLogStartupDirectory(qvtest::CurrentDir().c_str());
    SetLogDatedName(1);
    plat::LocalTime t = plat::GetLocalTime();
    StartLogFile();
    std::string name = GetLogFileName();
    // The month has no leading zero: March 2024 gives "Log2024_3_".
    std::string prefix = "Log" + std::to_string(t.year) + "_" + std::to_string(t.month) + "_";
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    WriteLogString("dated\n");
    EXPECT_NE(qvtest::ReadLog().find("dated"), std::string::npos);
    plat::DeleteFile(name.c_str());
}

TEST_F(LogFile, StartingAgainReplacesTheFile) {
    WriteLogString("first run\n");
    qvtest::StartFreshLog();
    WriteLogString("second run\n");
    std::string log = qvtest::ReadLog();
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_NE(log.find("second run"), std::string::npos);
}

// An empty text writes nothing, so the text after it carries the one stamp of its line.
TEST_F(LogFile, EmptyTextWritesNothing) {
    for (bool midLine : {false, true}) {
        qvtest::StartFreshLog();
        // Nothing lowers the indent again, yet both rounds expect one tab, so this relies on the
        // fresh start setting it back to 0.
        IncreaseLogIndent();
        if (midLine) WriteLogString("start ");
        EXPECT_EQ(WriteLogString(""), -1);
        WriteLogString("x\n");
        std::string log = qvtest::ReadLog();
        EXPECT_EQ(Unstamped(log), midLine ? "\tstart x\r\n" : "\tx\r\n") << log;
        // The texts contain no colon, so the first and last colon coincide unless a second stamp
        // was written.
        EXPECT_EQ(log.find(':'), log.rfind(':')) << "stamped twice: " << log;
    }
}

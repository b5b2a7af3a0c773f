// Log file. Each text is converted to CR LF line ends (stepping over Shift-JIS pairs), then
// appended to the log file. The file stays open between texts and each text goes to it in one
// unbuffered write, so a crash loses nothing already logged. The file is reached by its absolute
// path in the start-up directory, so writing a line never changes the process's current
// directory under other threads.
#include "base/log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/entry.h"
#include "platform/system/system.h"
#include "platform/system/text_encoding.h"

namespace {

struct LogState {
    int logOff = 0;
    int datedName = 0;
    int noTimeStamp = 0;
    int indent = 0;
    int midLine = 0;
    uint32_t startTime = 0;
    char fileName[256] = {};
    std::string startupDir;
    int userWindow = 0;
    int screenConsole = 0;
    plat::FileDesc file = plat::kNoFile;  // the open log, kept for the path it was opened by
    std::string filePath;
};

LogState g_log;

// Line feeds without their carriage return gain one, until the first line feed that already
// has one: from there the text is copied unchanged.
std::string ConvertLineEnds(const char* text) {
    std::string out;
    size_t n = strlen(text);
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (plat::IsShiftJisLeadByte(c) && i + 1 < n) {
            out += text[i];
            out += text[++i];
            continue;
        }
        if (c == '\n') {
            if (i > 0 && text[i - 1] == '\r') {
                out.append(text + i, n - i);
                return out;
            }
            out += '\r';
        }
        out += char(c);
    }
    return out;
}

std::string LogPath() {
    std::string path = g_log.startupDir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + g_log.fileName;
}

void CloseLog() {
    if (g_log.file != plat::kNoFile) plat::CloseFile(g_log.file);
    g_log.file = plat::kNoFile;
    g_log.filePath.clear();
}

// The log open at its end; reopened only when the start-up directory or the name changed.
plat::FileDesc OpenLog() {
    std::string path = LogPath();
    if (g_log.file != plat::kNoFile && path == g_log.filePath) return g_log.file;
    CloseLog();
    g_log.file = plat::OpenFileWrite(path.c_str(), true, false);
    if (g_log.file == plat::kNoFile) return plat::kNoFile;
    plat::SeekFile(g_log.file, 0, 2);
    g_log.filePath = path;
    return g_log.file;
}

}  // namespace

int FormatBounded(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0) return 0;
    if (!format) format = "";
    int n = vsnprintf(buffer, size_t(size), format, args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n < size ? n : size - 1;
}

int StartLogFile() {
    if (g_log.logOff == 1 || g_log.userWindow == 1) return 1;
    if (g_log.datedName == 1) {
        plat::LocalTime t = plat::GetLocalTime();
        snprintf(g_log.fileName, sizeof g_log.fileName, "Log%d_%d_%d_%d_%d_%d.txt", t.year, t.month, t.day,
                 t.hour, t.minute, t.second);
    } else {
        snprintf(g_log.fileName, sizeof g_log.fileName, "Log.txt");
    }
    CloseLog();
    plat::DeleteFile(LogPath().c_str());
    OpenLog();
    g_log.indent = 0;
    g_log.midLine = 0;
    g_log.startTime = plat::MilliClock();
    return 1;
}

int WriteLogText(const char* text) {
    // An empty text writes nothing, not even the stamp: the line would still count as
    // unstarted and the next text would be stamped a second time.
    if (!text || !*text) return -1;
    // A line from work done with the lock given up (a load's decode) is written under it.
    if (OutsideLibraryLockHere()) return LockedCall([&] { return WriteLogText(text); });
    std::string converted = ConvertLineEnds(text);
    if (g_log.userWindow) {
        plat::DebugOutput(converted.c_str());
        return -1;
    }
    if (g_log.logOff == 1 || g_log.startupDir.empty() || !g_log.fileName[0]) return -1;
    plat::FileDesc fd = OpenLog();
    if (fd == plat::kNoFile) return -1;
    std::string line;
    if (g_log.midLine == 0) {
        if (!g_log.noTimeStamp) {
            char stamp[16];
            int n = snprintf(stamp, sizeof stamp, "%d:", int(plat::MilliClock() - g_log.startTime));
            line.append(stamp, size_t(n));
        }
        if (g_log.indent > 0) {
            std::string tabs(size_t(g_log.indent), '\t');
            line += tabs;
            plat::DebugOutput(tabs.c_str());
        }
    }
    line += converted;
    plat::WriteFile(fd, line.data(), line.size());
    plat::DebugOutput(converted.c_str());
    g_log.midLine = converted.back() != '\n';
    return -1;
}

int WriteLogLineFmtV(const char* format, va_list args) {
    char buffer[1024];
    int n = FormatBounded(buffer, sizeof buffer - 1, format, args);  // room kept for the line end
    buffer[n] = '\n';
    buffer[n + 1] = 0;
    return WriteLogText(buffer);
}

int WriteLogLineFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLogLineFmtV(format, args);
    va_end(args);
    return -1;
}

int IncreaseLogIndent_NoLock() {
    g_log.indent++;
    return 0;
}
int DecreaseLogIndent_NoLock() {
    if (g_log.indent > 0) g_log.indent--;
    return 0;
}
int SetLogTimeStamp_NoLock(int flag) {
    g_log.noTimeStamp = (flag == 0);
    return 0;
}
int SetLogOutput_NoLock(int flag) {
    g_log.logOff = (flag == 0);
    return 0;
}
int SetLogDatedName_NoLock(int flag) {
    g_log.datedName = flag;
    return 0;
}
int SetScreenConsoleFlag_NoLock(int value) {
    g_log.screenConsole = value;
    return 0;
}
int GetScreenConsoleFlag_NoLock() {
    return g_log.screenConsole;
}

void LogHexDump(const void* address, int size) {
    const unsigned char* p = static_cast<const unsigned char*>(address);
    auto ch = [](unsigned char c) { return c ? char(c) : ' '; };
    WriteLogText("\n");
    int row = 0;
    for (; row + 16 <= size; row += 16) {
        const unsigned char* b = p + row;
        WriteLogLineFmt(
            "%08x : %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x : "
            "%c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c\n",
            unsigned(uintptr_t(b)), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
            b[12], b[13], b[14], b[15], ch(b[0]), ch(b[1]), ch(b[2]), ch(b[3]), ch(b[4]), ch(b[5]), ch(b[6]),
            ch(b[7]), ch(b[8]), ch(b[9]), ch(b[10]), ch(b[11]), ch(b[12]), ch(b[13]), ch(b[14]), ch(b[15]));
    }
    if (row < size) {
        char line[128];
        char chars[17] = {};
        int len = snprintf(line, sizeof line, "%08x : ", unsigned(uintptr_t(p + row)));
        for (int i = 0; row + i < size; ++i) {
            len += snprintf(line + len, sizeof line - len, "%02x ", p[row + i]);
            chars[i] = ch(p[row + i]);
        }
        WriteLogText(line);
        WriteLogLineFmt(": %s\n", chars);
    }
}

void SetLogStartupDirectory(const char* dir) {
    g_log.startupDir = dir ? dir : "";
}
const char* GetLogStartupDirectory() {
    return g_log.startupDir.c_str();
}
void SetLogUserWindowFlag(int flag) {
    g_log.userWindow = flag;
}
const char* GetLogFileName() {
    return g_log.fileName;
}
int GetLogIndent() {
    return g_log.indent;
}

LogSettings GetLogSettings() {
    return {g_log.logOff, g_log.datedName, g_log.noTimeStamp};
}
void RestoreLogSettings(const LogSettings& s) {
    g_log.logOff = s.logOff;
    g_log.datedName = s.datedName;
    g_log.noTimeStamp = s.noTimeStamp;
}
void ResetLogState() {
    CloseLog();
    g_log = LogState{};
}

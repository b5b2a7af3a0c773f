// The log file: Shift-JIS lines with CR LF, a millisecond stamp and tab indentation, written
// to the start-up directory and mirrored to the debugger output.
#pragma once

#include <cstdarg>

int WriteLogText(const char* text);  // always -1
int WriteLogLineFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
int WriteLogLineFmtV(const char* format, va_list args);
int IncreaseLogIndent_NoLock();
int DecreaseLogIndent_NoLock();
int SetLogTimeStamp_NoLock(int flag);
int SetLogOutput_NoLock(int flag);
int SetLogDatedName_NoLock(int flag);
int SetScreenConsoleFlag_NoLock(int value);
int GetScreenConsoleFlag_NoLock();
int StartLogFile();
void LogHexDump(const void* address, int size);

// Formats into a fixed buffer, always terminated; an overlong text is cut at the buffer's end.
int FormatBounded(char* buffer, int size, const char* format, va_list args);

// Start-up's part in the log.
void SetLogStartupDirectory(const char* dir);
const char* GetLogStartupDirectory();
void SetLogUserWindowFlag(int flag);
const char* GetLogFileName();
int GetLogIndent();

// The settings that survive the clearing of the engine state block.
struct LogSettings {
    int logOff;
    int datedName;
    int noTimeStamp;
};
LogSettings GetLogSettings();
void RestoreLogSettings(const LogSettings& s);
// Everything back to zero, as the engine state block's clear leaves it.
void ResetLogState();

// Log writing for the screen module: formatted text written as it is (the texts carry their
// own line ends), and one indentation level opened for the length of a scope.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "base/log.h"

namespace screen {

inline int LogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline int LogFmt(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    FormatBounded(buffer, sizeof buffer, format, args);
    va_end(args);
    return WriteLogText(buffer);
}

// Every way out of a logged operation closes the level it opened.
struct LogIndentScope {
    LogIndentScope() { IncreaseLogIndent_NoLock(); }
    ~LogIndentScope() { DecreaseLogIndent_NoLock(); }
    LogIndentScope(const LogIndentScope&) = delete;
    LogIndentScope& operator=(const LogIndentScope&) = delete;
};

}  // namespace screen

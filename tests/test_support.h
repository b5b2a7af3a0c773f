// Small helpers shared by the test suites: a fresh log in the working directory and reading
// whole files back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/log.h"

namespace qvtest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string CurrentDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Starts a new, empty Log.txt in the working directory with default settings.
inline void StartFreshLog() {
    ResetLogState();
    SetLogStartupDirectory(CurrentDir().c_str());
    StartLogFile();
}

inline std::string ReadLog() { return ReadFileBytes(CurrentDir() + "/" + GetLogFileName()); }

}  // namespace qvtest

// Small helpers shared by the test suites: a fresh log in the working directory and reading
// whole files back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "platform/system.h"

namespace qvtest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string CurrentDir() {
    std::string dir;
    return plat::GetCurrentDir(dir) ? dir : ".";
}

// Starts a new, empty Log.txt in the working directory with default settings.
inline void StartFreshLog() {
    ResetLogState();
    SetLogStartupDirectory(CurrentDir().c_str());
    StartLogFile();
}

inline std::string ReadLog() {
    return ReadFileBytes(CurrentDir() + "/" + GetLogFileName());
}

}  // namespace qvtest

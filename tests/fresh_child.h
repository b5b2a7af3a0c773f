// One test of this program run in a fresh process of its own: a sweep the sanitized build may
// stop, or a start-up that may end the process, runs there. Not a fork of the running tests: a
// process that has used the 3D device keeps the GL driver's threads, which a fork does not carry.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvtest {

struct FreshChildRun {
    int exitCode = -1;  // -1: ended by a signal, or killed after its time
    std::string output;
};

// Runs testName in dir with the extra environment settings; the video driver and the rest of
// the environment pass through. The child is killed after limitSeconds.
inline FreshChildRun RunFreshChild(const std::string& testName, const std::string& env,
                                   const std::string& dir, int limitSeconds) {
    std::filesystem::create_directories(dir);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "cd '" + dir + "' && env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + env +
                                " timeout -s KILL " + std::to_string(limitSeconds) + " '" + exe +
                                "' --gtest_filter=" + testName + " >child_output.txt 2>&1";
    const int status = std::system(command.c_str());
    FreshChildRun run;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 137) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(dir + "/child_output.txt", std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

}  // namespace qvtest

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

// The sanitized build's leak checker stops every thread with ptrace at a process's exit, and its
// tracer now and then faults while it reads a thread's dynamic TLS (a slot the GL driver's
// libraries leave, which the checker misreads): the process then ends with the checker's own
// error after the child ran to its end. As lsan_tracer_retry.sh does for the test programs, such
// a child runs again; where the tracer faults once more, a last time with the leak checker off,
// so that the child's own answer is still read.
inline bool LeakCheckerCrashed(const std::string& output) {
    return output.find("Tracer caught signal") != std::string::npos &&
           output.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
}

// Runs the shell command made for an attempt (0, 1, 2; the leak checker off in the last, given as
// the environment setting to add) in dir, its output to dir/child_output.txt; the last wait
// status and that output.
template <class Command>
inline int RunWithLeakCheckerRetries(const std::string& dir, Command command, std::string* output) {
    int status = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string leakCheck;
        if (attempt == 2) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            leakCheck = "ASAN_OPTIONS='" + std::string(asan && *asan ? std::string(asan) + ":" : "") +
                        "detect_leaks=0' ";
        }
        status =
            std::system(("cd '" + dir + "' && " + command(leakCheck) + " >child_output.txt 2>&1").c_str());
        std::ifstream in(dir + "/child_output.txt", std::ios::binary);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!LeakCheckerCrashed(*output)) break;
    }
    return status;
}

// Runs testName in dir with the extra environment settings; the video driver and the rest of
// the environment pass through. The child is killed after limitSeconds.
inline FreshChildRun RunFreshChild(const std::string& testName, const std::string& env,
                                   const std::string& dir, int limitSeconds) {
    std::filesystem::create_directories(dir);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    FreshChildRun run;
    const int status = RunWithLeakCheckerRetries(
        dir,
        [&](const std::string& leakCheck) {
            return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + env + " " + leakCheck +
                   "timeout -s KILL " + std::to_string(limitSeconds) + " '" + exe +
                   "' --gtest_filter=" + testName;
        },
        &run.output);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 137) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace qvtest

// The fatal exit: log, the registered shut-down under the lock, the end of the process.
#include "base/library_abort.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "QvLib.h"
#include "base/library_lock.h"
#include "base/log.h"

namespace {

base::AbortShutdown g_shutdown = nullptr;

}  // namespace

namespace base {

void SetAbortShutdown(AbortShutdown shutdown) {
    g_shutdown = shutdown;
}

}  // namespace base

void AbortLibrary(const char* message) {
    // A program may call this between frames, while the pump thread wants the engine: shut-down
    // runs under the lock like every entry (it is recursive, so engine code holding it is fine).
    EnterLibraryLock();
    WriteLogText(message);
    WriteLogText("\n");
    if (g_shutdown) g_shutdown();
    DestroyLibraryLock();
    fflush(nullptr);
    std::_Exit(-1);
}

void AbortLibraryFmt(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    FormatBounded(buffer, sizeof buffer, format, args);
    va_end(args);
    AbortLibrary(buffer);
}

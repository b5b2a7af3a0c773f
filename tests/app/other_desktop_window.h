// Another program's window on the test's X server (xlogo), which takes the focus from the
// engine's window when xdotool activates it; ended when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace qvtest {

class OtherDesktopWindow {
  public:
    // Starts xlogo titled `title` in the desktop's top-right corner; false when it did not show
    // within ten seconds.
    bool Start(const char* title) {
        char program[] = "xlogo", titleOption[] = "-title", geometryOption[] = "-geometry",
             geometry[] = "100x100+1160+20";
        std::string titleText = title;
        char* argv[] = {program, titleOption, titleText.data(), geometryOption, geometry, nullptr};
        // Its complaints about the desktop's resources are no part of the test's output.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "xlogo", &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) return false;
        return std::system(
                   ("timeout 10 xdotool search --sync --name " + titleText + " >/dev/null").c_str()) == 0;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    ~OtherDesktopWindow() { Stop(); }

  private:
    pid_t pid_ = 0;
};

}  // namespace qvtest

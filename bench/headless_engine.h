// The engine started for a benchmark run without a display: windowed, 32 bits, on display
// surfaces or in software rendering, drawing on the back buffer. A run that cannot start ends.
#pragma once

#include <cstdlib>

#include "QvLib.h"

// The benchmarks of the 3D device time it on this machine's GL even where that rasterises in
// software, which start-up otherwise leaves unused; set before start-up.
inline void AllowSoftwareDevice() {
    setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
}

inline void StartHeadlessEngine(int width, int height, bool softwareRender) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ChangeWindowMode(1);
    ChangeScreenMode(width, height, 32, 60);
    if (softwareRender) SetSoftwareRenderFlag(1);
    if (InitializeLibrary() != 0 || SetDrawTarget(-2) != 0) std::abort();
}

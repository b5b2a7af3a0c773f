// Platform layer, 3D device module: what its files share (not for the engine).
#pragma once

#include <cstddef>
#include <string>

#include "platform/d3d/d3d.h"

namespace plat::d3d {

// The process's context exists (made on first use); false when none can be made.
bool ContextAvailable();
// A test asked for a machine without a context.
bool ContextSimulatedAway();
// Makes the context current on this thread; false when it cannot be (none, or another thread
// holds it).
bool MakeCurrent();
// With the new context current: compiles the program and sets up the fixed objects; writes
// the renderer's name. False when the context cannot run them.
bool InitRenderer(char* name, size_t size);
// The EGL driver's name of the context's display ("iris", "swrast"...) and the DRM device file
// it opened ("/dev/dri/card0"); each empty where EGL does not say (or there is no context).
void DescribeContextDevice(std::string& eglDriver, std::string& drmFile);
// Sends the draws the device has been collecting (consecutive lists of one kind under the same
// states go to GL as one draw), before anything reads or replaces what they draw with.
void FlushPendingDraws();

}  // namespace plat::d3d

// The screen's table of operations for graphs, and its slots read with their absences.
#include "graphics/graph_screen_ops.h"

namespace {

GraphScreenOps g_ops;

}  // namespace

void InstallGraphScreenOps(const GraphScreenOps* ops) {
    g_ops = ops ? *ops : GraphScreenOps{};
}

const GraphScreenOps& ScreenOps() {
    return g_ops;
}

plat::dd::Object* ScreenObject() {
    return g_ops.directDrawObject ? g_ops.directDrawObject() : nullptr;
}

bool ScreenOutputReady() {
    return g_ops.outputExists && g_ops.outputExists();
}

int ScreenSoftwareRender() {
    return g_ops.softwareRender ? g_ops.softwareRender() : 0;
}

int ScreenDisplayBits() {
    return g_ops.displayBits ? g_ops.displayBits() : 0;
}

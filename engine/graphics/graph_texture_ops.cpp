// The 3D back end's table of operations for texture graphs.
#include "graphics/graph_texture_ops.h"

namespace {

GraphTextureOps g_textureOps;

}  // namespace

void InstallGraphTextureOps(const GraphTextureOps* ops) {
    g_textureOps = ops ? *ops : GraphTextureOps{};
}

const GraphTextureOps& TextureOps() {
    return g_textureOps;
}

bool TextureDeviceUp() {
    return g_textureOps.deviceUp && g_textureOps.deviceUp() != 0;
}

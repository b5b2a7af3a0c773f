// Platform layer, 3D device module: a rectangle of a system-memory texture loaded into a texture
// the device draws with, at the same format; the device's copy of the texture follows the
// memory as after any write to it.
#include "platform/d3d/d3d.h"

namespace plat::d3d {

int Load(Device* device, dd::Surface* dst, int x, int y, dd::Surface* src, const plat::Rect* rect) {
    if (!device || !dst || !src || dst == src) return dd::kErrInvalidParams;
    if (!dd::SameFormat(dd::GetSurfaceInfo(dst).format, dd::GetSurfaceInfo(src).format))
        return dd::kErrInvalidPixelFormat;
    return dd::BltFast(dst, x, y, src, rect, false);
}

}  // namespace plat::d3d

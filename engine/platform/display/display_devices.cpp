// Platform layer, display module: pixel formats by depth, and the display devices: the
// desktop's displays, or as many as a test asks for.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/display/display.h"

namespace plat::dd {

namespace {

constexpr int kMaxDevices = 16;
int g_simulatedDevices = 0;

}  // namespace

// ---------------------------------------------------------------- formats

PixelFormat FormatForBits(int bits) {
    switch (bits) {
        case 8:
            return PixelFormat{8, 0, 0, 0, 0, 0};
        case 16:
            return PixelFormat{16, 0xF800, 0x07E0, 0x001F, 0, 0};
        case 24:
            return PixelFormat{24, 0xFF0000, 0xFF00, 0xFF, 0, 0};
        default:
            return PixelFormat{32, 0xFF0000, 0xFF00, 0xFF, 0, 0};
    }
}

bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
    return a.bits == b.bits && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask && a.depthMask == b.depthMask;
}

// ---------------------------------------------------------------- devices

std::vector<DeviceInfo> EnumerateDevices() {
    std::vector<DeviceInfo> out;
    bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    int count = g_simulatedDevices > 0 ? g_simulatedDevices : (video ? SDL_GetNumVideoDisplays() : 1);
    count = std::clamp(count, 1, kMaxDevices);
    const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
    for (int i = 0; i < count; ++i) {
        DeviceInfo d{};
        // The primary display has the all-zero id; the others a made-up one with their index.
        if (i > 0) {
            memcpy(d.guid, "QvDisplayDevice", 15);
            d.guid[15] = uint8_t(i);
        }
        d.driver = driver ? driver : "none";
        const char* name = (video && g_simulatedDevices == 0) ? SDL_GetDisplayName(i) : nullptr;
        d.description = name ? name : "Display " + std::to_string(i);
        d.videoMemoryTotal = kVideoMemoryTotal;
        d.videoMemoryFree = kVideoMemoryTotal;
        d.surfaceCaps =
            kCapsPrimary | kCapsOffscreen | kCapsFlip | kCapsSystemMemory | kCapsVideoMemory | kCapsZBuffer;
        out.push_back(d);
    }
    return out;
}

void SimulateDeviceCountForTests(int count) {
    g_simulatedDevices = std::max(count, 0);
}

}  // namespace plat::dd

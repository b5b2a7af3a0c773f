// The software shapes and the rotated blit with arbitrary coordinates, radii, angles, scales,
// blend states and draw areas on small images: the sanitizers see every write, which must stay
// inside the images.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "softrender/circle_ellipse.h"
#include "softrender/flood_fill.h"
#include "softrender/pixel_primitives.h"
#include "softrender/rotated_blit.h"

namespace {

// Reads the input as a stream of little-endian values; past the end everything is 0.
struct Reader {
    const uint8_t* p;
    size_t n;
    // Builds the value lowest byte first, so the bytes 01 02 00 00 give 0x0201, or 513. An input
    // that ends midway leaves the remaining high bytes 0.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(take()) << (8 * i);
        return v;
    }
    // The other readers all draw their bytes through here, so this one test keeps them from
    // reading past the input.
    uint8_t take() {
        if (n == 0) return 0;
        n--;
        return *p++;
    }
    // Mostly small values near the images, sometimes anything.
    int coord() {
        // 224 of the 256 selector values lead to one signed byte, -128 to 127; the other 32 take
        // four bytes and can give any 32-bit value.
        const uint8_t k = take();
        return k < 224 ? int(int8_t(take())) : int32_t(u32());
    }
    float real() {
        // Copying raw bits lets NaN, infinities and huge values through as angle and scale.
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

// Set after the first input, so later inputs in the same process reuse the tables.
bool g_ready = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) {
        screen::BuildBlendTables();
        SetBlendGraphRamp2D(nullptr, 128, 255);
        g_ready = true;
    }
    Reader in{data, size};
    const int type = in.take() & 1;
    // Adding 1 after the remainder keeps sizes from 1 to 48: a byte of 47 gives 48, a byte of 48
    // gives 1.
    const int w = 1 + in.take() % 48, h = 1 + in.take() % 48;
    MEMIMG dst{}, src{};
    if (InitMemImg(&dst, w, h, -1, 0, type, 0, 0, 0) != 0) return 0;
    std::memset(dst.pixels, 0x5A, size_t(dst.pitch) * size_t(h));
    const int sw = 1 + in.take() % 16, sh = 1 + in.take() % 16;
    // 0 sets neither of the two flags passed below, 1 the first, 2 the second; they are never set
    // together.
    const int kind = in.take() % 3;
    if (InitMemImg(&src, sw, sh, -1, in.u32(), type, kind == 1, kind == 2, 0) == 0)
        std::memset(src.pixels, 0xA5, size_t(src.pitch) * size_t(sh));
    // These settings outlive the call, so each operation sets all four fields below before it
    // draws.
    DrawSettings& ds = MutableDrawSettings();
    // Input is checked only between operations: one that starts on the last byte finishes with
    // zeros.
    for (int op = 0; op < 16 && in.n > 0; op++) {
        ds.blendMode = in.take() % 6;
        ds.blendParam = in.take();
        ds.drawColor = in.u32() & 0xFFFFFF;
        // Any draw area: the operations keep to the image even where the area reaches past it.
        ds.drawArea = Rect{in.coord(), in.coord(), in.coord(), in.coord()};
        const uint32_t colour = in.u32();
        switch (in.take() % 7) {
            case 0: {
                const Rect r{in.coord(), in.coord(), in.coord(), in.coord()};
                softrender::BlendFillMemImgRect(&dst, &r, colour);
                break;
            }
            case 1: {
                const int x1 = in.coord(), y1 = in.coord(), x2 = in.coord(), y2 = in.coord();
                softrender::DrawLineOnMemImg(&dst, x1, y1, x2, y2, colour);
                break;
            }
            case 2: {
                const int x = in.coord(), y = in.coord(), r = in.take() % 64;
                softrender::DrawCircleOnMemImg(&dst, x, y, r, colour, in.take() & 1);
                break;
            }
            case 3: {
                // Signed bytes make zero and negative radii possible, unlike the circle's 0 to 63.
                const int x = in.coord(), y = in.coord(), rx = int(int8_t(in.take())),
                          ry = int(int8_t(in.take()));
                softrender::DrawEllipseOnMemImg(&dst, x, y, rx, ry, colour, in.take() & 1);
                break;
            }
            case 4: {
                const int x = in.coord(), y = in.coord();
                // The last argument takes four more input bytes only when the flag bit is clear.
                softrender::FloodFillMemImg(&dst, x, y, colour, (in.take() & 1) ? 0xFFFFFFFFu : in.u32());
                break;
            }
            case 5: {
                const int x = in.coord(), y = in.coord();
                const float angle = in.real(), scale = in.real();
                // A source image that could not be made skips only this operation; the others need
                // just dst.
                if (src.pixels)
                    softrender::DrawMemImgRotated(&dst, &src, x, y, angle, scale, in.take() & 1,
                                                  in.take() & 1, nullptr);
                break;
            }
            default: {
                const softrender::PixelArrayEntry pixels[2] = {{in.coord(), in.coord(), colour, 0},
                                                               {in.coord(), in.coord(), colour, 0}};
                softrender::DrawPixelSetOnMemImg(&dst, pixels, 2);
                softrender::DrawBoxOutlineOnMemImg(&dst, in.coord(), in.coord(), in.coord(), in.coord(),
                                                   colour);
            }
        }
    }
    FreeMemImg(&src);
    FreeMemImg(&dst);
    return 0;
}

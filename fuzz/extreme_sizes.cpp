// Fuzz target: the public drawing, mask, derivation, stretched-copy and mesh entries of a
// running library driven with extreme coordinates, sizes and counts (the ends of the int range,
// values next to them, powers of two). Every entry must either draw what fits the target or
// refuse, without a signed overflow, an oversized allocation or a write outside any image, and
// in bounded time. QV_FUZZ_SURFACES=1 runs on display surfaces instead of software rendering.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QvLib.h"

namespace {

constexpr int kExtremes[] = {INT_MAX,    INT_MIN, INT_MAX - 1, INT_MIN + 1, INT_MAX / 2, INT_MIN / 2, 1 << 30,
                             -(1 << 30), 1 << 24, -(1 << 24),  65536,       65535,       -65536,      32767,
                             -32768,     60000,   32,          24,          0,           1,           -1,
                             2};

// Reads the input as a stream of values; past the end everything is 0.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t take() {
        if (n == 0) return 0;
        n--;
        return *p++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(take()) << (8 * i);
        return v;
    }
    // Half near the screen, the rest the ends of the range or anything at all.
    int value() {
        const uint8_t k = take();
        if (k < 128) return int(int8_t(take())) * 3;
        if (k < 240) return kExtremes[take() % (sizeof kExtremes / sizeof kExtremes[0])];
        return int32_t(u32());
    }
    double real() {
        static const double kReals[] = {0.0, 1.0, -1.0, 0.5, 2.0, 1e-9, 1e9, 1e300, -1e300, 0.7853981};
        const uint8_t k = take();
        return k < 200 ? kReals[k % 10] : double(int32_t(u32())) / 65536.0;
    }
};

int g_graph = -1, g_derived = -1;

void Start() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetLogOutput(0);
    ChangeWindowMode(1);
    ChangeScreenMode(32, 24, 32, 60);  // small, so that each input runs quickly
    const char* road = getenv("QV_FUZZ_SURFACES");
    if (!road || road[0] != '1') SetSoftwareRenderFlag(1);
    if (InitializeLibrary() != 0 || SetDrawTarget(-2) != 0) std::abort();
    g_graph = CreateEmptyGraph(8, 8, 1);
    if (g_graph == -1) std::abort();
    FillGraphWithColor(g_graph, 200, 100, 50, 255);
    g_derived = DeriveGraphFromRect(2, 2, 4, 4, g_graph);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader in{data, size};
    SetDrawClipRect(0, 0, 32, 24);
    SetBlendModeAndParam(0, 255);
    for (int op = 0; op < 6 && in.n > 0; op++) {
        const int graph = (in.take() & 1) ? g_graph : g_derived;
        const int trans = in.take() & 1;
        const uint32_t colour = in.u32();
        switch (in.take() % 20) {
            case 0:
                SetDrawClipRect(in.value(), in.value(), in.value(), in.value());
                break;
            case 1:
                SetBlendModeAndParam(in.take() % 5, in.take());
                break;
            case 2: {
                const int w = in.value(), h = in.value();
                // Patterns the engine may make are kept small here; those past the int range
                // must be refused before anything is allocated.
                const int64_t bytes = int64_t(w) * h;
                if (bytes > (1 << 16) && bytes <= INT32_MAX) break;
                const int pattern = CreateMaskPattern(w, h);
                if (pattern != -1) {
                    TileMaskPattern(in.value(), in.value(), in.value(), in.value(), pattern);
                    CombineMaskPattern(in.value(), in.value(), pattern, in.take() % 3);
                    DeleteMaskPattern(pattern);
                }
                break;
            }
            case 3: {
                const int x = in.value(), y = in.value(), w = in.value(), h = in.value();
                const int derived = DeriveGraphFromRect(x, y, w, h, graph);
                if (derived != -1) {
                    DrawGraphAt(in.value(), in.value(), derived, trans);
                    DrawGraphStretched(in.value(), in.value(), in.value(), in.value(), derived, trans);
                    DeleteGraphHandle(derived, 0);
                }
                break;
            }
            case 4: {
                const int x1 = in.value(), y1 = in.value(), x2 = in.value(), y2 = in.value();
                const int ox = in.value(), oy = in.value();
                const double scale = in.real(), angle = in.real();
                FillRectWithTiledGraph(x1, y1, x2, y2, ox, oy, scale, angle, graph, trans);
                break;
            }
            case 5: {
                const Rect source{in.value(), in.value(), in.value(), in.value()};
                const Rect dest{in.value(), in.value(), in.value(), in.value()};
                const int ids[] = {-2, -4, g_graph};
                StretchCopyScreenRect(&source, &dest, ids[in.take() % 3], ids[in.take() % 3]);
                break;
            }
            case 6: {
                const int x1 = in.value(), y1 = in.value(), x2 = in.value(), y2 = in.value();
                DrawGraphPartStretched(x1, y1, x2, y2, in.value(), in.value(), in.value(), in.value(), graph,
                                       trans);
                break;
            }
            case 7: {
                // The map is the program's: the counts stay within it, the places do not.
                int map[16];
                for (int& cell : map) cell = int(in.take() % 4) - 1;
                const int chips[2] = {g_graph, g_derived};
                const int columns = in.take() % 5, rows = in.take() % 5;
                DrawChipMap(in.value(), in.value(), columns, rows, map, 4, 2, chips, trans);
                break;
            }
            case 8: {
                int map[16];
                for (int& cell : map) cell = int(in.take() % 3) - 1;
                const int chips[2] = {g_graph, g_derived};
                DrawChipMapRegion(4, 4, map, 2, chips, trans, in.value(), in.value(), in.value(), in.value(),
                                  in.value(), in.value());
                break;
            }
            case 9: {
                int c[8];
                for (int& v : c) v = in.value();
                DrawGraphFourCorners(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, trans);
                break;
            }
            case 10: {
                int c[6];
                for (int& v : c) v = in.value();
                DrawColorTriangle(c[0], c[1], c[2], c[3], c[4], c[5], colour, in.take() & 1);
                break;
            }
            case 11: {
                const int x = in.value(), y = in.value();
                DrawGraphAt(x, y, graph, trans);
                break;
            }
            case 12: {
                const int x = in.value(), y = in.value(), r = in.value();
                DrawColorCircle(x, y, r, colour, in.take() & 1);
                break;
            }
            case 13: {
                // An ellipse whose rows that show lie far along its walk still steps through the
                // rows before them: its height is kept to where that walk stays short. Its width
                // may be anything: runs of columns are taken at once.
                const int x = in.value(), y = in.value();
                const int rx = in.value(), ry = in.value() % (1 << 16);
                DrawColorEllipse(x, y, rx, ry, colour, in.take() & 1);
                break;
            }
            case 14: {
                // Counts a mesh may have are kept small; the rest must be refused.
                auto count = [&in]() {
                    const int v = in.value();
                    return v > 0 && v <= 65536 ? 1 + v % 16 : v;
                };
                MeshVertex* vertices = nullptr;
                uint16_t* indices = nullptr;
                int vertexCount = 0, indexCount = 0;
                if (in.take() & 1)
                    BuildSphereMesh(&vertices, &vertexCount, &indices, &indexCount, 0, 0, 0, 1, count(),
                                    colour);
                else
                    BuildConeMesh(&vertices, &vertexCount, &indices, &indexCount, 0, 0, 0, 1, 1, count(),
                                  count(), colour);
                if (vertices) FreeTracked(vertices);
                if (indices) FreeTracked(indices);
                break;
            }
            case 15: {
                const int x = in.value(), y = in.value(), sx = in.value(), sy = in.value();
                DrawGraphPart(x, y, sx, sy, in.value(), in.value(), graph, trans, in.take() & 1);
                break;
            }
            case 16: {
                const int x1 = in.value(), y1 = in.value(), x2 = in.value(), y2 = in.value();
                DrawColorLine(x1, y1, x2, y2, colour, in.take() % 4);
                break;
            }
            case 17: {
                const int x1 = in.value(), y1 = in.value(), x2 = in.value(), y2 = in.value();
                DrawColorBox(x1, y1, x2, y2, colour, in.take() & 1);
                break;
            }
            case 18: {
                const int x = in.value(), y = in.value();
                DrawGraphRotated(x, y, in.real(), in.real(), graph, trans, in.take() & 1);
                break;
            }
            default: {
                const int x1 = in.value(), y1 = in.value(), x2 = in.value(), y2 = in.value();
                DrawGraphStretched(x1, y1, x2, y2, graph, trans);
            }
        }
    }
    return 0;
}

// One picture on every road: the same frame drawn in software rendering and on surfaces (16 and
// 32 bits) and through the 3D device (16 and 32 bits), read back through the public lock and held
// against software rendering at 32 bits. 3D under a program's own matrices (identity, a look-at
// camera with a perspective projection and viewports of its own), meshes and billboards agree
// within a pixel at the edges; graphs at float positions, quarter turns and line end points
// agree pixel for pixel; texture coordinates 0 to 1 span the graph whatever its texture's size;
// shapes crossing the screen's left and top edges take the 2D roads' pixels there; a fan is the
// list of its triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "screen/screen.h"

namespace every_road_pictures_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr float kPi = 3.14159265f;

struct Road {
    const char* name;
    bool software, device;
    int bits;
};

// The reference first.
const Road kRoads[] = {
    {"software 32", true, false, 32},  {"software 16", true, false, 16}, {"surfaces 32", false, false, 32},
    {"surfaces 16", false, false, 16}, {"device 32", false, true, 32},   {"device 16", false, true, 16},
};

struct Frame {
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t At(int x, int y) const { return pixels[size_t(y) * kW + size_t(x)]; }
    int Drawn() const {
        return int(std::count_if(pixels.begin(), pixels.end(), [](uint32_t v) { return v; }));
    }
};

struct Case {
    const char* name;
    int radius;    // how far (in pixels) a road may take a neighbouring pixel: 0 exact, 1 at edges
    int minDrawn;  // pixels the reference must cover, so that no comparison is empty
    std::function<void()> draw;
    int slivers = 0;  // far pixels allowed where the software triangles leave a seam or a sliver
};

// The graphs the cases draw, made again on each road.
struct Graphs {
    int blocks = -1;  // 64 x 64 in 16 x 16 blocks of distinct colours
    int odd = -1;     // 100 x 37 in 20 x 10 blocks: its texture is larger than the graph
    int small = -1;   // 15 x 9, each pixel its own colour
};
Graphs g_graphs;

uint32_t BlockColour(int bx, int by) {
    static const uint32_t kColours[] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020, 0x20E0E0, 0xE020E0,
                                        0xF08040, 0x4080F0, 0x80F040, 0xC0C0C0, 0x804020, 0x208040};
    return kColours[size_t(bx * 5 + by * 7) % (sizeof kColours / sizeof kColours[0])];
}

int MakeGraph(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    GraphImage image{};
    EXPECT_EQ(CreateGraphImageXRGB8(w, h, &image), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t v = 0xFF000000u | pixel(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage(&image);
    EXPECT_GE(graph, 0);
    return graph;
}

void MakeGraphs() {
    g_graphs.blocks = MakeGraph(64, 64, [](int x, int y) { return BlockColour(x / 16, y / 16); });
    g_graphs.odd = MakeGraph(100, 37, [](int x, int y) { return BlockColour(x / 20, y / 10); });
    g_graphs.small = MakeGraph(15, 9, [](int x, int y) {
        return 0x404040u | uint32_t(x * 12) << 16 | uint32_t(y * 20) << 8 | uint32_t((x + y) * 6);
    });
}

Vertex3D V3(float x, float y, float z, uint32_t rgb, float u = 0, float v = 0) {
    return Vertex3D{x, y, z, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255, u, v};
}
Vertex2D V2(float x, float y, float u, float v) {
    return Vertex2D{x, y, u, v, 255, 255, 255, 255};
}

// An untextured 2D vertex of its own colour (0xRRGGBB) and alpha.
Vertex2D Shaded(float x, float y, uint32_t rgb, uint8_t alpha = 255) {
    return Vertex2D{x, y, 0, 0, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), alpha};
}

void IdentityCamera() {
    Matrix4 id{};
    BuildIdentityMatrix(&id);
    LoadWorldMatrix(&id), LoadViewMatrix(&id), LoadProjectionMatrix(&id), LoadViewportMatrix(&id);
}

// A camera of the program's own: eye up and behind the origin looking at it, 90 degrees, near 1,
// far 1000, drawn into a viewport of the left or right half of the screen.
void OwnCamera(bool right) {
    Matrix4 world{}, view{}, projection{}, viewport{};
    BuildIdentityMatrix(&world);
    const Vector3 eye{0, 60, -150}, target{0, 0, 0}, up{0, 1, 0};
    MakeLookAtViewMatrix(&view, &eye, &target, &up);
    BuildPerspectiveMatrix(&projection, kPi / 2, 1.0f, 1000.0f);
    BuildViewportMatrix(&viewport, right ? 240.0f : 80.0f, 120.0f, 160.0f, 240.0f);
    LoadWorldMatrix(&world), LoadViewMatrix(&view), LoadProjectionMatrix(&projection);
    LoadViewportMatrix(&viewport);
}

void DepthOn() {
    SetZBufferEnable(1), SetZBufferWrite(1), SetZBufferCompare(4);
}

// Two triangles crossing in depth: each has a part in front of the other.
void CrossingTriangles(int graph) {
    const Vertex3D t[6] = {
        V3(-70, 0, -40, 0xE02020, 0, 0), V3(70, 0, 40, 0xE02020, 1, 0),  V3(-20, 90, 0, 0xE02020, 0.5f, 1),
        V3(-70, 0, 40, 0x20E020, 0, 0),  V3(70, 0, -40, 0x20E020, 1, 0), V3(20, 90, 0, 0x20E020, 0.5f, 1),
    };
    EXPECT_EQ(DrawTriangleList3D(t, 2, graph, 0), 0);
}

// A floor wider than the view whose near corners lie behind the eye: the part in front of the
// near plane shows.
void FloorThroughNearPlane(int graph) {
    const Vertex3D t[3] = {V3(-400, -20, -400, 0x2080E0, 0, 1), V3(400, -20, -400, 0x2080E0, 1, 1),
                           V3(0, -20, 400, 0x2080E0, 0.5f, 0)};
    EXPECT_EQ(DrawTriangleList3D(t, 1, graph, 0), 0);
}

// The engine's sphere mesh, textured by its own coordinates, as an indexed list or expanded.
void Sphere(bool indexed) {
    MeshVertex* mesh = nullptr;
    uint16_t* indices = nullptr;
    int vertexCount = 0, indexCount = 0;
    ASSERT_EQ(BuildSphereMesh(&mesh, &vertexCount, &indices, &indexCount, 0, 20, 0, 70, 10, 0xFFFFFFFF), 0);
    std::vector<Vertex3D> vertices;
    for (int i = 0; i < vertexCount; i++)
        vertices.push_back(V3(mesh[i].x, mesh[i].y, mesh[i].z, 0xFFFFFF, mesh[i].u, mesh[i].v));
    if (indexed) {
        EXPECT_EQ(
            DrawIndexedVertexList3D(vertices.data(), vertexCount, indices, indexCount, 4, g_graphs.blocks, 0),
            0);
    } else {
        std::vector<Vertex3D> list;
        for (int i = 0; i < indexCount; i++) list.push_back(vertices[indices[i]]);
        EXPECT_EQ(DrawVertexList3D(list.data(), indexCount, 4, g_graphs.blocks, 0), 0);
    }
    FreeTracked(mesh);
    FreeTracked(indices);
}

class EveryRoadPicturesTest : public lifetest::QuickModeScreenTest {
  protected:
    static void SetUpTestSuite() { setenv("QV_ALLOW_SOFTWARE_GL", "1", 1); }

    // A running library on the road with the back buffer selected and the cases' graphs made.
    static bool Start(const Road& road) {
        ResetEngineSettings();
        screen::ResetScreenState();
        UseWindowedMode();
        UseSurfaceRoad(!road.device);
        EXPECT_EQ(ChangeScreenMode(kW, kH, road.bits, 60), 0);
        if (road.software) SetSoftwareRenderFlag(1);
        EXPECT_EQ(InitializeLibrary(), 0);
        if (road.device && GetCurrentDirect3DDevice() == nullptr) {
            ADD_FAILURE() << "no 3D device on this machine";
            TerminateLibrary();
            return false;
        }
        EXPECT_EQ(SetDrawTarget(-2), 0);
        MakeGraphs();
        return true;
    }

    // The frames of every case on one road, each drawn after a clear to black with the depths
    // at the farthest: a quad at depth 1 drawn over the whole target, as a program may do.
    static std::vector<Frame> DrawOn(const Road& road, const std::vector<Case>& cases) {
        if (!Start(road)) return {};
        std::vector<Frame> frames;
        for (const Case& c : cases) {
            IdentityCamera();
            SetZBufferEnable(1), SetZBufferWrite(1), SetZBufferCompare(8);
            const float r = kW + 1, b = kH + 1;
            const Vertex3D far[6] = {V3(-1, -1, 1, 0), V3(r, -1, 1, 0), V3(-1, b, 1, 0),
                                     V3(r, b, 1, 0),   V3(-1, b, 1, 0), V3(r, -1, 1, 0)};
            EXPECT_EQ(DrawTriangleList3D(far, 2, -5, 0), 0);
            EXPECT_EQ(SetDrawTarget(-2), 0);  // the default camera and state again
            SetZBufferEnable(0), SetZBufferWrite(0), SetZBufferCompare(4);
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            c.draw();
            frames.push_back(Read());
        }
        TerminateLibrary();
        UseSurfaceRoad(false);
        return frames;
    }

    static Frame Read() { return Frame{lifetest::ReadBackBufferRgb(kW, kH)}; }

    // Channels within what a 16-bit pixel keeps.
    static bool Near(uint32_t a, uint32_t b) {
        for (int s : {0, 8, 16})
            if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > 9) return false;
        return true;
    }

    // Pixels of either frame whose colour the other frame has nowhere within radius pixels.
    static int FarPixels(const Frame& ref, const Frame& got, int radius, std::string* first) {
        auto nearIn = [&](const Frame& f, int x, int y, uint32_t v) {
            for (int dy = -radius; dy <= radius; dy++)
                for (int dx = -radius; dx <= radius; dx++) {
                    const int px = x + dx, py = y + dy;
                    if (px >= 0 && py >= 0 && px < kW && py < kH && Near(f.At(px, py), v)) return true;
                }
            return false;
        };
        int n = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const uint32_t p = ref.At(x, y), q = got.At(x, y);
                if (Near(p, q) || (nearIn(ref, x, y, q) && nearIn(got, x, y, p))) continue;
                if (!n++) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d): reference %06x, this road %06x", x, y, p, q);
                    *first = text;
                }
            }
        return n;
    }

    void CompareEveryRoad(const std::vector<Case>& cases) {
        std::vector<Frame> reference;
        for (const Road& road : kRoads) {
            SCOPED_TRACE(road.name);
            const std::vector<Frame> frames = DrawOn(road, cases);
            if (frames.size() != cases.size()) continue;
            if (reference.empty()) {
                reference = frames;
                for (size_t i = 0; i < cases.size(); i++)
                    EXPECT_GE(frames[i].Drawn(), cases[i].minDrawn) << cases[i].name;
                continue;
            }
            for (size_t i = 0; i < cases.size(); i++) {
                SCOPED_TRACE(cases[i].name);
                std::string first;
                EXPECT_LE(FarPixels(reference[i], frames[i], cases[i].radius, &first), cases[i].slivers)
                    << "first at " << first;
            }
        }
    }
};

// ---------------------------------------------------------------- 3D under the program's matrices

TEST_F(EveryRoadPicturesTest, ThreeDUnderTheProgramsOwnMatricesLooksTheSameOnEveryRoad) {
    const std::vector<Case> cases = {
        {"identity matrices, untextured", 1, 1200,
         [] {
             IdentityCamera();
             const Vertex3D t[3] = {V3(10, 20, 0.5f, 0xE04020), V3(60, 20, 0.5f, 0xE04020),
                                    V3(10, 70, 0.5f, 0xE04020)};
             EXPECT_EQ(DrawTriangleList3D(t, 1, -5, 0), 0);
         }},
        {"identity matrices, textured", 1, 1200,
         [] {
             IdentityCamera();
             const Vertex3D t[3] = {V3(10, 20, 0.5f, 0xFFFFFF, 0, 0), V3(60, 20, 0.5f, 0xFFFFFF, 1, 0),
                                    V3(10, 70, 0.5f, 0xFFFFFF, 0, 1)};
             EXPECT_EQ(DrawTriangleList3D(t, 1, g_graphs.blocks, 0), 0);
         }},
        // At the tips and along the line where the triangles cross, the roads round a sliver
        // one pixel wide a pixel or two differently.
        {"crossing triangles, untextured and textured", 1, 4000,
         [] {
             DepthOn();
             OwnCamera(false), CrossingTriangles(-5);
             OwnCamera(true), CrossingTriangles(g_graphs.blocks);
         },
         16},
        {"floor through the near plane, untextured", 1, 8000,
         [] {
             DepthOn();
             OwnCamera(false), FloorThroughNearPlane(-5);
         }},
        // Toward the horizon the texture shrinks to less than a texel a pixel: a road may take the
        // neighbouring texel there.
        {"floor through the near plane, textured", 1, 8000,
         [] {
             DepthOn();
             OwnCamera(true), FloorThroughNearPlane(g_graphs.blocks);
         },
         8},
        // The software triangles leave a pixel out here and there along an edge two triangles
        // share, where the back of the sphere shows, and take the slivers at the poles a row
        // further: a few dozen pixels of each sphere.
        {"sphere mesh, indexed and as a list", 1, 6000,
         [] {
             DepthOn();
             OwnCamera(false), Sphere(true);
             OwnCamera(true), Sphere(false);
         },
         80},
        {"five billboard forms", 1, 3000,
         [] {
             DepthOn();
             OwnCamera(false);
             EXPECT_EQ(DrawGraphBillboard(-40, 40, 0, g_graphs.blocks, 0), 0);
             EXPECT_EQ(DrawGraphBillboardScaled(40, 40, 0, 0.8, 1.4, g_graphs.blocks, 0), 0);
             OwnCamera(true);
             EXPECT_EQ(DrawGraphBillboardRotated(-40, 40, 0, 1.0, 0.6, g_graphs.blocks, 0, 0), 0);
             EXPECT_EQ(DrawGraphBillboardRotated(40, 40, 0, 0.7, -0.3, g_graphs.blocks, 0, 1), 0);
             EXPECT_EQ(DrawGraphBillboardPivoted(0, -30, 0, 10, 50, 1.0, 0.6, 0.4, g_graphs.blocks, 0, 0), 0);
         }},
    };
    CompareEveryRoad(cases);
}

// ---------------------------------------------------------------- one picture on every road

TEST_F(EveryRoadPicturesTest, GraphsLinesAndTextureCoordinatesLandOnTheSamePixelsOnEveryRoad) {
    const std::vector<Case> cases = {
        // The graph's texture is 128 x 64: its padding is no part of the picture.
        {"2D list, uv 0 to 1 on a 100 x 37 graph", 1, 20000,
         [] {
             const Vertex2D q[4] = {V2(20, 30, 0, 0), V2(160, 30, 1, 0), V2(20, 180, 0, 1),
                                    V2(160, 180, 1, 1)};
             EXPECT_EQ(DrawVertexList2D(q, 4, 5, g_graphs.odd, 0), 0);
         }},
        {"3D list, uv 0 to 1 on a 100 x 37 graph", 1, 20000,
         [] {
             IdentityCamera();
             const Vertex3D q[6] = {V3(20, 30, 0.5f, 0xFFFFFF, 0, 0),  V3(160, 30, 0.5f, 0xFFFFFF, 1, 0),
                                    V3(20, 180, 0.5f, 0xFFFFFF, 0, 1), V3(160, 180, 0.5f, 0xFFFFFF, 1, 1),
                                    V3(20, 180, 0.5f, 0xFFFFFF, 0, 1), V3(160, 30, 0.5f, 0xFFFFFF, 1, 0)};
             EXPECT_EQ(DrawVertexList3D(q, 6, 4, g_graphs.odd, 0), 0);
         }},
        {"billboard of a 100 x 37 graph", 1, 800,
         [] {
             OwnCamera(true);
             EXPECT_EQ(DrawGraphBillboard(0, 0, 0, g_graphs.odd, 0), 0);
         }},
        {"float positions truncated", 0, 400,
         [] {
             EXPECT_EQ(DrawGraphAtFloat(10.7f, -0.5f, g_graphs.small, 0), 0);
             EXPECT_EQ(DrawGraphAtFloat(40.5f, 30.99f, g_graphs.small, 0), 0);
             EXPECT_EQ(DrawGraphAtFloat(-3.9f, 60.2f, g_graphs.small, 0), 0);
             EXPECT_EQ(DrawGraphMirroredFloat(80.6f, 10.5f, g_graphs.small, 0), 0);
         }},
        {"quarter turns", 0, 500,
         [] {
             for (int k = 0; k < 4; k++) {
                 EXPECT_EQ(DrawGraphRotated(30 + 40 * k, 40, 1.0, k * kPi / 2, g_graphs.small, 0, 0), 0);
                 EXPECT_EQ(DrawGraphRotated(30 + 40 * k, 100, 1.0, k * kPi / 2, g_graphs.small, 0, 1), 0);
                 EXPECT_EQ(DrawGraphRotated(30 + 40 * k, 170, 2.0, k * kPi / 2, g_graphs.small, 0, 0), 0);
             }
         }},
        {"line end points", 0, 300,
         [] {
             const uint32_t white = MakeScreenColorValue(255, 255, 255);
             const int lines[][4] = {{10, 10, 60, 10},    {60, 20, 10, 20},   {10, 30, 10, 80},
                                     {20, 80, 20, 30},    {30, 30, 90, 60},   {90, 90, 30, 60},
                                     {100, 10, 110, 90},  {120, 90, 110, 10}, {130, 10, 180, 60},
                                     {180, 70, 130, 120}, {200, 50, 200, 50}};
             for (const auto& l : lines) EXPECT_EQ(DrawColorLine(l[0], l[1], l[2], l[3], white, 1), 0);
         }},
    };
    CompareEveryRoad(cases);
}

// Box frames with their corners in any order are the box between them, as filled boxes are.
TEST_F(EveryRoadPicturesTest, BoxFramesWithCornersInAnyOrderLandOnTheSamePixelsOnEveryRoad) {
    const std::vector<Case> cases = {
        {"box frames, corners in every order", 0, 600,
         [] {
             const uint32_t white = MakeScreenColorValue(255, 255, 255);
             EXPECT_EQ(DrawColorBoxFrame(10, 10, 110, 60, white), 0);
             EXPECT_EQ(DrawColorBoxFrame(230, 60, 130, 10, white), 0);
             EXPECT_EQ(DrawColorBoxFrame(10, 180, 110, 80, white), 0);
             EXPECT_EQ(DrawColorBoxFrame(230, 180, 130, 80, white), 0);
         }},
        // A frame a pixel or less across covers some pixels with two of its lines: blended, each
        // road weighs those pixels as often as the others do.
        {"thin frames blended over grey", 0, 300,
         [] {
             EXPECT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(128, 128, 128)), 0);
             const uint32_t colour = MakeScreenColorValue(240, 200, 40);
             const int modes[3][2] = {{1, 128}, {2, 160}, {4, 255}};
             for (int m = 0; m < 3; m++) {
                 SetBlendModeAndParam(modes[m][0], modes[m][1]);
                 const int y = 20 + 60 * m;
                 EXPECT_EQ(DrawColorBoxFrame(10, y, 110, y + 1, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(110, y + 10, 10, y + 11, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(130, y, 131, y + 40, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(150, y + 40, 149, y, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(170, y, 230, y, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(250, y, 250, y + 40, colour), 0);
                 EXPECT_EQ(DrawColorBoxFrame(270, y, 271, y + 1, colour), 0);
             }
             SetBlendModeAndParam(0, 255);
         }},
    };
    CompareEveryRoad(cases);
}

// Colour triangles at several slopes, filled or outlined: across the screen's left and top edges
// (each with a corner left of column 0 or above row 0), or inside it. The first four of each
// lie within 150 x 120 pixels.
void ColourTriangles(bool crossing, int fill, size_t count = 8) {
    const uint32_t c = MakeScreenColorValue(200, 120, 40);
    static const int kCrossing[8][6] = {{-7, 20, 30, 3, 25, 80},     {-20, 100, 15, 90, -2, 160},
                                        {60, -9, 120, 30, 90, -30},  {-13, -12, 40, 2, 3, 50},
                                        {150, -5, 230, -1, 180, 40}, {250, -40, 300, 20, 260, 5},
                                        {-30, 200, 5, 170, -1, 235}, {200, -1, 240, -1, 220, 30}};
    static const int kInside[8][6] = {{7, 20, 30, 3, 25, 80},      {20, 100, 45, 90, 22, 160},
                                      {60, 9, 120, 30, 90, 30},    {113, 112, 140, 122, 103, 150},
                                      {150, 5, 230, 1, 180, 40},   {250, 40, 300, 20, 260, 5},
                                      {30, 200, 55, 170, 41, 235}, {200, 60, 240, 60, 220, 90}};
    const auto& table = crossing ? kCrossing : kInside;
    for (size_t i = 0; i < count && i < 8; i++) {
        const int* v = table[i];
        EXPECT_EQ(DrawColorTriangle(v[0], v[1], v[2], v[3], v[4], v[5], c, fill), 0);
    }
}

// Where a shape crosses the screen's left or top edge, the 2D roads' conversion to whole pixels
// truncates toward zero: the pixels just left of column 0 or above row 0 land on it. The device
// draws the same picture there.
TEST_F(EveryRoadPicturesTest, ShapesCrossingTheFirstColumnAndTopRowLandOnTheSamePixelsOnEveryRoad) {
    const std::vector<Case> cases = {
        {"turned graphs crossing the left edge", 1, 2000,
         [] {
             const double angles[] = {0.3, 1.0, 2.5, 4.0};
             for (int i = 0; i < 4; i++)
                 EXPECT_EQ(
                     DrawGraphRotated(4 + i % 2 * 5, 30 + 55 * i, 3.0, angles[i], g_graphs.small, 0, i / 2),
                     0);
         }},
        // The 2D roads step the source position down from the first row they draw, in 14.18:
        // cut off at the top, a pixel whose source lies on a texel's edge may take its neighbour.
        {"turned graphs crossing the top edge", 1, 2000,
         [] {
             const double angles[] = {0.3, 1.0, 2.5, 4.0};
             for (int i = 0; i < 4; i++)
                 EXPECT_EQ(
                     DrawGraphRotated(40 + 60 * i, 3 + i % 2 * 4, 3.0, angles[i], g_graphs.small, 0, i / 2),
                     0);
         },
         2},
        {"quarter turns crossing the left and top edges", 0, 300,
         [] {
             for (int k = 0; k < 4; k++) {
                 EXPECT_EQ(DrawGraphRotated(3, 30 + 40 * k, 1.0, k * kPi / 2, g_graphs.small, 0, k / 2), 0);
                 EXPECT_EQ(DrawGraphRotated(60 + 50 * k, 2, 2.0, k * kPi / 2, g_graphs.small, 0, k % 2), 0);
             }
         }},
        {"turned graph over the top-left corner", 1, 500,
         [] { EXPECT_EQ(DrawGraphRotated(6, 5, 2.5, 0.7, g_graphs.small, 0, 0), 0); }},
        // The two triangles of the 2D roads, each a row lower where its top corner lies above row
        // 0; float corners truncated toward zero first.
        {"four-cornered graphs crossing the left and top edges", 0, 1500,
         [] {
             EXPECT_EQ(DrawGraphFourCorners(-9, 20, 40, 12, 47, 62, -2, 70, g_graphs.blocks, 0), 0);
             EXPECT_EQ(DrawGraphFourCorners(80, -13, 140, -5, 130, 45, 70, 37, g_graphs.blocks, 0), 0);
             EXPECT_EQ(DrawGraphFourCorners(200, -30, 260, -20, 250, 40, 190, 30, g_graphs.odd, 1), 0);
         }},
        {"four-cornered graphs at float corners crossing the left and top edges", 0, 1500,
         [] {
             EXPECT_EQ(DrawGraphFourCornersFloat(-9.5f, 20.3f, 40, 12, 47, 62, -2.7f, 70, g_graphs.blocks, 0),
                       0);
             EXPECT_EQ(
                 DrawGraphFourCornersFloat(180, -13.6f, 240, -5.2f, 230, 45, 170, 37, g_graphs.blocks, 0), 0);
         }},
        // Skewed, turned and mirrored inside the screen. (The device maps other shapes bilinearly,
        // the 2D roads as two triangles.)
        {"four-cornered graphs inside", 0, 4000,
         [] {
             EXPECT_EQ(DrawGraphFourCorners(20, 20, 90, 30, 80, 100, 10, 90, g_graphs.blocks, 0), 0);
             EXPECT_EQ(DrawGraphFourCorners(230, 20, 300, 60, 260, 110, 190, 70, g_graphs.small, 0), 0);
             EXPECT_EQ(DrawGraphFourCorners(200, 130, 120, 140, 130, 200, 210, 190, g_graphs.odd, 1), 0);
             EXPECT_EQ(DrawGraphFourCornersFloat(20.6f, 130.2f, 90.9f, 140.5f, 80.1f, 220.7f, 10.3f, 210.4f,
                                                 g_graphs.odd, 0),
                       0);
         }},
        // Corners above row 0 and left of column 0: the pixels whose centres lie inside, rows 0 to
        // 5, each with the columns left of its diagonal (0 to 5 - row).
        {"the triangle (-3, -3), (9, -3), (-3, 9)", 0, 20,
         [] {
             EXPECT_EQ(DrawColorTriangle(-3, -3, 9, -3, -3, 9, MakeScreenColorValue(255, 255, 255), 1), 0);
         }},
        {"filled triangles crossing the left and top edges", 0, 1000, [] { ColourTriangles(true, 1); }},
        {"outlined triangles crossing the left and top edges", 0, 200, [] { ColourTriangles(true, 0); }},
        {"filled triangles inside", 0, 1000, [] { ColourTriangles(false, 1); }},
        {"outlined triangles inside", 0, 200, [] { ColourTriangles(false, 0); }},
        // Cut by a draw area away from the origin, spans start at its left edge.
        {"triangles cut by a draw area", 0, 1000,
         [] {
             EXPECT_EQ(SetDrawClipRect(5, 4, 300, 200), 0);
             ColourTriangles(true, 1);
             ColourTriangles(false, 0);
             EXPECT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
         }},
        // Drawn into a graph, the triangle is truncated at the graph's own first column and row.
        {"triangles drawn into a graph", 0, 1000,
         [] {
             const int canvas = MakeDrawableGraph(150, 120);
             ASSERT_GE(canvas, 0);
             EXPECT_EQ(SetDrawTarget(canvas), 0);
             EXPECT_EQ(ClearDrawTargetImage(), 0);
             ColourTriangles(true, 1, 4);
             EXPECT_EQ(DrawColorTriangle(-3, -3, 5, -3, -3, 5, MakeScreenColorValue(255, 255, 255), 1), 0);
             EXPECT_EQ(SetDrawTarget(-2), 0);
             EXPECT_EQ(DrawGraphAt(40, 50, canvas, 0), 0);
             EXPECT_EQ(DeleteGraphHandleNoLog(canvas), 0);
         }},
        // Along and across each edge, lying mostly along x or mostly along y.
        {"lines crossing the edges", 0, 300,
         [] {
             const uint32_t c = MakeScreenColorValue(200, 120, 40);
             const int lines[][4] = {{230, -1, 180, 40},         {-5, 30, 40, 60},
                                     {20, -9, 24, 50},           {-1, 80, 60, 79},
                                     {5, 150, -3, 200},          {kW - 3, 100, kW + 20, 130},
                                     {kW - 1, 200, kW + 4, 260}, {300, kH - 2, 340, kH + 5},
                                     {100, kH - 1, 200, kH - 2}, {300, kH - 30, 296, kH + 9}};
             for (const auto& l : lines) EXPECT_EQ(DrawColorLine(l[0], l[1], l[2], l[3], c, 1), 0);
         }},
        {"2D triangle lists crossing the left and top edges, untextured and shaded", 1, 1000,
         [] {
             const Vertex2D t[9] = {
                 Shaded(-7, 20, 0xC87828),    Shaded(30, 3, 0x28C878),    Shaded(25, 80, 0x7828C8),
                 Shaded(60, -9.5f, 0x28C878), Shaded(120, 30, 0xC87828),  Shaded(90, -30, 0x7828C8),
                 Shaded(-20, -12, 0x7828C8),  Shaded(40, 2.4f, 0xC8C828), Shaded(3, 50, 0x28C8C8)};
             EXPECT_EQ(DrawTriangleList2D(t, 3, -5, 0), 0);
         }},
        {"2D vertex lists crossing the left and top edges", 1, 1000,
         [] {
             // The third triangle's tip lies just left of column 0's centre: no road draws column 0 there.
             const Vertex2D list[9] = {V2(-6.3f, 100, 0, 0), V2(50, 120, 1, 0),         V2(-2, 170, 0, 1),
                                       V2(140, -8.6f, 0, 0), V2(200, 30, 1, 0.5f),      V2(110, 45.5f, 0, 1),
                                       V2(-30, 185, 0, 0),   V2(0.3f, 205, 0.5f, 0.5f), V2(-30, 230, 0, 1)};
             EXPECT_EQ(DrawVertexList2D(list, 9, 4, g_graphs.blocks, 0), 0);
             const Vertex2D fan[5] = {V2(-3, -4, 0, 0), V2(60, 5, 1, 0), V2(50, 40, 1, 1), V2(10, 55, 0, 1),
                                      V2(-12, 30, 0, 0.5f)};
             EXPECT_EQ(DrawVertexList2D(fan, 5, 6, g_graphs.blocks, 0), 0);
         }},
    };
    CompareEveryRoad(cases);
}

// A fan is the list of its triangles (V0, V1, V2), (V3, V0, V2), (V4, V0, V3): drawn either way,
// translucent and shaded, textured or not, it gives the same picture on each road.
TEST_F(EveryRoadPicturesTest, AFanOfFiveDrawsTheSamePixelsAsItsTrianglesOnEveryRoad) {
    static const Vertex2D kFan[5] = {{100.3f, 100.6f, 0.5f, 0.5f, 40, 200, 230, 200},
                                     {160.7f, 60.2f, 1, 0, 230, 40, 40, 120},
                                     {171.1f, 140.5f, 1, 1, 40, 230, 40, 255},
                                     {110.4f, 172.9f, 0, 1, 230, 230, 40, 90},
                                     {40.8f, 121.3f, 0, 0.5f, 130, 40, 230, 170}};
    static const Vertex2D kList[9] = {kFan[0], kFan[1], kFan[2], kFan[3], kFan[0],
                                      kFan[2], kFan[4], kFan[0], kFan[3]};
    auto draw = [](const Vertex2D* v, int count, int type, int graph) {
        return [=] {
            EXPECT_EQ(SetBlendModeAndParam(1, 200), 0);
            EXPECT_EQ(DrawVertexList2D(v, count, type, graph, 0), 0);
            EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
        };
    };
    // Pairs: the fan, then its list.
    const std::vector<Case> cases = {
        {"untextured fan", 0, 4000, draw(kFan, 5, 6, -5)},
        {"untextured list", 0, 4000, draw(kList, 9, 4, -5)},
        {"textured fan", 0, 4000, [&] { draw(kFan, 5, 6, g_graphs.blocks)(); }},
        {"textured list", 0, 4000, [&] { draw(kList, 9, 4, g_graphs.blocks)(); }},
    };
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const std::vector<Frame> frames = DrawOn(road, cases);
        ASSERT_EQ(frames.size(), cases.size());
        for (size_t i = 0; i < cases.size(); i += 2) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_GE(frames[i].Drawn(), cases[i].minDrawn);
            int differ = 0;
            for (size_t k = 0; k < frames[i].pixels.size(); k++)
                differ += frames[i].pixels[k] != frames[i + 1].pixels[k];
            EXPECT_EQ(differ, 0);
        }
    }
}

// Lists with coordinates far beyond the screen, or not numbers, across the left edge: drawn (or
// left out) on every road without a fault.
TEST_F(EveryRoadPicturesTest, ListsWithFarCoordinatesAcrossTheLeftEdgeDrawWithoutAFault) {
    const float nan = std::nanf("");
    const Vertex2D far[9] = {V2(-1e30f, 5, 0, 0), V2(0.2f, 1e30f, 1, 0), V2(-3, -1e30f, 0, 1),
                             V2(-1e9f, -2, 0, 0), V2(0.4f, 3e9f, 1, 1),  V2(0.3f, -3e9f, 1, 0),
                             V2(nan, 10, 0, 0),   V2(0.1f, nan, 1, 0),   V2(-5, 60, 0, 1)};
    // The surface road refuses a list with coordinates that are not numbers (-1).
    auto drawn = [](int result) { return result == 0 || result == -1; };
    const std::vector<Case> cases = {{"far and not numbers", 0, 0, [&] {
                                          EXPECT_TRUE(drawn(DrawVertexList2D(far, 9, 4, g_graphs.blocks, 0)));
                                          EXPECT_TRUE(drawn(DrawVertexList2D(far, 9, 4, -5, 0)));
                                      }}};
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(DrawOn(road, cases).size(), 1u);
    }
}

// Triangles, lines and four-cornered graphs with corners at the ends of the int range, or float
// corners that are not numbers or far beyond it: drawn (or refused) on every road without a fault.
TEST_F(EveryRoadPicturesTest, ShapesWithExtremeCornersDrawWithoutAFault) {
    constexpr int lo = INT_MIN, hi = INT_MAX;
    const float nan = std::nanf(""), inf = INFINITY;
    auto drawn = [](int result) { return result == 0 || result == -1; };
    const std::vector<Case> cases = {
        {"extreme corners", 0, 0, [&] {
             const uint32_t c = MakeScreenColorValue(200, 120, 40);
             for (int fill : {0, 1}) {
                 EXPECT_TRUE(drawn(DrawColorTriangle(lo, lo, hi, 5, 3, hi, c, fill)));
                 EXPECT_TRUE(drawn(DrawColorTriangle(-8193, 0, 8191, 2, 0, 8192, c, fill)));
             }
             EXPECT_TRUE(drawn(DrawColorLine(lo, 5, hi, 7, c, 1)));
             EXPECT_TRUE(drawn(DrawColorLine(3, lo, 9, hi, c, 1)));
             EXPECT_TRUE(drawn(DrawGraphFourCorners(lo, lo, hi, lo, hi, hi, lo, hi, g_graphs.blocks, 0)));
             EXPECT_TRUE(drawn(
                 DrawGraphFourCorners(lo, 10, lo + 60, 20, lo + 50, 70, lo + 5, 60, g_graphs.blocks, 1)));
             EXPECT_TRUE(drawn(DrawGraphFourCornersFloat(nan, 0, 60, 0, 60, 60, 0, 60, g_graphs.blocks, 0)));
             EXPECT_TRUE(drawn(
                 DrawGraphFourCornersFloat(-inf, 0, 1e30f, 0, 1e30f, 60, -inf, 60, g_graphs.blocks, 0)));
         }}};
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(DrawOn(road, cases).size(), 1u);
    }
}

}  // namespace

}  // namespace every_road_pictures_test

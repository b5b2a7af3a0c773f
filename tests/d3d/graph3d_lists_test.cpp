// Texture graphs drawn as triangle lists, as a program meets them: a cube in world space through
// the device's transforms, billboards, screen-space lists, read back from the back buffer and
// held against the same frame drawn by the software triangles of the 2D road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_frames.h"

namespace graph3d_lists_test {
namespace {

using graph3dframes::Coded;
using graph3dframes::DrawCase;
using graph3dframes::Frame;
using graph3dframes::MakeGraph;

class Graph3DListsTest : public graph3dframes::FrameTest {};

struct Point {
    float x, y, z;
};

Point Apply(const Matrix4& m, Point p) {
    Vector3 in{p.x, p.y, p.z}, out{};
    TransformVector3ByMatrix(&out, &in, &m);
    return Point{out.x, out.y, out.z};
}

// The faces of a cube of half-size 80 turned by (ax, ay) about its centre, placed at the screen's
// centre: the world matrix it is drawn with, and the triangles of the faces that look toward the
// eye of the default camera (so no face hides another and no depth test is needed). Each face
// shows the whole picture, white.
struct Cube {
    Matrix4 world;
    std::vector<Vertex3D> triangles;
};

Cube MakeCube(float ax, float ay, float z) {
    Cube cube;
    Matrix4 rx, ry, move, turned;
    BuildRotationXMatrix(&rx, ax);
    BuildRotationYMatrix(&ry, ay);
    BuildTranslationMatrix(&move, 400, 300, z);
    BuildMatrixProduct(&turned, &rx, &ry);
    BuildMatrixProduct(&cube.world, &turned, &move);
    Matrix4 view;
    CopyViewMatrix(&view);
    // The view matrix of a camera looking along +z holds -eye.z in its last row.
    const Point eye{400, 300, -view.m[3][2]};
    const float s = 80;
    // Each face: its centre's direction and two edge directions, corners at centre +- edges.
    const Point faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& f : faces) {
        const Point c{f[0].x * s, f[0].y * s, f[0].z * s};
        const Point centre = Apply(cube.world, c), origin = Apply(cube.world, Point{0, 0, 0});
        const Point normal{centre.x - origin.x, centre.y - origin.y, centre.z - origin.z};
        const float toward =
            normal.x * (eye.x - centre.x) + normal.y * (eye.y - centre.y) + normal.z * (eye.z - centre.z);
        if (toward <= 0) continue;
        auto corner = [&](float a, float b, float u, float v) {
            return Vertex3D{c.x + (a * f[1].x + b * f[2].x) * s,
                            c.y + (a * f[1].y + b * f[2].y) * s,
                            c.z + (a * f[1].z + b * f[2].z) * s,
                            255,
                            255,
                            255,
                            255,
                            u,
                            v};
        };
        const Vertex3D tl = corner(-1, -1, 0, 0), tr = corner(1, -1, 1, 0), bl = corner(-1, 1, 0, 1),
                       br = corner(1, 1, 1, 1);
        for (const Vertex3D& v : {tl, tr, bl, br, bl, tr}) cube.triangles.push_back(v);
    }
    return cube;
}

// A textured cube drawn through the device's world, view and projection transforms covers the
// pixels the software triangles cover within a pixel at its edges, and shows their texels or
// their neighbours.
TEST_F(Graph3DListsTest, TexturedCubeThroughTheDeviceTransformsMatchesTheSoftwareTriangles) {
    struct Turn {
        const char* name;
        float ax, ay, z;
    };
    std::vector<DrawCase> cases;
    for (const Turn& t :
         {Turn{"turned", 0.5f, 0.7f, 0.0f}, Turn{"turned the other way, nearer", -0.9f, 2.4f, -60.0f}})
        cases.push_back({t.name, 64, 64,
                         [t](int g) {
                             const Cube cube = MakeCube(t.ax, t.ay, t.z);
                             ASSERT_EQ(cube.triangles.size(), 18u);  // three faces show
                             Matrix4 identity;
                             BuildIdentityMatrix(&identity);
                             LoadWorldMatrix(&cube.world);
                             EXPECT_EQ(DrawTriangleList3D(cube.triangles.data(), 6, g, 0), 0);
                             LoadWorldMatrix(&identity);
                         },
                         Coded});
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_GT(texFrames[i].DrawnCount(), 20000);
        std::string first;
        // The software triangles may leave a pixel out along an edge two triangles share.
        EXPECT_EQ(FarCoverage(graph3dframes::SeamsFilled(softFrames[i]), texFrames[i], &first), 0)
            << "first at " << first;
        EXPECT_EQ(FarTexels(softFrames[i], texFrames[i], &first), 0) << "first at " << first;
    }
}

// A ceiling that runs from behind the eye into the distance is cut at the near plane on both
// roads, the same way.
TEST_F(Graph3DListsTest, TrianglesCrossingTheNearPlaneAreCutAsTheSoftwareTrianglesAre) {
    const std::vector<DrawCase> cases = {
        {"floor", 64, 64,
         [](int g) {
             Matrix4 view;
             CopyViewMatrix(&view);
             const float eyeZ = -view.m[3][2];
             auto at = [&](float x, float z, float u, float v) {
                 return Vertex3D{x, 400, z, 255, 255, 255, 255, u, v};
             };
             const Vertex3D near1 = at(100, eyeZ - 300, 0, 1), near2 = at(700, eyeZ - 300, 1, 1);
             const Vertex3D far1 = at(100, eyeZ + 1200, 0, 0), far2 = at(700, eyeZ + 1200, 1, 0);
             const Vertex3D floor[6] = {far1, far2, near1, near2, near1, far2};
             EXPECT_EQ(DrawTriangleList3D(floor, 2, g, 0), 0);
         },
         Coded},
    };
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), 1u);
    EXPECT_GT(texFrames[0].DrawnCount(), 20000);
    std::string first;
    EXPECT_EQ(FarCoverage(softFrames[0], texFrames[0], &first), 0) << "first at " << first;
    EXPECT_EQ(FarTexels(softFrames[0], texFrames[0], &first, 2), 0) << "first at " << first;
}

// The device receives the vertex colours tinted by the draw colour; the caller's array keeps its
// own.
TEST_F(Graph3DListsTest, DrawColourTintsTheCubeAndLeavesTheCallersVerticesAlone) {
    Start(true);
    const int graph = MakeGraph(64, 64, [](int, int) { return 0xFFC0C0C0u; });
    Cube cube = MakeCube(0.5f, 0.7f, 0.0f);
    const std::vector<Vertex3D> given = cube.triangles;
    LoadWorldMatrix(&cube.world);
    SetDrawColorRGB(255, 128, 255);
    EXPECT_EQ(DrawTriangleList3D(cube.triangles.data(), 6, graph, 0), 0);
    const Frame f = Read();
    Finish();
    EXPECT_EQ(std::memcmp(given.data(), cube.triangles.data(), given.size() * sizeof(Vertex3D)), 0);
    int drawn = 0, wrong = 0;
    for (const uint32_t v : f.pixels) {
        if (!v) continue;
        ++drawn;
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        wrong += std::abs(r - 0xC0) > 2 || std::abs(g - 0x60) > 2 || std::abs(b - 0xC0) > 2;
    }
    EXPECT_GT(drawn, 20000);
    EXPECT_EQ(wrong, 0);
}

// Billboards show the whole picture whatever its size (the device's quad takes the texture
// coordinates of the picture's corners in its texture); screen-space lists show what the
// software triangles show.
TEST_F(Graph3DListsTest, BillboardsAndScreenListsMatchTheSoftwareTriangles) {
    const std::vector<DrawCase> cases = {
        {"billboard, 33 x 17", 33, 17, [](int g) { EXPECT_EQ(DrawGraphBillboard(400, 300, 0, g, 0), 0); },
         Coded},
        {"billboard scaled and turned", 40, 30,
         [](int g) { EXPECT_EQ(DrawGraphBillboardRotated(300, 250, 0, 3.0, 0.6, g, 0, 1), 0); }, Coded},
        {"2D list stretched", 64, 64,
         [](int g) {
             auto at = [](float x, float y, float u, float v) {
                 return Vertex2D{x, y, u, v, 255, 255, 255, 255};
             };
             const Vertex2D tl = at(100, 100, 0, 0), tr = at(228, 120, 1, 0), bl = at(90, 180, 0, 1),
                            br = at(240, 200, 1, 1);
             const Vertex2D list[6] = {tl, tr, bl, br, bl, tr};
             EXPECT_EQ(DrawTriangleList2D(list, 2, g, 0), 0);
         },
         Coded},
    };
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_GT(texFrames[i].DrawnCount(), 400);
        std::string first;
        EXPECT_EQ(FarCoverage(softFrames[i], texFrames[i], &first), 0) << "first at " << first;
        EXPECT_EQ(FarTexels(softFrames[i], texFrames[i], &first), 0) << "first at " << first;
    }
}

// A triangle list drops the device's blend texture: the graph drawn next shows no blend graph,
// although the blend graph stays selected, until another one is selected.
TEST_F(Graph3DListsTest, TriangleListDropsTheBlendTextureUntilABlendGraphIsSelectedAgain) {
    Start(true);
    const int graph = MakeGraph(64, 64);
    const int ramp = MakeGraph(64, 64, [](int x, int) { return 0xFF000000u | uint32_t(x * 4) * 0x010101u; });
    const int other = MakeGraph(64, 64, [](int, int y) { return 0xFF000000u | uint32_t(y * 4) * 0x010101u; });
    auto place = [](const Frame& f) {
        std::vector<uint32_t> p;
        for (int y = 100; y < 164; ++y)
            for (int x = 100; x < 164; ++x) p.push_back(f.At(x, y));
        return p;
    };
    const Vertex2D tri[3] = {{500, 500, 0, 0, 255, 255, 255, 255},
                             {510, 500, 1, 0, 255, 255, 255, 255},
                             {500, 510, 0, 1, 255, 255, 255, 255}};
    EXPECT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    const std::vector<uint32_t> plain = place(Read());

    ClearDrawTargetImage();
    ASSERT_EQ(SelectBlendGraph(ramp, 128, 64), 0);
    EXPECT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    const std::vector<uint32_t> blended = place(Read());
    EXPECT_NE(blended, plain);

    ClearDrawTargetImage();
    EXPECT_EQ(DrawTriangleList2D(tri, 1, graph, 0), 0);
    EXPECT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    EXPECT_EQ(place(Read()), plain);

    ClearDrawTargetImage();
    ASSERT_EQ(SelectBlendGraph(other, 128, 64), 0);
    EXPECT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    EXPECT_NE(place(Read()), plain);
    SelectBlendGraph(-1, 0, 0);
    Finish();
}

}  // namespace
}  // namespace graph3d_lists_test

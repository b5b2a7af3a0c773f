// Which pixels the software triangles cover and which texels they take: the affine triangle's
// pinned shapes, quads, graph triangles on the software screen, and the perspective triangle's
// rows, depths and near and far clipping.
#include <cmath>
#include <vector>

#include "app/subsystem_hooks.h"
#include "platform/display/display.h"
#include "soft_test_support.h"
#include "softrender/draw_paths_2d.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"
#include "softrender/triangles_3d.h"
#include "triangle_reference.h"

namespace {

using softrender::SoftTriangleVertex;
using softrender::TransformedVertex;
using softtest::Img;
using softtest::SetState;

class TriangleGeometryTest : public softtest::SoftRenderTest {};

std::vector<std::pair<int, int>> NoRows(int rows) {
    return std::vector<std::pair<int, int>>(size_t(rows), {-1, -1});
}

// The columns drawn in each row of a marked image (first, last; -1, -1 for none).
std::vector<std::pair<int, int>> Spans(const Img& img, uint32_t background) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < img.m.height; y++) {
        int first = -1, last = -1;
        for (int x = 0; x < img.m.width; x++)
            if (img.at(x, y) != background) {
                if (first < 0) first = x;
                last = x;
            }
        out.push_back({first, last});
    }
    return out;
}

TEST_F(TriangleGeometryTest, PinnedTrianglesCoverTheListedRowsAndColumns) {
    struct Row {
        const char* name;
        SoftTriangleVertex v[3];
        Rect clip;
        std::vector<std::pair<int, int>> spans;  // rows 0..5
    };
    const std::pair<int, int> none{-1, -1};
    const Row rows[] = {
        {"top-left corner",
         {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}},
         {0, 0, 8, 6},
         {{0, 3}, {0, 2}, {0, 1}, {0, 0}, none, none}},
        {"top-right corner",
         {{4, 0, 0, 0}, {4, 4, 0, 0}, {0, 4, 0, 0}},
         {0, 0, 8, 6},
         {none, {3, 3}, {2, 3}, {1, 3}, none, none}},
        {"any order",
         {{0, 4, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}},
         {0, 0, 8, 6},
         {{0, 3}, {0, 2}, {0, 1}, {0, 0}, none, none}},
        {"corners left of and above the origin",
         {{-3, -3, 0, 0}, {5, -3, 0, 0}, {-3, 5, 0, 0}},
         {0, 0, 8, 6},
         {{0, 1}, {0, 0}, none, none, none, none}},
        {"one row high",
         {{1, 2, 0, 0}, {6, 2, 0, 0}, {1, 3, 0, 0}},
         {0, 0, 8, 6},
         {none, none, {1, 5}, none, none, none}},
        {"collinear",
         {{0, 0, 0, 0}, {2, 2, 0, 0}, {4, 4, 0, 0}},
         {0, 0, 8, 6},
         {none, none, none, none, none, none}},
        {"repeated corner",
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {4, 4, 0, 0}},
         {0, 0, 8, 6},
         {none, none, none, none, none, none}},
        {"left of the clip",
         {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}},
         {5, 0, 8, 6},
         {none, none, none, none, none, none}},
        {"draw area beyond the image",
         {{4, 3, 0, 0}, {12, 3, 0, 0}, {4, 11, 0, 0}},
         {-5, -5, 50, 50},
         {none, none, none, {4, 7}, {4, 7}, {4, 7}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetState(0, 255, 0xFFFFFF, r.clip);
        Img dst(8, 6, 1);
        softrender::DrawMemImgTriangle(&dst.m, nullptr, r.v, 0, nullptr, 0x00FFFFFF);
        EXPECT_EQ(Spans(dst, 0), r.spans);
    }
}

// A 4 x 4 source whose texel (x, y) is its own address.
void Numbered(Img& src) {
    for (int y = 0; y < src.m.height; y++)
        for (int x = 0; x < src.m.width; x++) src.set(x, y, uint32_t(0x100 * y + x + 1));
}

TEST_F(TriangleGeometryTest, AQuadOverAFourByFourSourceCopiesItExactly) {
    Img src(4, 4, 1);
    Numbered(src);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 6, 6});
    Img dst(6, 6, 1);
    const softrender::SoftQuadCorners q{0, 0, 4, 0, 0, 4, 4, 4};
    softrender::DrawMemImgQuad(&dst.m, &src.m, &q, 0, nullptr);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(dst.at(x, y), x < 4 && y < 4 ? src.at(x, y) : 0u) << x << "," << y;

    // Added in mode 2, each pixel shows once: the diagonal shared by both triangles too.
    SetState(2, 255, 0xFFFFFF, Rect{0, 0, 6, 6});
    Img sum(6, 6, 1);
    Img ones(4, 4, 1);
    ones.fill(1);
    softrender::DrawMemImgQuad(&sum.m, &ones.m, &q, 0, nullptr);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(sum.at(x, y), 1u) << x << "," << y;

    // Corners at least four pixels left of the draw area: nothing.
    SetState(0, 255, 0xFFFFFF, Rect{8, 0, 16, 6});
    Img wide(16, 6, 1);
    softrender::DrawMemImgQuad(&wide.m, &src.m, &q, 0, nullptr);
    EXPECT_EQ(Spans(wide, 0), NoRows(6));
}

TEST_F(TriangleGeometryTest, TexelsOutsideTheSourceAndMismatchedImagesDrawNothing) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 8, 8});
    Img src(4, 4, 1);
    Numbered(src);
    {
        Img dst(8, 8, 1);
        const SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
        softrender::DrawMemImgTriangle(&dst.m, &src.m, tri, 0, nullptr, 0);
        EXPECT_EQ(dst.at(4, 0), 0u);  // u = 4 is past the source
        EXPECT_EQ(dst.at(3, 0), src.at(3, 0));
    }
    const SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}};
    Img small(2, 2, kMemImg8);
    Img src16(4, 4, 0);
    Img alphaDst(8, 8, 1, 0, 1);
    struct Row {
        const char* name;
        Img* dst;
        const Img* src;
        const Img* bg;
    };
    Img dst1(8, 8, 1), dst2(8, 8, 1);
    const Row rows[] = {
        {"blend graph smaller than the source", &dst1, &src, &small},
        {"pixel types differ", &dst2, &src16, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        softrender::DrawMemImgTriangle(&r.dst->m, &r.src->m, tri, 0, r.bg ? &r.bg->m : nullptr, 0);
        EXPECT_EQ(Spans(*r.dst, 0), NoRows(8));
    }
    // A destination with an alpha channel is drawn on: its top-left texel lands opaque.
    softrender::DrawMemImgTriangle(&alphaDst.m, &src.m, tri, 0, nullptr, 0);
    EXPECT_EQ(alphaDst.at(0, 0), 0xFF000000u | (src.at(0, 0) & 0xFFFFFF));
}

class TriangleScreenTest : public softtest::StartedScreenTest {};

TEST_F(TriangleScreenTest, GraphQuadsAndTrianglesDrawOnTheSoftwareScreen) {
    Start(true);
    const int graph = softtest::MakeGraphFrom(
        4, 4, false, [](int x, int y) { return 0xFF000000u | uint32_t(0x100 * y + x + 1); });
    ASSERT_NE(graph, -1);
    GraphRecord* record = GetGraphRecord_NoLock(graph);
    ASSERT_NE(record, nullptr);
    const MEMIMG* target = softrender::SoftTargetMemImg();
    ASSERT_NE(target, nullptr);
    const MEMIMG& back = *target;
    auto pixel = [&back](int x, int y) {
        uint32_t v;
        std::memcpy(&v, back.pixels + ptrdiff_t(y) * back.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    // Float corners truncate toward zero: (10, 10) to (14, 14), the graph copied exactly.
    EXPECT_EQ(
        softrender::SoftDrawQuadGraphF(10.9f, 10.2f, 14.7f, 10.0f, 10.0f, 14.9f, 14.0f, 14.0f, record, 0), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(pixel(10 + x, 10 + y), uint32_t(0x100 * y + x + 1)) << x << "," << y;
    // Without a graph: a solid triangle in the colour, the transparent flag ignored.
    const SoftTriangleVertex tri[3] = {{30, 30, 0, 0}, {34, 30, 0, 0}, {30, 34, 0, 0}};
    EXPECT_EQ(softrender::SoftDrawTriangleGraph(tri, nullptr, 1, 0x00FF00), 0);
    EXPECT_EQ(pixel(30, 30), 0x00FF00u);
    EXPECT_EQ(pixel(30, 33), 0x00FF00u);
}

// A 16 x 16 picture on two screen-space triangles over (20, 20)-(36, 36) with rhw 1: every pixel
// centre samples the middle of its texel, so the picture is copied exactly, on the software
// screen and through the surface bridge alike.
TEST_F(TriangleScreenTest, TriangleListsCopyAPictureOnBothPaths) {
    for (bool software : {true, false}) {
        SCOPED_TRACE(software ? "software screen" : "display surfaces");
        Start(software);
        const int graph = softtest::MakeGraphFrom(16, 16, false, [](int x, int y) {
            return 0xFF000000u | uint32_t(0x10000 * (x * 16) + 0x100 * (y * 16) + x + y);
        });
        EnterLibraryLock();
        hook::SetDrawTarget_NoLock(-2);
        GraphRecord* record = GetGraphRecord_NoLock(graph);
        ASSERT_NE(record, nullptr);
        auto v = [](float x, float y, float u, float w) {
            return TransformedVertex{x, y, 0.5f, 1.0f, 255, 255, 255, 255, u, w};
        };
        const TransformedVertex list[6] = {v(20, 20, 0, 0), v(36, 20, 1, 0), v(20, 36, 0, 1),
                                           v(36, 20, 1, 0), v(20, 36, 0, 1), v(36, 36, 1, 1)};
        EXPECT_EQ(softrender::DrawTexturedTriangles2D(list, 2, record, 0, 1, 0), 0);
        std::vector<uint32_t> shown;
        if (software) {
            const MEMIMG* target = softrender::SoftTargetMemImg();
            ASSERT_NE(target, nullptr);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    uint32_t p;
                    std::memcpy(&p, target->pixels + ptrdiff_t(20 + y) * target->pitch + (20 + x) * 4, 4);
                    shown.push_back(p & 0xFFFFFF);
                }
        } else {
            plat::dd::LockInfo info;
            ASSERT_EQ(plat::dd::Lock(screen::Screen().back, nullptr, info), plat::dd::kOk);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    uint32_t p;
                    std::memcpy(&p, info.pixels + ptrdiff_t(20 + y) * info.pitch + (20 + x) * 4, 4);
                    shown.push_back(p & 0xFFFFFF);
                }
            plat::dd::Unlock(screen::Screen().back);
        }
        LeaveLibraryLock();
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(shown[size_t(y * 16 + x)], uint32_t(0x10000 * (x * 16) + 0x100 * (y * 16) + x + y))
                    << x << "," << y;
        TearDown();
    }
}

// A turned tiled fill draws its tiles as quadrilaterals, inside the rectangle only.
TEST_F(TriangleScreenTest, TurnedTiledFillsStayInsideTheRectangle) {
    Start(true);
    const int graph = softtest::MakeGraphFrom(8, 8, false, [](int, int) { return 0xFF123456u; });
    GraphRecord* record = GetGraphRecord_NoLock(graph);
    ASSERT_NE(record, nullptr);
    MEMIMG* target = softrender::SoftTargetMemImg();
    ASSERT_NE(target, nullptr);
    std::memset(target->pixels, 0x22, size_t(target->pitch) * size_t(target->height));
    EXPECT_EQ(softrender::FillRectWithTiledGraph2D(40, 30, 100, 80, 0, 0, 1.0, 0.5, record, 0), 0);
    auto pixel = [target](int x, int y) {
        uint32_t v;
        std::memcpy(&v, target->pixels + ptrdiff_t(y) * target->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(70, 55), 0x123456u);
    EXPECT_EQ(pixel(41, 31), 0x123456u);
    EXPECT_EQ(pixel(99, 79), 0x123456u);
    EXPECT_EQ(pixel(39, 55), 0x222222u);
    EXPECT_EQ(pixel(100, 55), 0x222222u);
    EXPECT_EQ(pixel(70, 80), 0x222222u);
}

TEST_F(TriangleGeometryTest, GraphTrianglesNeedAScreen) {
    screen::ResetScreenState();
    const SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}};
    EXPECT_EQ(softrender::SoftDrawTriangleGraph(tri, nullptr, 0, 0), -1);
    EXPECT_EQ(softrender::SoftDrawQuadGraph(0, 0, 4, 0, 0, 4, 4, 4, nullptr, 0), 0);
}

// ---------------------------------------------------------------- perspective triangles

TransformedVertex V3(float x, float y, float z, float u = 0.5f, float v = 0.5f, float rhw = 1.0f) {
    return TransformedVertex{x, y, z, rhw, 255, 255, 255, 255, u, v};
}

struct Target3D {
    Img dst{24, 24, 1};
    Img z{24, 24, kMemImgZ16};
    Target3D() { z.fill(0xFFFF); }
    void draw(const TransformedVertex* v, int zWrite = 1, int clipZ = 0, int pieceZWrite = 1,
              const Img* src = nullptr) {
        softrender::DrawMemImgTriangle3D(&dst.m, &z.m, src ? &src->m : nullptr, v, 0, nullptr, zWrite,
                                         pieceZWrite, 0, clipZ);
    }
    int firstRow() const {
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                if (dst.at(x, y)) return y;
        return -1;
    }
    int drawn() const {
        int n = 0;
        for (uint32_t p : dst.all()) n += p != 0;
        return n;
    }
};

TEST_F(TriangleGeometryTest, PerspectiveRowsStartAtOrBelowTheTopVertex) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 24, 24});
    struct Row {
        float topY;
        int first;
    };
    // A row centred exactly on a flat top is drawn: a triangle above it ends short of that row.
    // Corners are taken to a 256th of a pixel: a top less than half of one below the centre is on it.
    for (Row r : {Row{10.5f, 10}, Row{10.4f, 10}, Row{10.5001f, 10}, Row{10.51f, 11}}) {
        Target3D t;
        const TransformedVertex v[3] = {V3(2, r.topY, 0.5f), V3(20, r.topY, 0.5f), V3(4, 20, 0.5f)};
        t.draw(v);
        EXPECT_EQ(t.firstRow(), r.first) << r.topY;
    }
    // Too thin: nothing.
    for (const auto& tri :
         {std::vector<TransformedVertex>{V3(2, 5, 0.5f), V3(20, 5, 0.5f), V3(9, 5, 0.5f)},
          std::vector<TransformedVertex>{V3(2, 2, 0.5f), V3(3, 12, 0.5f), V3(2, 20, 0.5f)}}) {
        Target3D t;
        t.draw(tri.data());
        EXPECT_EQ(t.drawn(), 0);
    }
    // A vertex beyond the fixed-point range (as a piece cut at the near plane may have): the part
    // on the target is drawn as that of the same triangle cut short by hand, not dropped.
    const float k = (100.0f - 2.0f) / (20000.0f - 2.0f), m = (100.0f - 5.0f) / (20000.0f - 5.0f);
    const TransformedVertex farTip[3] = {V3(2, 2, 0.5f), V3(20, 5, 0.5f), V3(9, 20000, 0.5f)};
    const TransformedVertex cutTip[6] = {V3(2, 2, 0.5f),           V3(20, 5, 0.5f),
                                         V3(2 + 7 * k, 100, 0.5f), V3(2 + 7 * k, 100, 0.5f),
                                         V3(20, 5, 0.5f),          V3(20 - 11 * m, 100, 0.5f)};
    Target3D far, cut;
    far.draw(farTip);
    cut.draw(cutTip);
    cut.draw(cutTip + 3);
    EXPECT_GT(far.drawn(), 200);
    EXPECT_NEAR(far.drawn(), cut.drawn(), 4);  // the hand cut's two pieces may leave a seam
}

// Tilted and perspective triangles (the middle vertex left and right, flat tops and bottoms, a
// clip that cuts through the middle vertex's row) against the closed-form reference.
TEST_F(TriangleGeometryTest, TiltedPerspectiveTrianglesMatchTheReference) {
    constexpr int kW = 64, kH = 48, kS = 16;
    std::vector<uint32_t> picture;
    for (int y = 0; y < kS; y++)
        for (int x = 0; x < kS; x++)
            picture.push_back(uint32_t(0x10000 * (x * 16 + 5) + 0x100 * (y * 16 + 3) + x * y));
    Img src(kS, kS, 1);
    for (int y = 0; y < kS; y++)
        for (int x = 0; x < kS; x++) src.set(x, y, picture[size_t(y * kS + x)]);
    using R = trianglesref::Vertex;
    struct Row {
        const char* name;
        R v[3];
        Rect clip;
    };
    const Row rows[] = {
        {"middle vertex right",
         {{3.2f, 2.7f, 0.5f, 1.0f, 0, 0}, {58.6f, 14.1f, 0.5f, 0.5f, 1, 0}, {9.9f, 44.3f, 0.5f, 0.8f, 0, 1}},
         {0, 0, kW, kH}},
        {"middle vertex left",
         {{40.1f, 1.2f, 0.5f, 0.4f, 1, 0}, {2.3f, 20.6f, 0.5f, 1.0f, 0, 0}, {61.7f, 45.9f, 0.5f, 0.6f, 1, 1}},
         {0, 0, kW, kH}},
        {"flat top",
         {{4.1f, 5.2f, 0.5f, 1.0f, 0, 0},
          {55.5f, 5.9f, 0.5f, 0.3f, 1, 0},
          {20.2f, 40.4f, 0.5f, 0.7f, 0.3f, 1}},
         {0, 0, kW, kH}},
        {"flat bottom",
         {{30.0f, 3.0f, 0.5f, 0.9f, 0.5f, 0},
          {2.5f, 41.2f, 0.5f, 0.4f, 0, 1},
          {60.5f, 41.7f, 0.5f, 1.0f, 1, 1}},
         {0, 0, kW, kH}},
        {"clip below the middle vertex",
         {{3.2f, 2.7f, 0.5f, 1.0f, 0, 0}, {58.6f, 14.1f, 0.5f, 0.5f, 1, 0}, {9.9f, 44.3f, 0.5f, 0.8f, 0, 1}},
         {7, 20, 50, 40}},
        {"texture beyond the source",
         {{3.0f, 3.0f, 0.5f, 1.0f, -0.5f, -0.2f},
          {60.0f, 10.0f, 0.5f, 1.0f, 1.5f, 0},
          {12.0f, 45.0f, 0.5f, 1.0f, 0, 1.3f}},
         {0, 0, kW, kH}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetState(0, 255, 0xFFFFFF, r.clip);
        Img dst(kW, kH, 1);
        dst.fill(0x00202020);
        std::vector<uint32_t> want(size_t(kW * kH), 0x00202020);
        TransformedVertex v[3];
        for (int i = 0; i < 3; i++)
            v[i] = {r.v[i].x, r.v[i].y, r.v[i].z, r.v[i].rhw, 0, 0, 0, 255, r.v[i].u, r.v[i].v};
        softrender::DrawMemImgTriangle3D(&dst.m, nullptr, &src.m, v, 0, nullptr, 0, 0, 0, 0);
        trianglesref::DrawPerspective(r.v, r.clip, picture, kS, kS, want, kW);
        int drawn = 0;
        for (uint32_t p : want) drawn += p != 0x00202020;
        EXPECT_GT(drawn, 100);
        ASSERT_EQ(dst.all(), want);
    }
}

// A triangle taller than the span table is drawn in bands, every row as the reference has it.
TEST_F(TriangleGeometryTest, TrianglesTallerThanTheSpanTableAreDrawnWhole) {
    constexpr int kW = 6, kH = 8000;
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, kW, kH});
    Img src(2, 2, 1);
    const std::vector<uint32_t> picture{0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    for (int i = 0; i < 4; i++) src.set(i % 2, i / 2, picture[size_t(i)]);
    const trianglesref::Vertex r[3] = {{0.2f, 0.3f, 0.5f, 1.0f, 0, 0},
                                       {5.9f, 10.0f, 0.5f, 1.0f, 1, 0},
                                       {1.0f, 7990.0f, 0.5f, 1.0f, 0.5f, 1}};
    TransformedVertex v[3];
    for (int i = 0; i < 3; i++) v[i] = {r[i].x, r[i].y, r[i].z, r[i].rhw, 0, 0, 0, 255, r[i].u, r[i].v};
    Img dst(kW, kH, 1);
    std::vector<uint32_t> want(size_t(kW * kH), 0);
    softrender::DrawMemImgTriangle3D(&dst.m, nullptr, &src.m, v, 0, nullptr, 0, 0, 0, 0);
    trianglesref::DrawPerspective(r, Rect{0, 0, kW, kH}, picture, 2, 2, want, kW);
    EXPECT_NE(want[size_t(7000 * kW + 1)], 0u);
    EXPECT_EQ(dst.all(), want);
}

// Input beyond the supported range (huge or not-a-number coordinates, a w behind the eye) draws
// within the image or not at all, and never divides by a Q of 0 or less.
TEST_F(TriangleGeometryTest, InputBeyondTheFormatsLimitsStaysInsideTheImage) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 16, 16});
    Img src(4, 4, 1);
    src.fill(0x00FFFFFF);
    Img dst(16, 16, 1);
    const SoftTriangleVertex huge[][3] = {{{-100000, -5, 0, 0}, {100000, 3, 4, 0}, {7, 90000, 0, 4}},
                                          {{2147483647, 0, 0, 0}, {0, -2147483647, 4, 0}, {5, 5, 0, 4}},
                                          {{0, 0, -9000, 9000}, {15, 0, 9000, 0}, {0, 15, 0, -9000}}};
    for (const auto& t : huge) {
        softrender::DrawMemImgTriangle(&dst.m, &src.m, t, 0, nullptr, 0);
        softrender::DrawMemImgTriangle(&dst.m, nullptr, t, 0, nullptr, 0x00FF00FF);
    }
    const float nan = std::nanf("");
    const TransformedVertex odd[][3] = {
        {V3(1, 1, 0.5f, 0, 0, 1.0f), V3(15, 2, 0.5f, 1, 0, -1.0f), V3(2, 15, 0.5f, 0, 1, 1.0f)},
        {V3(nan, 1, 0.5f), V3(15, 2, 0.5f), V3(2, 15, 0.5f)},
        {V3(1, 1, 0.5f), V3(1e30f, 2, 0.5f), V3(2, -1e30f, 0.5f)},
        {V3(1, 1, -0.5f, 0, 0, -1.0f), V3(15, 2, 0.5f, 1, 0, 0.0f), V3(2, 15, 1.5f, 0, 1, nan)},
    };
    Img z(16, 16, kMemImgZ16);
    for (const auto& t : odd)
        for (int clip : {0, 1})
            softrender::DrawMemImgTriangle3D(&dst.m, &z.m, &src.m, t, 0, nullptr, 1, 1, 0, clip);
    SUCCEED();  // the sanitizer builds watch the memory and the arithmetic
}

TEST_F(TriangleGeometryTest, DepthsTestWriteAndClampToTheFarthestValue) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 24, 24});
    // Depths at and beyond 1 clamp to 0xFFFF, the farthest, instead of wrapping to the nearest.
    const TransformedVertex far[3] = {V3(1, 1, 1.5f), V3(22, 1, 1.5f), V3(1, 22, 0.5f)};
    Target3D t;
    t.draw(far);
    EXPECT_EQ(t.z.at(3, 2), 0xFFFFu);
    EXPECT_EQ(t.dst.at(3, 2) & 0xFFFFFF, 0xFFFFFFu);

    // Equal depths pass; a nearer one stays.
    const TransformedVertex half[3] = {V3(1, 1, 0.5f), V3(22, 1, 0.5f), V3(1, 22, 0.5f)};
    t.dst.fill(0);
    t.draw(half);
    EXPECT_EQ(t.z.at(3, 2), 0x8000u);
    t.dst.fill(0);
    t.draw(half);
    EXPECT_EQ(t.dst.at(3, 2) & 0xFFFFFF, 0xFFFFFFu);
    t.dst.fill(0);
    t.draw(far);
    EXPECT_EQ(t.dst.at(3, 2), 0u);

    // A texel outside the source still writes its depth.
    Target3D outside;
    Img src(2, 2, 1);
    src.fill(0x00FF0000);
    const TransformedVertex beyond[3] = {V3(1, 1, 0.25f, 1.5f, 1.5f), V3(20, 2, 0.25f, 1.5f, 1.5f),
                                         V3(3, 20, 0.25f, 1.5f, 1.5f)};
    outside.draw(beyond, 1, 0, 1, &src);
    EXPECT_EQ(outside.z.at(5, 5), 0x4000u);
    EXPECT_EQ(outside.dst.at(5, 5), 0u);
}

TEST_F(TriangleGeometryTest, NearAndFarClippingDrawsPiecesOrDropsTheTriangle) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 24, 24});
    // Inside exactly at 0 and 1: drawn as without clipping.
    {
        const TransformedVertex v[3] = {V3(1, 1, 0.0f), V3(20, 2, 0.5f), V3(3, 20, 1.0f)};
        Target3D clipped, plain;
        clipped.draw(v, 1, 1);
        plain.draw(v, 1, 0);
        EXPECT_EQ(clipped.dst.all(), plain.dst.all());
        EXPECT_EQ(clipped.z.all(), plain.z.all());
    }
    // -1, 2, 0.5: a five-vertex polygon in three pieces covering the band between the planes.
    {
        const TransformedVertex v[3] = {V3(1, 1, -1.0f), V3(22, 4, 2.0f), V3(6, 22, 0.5f)};
        Target3D t;
        t.draw(v, 1, 1);
        EXPECT_GT(t.drawn(), 0);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                if (t.dst.at(x, y)) {
                    EXPECT_NE(t.z.at(x, y), 0xFFFFu);
                }
        // The corners beyond the planes are cut off.
        EXPECT_EQ(t.dst.at(2, 2), 0u);
        EXPECT_EQ(t.dst.at(20, 5), 0u);
        EXPECT_EQ(t.dst.at(8, 16) & 0xFFFFFF, 0xFEFEFEu);  // white tinted by vertex colour 255
    }
    // -1, 2, 3: dropped, though an edge crosses the depth range.
    {
        const TransformedVertex v[3] = {V3(1, 1, -1.0f), V3(22, 4, 2.0f), V3(6, 22, 3.0f)};
        Target3D t;
        t.draw(v, 1, 1);
        EXPECT_EQ(t.drawn(), 0);
    }
    // Pieces write depth only when asked.
    {
        const TransformedVertex v[3] = {V3(1, 1, -1.0f), V3(22, 4, 0.5f), V3(6, 22, 0.5f)};
        Target3D t;
        t.draw(v, 1, 1, 0);
        EXPECT_GT(t.drawn(), 0);
        EXPECT_EQ(t.z.all(), std::vector<uint32_t>(24 * 24, 0xFFFF));
    }
    // A perspective triangle beyond the far plane: the cut vertices land at depth 1 exactly.
    {
        const TransformedVertex v[3] = {V3(1, 1, 0.2f, 0.5f, 0.5f, 1.0f), V3(22, 4, 0.4f, 0.5f, 0.5f, 0.5f),
                                        V3(6, 22, 1.6f, 0.5f, 0.5f, 0.25f)};
        Target3D t;
        t.draw(v, 1, 1);
        EXPECT_GT(t.drawn(), 0);
        for (uint32_t z : t.z.all()) EXPECT_GE(z, 0x3000u);  // nothing nearer than the nearest vertex
    }
}

TEST_F(TriangleGeometryTest, ClippedPiecesTakeTheVertexColoursMadeAtTheCuts) {
    SetState(0, 255, 0x000000, Rect{0, 0, 24, 24});  // the bright colour is not used by the pieces
    TransformedVertex v[3] = {V3(1, 1, -1.0f), V3(22, 4, 0.5f), V3(6, 22, 0.5f)};
    v[0].r = 0, v[0].g = 0, v[0].b = 0;
    v[1].r = 200, v[1].g = 200, v[1].b = 200;
    v[2].r = 100, v[2].g = 100, v[2].b = 100;
    Target3D t;
    Img white(2, 2, 1);
    white.fill(0x00FFFFFF);
    t.draw(v, 1, 1, 1, &white);
    int drawn = 0;
    for (uint32_t p : t.dst.all()) {
        if (!p) continue;
        drawn++;
        const uint32_t r = p >> 16 & 0xFF;
        EXPECT_LE(r, 200u);  // white tinted by colours between the ends' colours
        EXPECT_EQ(p & 0xFF, r);
    }
    EXPECT_GT(drawn, 0);
}

TEST_F(TriangleGeometryTest, UntexturedTrianglesUseAPlainWhiteTexture) {
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 24, 24});
    const TransformedVertex v[3] = {V3(1, 1, 0.5f, 0.1f, 0.1f), V3(20, 2, 0.5f, 0.9f, 0.1f),
                                    V3(3, 20, 0.5f, 0.1f, 0.9f)};
    Target3D t;
    t.draw(v);
    EXPECT_EQ(t.dst.at(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    // The texture stays white whatever the draw area and blend state: an area that leaves out
    // the texture's pixels still draws white, and half alpha weighs the white once.
    SetState(0, 255, 0xFFFFFF, Rect{9, 0, 24, 24});
    Target3D clipped;
    clipped.dst.fill(0x00123456);
    clipped.draw(v);
    EXPECT_EQ(clipped.dst.at(12, 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(clipped.dst.at(5, 5), 0x00123456u);
    SetState(1, 128, 0xFFFFFF, Rect{0, 0, 24, 24});
    Target3D half;
    half.draw(v);
    EXPECT_EQ(half.dst.at(5, 5) & 0xFFFFFF, 0x7F7F7Fu);
}

}  // namespace

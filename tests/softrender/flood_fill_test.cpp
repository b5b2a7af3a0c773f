// Flood fill: both modes on both depths against a plain breadth-first reference, the draw
// area's edges, leaks through a gap but not through a diagonal staircase, and a maze far larger
// than the first queue filled completely.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "soft_test_support.h"
#include "softrender/flood_fill.h"

namespace {

using softtest::Img;
using softtest::SetState;
using namespace softrender;

// The region a 4-connected fill reaches from (x, y) inside area: pixels equal to the seed's
// (seed mode) or different from the border.
std::vector<bool> RefRegion(const Img& img, Rect area, int x, int y, bool seedMode, uint32_t border) {
    const int w = img.m.width;
    std::vector<bool> in(size_t(w) * size_t(img.m.height), false);
    const uint32_t target = img.at(x, y);
    auto member = [&](int px, int py) {
        if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return false;
        const uint32_t v = img.at(px, py);
        return seedMode ? v == target : v != border;
    };
    if (!member(x, y)) return in;
    std::deque<std::pair<int, int>> queue{{x, y}};
    in[size_t(y) * w + x] = true;
    while (!queue.empty()) {
        auto [px, py] = queue.front();
        queue.pop_front();
        const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
        for (int i = 0; i < 4; i++)
            if (member(nx[i], ny[i]) && !in[size_t(ny[i]) * w + nx[i]]) {
                in[size_t(ny[i]) * w + nx[i]] = true;
                queue.push_back({nx[i], ny[i]});
            }
    }
    return in;
}

void ExpectFilled(const Img& before, const Img& after, const std::vector<bool>& region, uint32_t fill) {
    for (int y = 0; y < before.m.height; y++)
        for (int x = 0; x < before.m.width; x++)
            ASSERT_EQ(after.at(x, y), region[size_t(y) * before.m.width + x] ? fill : before.at(x, y))
                << x << "," << y;
}

void CopyPixels(const Img& from, Img* to) {
    for (int y = 0; y < from.m.height; y++)
        for (int x = 0; x < from.m.width; x++) to->set(x, y, from.at(x, y));
}

class FloodFillTest : public softtest::SoftRenderTest {};

TEST_F(FloodFillTest, BothModesFillTheReferenceRegionOnBothDepths) {
    // A ring with a one-pixel gap, a diagonal staircase closing a corner, and noise.
    for (int type : {kMemImg565, kMemImgXrgb}) {
        const uint32_t wall = type == kMemImgXrgb ? 0xFF00FF00u : 0x07E0u,
                       fill = type == kMemImgXrgb ? 0x00123456u : 0x1234u;
        Img img(40, 30, type);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) img.set(x, y, (x * 7 + y * 3) % 11 == 0 ? 0x5 : 0);
        for (int i = 5; i < 25; i++) {
            img.set(i, 5, wall), img.set(i, 20, wall);
        }
        for (int y = 5; y <= 20; y++) img.set(5, y, wall), img.set(25, y, wall);
        img.set(25, 12, 0);                                        // the gap
        for (int i = 0; i < 8; i++) img.set(30 + i, 7 - i, wall);  // staircase in the top right corner
        const struct {
            int x, y;
            uint32_t border;
            Rect area;
        } cases[] = {
            {10, 10, 0xFFFFFFFF, {0, 0, 40, 30}},  // seed colour leaks out through the gap
            {10, 10, wall, {0, 0, 40, 30}},        // border mode leaks too
            {38, 0, wall, {0, 0, 40, 30}},         // the staircase holds the corner
            {38, 0, 0xFFFFFFFF, {0, 0, 40, 30}},
            {10, 10, wall, {8, 8, 22, 18}},  // stops at the draw area's edges
            {10, 10, 0xFFFFFFFF, {8, 8, 22, 18}},
            {50, 10, wall, {0, 0, 40, 30}},  // a seed outside the area draws nothing
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " seed " << c.x << "," << c.y << " border "
                                            << std::hex << c.border);
            Img work(40, 30, type);
            CopyPixels(img, &work);
            SetState(0, 255, 0xFFFFFF, c.area);
            FloodFillMemImg(&work.m, c.x, c.y, fill, c.border);
            const bool inside = c.x < 40;
            const auto region = inside ? RefRegion(img, c.area, c.x, c.y, c.border == 0xFFFFFFFF, c.border)
                                       : std::vector<bool>(40 * 30, false);
            ExpectFilled(img, work, region, fill);
        }
    }
}

TEST_F(FloodFillTest, FillColoursEqualToTheSeedOrTheBorderAreHandled) {
    Img img(8, 8, kMemImgXrgb);
    img.fill(0x10);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 8, 8});
    FloodFillMemImg(&img.m, 3, 3, 0x10, 0xFFFFFFFF);  // already the seed's colour: unchanged
    for (uint32_t v : img.all()) EXPECT_EQ(v, 0x10u);
    for (int i = 0; i < 8; i++) img.set(i, 4, 0x99);
    FloodFillMemImg(&img.m, 3, 1, 0x99, 0x99);  // border-coloured fill does not stop early
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(img.at(x, y), y <= 4 ? 0x99u : 0x10u);
    img.set(6, 6, 0x77);
    FloodFillMemImg(&img.m, 6, 6, 0x55, 0xFFFFFFFF);  // a one-pixel region
    EXPECT_EQ(img.at(6, 6), 0x55u);
    EXPECT_EQ(img.at(5, 6), 0x10u);
}

TEST_F(FloodFillTest, RegionsWithFarMoreThanEightThousandPendingSeedsFillCompletely) {
    // Posts at every odd column of every odd row: each open row is one run over single-pixel
    // runs above and below, so every span queues a seed per column pair in both directions and
    // the open row below is queued once per run above it. From a seed in the middle some 4,000
    // seeds wait at once on the 2000 x 2000 grid, and some 12,000 on the 6000 x 600 one.
    const struct { int w, h; } cases[] = {{2000, 2000}, {6000, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        Img img(c.w, c.h, kMemImgXrgb);
        for (int y = 1; y < c.h; y += 2)
            for (int x = 1; x < c.w; x += 2) img.set(x, y, 0x00FFFFFF);
        Img original(c.w, c.h, kMemImgXrgb);
        CopyPixels(img, &original);
        SetState(0, 255, 0xFFFFFF, Rect{0, 0, c.w, c.h});
        FloodFillMemImg(&img.m, c.w / 2, c.h / 2, 0x00ABCDEF, 0xFFFFFFFF);
        const auto region = RefRegion(original, Rect{0, 0, c.w, c.h}, c.w / 2, c.h / 2, true, 0);
        ExpectFilled(original, img, region, 0x00ABCDEF);
    }
}

}  // namespace

// Division of images into power-of-two textures: each edge is cut on its own into pieces of
// texture sizes, a piece is one column size by one row size, and at most 64 pieces make a
// graph. A drawable graph is never cut: it is one texture, up to the largest the device draws
// into. Graphs cut from another graph share its textures; the cells of a div set share one
// texture when it fits.
#include <algorithm>
#include <cstring>

#include "base/entry.h"
#include "base/log.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "screen/screen_state.h"

using namespace d3d;

int AddSurface3DDataOnBody(int body, int texWidth, int texHeight, int u, int v, int width, int height,
                           int owner);

namespace {

// The division's room: a graph holds 64 piece handles, and an edge never has more sizes.
constexpr int kMaxEdgeSizes = kMaxPieces;

int SmallestEdge() {
    return std::max(State().minEdge, 32);
}

// The largest power of two not above the maximum edge.
int PowerWithinMax() {
    int g = 1;
    while (g * 2 <= State().maxEdge) g *= 2;
    return std::max(g, 1);
}

struct Piece {
    int x, y, tw, th;
};

}  // namespace

int DivideImageEdge3D(int length, int* sizes, int square) {
    const Direct3DState& st = State();
    const int d = SmallestEdge();
    const int minEdge = std::max(st.minEdge, 1);
    const int screenWidth = screen::ScreenWidth();
    if (length <= d) {
        int size = d;
        while (minEdge < size && size / 2 >= length) size /= 2;
        sizes[0] = size;
        return 1;
    }
    int g;
    if (st.forcedDivisionEdge)
        g = st.forcedDivisionEdge;
    else if (st.onePerImage || square == 1)
        g = st.maxEdge;
    else if (screenWidth <= st.maxEdge) {
        g = 8;
        while (g < screenWidth) g *= 2;
    } else {
        g = st.maxEdge;  // a screen wider than any texture: the widest texture
    }
    g = std::min(std::max(g, 1), PowerWithinMax());
    int h = g;
    while (h > d && h > length) h /= 2;
    if ((st.onePerImage || square == 1 || (!st.forcedDivisionEdge && length < screenWidth)) && 2 * h <= g) {
        sizes[0] = h < length ? 2 * h : h;
        return 1;
    }
    int i = 0, rest = length;
    for (;;) {
        sizes[i] = h;
        rest -= h;
        if (rest <= 0) break;
        if (rest > (3 * h) / 4 && h < g) {
            sizes[i] = 2 * h;
            break;
        }
        while (rest < h && h > d) h /= 2;
        if (i + 1 >= kMaxEdgeSizes) {
            // No more room: the last size takes what is left, as one piece beyond the limit
            // would make the graph fail anyway.
            return kMaxEdgeSizes + 1;
        }
        ++i;
    }
    if (i > 0 && sizes[i - 1] == sizes[i] && 2 * sizes[i - 1] <= g) {
        sizes[i - 1] *= 2;
        return i;
    }
    return i + 1;
}

// The side of a drawable graph's one texture along an edge: the division's one piece where it
// gives one, else the smallest power of two holding the edge, and past the division's largest
// edge a texture of the edge's own length; 0 past the largest texture the device draws into.
static int DrawableTextureSide(int length) {
    int sizes[kMaxEdgeSizes + 1];
    if (DivideImageEdge3D(length, sizes, 1) == 1) return sizes[0];
    if (length <= PowerWithinMax()) {
        int side = SmallestEdge();
        while (side < length) side *= 2;
        return side;
    }
    return length <= State().maxTargetEdge ? length : 0;
}

// A drawable graph is one texture, the device's draws landing in one target; false, with the
// line logged, when it cannot be.
static bool PlanDrawable(const GraphRecord* graph, Piece* piece) {
    int tw = DrawableTextureSide(graph->width), th = DrawableTextureSide(graph->height);
    if (tw && th && (State().deviceDesc.textureCaps & plat::d3d::kTextureCapsSquareOnly))
        tw = th = std::max(tw, th);
    if (tw && th) {
        *piece = Piece{0, 0, tw, th};
        return true;
    }
    WriteLogLineFmt("エラー：描画可能グラフィックの大きさ %d x %d がテクスチャの最大幅 %d を超えました",
                    graph->width, graph->height, int(State().maxTargetEdge));
    return false;
}

// The pieces of a graph, row by row, with the square-only split; false when there would be
// more than 64.
static bool PlanPieces(GraphRecord* graph, Piece* pieces, int* count) {
    if (graph->options[2] == 1) {
        *count = 1;
        return PlanDrawable(graph, &pieces[0]);
    }
    const int square = graph->options[6] == 1 ? 1 : 0;
    int cols[kMaxEdgeSizes], rows[kMaxEdgeSizes];
    const int nx = DivideImageEdge3D(graph->width, cols, square);
    const int ny = DivideImageEdge3D(graph->height, rows, square);
    if (nx > kMaxPieces || ny > kMaxPieces || nx * ny > kMaxPieces) return false;
    int n = 0;
    for (int r = 0, y = 0; r < ny; y += rows[r], ++r)
        for (int c = 0, x = 0; c < nx; x += cols[c], ++c) pieces[n++] = Piece{x, y, cols[c], rows[r]};
    if (State().deviceDesc.textureCaps & plat::d3d::kTextureCapsSquareOnly) {
        const int planned = n;
        for (int i = 0; i < planned; ++i) {
            Piece& p = pieces[i];
            if (p.tw == p.th) continue;
            const bool tall = p.th > p.tw;
            const int side = std::min(p.tw, p.th), parts = std::max(p.tw, p.th) / side;
            for (int k = 1; k < parts; ++k) {
                Piece q{tall ? p.x : p.x + k * side, tall ? p.y + k * side : p.y, side, side};
                // A square starting beyond the image holds nothing of it.
                if (q.x >= graph->width || q.y >= graph->height) continue;
                if (n >= kMaxPieces) return false;
                pieces[n++] = q;
            }
            p.tw = p.th = side;
        }
    }
    *count = n;
    return true;
}

int AddGraphSurface3DData(GraphRecord* graph) {
    if (!Up() || !graph) return -1;
    Piece pieces[kMaxPieces];
    int n = 0;
    if (!PlanPieces(graph, pieces, &n)) {
        if (graph->options[2] != 1)
            WriteLogLineFmt("エラー：画像の分割数が最大数の %d を超えました", kMaxPieces);
        return -1;
    }
    graph->tileCount = 0;
    for (int i = 0; i < n; ++i) {
        const Piece& p = pieces[i];
        const int w = std::min(graph->width - p.x, p.tw), h = std::min(graph->height - p.y, p.th);
        const int handle = AddSurface3DData(p.tw, p.th, p.x, p.y, w, h, p.x, p.y, graph->handle, nullptr, 0,
                                            0, graph->options);
        if (handle == -1) {
            // Nothing half made is left behind.
            DeleteGraphSurface3DData(graph);
            graph->tileCount = 0;
            return -1;
        }
        graph->tiles[i] = handle;
        graph->tileCount = i + 1;
        SetSurface3DCornerFlags(GetSurface3DData(handle), graph->width, graph->height);
    }
    return 0;
}

int AddDerivedGraphSurface3DData(GraphRecord* graph, int x, int y, int w, int h, const GraphRecord* parent) {
    if (!Up() || !graph || !parent) return -1;
    graph->tileCount = 0;
    if (parent->tileCount == 1) {
        const Surface3DData* p = GetSurface3DData(parent->tiles[0]);
        if (!p) return -1;
        const int handle = AddSurface3DData(0, 0, 0, 0, w, h, x, y, graph->handle, p, x, y, graph->options);
        if (handle == -1) return -1;
        graph->tiles[0] = handle;
        graph->tileCount = 1;
        SetSurface3DCornerFlags(GetSurface3DData(handle), w, h);
        return 0;
    }
    bool complete = true;
    for (int i = 0; i < parent->tileCount && i < kMaxPieces; ++i) {
        const Surface3DData* p = GetSurface3DData(parent->tiles[i]);
        if (!p) {
            complete = false;
            break;
        }
        if (!(p->x < x + w && p->x + p->width > x && p->y < y + h && p->y + p->height > y)) continue;
        const int nx = p->x >= x ? p->x - x : 0, ox = p->x >= x ? 0 : x - p->x;
        const int ny = p->y >= y ? p->y - y : 0, oy = p->y >= y ? 0 : y - p->y;
        const int nw = std::min(p->x + p->width, x + w) - std::max<int>(p->x, x);
        const int nh = std::min(p->y + p->height, y + h) - std::max<int>(p->y, y);
        const int handle =
            AddSurface3DData(0, 0, nx, ny, nw, nh, ox, oy, graph->handle, p, ox, oy, graph->options);
        if (handle == -1) {
            complete = false;
            break;
        }
        graph->tiles[graph->tileCount++] = handle;
        SetSurface3DCornerFlags(GetSurface3DData(handle), w, h);
    }
    if (complete) return 0;
    DeleteGraphSurface3DData(graph);
    graph->tileCount = 0;
    return -1;
}

int AddSharedDivGraphSurface3DData(int tw, int th, int count, int nx, int, int cw, int ch,
                                   GraphRecord** graphs, const uint8_t* options) {
    if (!Up()) return WriteLogText("３Ｄグラフィックエンジンが初期化されていません\n");
    const int body = AddImageBody(count, tw, th, GetDrawSettings().transColor & 0xFFFFFF, options);
    if (body == -1) return -1;
    for (int i = 0; i < count; ++i) {
        const int c = i % nx, r = i / nx;
        const int handle = AddSurface3DDataOnBody(body, tw, th, c * cw, r * ch, cw, ch, graphs[i]->handle);
        if (handle == -1) {
            // The records made so far hold counts of the body the undo deletes whole.
            for (int k = 0; k < i; ++k) {
                IncImageBodyRefCount(body);
                DeleteSurface3DData(graphs[k]->tiles[0]);
                graphs[k]->tiles[0] = -1;
                graphs[k]->tileCount = 0;
            }
            DeleteImageBody(body);
            return -1;
        }
        graphs[i]->tiles[0] = handle;
        graphs[i]->tileCount = 1;
    }
    return 0;
}

int AddDivGraphSurface3DData(GraphRecord** graphs, int count, int nx, int ny, int cw, int ch) {
    if (!Up() || !graphs || count <= 0) return -1;
    const int square = graphs[0]->options[2] == 1 ? 1 : 0;
    int a[kMaxEdgeSizes + 1], b[kMaxEdgeSizes + 1];
    if (nx > 0 && ny > 0 && cw > 0 && ch > 0 && int64_t(nx) * cw <= 0xFFFF && int64_t(ny) * ch <= 0xFFFF &&
        int64_t(nx) * ny >= count && DivideImageEdge3D(nx * cw, a, square) == 1 &&
        DivideImageEdge3D(ny * ch, b, square) == 1)
        return AddSharedDivGraphSurface3DData(a[0], b[0], count, nx, ny, cw, ch, graphs, graphs[0]->options);
    int result = 0;
    for (int i = 0; i < count; ++i)
        if (AddGraphSurface3DData(graphs[i]) != 0) result = -1;
    return result;
}

int SetUseTextureDivision3D_NoLock(int flag) {
    State().onePerImage = !flag;
    return 0;
}

int SetTextureEdgeSize3D_NoLock(int edge) {
    Direct3DState& st = State();
    if (edge <= 0) {
        st.forcedDivisionEdge = 0;
        return 0;
    }
    // A request beyond the largest texture gets the largest texture.
    const int top = st.maxEdge > 0 ? PowerWithinMax() : 2048;
    int e = std::max(st.minEdge, 1);
    while (e < edge && e < top) e *= 2;
    st.forcedDivisionEdge = std::min(e, top);
    return 0;
}

int SetIgnoredOption3D_NoLock(int) {
    return 0;
}

int SetFourCornerDrawMethod3D_NoLock(int value) {
    State().fourCornerSubdivision = uint32_t(value);
    return 0;
}

int SetUseTextureDivision3D(int flag) {
    return LockedCall([&] { return SetUseTextureDivision3D_NoLock(flag); });
}
int SetTextureEdgeSize3D(int edge) {
    return LockedCall([&] { return SetTextureEdgeSize3D_NoLock(edge); });
}
int SetIgnoredOption3D(int value) {
    return LockedCall([&] { return SetIgnoredOption3D_NoLock(value); });
}
int SetFourCornerDrawMethod3D(int value) {
    return LockedCall([&] { return SetFourCornerDrawMethod3D_NoLock(value); });
}

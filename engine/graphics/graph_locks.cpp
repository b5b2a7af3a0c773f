// Locks of graphs' pixels: a graph in one surface or texture hands out its own rows. The pixels
// of a texture graph of several pieces, and of every graph derived from one, are handed out in one
// block laid out as that widest graph, as its surface holds them on the 2D roads: each graph
// locked in it gets its rows at its own place there, whichever was locked first, so that no
// graph's write-back undoes another's writes. A graph's region of the block is gathered from its
// pieces when it joins and written back to them at its last unlock.
#include "graphics/graph_locks.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"

// Where one piece of a texture graph lies: its body, its rectangle there and in the graph.
struct LockPiecePlaces {
    int body;
    Rect inTexture, inGraph;
};

// The pieces of the graph a block is laid out as, at that graph's size.
struct LockBlockLayout {
    LockPiecePlaces pieces[kMaxGraphTiles];
    int count;
    int width, height;
};

// A gathered block, the graphs that hold it (linked through their lockNextHolder), and the other
// live blocks. The pieces are known by their bodies' handles, whose check numbers keep a body made
// later from passing for one of them, so the block stays open to the parts of a graph that went.
struct GatheredLockBlock {
    uint8_t* data;
    int pitch;
    const ColorFormat* format;
    LockBlockLayout layout;
    GraphRecord* holders;
    GatheredLockBlock* next;
};

namespace {

GatheredLockBlock* g_liveBlocks = nullptr;

bool InTextures(const GraphRecord* g) {
    return g->options[0] != 0;
}

// False when the piece is none a lock can hand out: no such piece, or one reaching past its
// texture or the graph.
bool PieceOf(const GraphRecord* g, int i, LockPiecePlaces* out) {
    const GraphTextureOps& ops = TextureOps();
    if (!ops.pieceBody) return false;
    out->body = ops.pieceBody(g, i);
    const ImageBody* b = GetImageBodyRecord(out->body);
    if (!b || !PieceInTexture(g, i, &out->inTexture, &out->inGraph)) return false;
    const Rect &t = out->inTexture, &r = out->inGraph;
    return r.right > r.left && r.bottom > r.top && r.left >= 0 && r.top >= 0 && r.right <= g->width &&
           r.bottom <= g->height && t.left >= 0 && t.top >= 0 && t.right <= b->width && t.bottom <= b->height;
}

// The pixel format of a texture graph's pieces; null when its first piece is none.
const ColorFormat* PiecesFormat(const GraphRecord* g) {
    LockPiecePlaces first{};
    const ImageBody* b = PieceOf(g, 0, &first) ? GetImageBodyRecord(first.body) : nullptr;
    return b ? ImageBodyColorFormat(b) : nullptr;
}

bool LayoutOf(const GraphRecord* g, LockBlockLayout* out) {
    out->count = g->tileCount;
    out->width = g->width;
    out->height = g->height;
    for (int i = 0; i < g->tileCount; ++i)
        if (!PieceOf(g, i, &out->pieces[i])) return false;
    return g->tileCount > 0;
}

// A graph whose one piece holds all of it: the texture's own rows are handed out, its pitch
// reaching over the graph's width and its rows past the graph's height.
bool OnePieceHoldsGraph(const GraphRecord* g, LockPiecePlaces* piece) {
    return g->tileCount == 1 && PieceOf(g, 0, piece) && piece->inGraph.left == 0 && piece->inGraph.top == 0 &&
           piece->inGraph.right == g->width && piece->inGraph.bottom == g->height;
}

// Any piece of the graph whose body another graph's pieces share.
bool PiecesShared(const GraphRecord* g) {
    for (int i = 0; i < g->tileCount; ++i) {
        LockPiecePlaces piece{};
        const ImageBody* b = PieceOf(g, i, &piece) ? GetImageBodyRecord(piece.body) : nullptr;
        if (b && b->refCount > 1) return true;
    }
    return false;
}

// A holder's rectangle in its block.
Rect PlaceInBlock(const GraphRecord* h) {
    const GatheredLockBlock* b = h->lockBlock;
    const size_t offset = size_t(h->lockRows - b->data);
    const int y = int(offset / size_t(b->pitch));
    const int x = int(offset % size_t(b->pitch) / b->format->bytesPerPixel);
    return Rect{x, y, x + h->width, y + h->height};
}

bool Contains(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Copies row y of the block, from x0 to x1 (places in the block), out of a piece's row, except
// where a graph holding the block holds it: what the program may have written there stays.
void GatherRowAroundHolders(const GatheredLockBlock* b, int y, int x0, int x1, uint8_t* inBlock,
                            const uint8_t* inPiece, size_t bytes) {
    for (int x = x0; x < x1;) {
        int end = x1;
        bool held = false;
        for (const GraphRecord* h = b->holders; h && !held; h = h->lockNextHolder) {
            const Rect r = PlaceInBlock(h);
            if (y < r.top || y >= r.bottom || r.right <= x) continue;
            if (r.left <= x) {
                held = true;
                end = r.right < x1 ? r.right : x1;
            } else if (r.left < end) {
                end = r.left;
            }
        }
        if (!held)
            memcpy(inBlock + size_t(x - x0) * bytes, inPiece + size_t(x - x0) * bytes,
                   size_t(end - x) * bytes);
        x = end;
    }
}

// Copies the rows of every piece of g into its place (ox, oy) in the block (gather) or back out of
// it. Each piece is locked for its copy alone: the lock brings the device's newer pixels of a
// drawn piece back first, and marks what is written for the device's copy.
bool CopyPieces(const GraphRecord* g, const GatheredLockBlock* b, int ox, int oy, bool gather,
                bool* anyLocked = nullptr) {
    const size_t bytes = b->format->bytesPerPixel;
    for (int i = 0; i < g->tileCount; ++i) {
        LockPiecePlaces piece{};
        const ColorFormat* f = nullptr;
        int pitch = 0;
        uint8_t* p = nullptr;
        const int locked = PieceOf(g, i, &piece)
                               ? LockImageBody(piece.body, &pitch, &p, gather ? 0 : 1, &piece.inTexture, &f)
                               : -1;
        if (locked == -1) return false;
        if (locked == -2 && anyLocked) *anyLocked = true;
        // Pieces of one graph share one format; one that differs cannot be copied row for row.
        const bool same = f && f->bitDepth == b->format->bitDepth && p;
        const int x0 = ox + piece.inGraph.left, x1 = ox + piece.inGraph.right;
        for (int y = 0; same && y < piece.inGraph.bottom - piece.inGraph.top; ++y) {
            const int inBlockY = oy + piece.inGraph.top + y;
            uint8_t* inBlock = b->data + size_t(inBlockY) * size_t(b->pitch) + size_t(x0) * bytes;
            uint8_t* inPiece = p + size_t(y) * size_t(pitch);
            if (gather)
                GatherRowAroundHolders(b, inBlockY, x0, x1, inBlock, inPiece, bytes);
            else
                memcpy(inPiece, inBlock, size_t(x1 - x0) * bytes);
        }
        UnlockImageBody(piece.body, nullptr);
        if (!same) return false;
    }
    return true;
}

// Where g's (0, 0) lies in the layout when every piece of g is part of one of the layout's pieces
// at one offset (the texture places agreeing with the graph places); false otherwise.
bool LiesInside(const GraphRecord* g, const LockBlockLayout& host, int* ox, int* oy) {
    bool placed = false;
    for (int i = 0; i < g->tileCount; ++i) {
        LockPiecePlaces mine{};
        if (!PieceOf(g, i, &mine)) return false;
        bool found = false;
        for (int j = 0; j < host.count && !found; ++j) {
            const LockPiecePlaces& theirs = host.pieces[j];
            const Rect &a = mine.inTexture, &b = theirs.inTexture;
            if (theirs.body != mine.body || a.left < b.left || a.top < b.top || a.right > b.right ||
                a.bottom > b.bottom)
                continue;
            const int x = theirs.inGraph.left + (a.left - b.left) - mine.inGraph.left;
            const int y = theirs.inGraph.top + (a.top - b.top) - mine.inGraph.top;
            if (placed && (x != *ox || y != *oy)) return false;
            *ox = x, *oy = y;
            placed = found = true;
        }
        if (!found) return false;
    }
    return placed && *ox >= 0 && *oy >= 0 && *ox <= host.width - g->width && *oy <= host.height - g->height;
}

void HandOut(const GraphRecord* g, int* pitch, void** pixels, const ColorFormat** format) {
    if (format) *format = PiecesFormat(g);
    if (pitch && pixels) {
        *pitch = g->lockBlockPitch;
        *pixels = g->lockRows;
    }
}

void FreeBlock(GatheredLockBlock* block) {
    for (GatheredLockBlock** at = &g_liveBlocks; *at; at = &(*at)->next)
        if (*at == block) {
            *at = block->next;
            break;
        }
    QvFree(block->data);
    QvFree(block);
}

// g's share of its block let go; the block goes with its last holder.
void DropBlock(GraphRecord* g) {
    GatheredLockBlock* block = g->lockBlock;
    for (GraphRecord** at = &block->holders; *at; at = &(*at)->lockNextHolder)
        if (*at == g) {
            *at = g->lockNextHolder;
            break;
        }
    if (!block->holders) FreeBlock(block);
    g->lockBlock = nullptr;
    g->lockRows = nullptr;
    g->lockBlockPitch = 0;
    g->lockNextHolder = nullptr;
}

// g takes its place (ox, oy) in the block, its pixels gathered there from its pieces except where
// the graphs holding the block hold them. 0; -2 where a piece was locked already through a graph
// holding it outside the block; -1.
int JoinBlock(GraphRecord* g, GatheredLockBlock* block, int ox, int oy) {
    const Rect place{ox, oy, ox + g->width, oy + g->height};
    bool held = false;
    for (const GraphRecord* h = block->holders; h && !held; h = h->lockNextHolder)
        held = Contains(PlaceInBlock(h), place);
    bool anyLocked = false;
    if (!held && !CopyPieces(g, block, ox, oy, true, &anyLocked))
        return WriteLogText("グラフィックのロックに失敗しました\n");
    g->lockBlock = block;
    g->lockRows = block->data + size_t(oy) * size_t(block->pitch) + size_t(ox) * block->format->bytesPerPixel;
    g->lockBlockPitch = block->pitch;
    g->lockNextHolder = block->holders;
    block->holders = g;
    return anyLocked ? -2 : 0;
}

// A new block laid out as root, which holds all of g's pixels, with g its first holder.
int LockInNewBlock(GraphRecord* g, const GraphRecord* root) {
    const ColorFormat* f = PiecesFormat(root);
    if (!f || f->bytesPerPixel == 0) return WriteLogText("グラフィックのロックに失敗しました\n");
    // Rows start on four bytes, as a bitmap's do. Only the holders' places are ever gathered, so
    // the rest is left as it comes.
    const int64_t rowBytes = (int64_t(root->width) * f->bytesPerPixel + 3) & ~int64_t(3);
    auto* data = rowBytes <= INT32_MAX
                     ? static_cast<uint8_t*>(QvAlloc(size_t(rowBytes) * size_t(root->height)))
                     : nullptr;
    auto* block = data ? static_cast<GatheredLockBlock*>(QvAllocZero(sizeof(GatheredLockBlock))) : nullptr;
    if (!block) {
        QvFree(data);
        return WriteLogLineFmt("グラフィックのロックに必要なメモリが確保できませんでした(%d x %d)",
                               root->width, root->height);
    }
    block->data = data;
    block->pitch = int(rowBytes);
    block->format = f;
    int ox = 0, oy = 0;
    const int joined = LayoutOf(root, &block->layout) && LiesInside(g, block->layout, &ox, &oy)
                           ? JoinBlock(g, block, ox, oy)
                           : WriteLogText("グラフィックのロックに失敗しました\n");
    if (joined == -1) {
        QvFree(data);
        QvFree(block);
        return -1;
    }
    block->next = g_liveBlocks;
    g_liveBlocks = block;
    return joined;
}

// A live block whose layout holds all of g's pixels, and g's place there.
GatheredLockBlock* BlockHolding(const GraphRecord* g, int* ox, int* oy) {
    if (!InTextures(g) || !g_liveBlocks) return nullptr;
    const ColorFormat* f = PiecesFormat(g);
    for (GatheredLockBlock* b = g_liveBlocks; b; b = b->next)
        if (f && b->format == f && LiesInside(g, b->layout, ox, oy)) return b;
    return nullptr;
}

// The graph's own rows of its block back to its pieces, and its share of the block let go.
int UnlockGatheredPieces(GraphRecord* g) {
    const Rect place = PlaceInBlock(g);
    const bool written = CopyPieces(g, g->lockBlock, place.left, place.top, false);
    DropBlock(g);
    return written ? 0 : WriteLogText("グラフィックのロックの解除に失敗しました\n");
}

// The body a graph's pixels are locked in when they are handed out as they lie, and the
// rectangle of it that is the graph's.
int DirectLockBody(const GraphRecord* g, Rect* r) {
    if (InTextures(g)) {
        LockPiecePlaces piece{};
        if (!OnePieceHoldsGraph(g, &piece)) return -1;
        *r = piece.inTexture;
        return piece.body;
    }
    const Surface2DRecord* t = g->tileCount > 0 ? GetSurface2DRecord(g->tiles[0]) : nullptr;
    if (!t) return -1;
    // The tile's own rectangle of its body: a derived graph sees its part only.
    *r = Rect{t->xInBody, t->yInBody, t->xInBody + t->width, t->yInBody + t->height};
    return t->body;
}

}  // namespace

bool PieceInTexture(const GraphRecord* g, int i, Rect* inTexture, Rect* inGraph) {
    const GraphTextureOps& ops = TextureOps();
    int u = 0, v = 0;
    if (!ops.piecePlace || !ops.pieceInGraph || ops.piecePlace(g, i, &u, &v) != 0 ||
        ops.pieceInGraph(g, i, inGraph) != 0)
        return false;
    *inTexture = Rect{u, v, u + inGraph->right - inGraph->left, v + inGraph->bottom - inGraph->top};
    return true;
}

bool LockMaySpanOtherGraphs(const GraphRecord* g) {
    return !g->lockBlock && InTextures(g) && PiecesShared(g);
}

bool LockSpans(const GraphRecord* root, const GraphRecord* g) {
    if (root->tileCount < 2 || !InTextures(root) || !InTextures(g) || PiecesFormat(root) != PiecesFormat(g))
        return false;
    LockBlockLayout layout{};
    int ox = 0, oy = 0;
    return LayoutOf(root, &layout) && LiesInside(g, layout, &ox, &oy);
}

void ReleaseGraphLocks(GraphRecord* g) {
    if (g->lockBlock) {
        DropBlock(g);
    } else {
        Rect r{};
        const int body = g->lockDepth > 0 ? DirectLockBody(g, &r) : -1;
        for (int i = 0; body != -1 && i < g->lockDepth; ++i) UnlockImageBody(body, nullptr);
    }
    g->lockDepth = 0;
}

int LockGraphRecordPixels(GraphRecord* g, const GraphRecord* root, int* pitch, void** pixels,
                          const ColorFormat** format) {
    int result = -1;
    int ox = 0, oy = 0;
    if (g->lockBlock) {
        // Locked again: the same rows, written back by the last unlock.
        result = -2;
    } else if (GatheredLockBlock* block = BlockHolding(g, &ox, &oy)) {
        // Its pixels are locked already, in a block laid out as a graph holding them.
        result = JoinBlock(g, block, ox, oy) == -1 ? -1 : -2;
    } else if (root || LockSpans(g, g)) {
        result = LockInNewBlock(g, root ? root : g);
    } else {
        Rect r{};
        const int body = DirectLockBody(g, &r);
        uint8_t* p = nullptr;
        result = body == -1 ? -1 : LockImageBody(body, pitch, &p, 0, &r, format);
        if (result != -1 && pixels) *pixels = p;
        if (result != -1) ++g->lockDepth;
        return result;
    }
    if (result == -1) return -1;
    ++g->lockDepth;
    HandOut(g, pitch, pixels, format);
    return result;
}

int UnlockGraphRecordPixels(GraphRecord* g) {
    // A graph the program has not locked has nothing to unlock, even where another graph sharing
    // its pixels holds them locked.
    if (g->lockDepth <= 0) return -1;
    --g->lockDepth;
    if (g->lockBlock) return g->lockDepth > 0 ? 0 : UnlockGatheredPieces(g);
    Rect r{};
    return UnlockImageBody(DirectLockBody(g, &r), nullptr);
}

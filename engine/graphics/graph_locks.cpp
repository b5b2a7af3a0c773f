// Locks of graphs' pixels: a graph in one surface or texture hands out its own rows; a texture
// graph of several pieces hands out one block gathered from them, written back at its last
// unlock. A graph whose pixels all lie in a block held already (a part derived from the locked
// graph) is handed its rows inside that block, as a part of a surface is on the 2D roads, so
// that neither's write-back undoes the other's writes.
#include "graphics/graph_locks.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"

// A gathered block and the graphs that hold it (the one it was gathered for and those locked
// inside it); the last to let it go frees it.
struct GatheredLockBlock {
    uint8_t* data;
    int holders;
};

namespace {

bool InTextures(const GraphRecord* g) {
    return g->options[0] != 0;
}

// Where one piece of a texture graph lies: its body, its rectangle there and in the graph.
struct PiecePlaces {
    int body;
    Rect inTexture, inGraph;
};

// False when the piece is none a lock can hand out: no such piece, or one reaching past its
// texture or the graph.
bool PieceOf(const GraphRecord* g, int i, PiecePlaces* out) {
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
    PiecePlaces first{};
    const ImageBody* b = PieceOf(g, 0, &first) ? GetImageBodyRecord(first.body) : nullptr;
    return b ? ImageBodyColorFormat(b) : nullptr;
}

// A graph whose one piece holds all of it: the texture's own rows are handed out, its pitch
// reaching over the graph's width and its rows past the graph's height.
bool OnePieceHoldsGraph(const GraphRecord* g, PiecePlaces* piece) {
    return g->tileCount == 1 && PieceOf(g, 0, piece) && piece->inGraph.left == 0 && piece->inGraph.top == 0 &&
           piece->inGraph.right == g->width && piece->inGraph.bottom == g->height;
}

// Copies the rows of every piece into the block (gather) or back out of it. Each piece is locked
// for its copy alone: the lock brings the device's newer pixels of a drawn piece back first, and
// marks what is written for the device's copy.
bool CopyPieces(const GraphRecord* g, uint8_t* block, int blockPitch, const ColorFormat* format, bool gather,
                bool* anyLocked = nullptr) {
    const size_t bytes = format->bytesPerPixel;
    for (int i = 0; i < g->tileCount; ++i) {
        PiecePlaces piece{};
        const ColorFormat* f = nullptr;
        int pitch = 0;
        uint8_t* p = nullptr;
        const int locked = PieceOf(g, i, &piece)
                               ? LockImageBody(piece.body, &pitch, &p, gather ? 0 : 1, &piece.inTexture, &f)
                               : -1;
        if (locked == -1) return false;
        if (locked == -2 && anyLocked) *anyLocked = true;
        // Pieces of one graph share one format; one that differs cannot be copied row for row.
        const bool same = f && f->bitDepth == format->bitDepth && p;
        const size_t rowBytes = size_t(piece.inGraph.right - piece.inGraph.left) * bytes;
        for (int y = 0; same && y < piece.inGraph.bottom - piece.inGraph.top; ++y) {
            uint8_t* inBlock = block + size_t(piece.inGraph.top + y) * size_t(blockPitch) +
                               size_t(piece.inGraph.left) * bytes;
            uint8_t* inPiece = p + size_t(y) * size_t(pitch);
            memcpy(gather ? inBlock : inPiece, gather ? inPiece : inBlock, rowBytes);
        }
        UnlockImageBody(piece.body, nullptr);
        if (!same) return false;
    }
    return true;
}

// Where g's (0, 0) lies in host's graph when every piece of g is part of one of host's pieces
// at one offset (the texture places agreeing with the graph places); false otherwise.
bool LiesInside(const GraphRecord* g, const GraphRecord* host, int* ox, int* oy) {
    bool placed = false;
    for (int i = 0; i < g->tileCount; ++i) {
        PiecePlaces mine{};
        if (!PieceOf(g, i, &mine)) return false;
        bool found = false;
        for (int j = 0; j < host->tileCount && !found; ++j) {
            PiecePlaces theirs{};
            const Rect &a = mine.inTexture, &b = theirs.inTexture;
            if (!PieceOf(host, j, &theirs) || theirs.body != mine.body || a.left < b.left || a.top < b.top ||
                a.right > b.right || a.bottom > b.bottom)
                continue;
            const int x = theirs.inGraph.left + (a.left - b.left) - mine.inGraph.left;
            const int y = theirs.inGraph.top + (a.top - b.top) - mine.inGraph.top;
            if (placed && (x != *ox || y != *oy)) return false;
            *ox = x, *oy = y;
            placed = found = true;
        }
        if (!found) return false;
    }
    return placed && *ox >= 0 && *oy >= 0 && *ox <= host->width - g->width && *oy <= host->height - g->height;
}

void HandOut(const GraphRecord* g, int* pitch, void** pixels, const ColorFormat** format) {
    if (format) *format = PiecesFormat(g);
    if (pitch && pixels) {
        *pitch = g->lockBlockPitch;
        *pixels = g->lockRows;
    }
}

// g's share of its block let go; the block goes with its last holder.
void DropBlock(GraphRecord* g) {
    GatheredLockBlock* block = g->lockBlock;
    if (--block->holders == 0) {
        QvFree(block->data);
        QvFree(block);
    }
    g->lockBlock = nullptr;
    g->lockRows = nullptr;
    g->lockBlockPitch = 0;
}

// A texture graph of several pieces is handed out as one block of its whole size, gathered from
// every piece; the last unlock writes it back to every piece.
int LockGatheredPieces(GraphRecord* g, int* pitch, void** pixels, const ColorFormat** format) {
    const ColorFormat* f = PiecesFormat(g);
    if (!f || f->bytesPerPixel == 0) return WriteLogText("グラフィックのロックに失敗しました\n");
    // Rows start on four bytes, as a bitmap's do.
    const int64_t rowBytes = (int64_t(g->width) * f->bytesPerPixel + 3) & ~int64_t(3);
    auto* data = rowBytes <= INT32_MAX
                     ? static_cast<uint8_t*>(QvAllocZero(size_t(rowBytes) * size_t(g->height)))
                     : nullptr;
    auto* block = data ? static_cast<GatheredLockBlock*>(QvAllocZero(sizeof(GatheredLockBlock))) : nullptr;
    if (!block) {
        QvFree(data);
        return WriteLogLineFmt("グラフィックのロックに必要なメモリが確保できませんでした(%d x %d)", g->width,
                               g->height);
    }
    bool anyLocked = false;
    if (!CopyPieces(g, data, int(rowBytes), f, true, &anyLocked)) {
        QvFree(data);
        QvFree(block);
        return WriteLogText("グラフィックのロックに失敗しました\n");
    }
    *block = GatheredLockBlock{data, 1};
    g->lockBlock = block;
    g->lockRows = data;
    g->lockBlockPitch = int(rowBytes);
    HandOut(g, pitch, pixels, format);
    // A piece locked already through a graph sharing it answers as a lock of that piece would.
    return anyLocked ? -2 : 0;
}

// The graph's own rows of its block back to its pieces, and its share of the block let go.
int UnlockGatheredPieces(GraphRecord* g) {
    const ColorFormat* f = PiecesFormat(g);
    const bool written = f && CopyPieces(g, g->lockRows, g->lockBlockPitch, f, false);
    DropBlock(g);
    return written ? 0 : WriteLogText("グラフィックのロックの解除に失敗しました\n");
}

// The body a graph's pixels are locked in when they are handed out as they lie, and the
// rectangle of it that is the graph's.
int DirectLockBody(const GraphRecord* g, Rect* r) {
    if (InTextures(g)) {
        PiecePlaces piece{};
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

bool LockedBlockHolds(const GraphRecord* host, const GraphRecord* g, uint8_t** rows) {
    if (host == g || !host->lockBlock || !InTextures(host) || !InTextures(g)) return false;
    const ColorFormat* f = PiecesFormat(g);
    int ox = 0, oy = 0;
    if (!f || PiecesFormat(host) != f || !LiesInside(g, host, &ox, &oy)) return false;
    *rows = host->lockRows + size_t(oy) * size_t(host->lockBlockPitch) + size_t(ox) * f->bytesPerPixel;
    return true;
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

int LockGraphRecordPixels(GraphRecord* g, GraphRecord* host, uint8_t* rows, int* pitch, void** pixels,
                          const ColorFormat** format) {
    if (g->lockBlock) {
        // Locked again: the same block, written back by the last unlock.
        ++g->lockDepth;
        HandOut(g, pitch, pixels, format);
        return -2;
    }
    if (host && host->lockBlock) {
        // Its pixels are locked already, inside another graph's block.
        ++host->lockBlock->holders;
        g->lockBlock = host->lockBlock;
        g->lockRows = rows;
        g->lockBlockPitch = host->lockBlockPitch;
        ++g->lockDepth;
        HandOut(g, pitch, pixels, format);
        return -2;
    }
    PiecePlaces piece{};
    int result = -1;
    if (InTextures(g) && !OnePieceHoldsGraph(g, &piece)) {
        result = LockGatheredPieces(g, pitch, pixels, format);
    } else {
        Rect r{};
        const int body = DirectLockBody(g, &r);
        uint8_t* p = nullptr;
        result = body == -1 ? -1 : LockImageBody(body, pitch, &p, 0, &r, format);
        if (result != -1 && pixels) *pixels = p;
    }
    if (result != -1) ++g->lockDepth;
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

// Font records: the 40-slot table of fonts, each with its platform font, its metrics and its
// glyph cache (slots, a direct lookup by glyph code, and the cache's pixels). Engine-internal;
// callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "image/graph_image.h"
#include "platform/font/font.h"

constexpr int kFontHandleMax = 40;
constexpr int kFontHandleTag = 0x20000000;  // type tag 4 in bits 27-30
constexpr int kFontCheckMax = 2047;
constexpr int kFontSlotMax = 2024;
constexpr int kFontLookupSize = 65536;
constexpr int kFontDefaultSize = 16;
// The largest cell and line height a font may have: a glyph slot keeps its sizes and offsets
// in 16 bits.
constexpr int kFontCellMax = INT16_MAX;
constexpr int kFontTypeEdge = 1;
constexpr int kFontTypeAntialias = 2;

struct FontCacheChar;

struct FontLookupEntry {
    int32_t cached;
    FontCacheChar* slot;
};

struct FontCacheChar {
    uint16_t inUse;
    int16_t xOffset;  // from the pen to the glyph box's left
    int16_t yOffset;  // from the line top to the glyph box's top
    int16_t advance;  // with 2 x edge size
    int32_t slotIndex;
    int16_t width;  // glyph box, with 2 x edge size
    int16_t height;
    FontLookupEntry* lookup;
};

// One character as it stands in a string: its one or two bytes, then 0.
struct GlyphCodeEntry {
    uint8_t bytes[3];
};
// The glyph code: the first two bytes in memory order, the first in the low half.
inline uint16_t GlyphCode(const GlyphCodeEntry& e) {
    return uint16_t(e.bytes[0] | e.bytes[1] << 8);
}

struct FontRecord {
    int32_t check;
    int* deleteFlag;
    FontCacheChar slots[kFontSlotMax + 1];
    FontLookupEntry lookup[kFontLookupSize];
    int32_t nextSlot;
    int32_t slotCount;
    uint8_t* memCachePixels;
    int32_t memCachePitch;
    int32_t memCacheDepth;  // 1 (type 0) or 8 bits per pixel
    char face[256];
    int32_t thickness;
    int32_t size;
    int32_t lineHeight;
    int32_t italic;
    int32_t spacing;
    int32_t cellSize;
    plat::font::Font* platformFont;
    int32_t type;
    int32_t charsetIndex;
    int32_t edgeSize;
    int32_t cacheWidth;
    int32_t cacheHeight;
    int32_t slotsPerColumn;
    int32_t drawSurface;
    int32_t drawSurfaceLost;
    int32_t cacheGraph;
    // An edged font's glyph graphs (kSheetBody, kSheetEdge, kSheetComposed), of one size, so that a
    // glyph drawn from any of them lands alike; -1 without an edge.
    int32_t partGraph[3];
    int32_t cacheGraphLost;
    // Set when a part graph was deleted by others (the deletion of every graph): its handle is
    // dead and must not be deleted again.
    int32_t partGraphGone[3];
    GraphImage staging;
    int32_t textureCache;
};

// The settings of the font system that creation reads: the number of glyphs a new cache holds
// (0: sized from the cell) and the refusal of texture caches. The graphics start empties them;
// the check numbers of new fonts run on apart from them.
struct FontSystemSettings {
    int32_t cacheCharCount;
    int32_t noTextureCache;
};
FontSystemSettings& FontSettings();

// The cell of a slot in the cache: columns of slotsPerColumn cells, top to bottom.
// The glyph graphs of an edged font: the halves of its sheet, the glyphs and their edges, and a
// graph of each glyph composed over its edge.
constexpr int kSheetBody = 0, kSheetEdge = 1, kSheetComposed = 2, kSheetParts = 3;

inline void FontSlotCell(const FontRecord* f, int slot, int* x, int* y) {
    *x = slot / f->slotsPerColumn * f->cellSize;
    *y = slot % f->slotsPerColumn * f->cellSize;
}

// ---------------------------------------------------------------- bodies

int CreateFontToHandle_NoLock(const char* face, int size, int thickness, int type, int charsetIndex,
                              int edgeSize, int italic, int slot, int check);
int DeleteFontHandle_NoLock(int handle);
int SetFontDeleteFlagPointer_NoLock(int handle, int* flag);
FontRecord* GetFontRecord_NoLock(int handle);
int IsFontHandleValid_NoLock(int handle);
int RestoreFontCacheSurfaces(int handle);
int ClearFontCache(int handle);
// Every font deleted (the graphics end and tests).
int DeleteAllFontHandles_NoLock();
// The record in a slot of the table, or null; and the handle of a record in its slot.
FontRecord* FontInSlot(int slot);
inline int FontHandleOf(const FontRecord* f, int slot) {
    return kFontHandleTag | f->check << 16 | slot;
}
// The system's OEM code page: 932 here, or what a test set (949 reads text as Korean).
int GetOemCodePage();
void SetOemCodePageForTests(int codePage);

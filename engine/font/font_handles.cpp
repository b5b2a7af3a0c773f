// Font handles: the 40-slot table, creation with its defaults and fallbacks, the choice of a
// glyph cache (a texture graph when the 3D device offers the two 16-bit alpha formats, else
// memory), the font's drawing surface, the handle check, emptying the cache and deletion.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "d3d/direct3d.h"
#include "draw/draw_frame.h"
#include "font/font_record.h"
#include "font/glyph_cache.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen.h"

namespace {

constexpr char kDefaultFace[] = "ＭＳ ゴシック";
// The character set asked of the platform for each charset index.
constexpr int kCharsetOfIndex[3] = {plat::font::kCharsetDefault, plat::font::kCharsetShiftJis,
                                    plat::font::kCharsetHangeul};
// Memory cache: about this many cell pixels when the count is sized from the cell.
constexpr int kMemCacheAutoPixels = 0x50000;
constexpr int kMemCacheMinSlots = 20;
constexpr int kCheckMask = 0x7FF0000;

FontRecord* g_fonts[kFontHandleMax];
FontSystemSettings g_settings;
// Kept apart from the settings, which the graphics start empties.
HandleCheckCounter g_fontChecks;
int g_oemCodePage = 932;

int LowestFreeSlot() {
    for (int i = 0; i < kFontHandleMax; ++i)
        if (!g_fonts[i]) return i;
    return -1;
}

int RoundUp(int value, int step) {
    return (value + step - 1) / step * step;
}

// The platform font, trying the fallbacks in order: a named face with the set of its index,
// then the default set, then Shift-JIS; the default face likewise, then no face at all.
plat::font::Font* MakePlatformFont(const FontRecord* f, const char* face) {
    using plat::font::FontRequest;
    const int charset = kCharsetOfIndex[f->charsetIndex];
    // Weights run from 0 to 1000; a thickness past either end is its end.
    const int weight = int(std::clamp<int64_t>(int64_t(f->thickness) * 100, 0, 1000));
    const bool italic = f->italic != 0;
    if (face && face[0]) {
        for (int set : {charset, plat::font::kCharsetDefault, plat::font::kCharsetShiftJis})
            if (auto* font = plat::font::CreateFont(FontRequest{face, f->size, weight, italic, set})) {
                // A program that names a face not installed learns which one it got.
                if (const plat::font::FontSource source = plat::font::GetFontSource(font); source.substituted)
                    WriteLogLineFmt("フォント %s が見つからないため %s で代用します", face,
                                    source.family.c_str());
                return font;
            }
        WriteLogText("指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    if (auto* font = plat::font::CreateFont(FontRequest{kDefaultFace, f->size, weight, italic, charset}))
        return font;
    if (auto* font = plat::font::CreateFont(
            FontRequest{kDefaultFace, f->size, weight, false, plat::font::kCharsetDefault}))
        return font;
    if (auto* font =
            plat::font::CreateFont(FontRequest{nullptr, f->size, weight, false, plat::font::kCharsetDefault}))
        return font;
    WriteLogText("フォントの作成に失敗しました\n");
    return nullptr;
}

// The memory cache: one column of cells, 1 bit per pixel for plain fonts, else 8. Sizes are
// worked out in 64 bits: a huge font's cache is refused, never wrapped into a small one. A cell
// past what a glyph slot's 16-bit fields hold cannot be cached either.
int MakeMemoryCache(FontRecord* f) {
    f->memCacheDepth = f->type == 0 ? 1 : 8;
    const int64_t cell = f->cellSize;
    int64_t count = g_settings.cacheCharCount;
    if (count == 0) count = std::max<int64_t>(kMemCacheAutoPixels / (cell * cell), kMemCacheMinSlots);
    count = std::min<int64_t>(count, kFontSlotMax);
    const int64_t pitch = (cell * f->memCacheDepth + 7) / 8;
    const int64_t bytes = pitch * count * cell;
    if (cell > kFontCellMax || f->lineHeight > kFontCellMax || count * cell > INT32_MAX ||
        bytes > INT32_MAX) {
        WriteLogText("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return -1;
    }
    f->slotCount = int(count);
    f->cacheWidth = f->cellSize;
    f->cacheHeight = int(count * cell);
    f->slotsPerColumn = f->slotCount;
    f->memCachePitch = int(pitch);
    f->memCachePixels = static_cast<uint8_t*>(AllocTracked_NoLock(int(bytes), "", 0));
    if (!f->memCachePixels) {
        WriteLogText("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return -1;
    }
    return 0;
}

// The widest edge: twice it beside a glyph still fits a glyph record's 16-bit sizes.
constexpr int kMaxEdgeSize = 1024;

// Creation arguments outside what a font can be made from. Every size and thickness can be
// asked for: 0 is the default size, a negative size a character height.
bool ArgumentsInRange(const char* face, int type, int charsetIndex, int edgeSize, int slot, int check) {
    return type >= -1 && type <= 3 && charsetIndex >= -1 && charsetIndex <= 2 && edgeSize >= -1 &&
           edgeSize <= kMaxEdgeSize && slot >= -1 && slot < kFontHandleMax && check >= -1 &&
           check <= kFontCheckMax && (!face || std::strlen(face) < sizeof FontRecord::face) &&
           g_settings.cacheCharCount >= 0;
}

// The texture cache: a sheet of square cells, 512 pixels a side when the count is sized from
// the cell (grown until ten cells fit), else the smallest power of two a side that holds the
// count asked for. A sheet wider or taller than one texture of the device (or than a graph can
// be) is refused, so that a huge font asks for no sheet of many textures and hundreds of
// megabytes: the font then caches in memory.
constexpr int kTextureCacheSide = 512;
constexpr int kTextureCacheMinSlots = 10;

int SheetSideMax() {
    int maxEdge = 0;
    GetTextureEdgeLimits3D_NoLock(nullptr, &maxEdge);
    return std::min(maxEdge, 0xFFFF);
}

bool SizeTextureCache(FontRecord* f) {
    const int64_t cell = f->cellSize;
    if (cell <= 0 || cell > kFontCellMax || f->lineHeight > kFontCellMax) return false;
    const int64_t sideMax = SheetSideMax();
    int64_t width = kTextureCacheSide, height = kTextureCacheSide, count;
    if (g_settings.cacheCharCount == 0) {
        count = (width / cell) * (height / cell);
        while (count < kTextureCacheMinSlots) {
            if (width <= height)
                width *= 2;
            else
                height *= 2;
            if (width > sideMax || height > sideMax) return false;
            count = (width / cell) * (height / cell);
        }
    } else {
        const int64_t k = int64_t(std::sqrt(float(g_settings.cacheCharCount))) + 1;
        int64_t side = 8;
        while (side < k * cell) side *= 2;
        if (side > sideMax) return false;
        width = height = side;
        count = (side / cell) * (side / cell);
    }
    // With an edge the sheet is twice as wide: the edges beside the glyphs.
    const bool edge = f->type & kFontTypeEdge;
    if ((edge ? width * 2 : width) > sideMax || height > sideMax) return false;
    f->slotCount = int(std::min<int64_t>(count, kFontSlotMax));
    f->cacheWidth = int(width);
    f->cacheHeight = int(height);
    f->slotsPerColumn = int(height / cell);
    return true;
}

// Whether a new font may keep its glyphs in a texture: allowed, the 3D device drawing graphs,
// and its alpha formats exactly the 16-bit 4-4-4-4 and 1-5-5-5 the cache writes.
bool TextureCacheWanted() {
    if (g_settings.noTextureCache || !GetDrawSettings().useTextureGraphs || !GetDirect3DInUseFlag_NoLock() ||
        screen::GetSoftRenderFlag_NoLock() == 1 || !GetCurrentDirect3DDevice_NoLock())
        return false;
    const ColorFormat* alpha = GetTextureColorFormatFromFlags3D_NoLock(1, 0, 0, 0);
    const ColorFormat* test = GetTextureColorFormatFromFlags3D_NoLock(0, 1, 0, 0);
    return alpha && test && alpha->bitDepth == 16 && alpha->redWidth == 4 && alpha->greenWidth == 4 &&
           alpha->blueWidth == 4 && alpha->alphaWidth == 4 && test->bitDepth == 16 && test->redWidth == 5 &&
           test->greenWidth == 5 && test->blueWidth == 5 && test->alphaWidth == 1;
}

// One glyph cell (two side by side with an edge) in the texture's format, zeroed.
bool MakeStagingImage(FontRecord* f) {
    const bool edge = f->type & kFontTypeEdge;
    const ColorFormat* format = (f->type & kFontTypeAntialias)
                                    ? GetTextureColorFormatFromFlags3D_NoLock(1, 0, 0, 0)
                                    : GetTextureColorFormatFromFlags3D_NoLock(0, 1, 0, 0);
    GraphImage& img = f->staging;
    img.format = *format;
    img.width = edge ? 2 * f->cellSize : f->cellSize;
    img.height = edge ? f->cellSize + 2 * f->edgeSize : f->cellSize;
    img.pitch = uint32_t(img.format.bytesPerPixel) * uint32_t(img.width);
    const int64_t bytes = int64_t(img.pitch) * img.height;
    img.pixels = bytes > 0 && bytes <= INT32_MAX ? AllocTrackedZero_NoLock(int(bytes), "", 0) : nullptr;
    return img.pixels != nullptr;
}

bool NoDirectDrawYet() {
    return screen::CheckDirectDrawInUse_NoLock() == 1 && !screen::GetDirectDrawObject_NoLock();
}

}  // namespace

FontSystemSettings& FontSettings() {
    return g_settings;
}

int GetOemCodePage() {
    return g_oemCodePage;
}
void SetOemCodePageForTests(int codePage) {
    g_oemCodePage = codePage;
}

FontRecord* GetFontRecord_NoLock(int handle) {
    if (handle < 0 || (handle & 0x78000000) != kFontHandleTag) return nullptr;
    const int slot = handle & 0xFFFF;
    if (slot >= kFontHandleMax || !g_fonts[slot]) return nullptr;
    FontRecord* f = g_fonts[slot];
    return (f->check << 16) == (handle & kCheckMask) ? f : nullptr;
}

int IsFontHandleValid_NoLock(int handle) {
    return GetFontRecord_NoLock(handle) ? 1 : 0;
}

int CreateFontToHandle_NoLock(const char* face, int size, int thickness, int type, int charsetIndex,
                              int edgeSize, int italic, int slot, int check) {
    if (NoDirectDrawYet()) return -1;
    if (!ArgumentsInRange(face, type, charsetIndex, edgeSize, slot, check)) return -1;
    if (type == -1) type = 0;
    if (edgeSize > 1) type |= kFontTypeEdge;
    if (size == -1 || size == 0) size = kFontDefaultSize;
    if (thickness == -1) thickness = 6;
    if (edgeSize == -1) edgeSize = 1;
    if (charsetIndex == -1) charsetIndex = g_oemCodePage == 949 ? 2 : 1;

    if (slot == -1) {
        slot = LowestFreeSlot();
        if (slot < 0) {
            WriteLogLineFmt("作成できるフォントハンドル数 %d の限界を超えました", kFontHandleMax);
            return -1;
        }
    } else if (g_fonts[slot]) {
        return -1;
    }
    // Zeroed as it is made: the record's lookup table is a megabyte, of which a font's pages
    // touch only the few its characters fall in.
    auto* f = static_cast<FontRecord*>(AllocTrackedZero_NoLock(int(sizeof(FontRecord)), "", 0));
    if (!f) {
        WriteLogText("フォント管理用メモリ領域の確保に失敗しました\n");
        return -1;
    }
    g_fonts[slot] = f;
    f->drawSurface = -1;
    f->cacheGraph = -1;
    for (int32_t& part : f->partGraph) part = -1;

    int requestedBits = 0;
    QueryRequestedScreenMode(nullptr, nullptr, &requestedBits);
    if (requestedBits == 8) type &= ~kFontTypeAntialias;
    f->edgeSize = edgeSize;
    f->type = type;
    f->size = size;
    f->thickness = thickness;
    f->italic = italic;
    f->charsetIndex = charsetIndex;
    if (check == -1) check = int(g_fontChecks.Take());
    f->check = check;
    f->textureCache = TextureCacheWanted() ? 1 : 0;
    if (face) std::strcpy(f->face, face);

    auto fail = [&] {
        f->check = 0;
        DeleteFontHandle_NoLock(kFontHandleTag | slot);
        return -1;
    };
    f->platformFont = MakePlatformFont(f, face);
    if (!f->platformFont) return fail();
    plat::font::TextMetrics tm;
    plat::font::GetTextMetrics(f->platformFont, &tm);
    const int edgeExtra = (type & kFontTypeEdge) ? 2 * edgeSize : 0;
    f->cellSize = RoundUp(tm.maxCharWidth + edgeExtra, 8);
    f->lineHeight = RoundUp(tm.height + edgeExtra, 2);

    const int handle = kFontHandleTag | check << 16 | slot;
    if (f->textureCache) {
        f->cacheGraphLost = 1;
        if (!SizeTextureCache(f) || RestoreFontCacheSurfaces(handle) != 0) {
            WriteLogText("テクスチャ文字キャッシュの作成に失敗しました\n");
            f->textureCache = 0;
            f->cacheGraphLost = 0;
        } else if (!MakeStagingImage(f)) {
            WriteLogText("文字キャッシュ処理用メモリの確保に失敗しました\n");
            return fail();
        }
    }
    if (!f->textureCache) {
        if (MakeMemoryCache(f) != 0) return fail();
        f->drawSurfaceLost = 1;
        if (RestoreFontCacheSurfaces(handle) != 0) {
            WriteLogText("フォント用描画スクリーンの作成に失敗しました\n");
            return fail();
        }
    }
    ClearFontCache(handle);
    f->deleteFlag = nullptr;
    return handle;
}

namespace {

// Takes a texture graph made with these graph settings, or -1.
int MakeTextureGraph(int width, int height, int depth, int alpha) {
    SetNewGraphColorDepth_NoLock(depth);
    SetCreateGraphAlphaFlag_NoLock(alpha);
    SetCreateGraphAlphaTestFlag_NoLock(!alpha);
    const int graph = CreateGraphWithFlags(width, height, 1, alpha, 0);
    const GraphRecord* record = graph > 0 ? GetGraphRecord_NoLock(graph) : nullptr;
    // Only a texture can be drawn by the device's string path.
    if (record && record->options[0]) return graph;
    if (record) DeleteGraphHandle_NoLock(graph, 0);
    return -1;
}

// The cache graph made as a 16-bit texture with the alpha channel of antialiased glyphs or the
// alpha-test bit of plain ones, white of alpha 0; with an edge the graphs of its two halves and
// a 32-bit graph with alpha of the glyphs composed over their edges, clear (its alpha holds the
// coverage of both finely, where the sheet's four bits would round it). The glyph cache is
// emptied: whatever the lost sheet held is gone. The graph settings for new graphs
// are the caller's again afterwards. A sheet that cannot be made stays marked lost, so the
// next string tries again.
int MakeCacheGraph(int handle, FontRecord* f) {
    ++*FontCacheGeneration();
    f->cacheGraphLost = 0;
    // A sheet deleted on its own leaves its parts behind.
    for (int k = 0; k < kSheetParts; ++k) {
        if (f->partGraph[k] >= 0 && !f->partGraphGone[k]) {
            SetGraphDeleteFlagPointer_NoLock(f->partGraph[k], nullptr);
            DeleteGraphHandle_NoLock(f->partGraph[k], 0);
        }
        f->partGraph[k] = -1;
        f->partGraphGone[k] = 0;
    }
    f->cacheGraph = -1;
    const DrawSettings& ds = GetDrawSettings();
    const int savedDepth = ds.createColorBitDepth, savedAlpha = ds.createDefaultAlpha,
              savedTest = ds.createAlphaTest, savedTextures = ds.useTextureGraphs;
    const int alpha = (f->type & kFontTypeAntialias) ? 1 : 0;
    const bool edge = f->type & kFontTypeEdge;
    if (!screen::GetDirectDrawObject_NoLock()) screen::SetNoDirect3DFlag_NoLock(0);
    SetUseTextureGraphs_NoLock(1);
    int graph = MakeTextureGraph(edge ? 2 * f->cacheWidth : f->cacheWidth, f->cacheHeight, 16, alpha);
    bool made = graph > 0;
    int parts[kSheetParts] = {-1, -1, -1};
    for (int k = 0; made && edge && k < kSheetParts; ++k) {
        parts[k] = k == kSheetComposed ? MakeTextureGraph(f->cacheWidth, f->cacheHeight, 32, 1)
                                       : DeriveGraphFromRect_NoLock(k * f->cacheWidth, 0, f->cacheWidth,
                                                                    f->cacheHeight, graph);
        if (parts[k] > 0) continue;
        for (int j = 0; j < k; ++j) DeleteGraphHandle_NoLock(parts[j], 0);
        DeleteGraphHandle_NoLock(graph, 0);
        made = false;
    }
    SetNewGraphColorDepth_NoLock(savedDepth);
    SetCreateGraphAlphaFlag_NoLock(savedAlpha);
    SetCreateGraphAlphaTestFlag_NoLock(savedTest);
    SetUseTextureGraphs_NoLock(savedTextures);
    if (!made) {
        f->cacheGraphLost = 1;
        return -1;
    }
    f->cacheGraph = graph;
    SetGraphDeleteFlagPointer_NoLock(graph, &f->cacheGraphLost);
    for (int k = 0; edge && k < kSheetParts; ++k) {
        f->partGraph[k] = parts[k];
        SetGraphDeleteFlagPointer_NoLock(parts[k], &f->partGraphGone[k]);
    }
    FillGraphWithColor_NoLock(graph, 255, 255, 255, 0);
    if (edge) FillGraphWithColor_NoLock(parts[kSheetComposed], 0, 0, 0, 0);
    return ClearFontCache(handle);
}

}  // namespace

int RestoreFontCacheSurfaces(int handle) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f) return -1;
    if (f->drawSurfaceLost == 1) {
        f->drawSurfaceLost = 0;
        int width = 0, height = 0, bits = 0;
        QueryRequestedScreenMode(&width, &height, &bits);
        if (width == 0 || height == 0) width = 640, height = 480;
        // Texture, alpha channel, draw-valid, memory-image body, alpha test, depth, blend
        // graph, 8-bit palette source.
        const uint8_t options[8] = {
            0, uint8_t((f->type & kFontTypeAntialias) ? 1 : 0), 0, 1, 0, uint8_t(bits == 0 ? 16 : bits), 0,
            0};
        f->drawSurface = AddSurface2D(width, height, 0, 0, -1, nullptr, 0, 0, options);
        if (f->drawSurface < 0) return -1;
        SetSurface2DDeleteFlagPointer(f->drawSurface, &f->drawSurfaceLost);
    }
    if (f->cacheGraphLost == 1) return MakeCacheGraph(handle, f);
    return 0;
}

int ClearFontCache(int handle) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f) return -1;
    // Every cached character's lookup entry is held by the slot it sits in: emptying those
    // empties the table without writing all of its megabyte.
    for (FontCacheChar& slot : f->slots)
        if (slot.inUse && slot.lookup) *slot.lookup = FontLookupEntry{};
    std::memset(static_cast<void*>(f->slots), 0, sizeof f->slots);
    for (int i = 0; i < f->slotCount; ++i) f->slots[i].slotIndex = i;
    f->slots[f->slotCount].slotIndex = -1;
    f->nextSlot = 0;
    return 0;
}

int SetFontDeleteFlagPointer_NoLock(int handle, int* flag) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f) return -1;
    f->deleteFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int DeleteFontHandle_NoLock(int handle) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f) return -1;
    // The copies of cache graphs kept for software drawing go with any font.
    ++*FontCacheGeneration();
    drawframe::ReleaseKeptStandIns();
    if (f->platformFont) plat::font::DeleteFont(f->platformFont);
    if (f->memCachePixels) FreeTracked_NoLock(f->memCachePixels);
    // A surface deleted by others (the display's end) told the record so; its number may be
    // another's by now.
    if (f->drawSurface >= 0 && !f->drawSurfaceLost) {
        // Not to be told of its own deletion after the record is gone.
        SetSurface2DDeleteFlagPointer(f->drawSurface, nullptr);
        DeleteSurface2D(f->drawSurface);
    }
    // While the screen is locked graph deletion does nothing: the graphs outlive the record,
    // so they must not point into it. A graph deleted by others is dead (its number may be
    // another's by now).
    const bool alive[1 + kSheetParts] = {
        f->cacheGraph >= 0 && !f->cacheGraphLost, f->partGraph[0] >= 0 && !f->partGraphGone[0],
        f->partGraph[1] >= 0 && !f->partGraphGone[1], f->partGraph[2] >= 0 && !f->partGraphGone[2]};
    const int graphs[1 + kSheetParts] = {f->cacheGraph, f->partGraph[0], f->partGraph[1], f->partGraph[2]};
    for (int i = 0; i < 1 + kSheetParts; ++i) {
        if (!alive[i]) continue;
        SetGraphDeleteFlagPointer_NoLock(graphs[i], nullptr);
        DeleteGraphHandle_NoLock(graphs[i], 0);
    }
    if (f->staging.pixels) FreeTracked_NoLock(f->staging.pixels);
    if (f->deleteFlag) *f->deleteFlag = 1;
    g_fonts[handle & 0xFFFF] = nullptr;
    FreeTracked_NoLock(f);
    return 0;
}

int DeleteAllFontHandles_NoLock() {
    for (int i = 0; i < kFontHandleMax; ++i)
        if (g_fonts[i]) DeleteFontHandle_NoLock(FontHandleOf(g_fonts[i], i));
    return 0;
}

FontRecord* FontInSlot(int slot) {
    return slot >= 0 && slot < kFontHandleMax ? g_fonts[slot] : nullptr;
}

// Font handles: the 40-slot table, creation with its defaults and fallbacks, the memory glyph
// cache and the font's drawing surface, the handle check, emptying the cache and deletion.
// Without a 3D device no texture format can be asked for, so every font caches in memory.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "font/font_record.h"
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
            if (auto* font = plat::font::CreateFont(FontRequest{face, f->size, weight, italic, set}))
                return font;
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

// Creation arguments outside what a font can be made from. Every size and thickness can be
// asked for: 0 is the default size, a negative size a character height.
bool ArgumentsInRange(const char* face, int type, int charsetIndex, int edgeSize, int slot, int check) {
    return type >= -1 && type <= 3 && charsetIndex >= -1 && charsetIndex <= 2 && edgeSize >= -1 &&
           slot >= -1 && slot < kFontHandleMax && check >= -1 && check <= kFontCheckMax &&
           (!face || std::strlen(face) < sizeof FontRecord::face) && g_settings.cacheCharCount >= 0;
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
    auto* f = static_cast<FontRecord*>(AllocTracked_NoLock(int(sizeof(FontRecord)), "", 0));
    if (!f) {
        WriteLogText("フォント管理用メモリ領域の確保に失敗しました\n");
        return -1;
    }
    g_fonts[slot] = f;
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->drawSurface = -1;
    f->cacheGraph = -1;
    f->edgeCacheGraph = -1;

    int requestedBits = 0;
    QueryRequestedScreenMode(nullptr, nullptr, &requestedBits);
    if (requestedBits == 8) type &= ~kFontTypeAntialias;
    f->edgeSize = edgeSize;
    f->type = type;
    f->size = size;
    f->thickness = thickness;
    f->italic = italic;
    f->charsetIndex = charsetIndex;
    if (check == -1) {
        check = g_settings.nextCheck;
        g_settings.nextCheck = g_settings.nextCheck >= kFontCheckMax ? 0 : g_settings.nextCheck + 1;
    }
    f->check = check;
    f->textureCache = 0;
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

    if (MakeMemoryCache(f) != 0) return fail();
    f->drawSurfaceLost = 1;
    if (RestoreFontCacheSurfaces(kFontHandleTag | check << 16 | slot) != 0) {
        WriteLogText("フォント用描画スクリーンの作成に失敗しました\n");
        return fail();
    }
    const int handle = kFontHandleTag | check << 16 | slot;
    ClearFontCache(handle);
    f->deleteFlag = nullptr;
    return handle;
}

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
    return 0;
}

int ClearFontCache(int handle) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f) return -1;
    std::memset(static_cast<void*>(f->lookup), 0, sizeof f->lookup);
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
    // so they must not point into it.
    for (int graph : {f->cacheGraph, f->edgeCacheGraph}) {
        if (graph < 0) continue;
        SetGraphDeleteFlagPointer_NoLock(graph, nullptr);
        DeleteGraphHandle_NoLock(graph, 0);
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

// The display palette of 8-bit screens: the palette object on the output surfaces, its
// mirror of 256 entries, filled from a default table at each mode change, changed entry by
// entry or from an 8-bit BMP file's colour table, and put back after a display restore.
#include "screen/screen_palette.h"

#include <algorithm>
#include <cstring>

#include "app/main_window.h"
#include "base/entry.h"
#include "base/stream.h"
#include "screen/screen.h"

namespace screen {

namespace dd = plat::dd;

namespace {

// Dark to light, leaning warm, with greys at 46, 62, 85, 160 and 191.
const uint8_t kDefaultScreenPalette[256][3] = {
    {0, 0, 0},       {10, 1, 0},      {2, 2, 2},       {0, 3, 10},      {22, 4, 0},      {14, 5, 0},
    {6, 6, 6},       {1, 7, 15},      {26, 8, 0},      {18, 9, 0},      {10, 10, 10},    {5, 11, 19},
    {31, 13, 0},     {23, 14, 3},     {15, 15, 15},    {10, 16, 23},    {35, 17, 0},     {27, 18, 7},
    {19, 19, 19},    {14, 20, 27},    {39, 21, 0},     {31, 22, 11},    {23, 23, 23},    {18, 24, 31},
    {43, 25, 3},     {35, 26, 15},    {27, 27, 27},    {22, 28, 35},    {47, 29, 8},     {39, 30, 19},
    {31, 31, 31},    {26, 32, 40},    {51, 33, 12},    {43, 34, 24},    {35, 35, 35},    {31, 37, 44},
    {56, 38, 16},    {48, 39, 28},    {40, 40, 40},    {35, 41, 48},    {60, 42, 20},    {52, 43, 32},
    {44, 44, 44},    {39, 45, 52},    {64, 46, 24},    {56, 47, 36},    {48, 48, 48},    {43, 49, 56},
    {68, 50, 28},    {60, 51, 40},    {52, 52, 52},    {47, 53, 60},    {72, 54, 32},    {64, 55, 44},
    {56, 56, 56},    {50, 56, 64},    {75, 57, 36},    {67, 58, 48},    {59, 59, 59},    {54, 60, 67},
    {79, 61, 40},    {71, 62, 51},    {63, 63, 63},    {58, 64, 71},    {82, 64, 43},    {74, 65, 54},
    {66, 66, 66},    {60, 66, 74},    {85, 67, 46},    {77, 68, 57},    {69, 69, 69},    {63, 69, 76},
    {88, 70, 48},    {80, 71, 60},    {71, 71, 71},    {66, 72, 79},    {91, 73, 51},    {82, 73, 63},
    {74, 74, 74},    {69, 75, 82},    {94, 76, 54},    {85, 76, 65},    {77, 77, 77},    {72, 78, 85},
    {96, 78, 57},    {79, 79, 79},    {80, 80, 80},    {74, 80, 88},    {99, 81, 59},    {91, 82, 71},
    {82, 82, 82},    {77, 83, 90},    {102, 84, 62},   {93, 84, 73},    {85, 85, 85},    {80, 86, 93},
    {104, 86, 65},   {96, 87, 76},    {87, 87, 87},    {82, 88, 95},    {107, 89, 67},   {98, 89, 79},
    {90, 90, 90},    {85, 91, 98},    {109, 91, 70},   {101, 92, 81},   {93, 93, 93},    {87, 93, 101},
    {112, 94, 72},   {104, 95, 84},   {95, 95, 95},    {90, 96, 103},   {115, 97, 75},   {106, 97, 86},
    {98, 98, 98},    {93, 99, 106},   {117, 99, 78},   {109, 100, 89},  {101, 101, 101}, {95, 101, 108},
    {120, 102, 80},  {112, 103, 92},  {103, 103, 103}, {98, 104, 111},  {122, 104, 83},  {114, 105, 94},
    {106, 106, 106}, {100, 106, 114}, {125, 107, 85},  {117, 108, 97},  {108, 108, 108}, {103, 109, 116},
    {128, 110, 88},  {119, 110, 100}, {111, 111, 111}, {106, 112, 119}, {130, 112, 91},  {122, 113, 102},
    {114, 114, 114}, {108, 114, 121}, {133, 115, 93},  {125, 116, 105}, {116, 116, 116}, {111, 117, 124},
    {136, 118, 96},  {127, 118, 107}, {119, 119, 119}, {114, 120, 127}, {138, 120, 99},  {130, 121, 110},
    {121, 121, 121}, {116, 122, 129}, {141, 123, 101}, {132, 123, 113}, {124, 124, 124}, {119, 125, 132},
    {143, 125, 104}, {135, 126, 115}, {127, 127, 127}, {121, 127, 135}, {128, 128, 128}, {138, 129, 118},
    {130, 130, 130}, {125, 131, 138}, {150, 132, 110}, {142, 133, 122}, {134, 134, 134}, {129, 135, 142},
    {154, 136, 114}, {146, 137, 126}, {138, 138, 138}, {133, 139, 146}, {158, 140, 118}, {150, 141, 130},
    {142, 142, 142}, {137, 143, 150}, {162, 144, 122}, {154, 145, 134}, {146, 146, 146}, {141, 147, 154},
    {166, 148, 126}, {158, 149, 138}, {150, 150, 150}, {145, 151, 158}, {170, 152, 130}, {162, 153, 142},
    {154, 154, 154}, {149, 155, 162}, {174, 156, 134}, {166, 157, 146}, {158, 158, 158}, {159, 159, 159},
    {178, 160, 139}, {171, 162, 151}, {164, 164, 164}, {159, 165, 172}, {184, 166, 145}, {177, 168, 157},
    {170, 170, 170}, {165, 171, 178}, {190, 172, 151}, {183, 174, 163}, {176, 176, 176}, {171, 177, 184},
    {196, 178, 157}, {189, 180, 169}, {182, 182, 182}, {177, 183, 190}, {202, 184, 163}, {195, 186, 175},
    {188, 188, 188}, {183, 189, 196}, {208, 190, 169}, {201, 192, 181}, {194, 194, 194}, {189, 195, 202},
    {214, 196, 175}, {207, 198, 187}, {200, 200, 200}, {195, 201, 208}, {220, 202, 181}, {213, 204, 193},
    {206, 206, 206}, {201, 207, 214}, {226, 208, 187}, {219, 210, 199}, {212, 212, 212}, {207, 213, 220},
    {232, 214, 193}, {225, 216, 205}, {218, 218, 218}, {213, 219, 226}, {238, 220, 199}, {231, 222, 211},
    {224, 224, 224}, {219, 225, 232}, {244, 226, 205}, {237, 228, 217}, {230, 230, 230}, {225, 231, 238},
    {250, 232, 211}, {243, 234, 223}, {236, 236, 236}, {231, 237, 244}, {255, 238, 217}, {249, 240, 229},
    {242, 242, 242}, {237, 243, 250}, {255, 244, 223}, {255, 246, 235}, {248, 248, 248}, {243, 249, 255},
    {255, 250, 229}, {255, 252, 241}, {254, 254, 254}, {255, 255, 255},
};

// Working copy of the palette in red, green, blue, flags order. Setting and reading single entries
// touch only this array; the display changes when entries are sent to the palette object, so the
// two may differ until ApplyPalette_NoLock runs. The array outlives the palette object, which is
// what lets RestoreScreenPalette bring the colours back.
uint8_t g_entries[256][4];

}  // namespace

// Hands out the working copy itself, not a snapshot: the pointer stays valid for the whole run,
// and what it shows includes entries set but not yet applied.
const uint8_t (*ScreenPaletteEntries())[4] {
    return g_entries;
}

// Fills the working copy from the default table, makes the palette object from it and attaches
// that to the output surfaces. A palette that already exists is left alone along with its entries,
// so a second call changes nothing.
int CreateScreenPalette() {
    ScreenState& s = Screen();
    if (!s.object || s.palette || s.bits != 8) return 0;
    // The default table has three bytes per entry and the working copy four, so the copy goes row
    // by row and the flags byte is cleared separately.
    for (int i = 0; i < 256; ++i) {
        memcpy(g_entries[i], kDefaultScreenPalette[i], 3);
        g_entries[i][3] = 0;
    }
    if (dd::CreatePalette(s.object, g_entries, s.palette) != dd::kOk)
        AbortLibrary("パレットの作成に失敗しました");
    // Windowed: the primary and the back surface; full screen: the flip chain hangs on the primary.
    if (s.primary) dd::SetPalette(s.primary, s.palette);
    if (s.back) dd::SetPalette(s.back, s.palette);
    if (!IsWindowedMode_NoLock())
        for (dd::Surface* other : {s.work1, s.work2})
            if (other) dd::SetPalette(other, s.palette);
    return 0;
}

// Makes the palette again with the colours in use before, not the defaults. The test is on the
// depth asked for, while CreateScreenPalette tests the actual depth; when they differ no palette
// is made, yet the entries are still kept.
int RestoreScreenPalette() {
    ScreenState& s = Screen();
    if (s.requestedBits != 8) return 0;
    uint8_t saved[256][4];
    // CreateScreenPalette overwrites the working copy with the default table whenever it makes a
    // palette, so the current colours have to be set aside first.
    memcpy(saved, g_entries, sizeof saved);
    CreateScreenPalette();
    memcpy(g_entries, saved, sizeof saved);
    // A newly made palette object still holds the defaults at this point; this sends it the
    // colours just put back.
    if (s.palette) ApplyPalette_NoLock();
    return 0;
}

// Changes the working copy only, so a run of entries can be set and then shown together by one
// ApplyPalette_NoLock. Without a palette the call succeeds and does nothing, even for an index out
// of range, because that test comes first.
int SetPaletteEntry_NoLock(int index, int r, int g, int b) {
    if (!Screen().palette) return 0;
    if (index < 0 || index > 255) return -1;
    // Channels out of range are pulled to the nearest end instead of refused: 300 becomes 255 and
    // -5 becomes 0.
    g_entries[index][0] = uint8_t(std::clamp(r, 0, 255));
    g_entries[index][1] = uint8_t(std::clamp(g, 0, 255));
    g_entries[index][2] = uint8_t(std::clamp(b, 0, 255));
    g_entries[index][3] = 0;
    return 0;
}

// Reads the working copy, so a colour just set is returned even before it is applied. Any of the
// three outputs may be null when the caller has no use for that channel.
int GetPaletteEntry_NoLock(int index, int* r, int* g, int* b) {
    // Without a palette there is no entry to read: a failure, not a success with nothing set.
    if (!Screen().palette) return -1;
    if (index < 0 || index > 255) return -1;
    if (r) *r = g_entries[index][0];
    if (g) *g = g_entries[index][1];
    if (b) *b = g_entries[index][2];
    return 0;
}

// Sends all 256 entries to the palette object, which puts every pending SetPaletteEntry_NoLock
// change into effect at once.
int ApplyPalette_NoLock() {
    ScreenState& s = Screen();
    if (!s.palette) return 0;
    dd::SetPaletteEntries(s.palette, 0, 256, g_entries);
    // Reading the entries back makes the working copy hold what the palette object reports, should
    // that differ from what was sent.
    dd::GetPaletteEntries(s.palette, 0, 256, g_entries);
    return 0;
}

// Checks the signature and both headers before touching the colour table. A null name or a file
// that does not open gives handle 0 and so -1. On a failed read of the table itself its contents
// are not to be used.
int ReadBmpFilePalette(const char* fileName, uint8_t* table) {
    int handle = fileName ? FileAccessOpen(fileName, 0, 1) : 0;
    if (!handle) return -1;
    uint8_t header[14], info[40];
    int result = -1;
    // The order of the tests matters: each read continues where the last one stopped, so the info
    // header is read from byte 14, directly after the file header.
    if (FileAccessRead(header, 1, 14, handle) == 14 && header[0] == 'B' && header[1] == 'M' &&
        FileAccessRead(info, 1, 40, handle) == 40) {
        // BMP fields are little-endian and are put together byte by byte, which needs no alignment
        // or struct packing. Bytes 8 and 0 give a bit count of 8.
        int bitCount = info[14] | info[15] << 8;
        uint32_t infoSize = uint32_t(info[0] | info[1] << 8 | info[2] << 16 | info[3] << 24);
        // Only an 8-bit picture carries the 256-entry table; it follows the whole info header.
        if (bitCount == 8 && infoSize >= 40 && FileAccessSeek(handle, int(14 + infoSize), 0) == 0 &&
            FileAccessRead(table, 1, 1024, handle) == 1024)
            result = 0;
    }
    // Reached on success and on every failure after the open, so the handle is closed once either
    // way.
    FileAccessClose(handle);
    return result;
}

// Copies count colours from the file's table, starting at source, to the palette, starting at
// dest, and shows them at once. Both ranges must lie within 256 entries: source 250 with count 6
// passes, count 7 is refused.
int SetPaletteRangeFromBmpFile_NoLock(const char* fileName, int source, int count, int dest) {
    ScreenState& s = Screen();
    if (!s.object || !s.palette || source < 0 || dest < 0 || count < 0 || source + count > 256 ||
        dest + count > 256)
        return -1;
    uint8_t table[1024];
    // The file is read into a local table first, so a bad file leaves the palette as it was. This
    // happens for a count of 0 too, which therefore still reports an unreadable file.
    if (ReadBmpFilePalette(fileName, table) != 0) return -1;
    for (int i = 0; i < count; ++i) {
        // File entries are four bytes in blue, green, red order, hence the swap below. With source
        // 10 and dest 200, the first colour comes from table bytes 40 to 42 and lands in entry
        // 200.
        const uint8_t* quad = table + (source + i) * 4;
        g_entries[dest + i][0] = quad[2];
        g_entries[dest + i][1] = quad[1];
        g_entries[dest + i][2] = quad[0];
        g_entries[dest + i][3] = 0;
    }
    // Only the copied range is sent, so entries set elsewhere by SetPaletteEntry_NoLock stay
    // pending until ApplyPalette_NoLock.
    if (count > 0) dd::SetPaletteEntries(s.palette, dest, count, g_entries + dest);
    return 0;
}

}  // namespace screen

// ---------------------------------------------------------------- entries

int SetPaletteEntry(int index, int r, int g, int b) {
    return LockedCall([&] { return screen::SetPaletteEntry_NoLock(index, r, g, b); });
}
int ApplyPalette() {
    return LockedCall([&] { return screen::ApplyPalette_NoLock(); });
}
int GetPaletteEntry(int index, int* r, int* g, int* b) {
    return LockedCall([&] { return screen::GetPaletteEntry_NoLock(index, r, g, b); });
}
int SetPaletteFromBmpFile(const char* fileName) {
    // Source 0, count 256 and dest 0 replace the whole palette, the largest range the checks let
    // through.
    return LockedCall([&] { return screen::SetPaletteRangeFromBmpFile_NoLock(fileName, 0, 256, 0); });
}
int SetPaletteRangeFromBmpFile(const char* fileName, int source, int count, int dest) {
    return LockedCall(
        [&] { return screen::SetPaletteRangeFromBmpFile_NoLock(fileName, source, count, dest); });
}

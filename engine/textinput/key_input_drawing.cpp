// The drawing of key-input lines and of the input method's work: text and boxes that wrap at
// the right edge of the draw area onto following lines, the line with its blinking two-pixel
// cursor, the composition with its clause at the cursor and clause underlines, the candidate
// window and the mode name; and the ten colours, the font and the blink these drawings use.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "draw/draw_primitives.h"
#include "font/font_defaults.h"
#include "font/string_draw.h"
#include "font/string_measure.h"
#include "graphics/draw_settings.h"
#include "input/input_devices.h"
#include "platform/input/ime.h"
#include "screen/screen.h"
#include "textinput/text_input.h"

namespace {

// ---------------------------------------------------------------- records

// What each colour slot draws.
enum Slot {
    kLineText,           // key-input text; candidate lines; the page counter
    kLineCursor,         // the key-input cursor bar
    kCompositionBack,    // composition background; its text's edge; the candidate window's frame
    kCompositionCursor,  // the composition's cursor bar
    kClauseUnderline,
    kClauseAtCursor,  // background of the clause at the cursor; the selected candidate's text
    kModeName,
    kLineTextEdge,  // edge of the key-input text, of candidate lines and of the counter
    kSelectedEdge,  // edge of the selected candidate
    kModeNameEdge,
};

struct Rgb {
    int r, g, b;
};
// Start-up colours of slots 0-8; slot 9 starts as the value 0.
const Rgb kDefaultColours[kKeyInputColorSlots - 1] = {
    {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255},
    {255, 0, 0},     {255, 255, 20},  {0, 0, 0},     {0, 0, 0},
};

constexpr int kDefaultBlinkPeriodMs = 500;
constexpr int kLineCandidatesPerPage = 5;
constexpr int kCursorBarWidth = 2;
constexpr int kLabelBytes = 1100;  // "%d:" and a candidate of the input method's 1024 bytes

// ---------------------------------------------------------------- state

struct KeyInputDrawing {
    uint32_t colours[kKeyInputColorSlots];
    int font;  // -1: the default font
    int blink;
    int blinkPeriodMs;
    Rect imeTextRect;  // last told to the window, so that it is told only of changes
};
KeyInputDrawing g_drawing{{}, -1, 0, kDefaultBlinkPeriodMs, {}};

// ---------------------------------------------------------------- helpers

// Text drawings take the software routines: 3D drawing is off while they draw.
class Use3DOff {
  public:
    Use3DOff() : saved_(IsUsingTextureGraphs_NoLock()) { SetUseTextureGraphs_NoLock(0); }
    ~Use3DOff() { SetUseTextureGraphs_NoLock(saved_); }
    Use3DOff(const Use3DOff&) = delete;
    Use3DOff& operator=(const Use3DOff&) = delete;

  private:
    int saved_;
};

int FontOrDefault(int font) {
    return font == -1 ? RefreshedDefaultFontHandle() : font;
}

// The font of the key-input drawings and its line metrics: size s, unit s / 10 and pitch.
struct Metrics {
    int font;
    int size;
    int unit;
    int pitch;
};
Metrics LineMetrics() {
    Metrics m{};
    m.font = FontOrDefault(g_drawing.font);
    // -1 is a bad handle; other negative sizes are character heights, laid out by magnitude.
    const int size = GetFontHandleSize_NoLock(m.font);
    m.size = size == -1 ? 0 : std::abs(size);
    m.unit = m.size / 10;
    m.pitch = m.size + 3 * m.unit;
    return m;
}

int Width(const char* text, int bytes, int font) {
    if (bytes <= 0) return 0;
    return std::max(MeasureStringWidthWithFont(text, bytes, font, 0), 0);
}

// The width left of (x .. x + w) inside the area's columns.
int ClippedWidth(int x, int w, const Rect& area) {
    int64_t left = std::max<int64_t>(x, area.left), right = std::min<int64_t>(int64_t(x) + w, area.right);
    return int(std::max<int64_t>(right - left, 0));
}

int ClampToInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Positions and pitches far beyond any screen are held at a distance where the sums of the
// drawing (a position, a text's width, a pitch) cannot overflow; nothing shows there either way.
constexpr int kFarCoordinate = 1 << 28;
int Near(int v) {
    return std::clamp(v, -kFarCoordinate, kFarCoordinate);
}

// Draws something w pixels wide at (x, y) and again on following lines, each pitch lower, so
// that what passes the area's right edge goes on from its left edge.
template <class DrawAt>
void DrawWrapped(int x, int y, int w, int pitch, DrawAt drawAt) {
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    const int areaWidth = area.right - area.left;
    x = std::max(x, int(area.left));
    y = std::max(y, int(area.top));
    // A start beyond the right edge moves down a line per area width (not on an empty area).
    if (areaWidth > 0 && x > area.right) {
        int64_t lines = (int64_t(x) - area.right + areaWidth - 1) / areaWidth;
        x = ClampToInt(x - lines * areaWidth);
        y = ClampToInt(y + lines * pitch);
        if (pitch > 0 && y >= area.bottom) return;  // moved below the area: nothing would show
    }
    drawAt(x, y);
    for (int rest = w - ClippedWidth(x, w, area); rest > 0;) {
        if (pitch > 0 && int64_t(y) + pitch >= area.bottom) break;  // nothing more would show
        y += pitch;
        x = area.left + rest - w;
        drawAt(x, y);
        int shown = ClippedWidth(x, w, area);
        if (shown <= 0) break;  // no width to wrap into
        rest -= shown;
    }
}

// Tells the desktop's input method where the active line's cursor is, so that its own windows
// open beside it; only drawing on a screen has window coordinates.
void FollowCursorWithImeWindow(int x, int y, int height) {
    if (GetDrawTarget_NoLock() >= 0) return;
    Rect r{x, y, x + kCursorBarWidth, y + height};
    if (memcmp(&r, &g_drawing.imeTextRect, sizeof r) == 0) return;
    g_drawing.imeTextRect = r;
    plat::SetImeTextRect(GetMainWindowHwnd_NoLock(), plat::Rect{r.left, r.top, r.right, r.bottom});
}

// A clause table entry as a byte position inside the composition.
int ClauseEnd(const ImeView& ime, int i, int length) {
    return std::clamp(ime.clauses[i], 0, length);
}

void DrawClauseAtCursor(const ImeView& ime, const Metrics& m, int x, int y, int cursorBytes, int length) {
    if (ime.clauseCount == 2) return;  // one clause: nothing to tell apart
    for (int i = 0; i + 1 < ime.clauseCount; ++i) {
        if (ime.clauses[i] != cursorBytes) continue;
        int from = ClauseEnd(ime, i, length), to = ClauseEnd(ime, i + 1, length);
        int left = x + Width(ime.composition, cursorBytes, m.font);
        int right = left + Width(ime.composition + from, to - from, m.font);
        DrawWrappedBox_NoLock(left, y, right, y + m.size, m.pitch, g_drawing.colours[kClauseAtCursor], 1);
        return;
    }
}

// One underline under each clause; the table's first entry (offset 0) starts the first clause
// and is no clause of its own.
void DrawClauseUnderlines(const ImeView& ime, const Metrics& m, int x, int y, int length) {
    int cx = x;
    for (int i = 1; i < ime.clauseCount; ++i) {
        int from = ClauseEnd(ime, i - 1, length), to = ClauseEnd(ime, i, length);
        int cw = Width(ime.composition + from, to - from, m.font);
        DrawWrappedBox_NoLock(cx + 2 * m.unit, y + m.size + m.unit, cx + cw - 2 * m.unit,
                              y + m.size + 2 * m.unit, m.pitch, g_drawing.colours[kClauseUnderline], 1);
        cx += cw;
    }
}

// The line k of a candidate page: "number:candidate"; false past the list.
bool FormatCandidateLabel(int pageStart, int k, char* out) {
    const char* candidate = GetImeCandidate_NoLock(pageStart + k);
    if (!candidate) return false;
    snprintf(out, kLabelBytes, "%d:%s", k + 1, candidate);
    return true;
}

// The candidate window under the composition (above it when there is no room below): a page
// of perPage numbered candidates with the selected one marked, and the counter "selected/count".
void DrawCandidateWindow(const ImeView& ime, const Metrics& m, int cursorX, int y, int perPage) {
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    const int s = m.size;
    const int pageStart = perPage < 1 ? 0 : ime.candidateSelection / perPage * perPage;
    char label[kLabelBytes];
    int lines = 0, maxWidth = 0;
    for (; lines < perPage && pageStart + lines != ime.candidateCount; ++lines) {
        if (!FormatCandidateLabel(pageStart, lines, label)) break;
        maxWidth = std::max(maxWidth, Width(label, int(strlen(label)), m.font));
    }
    char counter[32];
    snprintf(counter, sizeof counter, "%d/%d", ime.candidateSelection + 1, ime.candidateCount);
    const int counterWidth = Width(counter, int(strlen(counter)), m.font);
    maxWidth = std::max(maxWidth, counterWidth);

    const int t3 = s / 3, h2 = s / 2;
    int left = cursorX, top = y + s + h2;
    int right = left + maxWidth + 2 * t3, bottom = y + s * (lines + 2) + h2 + 2 * t3;
    if (bottom > area.bottom) {
        // Above the composition when it fits there, else pushed up against the bottom edge.
        int up = y - 2 * t3 - (lines + 1) * s - h2 < area.top ? bottom - area.bottom
                                                              : (lines + 1) * s + h2 + 2 * t3 + top - y;
        top -= up;
        bottom -= up;
    }
    if (right > area.right) {
        left -= right - area.right;
        right = area.right;
    }
    DrawColorBox_NoLock(left, top, right, bottom, 0, 1);
    DrawColorBox_NoLock(left, top, right, bottom, g_drawing.colours[kCompositionBack], 0);
    for (int k = 0; k < lines; ++k) {
        FormatCandidateLabel(pageStart, k, label);
        bool selected = pageStart + k == ime.candidateSelection;
        DrawStringWithFont(left + t3, top + t3 + k * s, label,
                           g_drawing.colours[selected ? kClauseAtCursor : kLineText], m.font,
                           g_drawing.colours[selected ? kSelectedEdge : kLineTextEdge], 0);
    }
    DrawStringWithFont(left + t3 + maxWidth - counterWidth, top + t3 + lines * s, counter,
                       g_drawing.colours[kLineText], m.font, g_drawing.colours[kLineTextEdge], 0);
    plat::SetImeCandidatePage(GetMainWindowHwnd_NoLock(), perPage, pageStart);
}

}  // namespace

// ---------------------------------------------------------------- settings

int ResetKeyInputDrawing_NoLock() {
    for (int i = 0; i < kKeyInputColorSlots - 1; ++i)
        g_drawing.colours[i] = screen::MakeScreenColorValue_NoLock(kDefaultColours[i].r, kDefaultColours[i].g,
                                                                   kDefaultColours[i].b);
    g_drawing.colours[kModeNameEdge] = 0;
    g_drawing.font = -1;
    g_drawing.blink = 0;
    g_drawing.blinkPeriodMs = kDefaultBlinkPeriodMs;
    g_drawing.imeTextRect = Rect{};
    return 0;
}

int SetKeyInputColors_NoLock(const uint32_t colours[kKeyInputColorSlots]) {
    memcpy(g_drawing.colours, colours, sizeof g_drawing.colours);
    return 0;
}

int SetKeyInputFontHandle_NoLock(int font) {
    g_drawing.font = font;
    return 0;
}

int SetKeyInputBlinkPeriod_NoLock(int ms) {
    g_drawing.blinkPeriodMs = ms;
    RestartKeyInputCursorBlink();
    return 0;
}

int SetKeyInputBlinkEnabled_NoLock(int flag) {
    g_drawing.blink = flag;
    RestartKeyInputCursorBlink();
    return 0;
}

// ---------------------------------------------------------------- wrapped text and boxes

int DrawWrappedText_NoLock(int x, int y, int pitch, const char* text, uint32_t colour, uint32_t edgeColour,
                           int font) {
    if (!text) return 0;
    Use3DOff bracket;
    x = Near(x), y = Near(y), pitch = Near(pitch);
    font = FontOrDefault(font);
    int w = Width(text, int(strlen(text)), font);
    DrawWrapped(x, y, w, pitch,
                [&](int lx, int ly) { DrawStringWithFont(lx, ly, text, colour, font, edgeColour, 0); });
    return 0;
}

int DrawWrappedBox_NoLock(int x1, int y1, int x2, int y2, int pitch, uint32_t colour, int fill) {
    Use3DOff bracket;
    x1 = Near(x1), y1 = Near(y1), x2 = Near(x2), y2 = Near(y2), pitch = Near(pitch);
    const int w = x2 - x1, h = y2 - y1;
    DrawWrapped(x1, y1, w, pitch,
                [&](int lx, int ly) { DrawColorBox_NoLock(lx, ly, lx + w, ly + h, colour, fill); });
    return 0;
}

// ---------------------------------------------------------------- the line and the composition

int DrawKeyInputLine_NoLock(int x, int y, int handle) {
    KeyInputLineView line{};
    if (!GetKeyInputLineView_NoLock(handle, &line) || line.ended) return -1;
    Use3DOff bracket;
    x = Near(x), y = Near(y);
    const Metrics m = LineMetrics();
    if (g_drawing.blink == 1)
        StepKeyInputCursorBlink_NoLock(g_drawing.blinkPeriodMs);
    else
        RestartKeyInputCursorBlink();
    const int cursorX = x + Width(line.text, line.cursor, m.font);
    if (IsKeyInputCursorVisible_NoLock() == 1)
        DrawWrappedBox_NoLock(cursorX, y, cursorX + kCursorBarWidth, y + m.size, m.pitch,
                              g_drawing.colours[kLineCursor], 1);
    DrawWrappedText_NoLock(x, y, m.pitch, line.text, g_drawing.colours[kLineText],
                           g_drawing.colours[kLineTextEdge], m.font);
    if (line.active) {
        FollowCursorWithImeWindow(cursorX, y, m.size);
        DrawImeComposition_NoLock(cursorX, y, kLineCandidatesPerPage);
    }
    return 0;
}

int DrawImeComposition_NoLock(int x, int y, int perPage) {
    const ImeView ime = GetImeView_NoLock();
    if (ime.enabled == 0 || ime.open == 0) return -1;
    Use3DOff bracket;
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    if (ime.composition[0] == 0) return 0;
    x = Near(x), y = Near(y);
    const Metrics m = LineMetrics();
    const int length = int(strlen(ime.composition));
    const int w = Width(ime.composition, length, m.font);
    x = std::max(x, int(area.left));
    y = std::max(y, int(area.top));
    DrawWrappedBox_NoLock(x, y, x + w, y + m.size, m.pitch, g_drawing.colours[kCompositionBack], 1);
    const int cursorBytes = CharCountToByteCount_NoLock(ime.composition, ime.cursor);
    DrawClauseAtCursor(ime, m, x, y, cursorBytes, length);
    DrawWrappedText_NoLock(x, y, m.pitch, ime.composition, g_drawing.colours[kLineText],
                           g_drawing.colours[kCompositionBack], m.font);
    const int cursorX = x + Width(ime.composition, cursorBytes, m.font);
    // While candidates are shown the selection marks the place instead of the cursor.
    if (ime.candidateCount == 0 && IsKeyInputCursorVisible_NoLock() == 1)
        DrawWrappedBox_NoLock(cursorX, y, cursorX + kCursorBarWidth, y + m.size, m.pitch,
                              g_drawing.colours[kCompositionCursor], 1);
    DrawClauseUnderlines(ime, m, x, y, length);
    if (ime.candidateCount > 0) DrawCandidateWindow(ime, m, cursorX, y, perPage);
    return 0;
}

int DrawImeModeName_NoLock(int x, int y) {
    const Metrics m = LineMetrics();
    char name[32] = {};
    if (GetImeModeName_NoLock(name) != 0 || name[0] == 0) return 0;
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    const int w = Width(name, int(strlen(name)), m.font);
    x = Near(x), y = Near(y);
    if (x + w > area.right) x = area.right - w;
    if (y + m.size > area.bottom) y = area.bottom - m.size - 2;
    x = std::max(x, int(area.left));
    y = std::max(y, int(area.top));
    DrawStringWithFont(x, y, name, g_drawing.colours[kModeName], m.font, g_drawing.colours[kModeNameEdge], 0);
    return 0;
}

void RegisterTextInputSubsystem() {
    InputHooks hooks{};
    hooks.ResetKeyInputDrawing_NoLock = &ResetKeyInputDrawing_NoLock;
    RegisterInputHooks(hooks);
}

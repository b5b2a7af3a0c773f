// The drawing of key-input lines and of the input method's work: text and boxes that wrap at
// the right edge of the draw area onto following lines, the line with its blinking two-pixel
// cursor, the composition with its clause at the cursor and clause underlines, the candidate
// window and the mode name; and the ten colours, the font and the blink these drawings use.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "draw/draw_primitives.h"
#include "font/font_defaults.h"
#include "font/string_draw.h"
#include "font/string_measure.h"
#include "font/string_render.h"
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

int ClampToInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Positions and pitches far beyond any screen are held at a distance where the sums of the
// drawing (a position, a text's width, a pitch) cannot overflow; nothing shows there either way.
constexpr int kFarCoordinate = 1 << 28;
int Near(int v) {
    return std::clamp(v, -kFarCoordinate, kFarCoordinate);
}

// The rows round a line's top that what it draws may touch.
struct Rows {
    int64_t top, bottom;
};

// How often lines that draw alike can change what shows: once without blending; under a blend
// mode each draw moves every channel one way until it stops moving, and a channel has 256
// values, so past 256 another changes no pixel.
int64_t RepeatsThatCanShow(bool alike) {
    return alike && GetDrawSettings().blendMode == 0 ? 1 : 256;
}

// Draws something at (x, y) and again on following lines, each pitch lower, so that what passes
// the area's right edge goes on from its left edge: line j > 0 starts where the lines before it
// ended, at the area's left edge less what they showed. Only lines that can show are drawn: the
// wrapping ends where the lines leave the area in the pitch's direction, skips at once over
// lines that have not reached it, and on one row (pitch 0) draws a line that spans the whole
// area alike no more often than can show. thing.WiderThan(c) tells whether the thing is wider
// than c; thing.Draw(x, y) draws a line; thing.Alike() tells whether lines that span the area
// draw alike (its width is then thing.Width()).
template <class Thing>
void DrawWrapped(int64_t x, int64_t y, int64_t pitch, Rows rows, Thing& thing) {
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    const int64_t areaWidth = int64_t(area.right) - area.left;
    x = std::max<int64_t>(x, area.left);
    y = std::max<int64_t>(y, area.top);
    // A start beyond the right edge moves down a line per area width (not on an empty area).
    if (areaWidth > 0 && x > area.right) {
        const int64_t lines = (x - area.right + areaWidth - 1) / areaWidth;
        x -= lines * areaWidth;
        y += lines * pitch;
    }
    const auto shows = [&](int64_t ly) { return ly + rows.bottom > area.top && ly + rows.top < area.bottom; };
    const auto gone = [&](int64_t ly) {
        return pitch > 0   ? ly + rows.top >= area.bottom
               : pitch < 0 ? ly + rows.bottom <= area.top
                           : !shows(ly);
    };
    if (gone(y)) return;
    if (shows(y)) thing.Draw(x, y);
    // An area with no width has no left edge to go on from.
    if (areaWidth <= 0) return;
    // The first line shows up to the right edge; each following one an area width more.
    const int64_t firstShown = area.right - x;
    const auto consumedBefore = [&](int64_t line) { return firstShown + (line - 1) * areaWidth; };
    // A line whose rows pass the area's top and bottom draws alike on every row the pitch gives
    // it: how many lines after it still do so (-1: it does not; with pitch 0, all of them).
    const auto coveringAfter = [&](int64_t ly) -> int64_t {
        if (!(ly + rows.top < area.top && ly + rows.bottom > area.bottom)) return -1;
        if (pitch > 0) return (area.top - rows.top - ly - 1) / pitch;
        if (pitch < 0) return (ly + rows.bottom - area.bottom - 1) / -pitch;
        return INT64_MAX;
    };
    int64_t repeats = 0;
    const int64_t repeatsThatShow = RepeatsThatCanShow(thing.Alike());
    for (int64_t line = 1; thing.WiderThan(consumedBefore(line));) {
        const int64_t ly = y + line * pitch;
        if (gone(ly)) break;
        if (!shows(ly)) {
            // Still short of the area: on to the first line that reaches it.
            const int64_t distance = pitch > 0 ? area.top - (ly + rows.bottom) : ly + rows.top - area.bottom;
            line += distance / std::abs(pitch) + 1;
            continue;
        }
        const int64_t consumed = consumedBefore(line);
        const bool spans = consumed > 0 && thing.WiderThan(consumed + areaWidth);
        const int64_t covering = spans && (pitch == 0 || thing.Alike()) ? coveringAfter(ly) : -1;
        if ((pitch == 0 && spans) || covering >= 0) {
            if (++repeats > repeatsThatShow) {
                // Lines alike: on to the first that no longer spans or covers the area. Lines
                // that differ (the pieces of a text) all land on one row, which past this many
                // holds nothing legible: the wrapping ends.
                if (!thing.Alike()) break;
                const int64_t spanning = (thing.Width() - consumed - 1) / areaWidth;
                line += pitch != 0 && covering >= 0 ? std::min(spanning, covering + 1) : spanning;
                continue;
            }
        } else {
            repeats = 0;
        }
        thing.Draw(area.left - consumed, ly);
        ++line;
    }
}

// A box w x h whose lines wrap: corners far outside the area are drawn at its edge, which
// shows the same.
struct WrappedBoxLines {
    int64_t w, h;
    uint32_t colour;
    int fill;
    Rect area;

    bool WiderThan(int64_t c) const { return w > c; }
    bool Alike() const { return true; }
    int64_t Width() const { return w; }
    void Draw(int64_t x, int64_t y) const {
        const auto inX = [&](int64_t v) {
            return int(std::clamp<int64_t>(v, area.left - 1, int64_t(area.right) + 1));
        };
        const auto inY = [&](int64_t v) {
            return int(std::clamp<int64_t>(v, area.top - 1, int64_t(area.bottom) + 1));
        };
        DrawColorBox_NoLock(inX(x), inY(y), inX(x + w), inY(y + h), colour, fill);
    }
};

// A text whose lines wrap: each line drawn from the first character that can show in it.
struct WrappedTextLines {
    StringPenCursor cursor;
    const char* text;
    uint32_t colour, edgeColour;
    int font;
    Rect area;

    bool WiderThan(int64_t c) { return cursor.WiderThan(double(c)); }
    bool Alike() const { return false; }
    int64_t Width() const { return 0; }
    void Draw(int64_t x, int64_t y) {
        cursor.SkipBefore(double(area.left - x));
        const int64_t start = x + int64_t(cursor.StartPen());
        DrawStringWithFont(ClampToInt(start), ClampToInt(y), text + cursor.StartByte(), colour, font,
                           edgeColour, 0);
    }
};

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
    font = FontOrDefault(font);
    WrappedTextLines lines{StringPenCursor(font, text), text, colour, edgeColour, font, {}};
    GetDrawClipRect_NoLock(&lines.area);
    // A row more on each side: even a bad font's line (which only logs) counts as showing.
    const int64_t reach = int64_t(lines.cursor.Reach()) + 1;
    DrawWrapped(x, y, pitch, Rows{-reach, lines.cursor.LineHeight() + reach}, lines);
    return 0;
}

int DrawWrappedBox_NoLock(int x1, int y1, int x2, int y2, int pitch, uint32_t colour, int fill) {
    Use3DOff bracket;
    WrappedBoxLines lines{int64_t(x2) - x1, int64_t(y2) - y1, colour, fill, {}};
    GetDrawClipRect_NoLock(&lines.area);
    // The rows of a box and of its outline, whichever way its corners lie.
    DrawWrapped(x1, y1, pitch, Rows{std::min<int64_t>(lines.h, 0) - 1, std::max<int64_t>(lines.h, 0) + 1},
                lines);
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

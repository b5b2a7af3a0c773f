// Platform layer, menus: a window's menu bar. The bar is a strip of the desktop window above
// the client area (over its top in full screen); the layer draws it and the popups opened from
// it whenever the window's frame is shown, and takes the mouse over them: a click on an
// enabled item without a submenu posts the command message with the item's id.
#include <algorithm>
#include <map>

#include "platform/font/font.h"
#include "platform/menu/menu.h"
#include "platform/menu/menu_internal.h"
#include "platform/window/window_internal.h"

namespace plat::menu {
namespace {

// Colours and measures of the bar and its popups.
constexpr uint32_t kFace = 0xD4D0C8, kShadow = 0x808080, kDark = 0x404040, kText = 0x000000,
                   kGrayText = 0x808080, kHotFace = 0x0A246A, kHotText = 0xFFFFFF;
// Centres the text by (height - 12) / 2: 3 rows down in the 19-row bar and 3 in an 18-row popup
// item.
constexpr int kFontHeight = 12;
constexpr int kBarPadding = 7;       // each side of a bar item's text
constexpr int kItemHeight = 18;      // a text item of a popup
constexpr int kSeparatorHeight = 7;  // a separator of a popup
constexpr int kMarkColumn = 20;      // left of a popup's texts, where the marks are
constexpr int kArrowColumn = 16;     // right of a popup's texts, where a submenu's arrow is
constexpr int kPopupMinWidth = 80;
constexpr int kAsciiFallbackAdvance = 6;  // when no face can be opened, texts take room only

// The bits stay empty for a character with no bitmap or one whose bitmap could not be read; the
// metrics still move the pen.
struct Glyph {
    font::GlyphMetrics metrics{};
    std::vector<uint8_t> bits;
};

// One face serves all menus. The tried flag also remembers a failure, so a missing face is not
// asked for again at each draw.
struct TextState {
    font::Font* font = nullptr;
    bool tried = false;
    int ascent = 0;
    std::map<uint32_t, Glyph> glyphs;
};

TextState& g_text = *new TextState;  // under MenuMutex; never destroyed

// ---------------------------------------------------------------- texts

bool IsLeadByte(unsigned char c) {
    // The gap between the two ranges, 0xA0 to 0xDF, holds the single-byte half-width katakana,
    // which must not swallow the byte after them.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

font::Font* BarFont() {
    if (!g_text.tried) {
        g_text.tried = true;
        font::FontRequest request{"ＭＳ ゴシック", kFontHeight, 400, false, font::kCharsetShiftJis};
        g_text.font = font::CreateFont(request);
        if (g_text.font) {
            font::TextMetrics tm{};
            font::GetTextMetrics(g_text.font, &tm);
            g_text.ascent = tm.ascent;
        }
    }
    return g_text.font;
}

// Null only when there is no face. The first GetGlyph call asks for the size, the second fills the
// buffer, and the result is cached even when empty. Map nodes do not move, so returned pointers
// outlive later insertions.
const Glyph* GlyphOf(uint32_t code) {
    font::Font* f = BarFont();
    if (!f) return nullptr;
    auto it = g_text.glyphs.find(code);
    if (it != g_text.glyphs.end()) return &it->second;
    Glyph g;
    int size = font::GetGlyph(f, code, font::GlyphFormat::kGray16, &g.metrics, nullptr, 0);
    if (size > 0) {
        g.bits.resize(size_t(size));
        if (font::GetGlyph(f, code, font::GlyphFormat::kGray16, &g.metrics, g.bits.data(), size) != size)
            g.bits.clear();
    }
    return &g_text.glyphs.emplace(code, std::move(g)).first->second;
}

// Walks the characters of a Shift-JIS text with their codes.
template <typename F>
void ForEachChar(const std::string& text, F f) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        // The bytes 0x41 0x82 0xA0 give the codes 0x41 and 0x82A0. A lead byte that ends the text
        // has no partner and is passed on alone.
        if (IsLeadByte(c) && i + 1 < text.size())
            code = (uint32_t(c) << 8) | static_cast<unsigned char>(text[++i]);
        f(code);
    }
}

// Without a face a double-byte character counts 12 pixels and a single-byte one 6, so 0x41 0x82A0
// is 18 wide and the layout still works.
int TextWidth(const std::string& text) {
    int width = 0;
    ForEachChar(text, [&](uint32_t code) {
        const Glyph* g = GlyphOf(code);
        width += g ? g->metrics.cellIncX : kAsciiFallbackAdvance * (code > 0xFF ? 2 : 1);
    });
    return width;
}

// Pixels outside the canvas are dropped, so the marks may be drawn partly off its edge. The pitch
// counts pixels, not bytes.
void PutPixel(const Canvas& c, int x, int y, uint32_t color) {
    if (x >= 0 && y >= 0 && x < c.width && y < c.height)
        c.pixels[size_t(y) * size_t(c.pitch) + size_t(x)] = color;
}

// The right and bottom edges are exclusive. After clipping, a box wholly off one side can have x1
// below x0; the max with 0 then fills nothing.
void FillBox(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t color) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
    for (int y = y0; y < y1; ++y)
        std::fill_n(c.pixels + size_t(y) * size_t(c.pitch) + size_t(x0), std::max(0, x1 - x0), color);
}

// Blends each colour channel on its own: 0 keeps the background, 16 gives the full text colour.
// Black over a 0xD4 channel at level 8 gives 212 * 8 / 16 = 106.
uint32_t Mix(uint32_t back, uint32_t fore, int level) {  // level 0-16
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int b = int((back >> shift) & 0xFF), f = int((fore >> shift) & 0xFF);
        out |= uint32_t((b * (16 - level) + f * level) / 16) << shift;
    }
    return out;
}

// Draws the text with the top of its cell at y.
void DrawText(const Canvas& c, int x, int y, const std::string& text, uint32_t color) {
    int pen = x;
    ForEachChar(text, [&](uint32_t code) {
        const Glyph* g = GlyphOf(code);
        if (!g) return;
        const font::GlyphMetrics& m = g->metrics;
        int rowBytes = font::GlyphRowBytes(font::GlyphFormat::kGray16, m.blackBoxX);
        // The baseline is at y plus the ascent, and originY counts upward from it: with y 3,
        // ascent 10 and originY 9 the box starts at row 4.
        int left = pen + m.originX, top = y + g_text.ascent - m.originY;
        if (!g->bits.empty())
            for (int row = 0; row < m.blackBoxY; ++row)
                for (int col = 0; col < m.blackBoxX; ++col) {
                    // Rows are rowBytes apart, which may exceed the box width. The cap at 16 keeps
                    // the background's weight in Mix from going negative.
                    int level = std::min<int>(g->bits[size_t(row) * size_t(rowBytes) + size_t(col)], 16);
                    int px = left + col, py = top + row;
                    if (level == 0 || px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
                    uint32_t& p = c.pixels[size_t(py) * size_t(c.pitch) + size_t(px)];
                    p = Mix(p, color, level);
                }
        pen += m.cellIncX;
    });
}

void DrawCheckMark(const Canvas& c, int x, int y, uint32_t color) {
    static const int kTicks[][2] = {{0, 3}, {1, 4}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}};
    for (const auto& t : kTicks)
        for (int d = 0; d < 2; ++d) PutPixel(c, x + t[0], y + t[1] + d, color);
}

void DrawRadioMark(const Canvas& c, int x, int y, uint32_t color) {
    static const char* kDot[] = {" ### ", "#####", "#####", "#####", " ### "};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            if (kDot[row][col] == '#') PutPixel(c, x + col, y + row, color);
}

// A triangle pointing right: the tip is one pixel at x + 3, and each column to its left is two
// pixels taller, up to seven at x.
void DrawArrow(const Canvas& c, int x, int y, uint32_t color) {
    for (int i = 0; i < 4; ++i)
        for (int j = -i; j <= i; ++j) PutPixel(c, x + 3 - i, y + 3 + j, color);
}

// ---------------------------------------------------------------- layout

struct Span {
    int x0, x1;
};

// Gives one span per item, separators too, so a span's index is the item's position. Spans touch:
// a first text 24 wide takes 2 to 40 (24 + 2 * 7), and the next starts at 40.
std::vector<Span> BarLayout(const Menu* bar) {
    std::vector<Span> spans;
    int x = 2;
    for (const Item& item : bar->items) {
        int width = item.separator ? kBarPadding : TextWidth(item.text) + 2 * kBarPadding;
        spans.push_back(Span{x, x + width});
        x += width;
    }
    return spans;
}

// Placed in canvas coordinates, where row 0 is the top of the bar. It borrows the menu, so it is
// built anew for each use under MenuMutex and not kept.
struct Popup {
    const Menu* menu;
    int x, y, width, height;
    // Skips the 2-row border, then adds up the rows above: after one text item and one separator,
    // position 2 starts at y + 2 + 18 + 7 = y + 27.
    int ItemTop(int position) const {
        int top = y + 2;
        for (int i = 0; i < position; ++i)
            top += menu->items[size_t(i)].separator ? kSeparatorHeight : kItemHeight;
        return top;
    }
    // The item at a canvas position, -1 for none (the border or outside).
    int ItemAt(int px, int py) const {
        if (px < x || px >= x + width || py < y || py >= y + height) return -1;
        for (size_t i = 0; i < menu->items.size(); ++i) {
            int top = ItemTop(int(i)), h = menu->items[i].separator ? kSeparatorHeight : kItemHeight;
            if (py >= top && py < top + h) return int(i);
        }
        return -1;
    }
};

// The starting height of 4 is the 2-row border above and below, matching ItemTop. A text 60 wide
// gives 60 + 20 + 16 + 4 = 100; one 30 wide gives 70 and is raised to 80.
Popup PlacePopup(const Menu* menu, int x, int y) {
    int textWidth = 0, height = 4;
    for (const Item& item : menu->items) {
        if (!item.separator) textWidth = std::max(textWidth, TextWidth(item.text));
        height += item.separator ? kSeparatorHeight : kItemHeight;
    }
    return Popup{menu, x, y, std::max(kPopupMinWidth, textWidth + kMarkColumn + kArrowColumn + 4), height};
}

// The open popups, outermost first; the chain is cut where it no longer names a popup item.
std::vector<Popup> OpenPopups(QvWindow* w) {
    // The first entry of menuOpen is a position on the bar; each later one is a position in the
    // popup opened by the entry before it. Menus can change while open, so each position is
    // checked against the current items.
    std::vector<Popup> popups;
    const Menu* bar = w->menu;
    if (!bar || w->menuOpen.empty()) return popups;
    int first = w->menuOpen[0];
    if (first < 0 || first >= int(bar->items.size()) || !bar->items[size_t(first)].submenu) return popups;
    popups.push_back(
        PlacePopup(bar->items[size_t(first)].submenu, BarLayout(bar)[size_t(first)].x0, kBarHeight));
    for (size_t level = 1; level < w->menuOpen.size(); ++level) {
        const Popup& parent = popups.back();
        int pos = w->menuOpen[level];
        if (pos < 0 || pos >= int(parent.menu->items.size()) || !parent.menu->items[size_t(pos)].submenu)
            break;
        // The child overlaps its parent by 3 pixels and starts 2 rows above the item, so its first
        // row lines up with it. The push may move the vector, which is why parent is taken again
        // on each turn.
        popups.push_back(PlacePopup(parent.menu->items[size_t(pos)].submenu, parent.x + parent.width - 3,
                                    parent.ItemTop(pos) - 2));
    }
    return popups;
}

// The position passed is the item whose submenu is open, or -1, and it is the one row highlighted.
// The lighter top and left lines are drawn last and so win the corners they share with the dark
// ones.
void DrawPopup(const Canvas& c, const Popup& p, int openPosition) {
    FillBox(c, p.x, p.y, p.x + p.width, p.y + p.height, kFace);
    FillBox(c, p.x, p.y + p.height - 1, p.x + p.width, p.y + p.height, kDark);
    FillBox(c, p.x + p.width - 1, p.y, p.x + p.width, p.y + p.height, kDark);
    FillBox(c, p.x, p.y, p.x + p.width, p.y + 1, kShadow);
    FillBox(c, p.x, p.y, p.x + 1, p.y + p.height, kShadow);
    for (size_t i = 0; i < p.menu->items.size(); ++i) {
        const Item& item = p.menu->items[i];
        int top = p.ItemTop(int(i));
        if (item.separator) {
            FillBox(c, p.x + 2, top + 3, p.x + p.width - 2, top + 4, kShadow);
            continue;
        }
        bool hot = int(i) == openPosition;
        if (hot) FillBox(c, p.x + 2, top, p.x + p.width - 2, top + kItemHeight, kHotFace);
        // Gray wins over the highlight colour, so a grayed item stays gray even with its row
        // highlighted.
        uint32_t color = item.grayed ? kGrayText : hot ? kHotText : kText;
        int textTop = top + (kItemHeight - kFontHeight) / 2;
        if (item.checked && item.radio)
            DrawRadioMark(c, p.x + 7, top + 6, color);
        else if (item.checked)
            DrawCheckMark(c, p.x + 6, top + 5, color);
        DrawText(c, p.x + kMarkColumn, textTop, item.text, color);
        if (item.submenu) DrawArrow(c, p.x + p.width - 12, top + 5, color);
    }
}

void PostCommand(QvWindow* w, uint16_t id) {
    PostWindowMessage(w, kMsgCommand, WParam(id), 0);
}

// A click at canvas x, y; the command to post (or -1) comes back, and whether anything changed.
bool ClickLocked(QvWindow* w, int x, int y, int& command) {
    // Needs MenuMutex held and a live bar, as MenuTakesMouse ensures. The command is written only
    // when an item is chosen, so the caller must start it at -1.
    const Menu* bar = w->menu;
    std::vector<Popup> popups = OpenPopups(w);
    // Drops the levels OpenPopups found stale, so an index into popups is also one into menuOpen.
    w->menuOpen.resize(popups.size());
    // Innermost first, the reverse of the drawing order, so where popups overlap the click goes to
    // the one on top.
    for (size_t level = popups.size(); level-- > 0;) {
        int pos = popups[level].ItemAt(x, y);
        if (pos < 0) {
            // ItemAt gives -1 both for the border and for outside. A click on the border stops
            // here and leaves the chain open; one outside goes on to the parent popup.
            if (x >= popups[level].x && x < popups[level].x + popups[level].width && y >= popups[level].y &&
                y < popups[level].y + popups[level].height)
                return false;  // its border
            continue;
        }
        const Item& item = popups[level].menu->items[size_t(pos)];
        if (item.separator || item.grayed) return false;
        if (item.submenu) {
            // Deeper popups close before the new one opens: with the chain {1, 4, 2}, a click on
            // item 3 of the outermost popup leaves {1, 3}.
            w->menuOpen.resize(level + 1);
            w->menuOpen.push_back(pos);
            return true;
        }
        command = item.id;
        w->menuOpen.clear();
        return true;
    }
    if (y >= 0 && y < kBarHeight) {
        std::vector<Span> spans = BarLayout(bar);
        for (size_t i = 0; i < spans.size(); ++i) {
            if (x < spans[i].x0 || x >= spans[i].x1) continue;
            const Item& item = bar->items[i];
            // Read before the chain is cleared, so a second click on an open title closes it
            // instead of opening it again.
            bool wasOpen = !w->menuOpen.empty() && w->menuOpen[0] == int(i);
            w->menuOpen.clear();
            if (item.separator || item.grayed || wasOpen) return true;
            if (item.submenu)
                w->menuOpen.push_back(int(i));
            else
                command = item.id;
            return true;
        }
    }
    // A click elsewhere only closes what was open.
    bool wasOpen = !w->menuOpen.empty();
    w->menuOpen.clear();
    return wasOpen;
}

}  // namespace

// ---------------------------------------------------------------- the window's bar

bool SetWindowMenu(Window* window, Menu* menu) {
    QvWindow* w = Live(window);
    if (!w) return false;
    int before = 0, after = 0;
    {
        std::lock_guard<std::recursive_mutex> g(MenuMutex());
        // The live check comes first because the other tests read the menu. A submenu owned by an
        // item and a bar of another window are refused.
        if (menu && (!IsLiveMenuLocked(menu) || menu->owned || (menu->window && menu->window != w)))
            return false;
        // The strip is measured on both sides of the change. Adding a bar gives 0 and 19 and moves
        // the client top down 19 rows; swapping one bar for another, or any change in full screen,
        // gives equal values and no size message.
        before = TopStrip(w);
        // The old bar is only let go, not destroyed; it can be attached again or must be destroyed
        // by its holder.
        if (w->menu && w->menu != menu) w->menu->window = nullptr;
        w->menu = menu;
        if (menu) menu->window = w;
        // The open positions referred to the old bar's items and mean nothing in the new one.
        w->menuOpen.clear();
        after = TopStrip(w);
    }
    // A window being destroyed only lets go of its bar.
    if (before != after && !w->destroying) {
        // The desktop window keeps its size: the client area gives the bar its rows or takes them back.
        w->client.top += after - before;
        // A window shorter than the bar still keeps one client row, so the size is never zero or
        // negative.
        if (w->client.bottom <= w->client.top) w->client.bottom = w->client.top + 1;
        ResizePixels(w);
        w->invalid = true;
        SendMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
    }
    // The size message runs the program's handler, which may destroy the window, so it is checked
    // again before it is presented.
    if (Live(w) && !w->destroying) PresentWindow(w);
    return true;
}

Menu* GetWindowMenu(Window* window) {
    QvWindow* w = Live(window);
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    return w ? w->menu : nullptr;
}

bool DrawMenuBar(Window* window) {
    QvWindow* w = Live(window);
    if (!w || !GetWindowMenu(window)) return false;
    PresentWindow(w);
    return true;
}

// Counts the popups that can really be shown, not the length of menuOpen, which may still hold
// stale levels.
int OpenPopupDepth(Window* window) {
    QvWindow* w = Live(window);
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    return w ? int(OpenPopups(w).size()) : 0;
}

}  // namespace plat::menu

// ---------------------------------------------------------------- the window module's calls
namespace plat {
using namespace menu;

// Also the offset between the two coordinate systems: a client row is the canvas row minus this
// value.
int TopStrip(const QvWindow* w) {
    return (w->menu && !w->fullScreen) ? kBarHeight : 0;
}

bool menu::GetMenuItemRect(Window* window, int level, int position, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!IsLiveMenuLocked(w->menu) || level < 0 || position < 0) return false;
    // Turns canvas rows into client rows. In a window the bar is at -19 to 0 and the first text
    // item of the first popup at 21 - 19 = 2 to 20; in full screen that item is at 21 to 39.
    int dy = -TopStrip(w);
    if (level == 0) {
        std::vector<Span> spans = BarLayout(w->menu);
        if (position >= int(spans.size())) return false;
        out = Rect{spans[size_t(position)].x0, dy, spans[size_t(position)].x1, dy + kBarHeight};
        return true;
    }
    std::vector<Popup> popups = OpenPopups(w);
    // Level 1 is popups[0], so a level equal to the count is still valid.
    if (level > int(popups.size())) return false;
    const Popup& p = popups[size_t(level - 1)];
    if (position >= int(p.menu->items.size())) return false;
    int top = p.ItemTop(position);
    int h = p.menu->items[size_t(position)].separator ? kSeparatorHeight : kItemHeight;
    out = Rect{p.x, dy + top, p.x + p.width, dy + top + h};
    return true;
}

// Draws the bar, then the popups from the outermost in, so a submenu covers the edge of its
// parent. ClickLocked relies on this order.
void DrawMenuOverlay(QvWindow* w, const Canvas& c) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    const Menu* bar = w->menu;
    if (!IsLiveMenuLocked(bar)) return;
    FillBox(c, 0, 0, c.width, kBarHeight, kFace);
    std::vector<Span> spans = BarLayout(bar);
    int open = w->menuOpen.empty() ? -1 : w->menuOpen[0];
    for (size_t i = 0; i < spans.size(); ++i) {
        const Item& item = bar->items[i];
        // A separator on the bar takes up its room in the layout but shows nothing.
        if (item.separator) continue;
        bool hot = int(i) == open;
        if (hot) FillBox(c, spans[i].x0, 1, spans[i].x1, kBarHeight - 1, kHotFace);
        DrawText(c, spans[i].x0 + kBarPadding, (kBarHeight - kFontHeight) / 2, item.text,
                 item.grayed ? kGrayText
                 : hot       ? kHotText
                             : kText);
    }
    std::vector<Popup> popups = OpenPopups(w);
    // The next entry of menuOpen is the item in this popup that opened the following one; the
    // innermost popup has none and gets -1.
    for (size_t level = 0; level < popups.size(); ++level)
        DrawPopup(c, popups[level], level + 1 < w->menuOpen.size() ? w->menuOpen[level + 1] : -1);
}

// True means the menu has used the message. With a popup open it takes every mouse message
// wherever it falls, though only a left or right press acts. With none open it takes presses,
// releases and moves on the bar and lets the rest through.
bool MenuTakesMouse(QvWindow* w, uint32_t message, int x, int y) {
    int command = -1;
    bool changed = false;
    {
        // The lock covers only the look at the menu and the change to the chain; posting and
        // presenting come after its release and work from the two locals.
        std::lock_guard<std::recursive_mutex> g(MenuMutex());
        if (!IsLiveMenuLocked(w->menu)) return false;
        bool open = !OpenPopups(w).empty();
        bool onBar = y >= 0 && y < kBarHeight;
        if (!open && !onBar) return false;
        if (message == kMsgLButtonDown || message == kMsgRButtonDown)
            changed = ClickLocked(w, x, y, command);
        else if (!open && message != kMsgLButtonUp && message != kMsgRButtonUp && message != kMsgMouseMove)
            return false;
    }
    // An item with id 0 is posted too, since -1 alone stands for no command.
    if (command >= 0) PostCommand(w, uint16_t(command));
    if (changed) PresentWindow(w);
    return true;
}

}  // namespace plat

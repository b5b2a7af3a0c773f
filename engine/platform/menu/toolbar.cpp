// Platform layer, toolbar: the buttons, their states and images, the strip's drawing over the
// top of the client area, and the mouse: a button goes down under the pressed mouse and acts
// when it comes up over it (a check button toggles, a group's button checks itself and
// unchecks the rest of its group) and posts its command.
#include "platform/menu/toolbar.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "platform/window/window_internal.h"

// Keeps one toolbar record per window, paints it over the client area and turns mouse events into
// command messages. Handles are checked against a shared set of live toolbars under one mutex. The
// strip takes its size from the bitmap, so until SetBitmap succeeds it has no height, is not drawn
// and takes no mouse events. ToolbarTakesMouse remembers the held button between press and
// release, DrawToolbarOverlay reads that to show it sunken, and the command is posted after the
// mutex is released.
struct plat::toolbar::Toolbar {
    QvWindow* parent = nullptr;
    std::vector<uint32_t> bitmap;
    int bitmapWidth = 0, bitmapHeight = 0;
    int imageWidth = 0, imageHeight = 0;
    std::vector<Button> buttons;
    int pressed = -1;  // the button under the held mouse
    // Turns false when the mouse leaves the held button and true when it comes back; the button is
    // drawn sunken by the press only while this is true.
    bool pressedInside = false;
};

namespace plat::toolbar {
namespace {

constexpr uint32_t kToolbarFace = 0xD4D0C8, kToolbarLight = 0xFFFFFF, kToolbarShadow = 0x808080,
                   kToolbarDark = 0x404040, kCheckedFace = 0xE8E6E2;

struct ToolbarState {
    std::recursive_mutex mutex;
    std::set<const Toolbar*> live;
    int failures = 0;
};

ToolbarState& Toolbars() {
    static ToolbarState* s = new ToolbarState;  // outlives every static window record
    return *s;
}

bool LiveLocked(const Toolbar* t) {
    return t && Toolbars().live.count(t) == 1;
}

// Indeterminate overrides enabled: state 0x14 carries both bits and counts as disabled.
bool Enabled(const Button& b) {
    return (b.state & kStateEnabled) && !(b.state & kStateIndeterminate);
}

// The seven extra columns are three before the image and four after it, the last leaving room for
// the one-pixel shift of a sunken button. A 16-pixel image makes a button 23 wide.
int ButtonWidth(const Toolbar* t, const Button& b) {
    return b.style == Style::kSeparator ? kGapWidth : t->imageWidth + 7;
}

int HeightLocked(const Toolbar* t) {
    return t->bitmap.empty() ? 0 : t->imageHeight + kFrameRows;
}

bool RectLocked(const Toolbar* t, int index, Rect& out) {
    if (index < 0 || index >= int(t->buttons.size()) || t->bitmap.empty()) return false;
    int x = 0;
    for (int i = 0; i < index; ++i) x += ButtonWidth(t, t->buttons[size_t(i)]);
    // With 16-pixel images, a button, a gap and a button, the third starts at 23 + 8 = 31 and ends
    // before 54. For an image 16 high, rows run from 1 to 22 of the strip's 24, leaving the last
    // row for the shadow line.
    out = Rect{x, 1, x + ButtonWidth(t, t->buttons[size_t(index)]), 1 + t->imageHeight + 6};
    return true;
}

int ButtonAt(const Toolbar* t, int x, int y) {
    for (int i = 0; i < int(t->buttons.size()); ++i) {
        // The right and bottom bounds are exclusive, so neighbours never both claim a pixel: at
        // width 23, x = 22 is the first button and x = 23 the second. Separators are found too;
        // the caller sorts them out.
        Rect r{};
        if (RectLocked(t, i, r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

// A check button of a group checks itself and unchecks the other buttons of its run.
void CheckInGroup(Toolbar* t, int index) {
    // A run is the unbroken stretch of kCheckGroup buttons around the index, ended by another
    // style. With group buttons at 1 to 3 and a separator at 4, a click on 2 affects 1 to 3, not a
    // group button at 5.
    int first = index, last = index;
    while (first > 0 && t->buttons[size_t(first - 1)].style == Style::kCheckGroup) --first;
    while (last + 1 < int(t->buttons.size()) && t->buttons[size_t(last + 1)].style == Style::kCheckGroup)
        ++last;
    // Clears the checked bit alone, keeping the enabled bit and the rest. The clicked button is
    // cleared too and set again below, so clicking a checked one leaves it checked.
    for (int i = first; i <= last; ++i) t->buttons[size_t(i)].state &= uint8_t(~kStateChecked);
    t->buttons[size_t(index)].state |= kStateChecked;
}

void Fill(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t color) {
    // Clips the rectangle to the canvas, so callers may pass coordinates outside it. The end
    // bounds are exclusive, and pitch counts pixels, not bytes.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
    for (int y = y0; y < y1; ++y)
        std::fill_n(c.pixels + size_t(y) * size_t(c.pitch) + size_t(x0), std::max(0, x1 - x0), color);
}

void Edge(const Canvas& c, int x0, int y0, int x1, int y1, bool sunken) {
    uint32_t topLeft = sunken ? kToolbarShadow : kToolbarLight,
             bottomRight = sunken ? kToolbarLight : kToolbarDark;
    Fill(c, x0, y0, x1, y0 + 1, topLeft);
    Fill(c, x0, y0, x0 + 1, y1, topLeft);
    // Drawn after the top and left lines, so the bottom and right colour takes the two corners
    // they share.
    Fill(c, x0, y1 - 1, x1, y1, bottomRight);
    Fill(c, x1 - 1, y0, x1, y1, bottomRight);
}

uint32_t Grayed(uint32_t p) {
    // The weights add up to 256, so the shift brings the brightness back to 0 to 255. Half of it
    // on top of 0x80 gives a pale grey: black becomes 0x80, white 0xFF and pure red (brightness
    // 76) 0xA6.
    int lum = int((((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 151 + (p & 0xFF) * 28) >> 8);
    int g = 0x80 + lum / 2;
    return uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g);
}

void DrawImage(const Canvas& c, const Toolbar* t, int image, int x, int y, bool grayed) {
    // An image outside the bitmap draws blank.
    if (image < 0 || int64_t(image + 1) * t->imageWidth > t->bitmapWidth) return;
    for (int row = 0; row < t->imageHeight; ++row)
        for (int col = 0; col < t->imageWidth; ++col) {
            int px = x + col, py = y + row;
            // Clipped pixel by pixel, so an image partly beyond the canvas still shows the part
            // that fits.
            if (px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
            uint32_t p =
                t->bitmap[size_t(row) * size_t(t->bitmapWidth) + size_t(image * t->imageWidth + col)];
            c.pixels[size_t(py) * size_t(c.pitch) + size_t(px)] = grayed ? Grayed(p) : p;
        }
}

}  // namespace

Toolbar* CreateToolbar(Window* parent) {
    QvWindow* w = Live(parent);
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    // A window holds one live toolbar. A leftover pointer that is no longer in the live set does
    // not block a new one.
    if (!w || LiveLocked(w->toolbar)) return nullptr;
    if (Toolbars().failures > 0) {
        --Toolbars().failures;
        return nullptr;
    }
    auto* t = new Toolbar;
    t->parent = w;
    Toolbars().live.insert(t);
    w->toolbar = t;
    return t;
}

bool DestroyToolbar(Toolbar* toolbar) {
    QvWindow* parent = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
        if (!LiveLocked(toolbar)) return false;
        Toolbars().live.erase(toolbar);
        parent = toolbar->parent;
        delete toolbar;
    }
    // The mutex is released before the window is looked up and presented again, which removes the
    // strip from the screen. The window may itself be gone by now, or be closing, in which case
    // nothing is presented.
    if (QvWindow* w = Live(parent)) {
        // Compares the address only, as the record is already freed; a different toolbar on the
        // window is left alone.
        if (w->toolbar == toolbar) w->toolbar = nullptr;
        if (!w->destroying) PresentWindow(w);
    }
    return true;
}

Toolbar* GetWindowToolbar(Window* window) {
    QvWindow* w = Live(window);
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    return (w && LiveLocked(w->toolbar)) ? w->toolbar : nullptr;
}

bool SetBitmap(Toolbar* t, const uint32_t* pixels, int width, int height, int pitch, int imageCount) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    // A count no larger than the width makes each image at least one pixel wide. A refused call
    // leaves the earlier images in place.
    if (!LiveLocked(t) || !pixels || width <= 0 || height <= 0 || pitch < width || imageCount < 1 ||
        imageCount > width)
        return false;
    // Rows are stored without padding: at width 48 and pitch 64, row 2 is read from pixel 128 and
    // stored at 96.
    t->bitmap.assign(size_t(width) * size_t(height), 0);
    for (int row = 0; row < height; ++row)
        std::copy_n(pixels + size_t(row) * size_t(pitch), width,
                    t->bitmap.begin() + ptrdiff_t(size_t(row) * width));
    t->bitmapWidth = width;
    t->bitmapHeight = height;
    // Rounds down, leaving spare columns at the right unused: 50 pixels cut in three gives images
    // of 16.
    t->imageWidth = width / imageCount;
    t->imageHeight = height;
    return true;
}

bool AddButton(Toolbar* t, const Button& button) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    if (!LiveLocked(t)) return false;
    // Changes the record only; the button appears at the window's next present.
    t->buttons.push_back(button);
    return true;
}

bool DeleteButton(Toolbar* t, int index) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    if (!LiveLocked(t) || index < 0 || index >= int(t->buttons.size())) return false;
    t->buttons.erase(t->buttons.begin() + index);
    // Later buttons have moved down by one, so the held index may now mean another button. The
    // press is dropped and its release posts nothing.
    t->pressed = -1;
    return true;
}

int ButtonCount(const Toolbar* t) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    return LiveLocked(t) ? int(t->buttons.size()) : -1;
}

bool SetButtonState(Toolbar* t, uint16_t command, uint8_t state) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    if (!LiveLocked(t)) return false;
    for (Button& b : t->buttons)
        if (b.style != Style::kSeparator && b.command == command) {
            // Replaces the whole state byte, so kStateEnabled must be passed again to keep the
            // button clickable. The rest of a check group is not touched; unchecking the others
            // belongs to a mouse click.
            b.state = state;
            return true;
        }
    return false;
}

int GetButtonState(const Toolbar* t, uint16_t command) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    if (!LiveLocked(t)) return -1;
    for (const Button& b : t->buttons)
        if (b.style != Style::kSeparator && b.command == command) return b.state;
    return -1;
}

int ToolbarHeight(const Toolbar* t) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    return LiveLocked(t) ? HeightLocked(t) : 0;
}

bool GetButtonRect(const Toolbar* t, int index, Rect& out) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    return LiveLocked(t) && RectLocked(t, index, out);
}

int ImageWidth(const Toolbar* t) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    return LiveLocked(t) ? t->imageWidth : 0;
}

void FailNextToolbarCreations(int count) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    Toolbars().failures = std::max(count, 0);
}

}  // namespace plat::toolbar

// ---------------------------------------------------------------- the window module's calls
namespace plat {
using namespace toolbar;

void DrawToolbarOverlay(QvWindow* w, const Canvas& c, int clientTop) {
    std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
    const Toolbar* t = w->toolbar;
    if (!LiveLocked(t) || t->bitmap.empty()) return;
    // A view of the canvas whose row 0 is the top of the client area, so button rectangles apply
    // unchanged. Its height is cut at the canvas bottom: a 24-row strip at row 90 of 100 keeps 10
    // rows.
    Canvas strip{c.pixels + size_t(std::max(clientTop, 0)) * size_t(c.pitch), c.width,
                 std::min(HeightLocked(t), c.height - clientTop), c.pitch};
    if (strip.height <= 0) return;
    Fill(strip, 0, 0, strip.width, strip.height, kToolbarFace);
    Fill(strip, 0, strip.height - 1, strip.width, strip.height, kToolbarShadow);
    for (int i = 0; i < int(t->buttons.size()); ++i) {
        const Button& b = t->buttons[size_t(i)];
        Rect r{};
        RectLocked(t, i, r);
        if (b.style == Style::kSeparator) {
            // Draws a groove in the middle of the gap: for a gap starting at 23, a shadow column
            // at 26 and a light one at 27.
            Fill(strip, r.left + kGapWidth / 2 - 1, r.top + 1, r.left + kGapWidth / 2, r.bottom - 1,
                 kToolbarShadow);
            Fill(strip, r.left + kGapWidth / 2, r.top + 1, r.left + kGapWidth / 2 + 1, r.bottom - 1,
                 kToolbarLight);
            continue;
        }
        // Held by the mouse, pressed by state or checked all look sunken; the lighter checked face
        // is left out while the mouse holds the button.
        bool held = t->pressed == i && t->pressedInside;
        bool down = held || (b.state & (kStatePressed | kStateChecked));
        bool grayed = !Enabled(b);
        if ((b.state & kStateChecked) && !held)
            Fill(strip, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, kCheckedFace);
        Edge(strip, r.left, r.top, r.right, r.bottom, down);
        int shift = down ? 1 : 0;
        DrawImage(strip, t, b.image, r.left + 3 + shift, r.top + 3 + shift, grayed);
    }
}

bool ToolbarTakesMouse(QvWindow* w, uint32_t message, int x, int y) {
    int command = -1;
    {
        std::lock_guard<std::recursive_mutex> g(Toolbars().mutex);
        Toolbar* t = w->toolbar;
        if (!LiveLocked(t) || t->bitmap.empty() || w->fullScreen) return false;
        bool inStrip = y >= 0 && y < HeightLocked(t) && x >= 0;
        // Once a button is held, events outside the strip are taken too, so that the release is
        // seen wherever it happens.
        if (!inStrip && t->pressed < 0) return false;
        int at = inStrip ? ButtonAt(t, x, y) : -1;
        // A press on a gap or a disabled button is still taken, but holds nothing.
        if (message == kMsgLButtonDown) {
            if (at >= 0 && t->buttons[size_t(at)].style != Style::kSeparator &&
                Enabled(t->buttons[size_t(at)])) {
                t->pressed = at;
                t->pressedInside = true;
            }
        } else if (message == kMsgMouseMove && t->pressed >= 0) {
            t->pressedInside = at == t->pressed;
        } else if (message == kMsgLButtonUp && t->pressed >= 0) {
            int index = t->pressed;
            t->pressed = -1;
            // Acts only if the release is over the button that was pressed; released elsewhere,
            // the press is cancelled.
            if (at == index) {
                Button& b = t->buttons[size_t(index)];
                // Toggles the checked bit alone: 0x04 becomes 0x05, and the next click brings back
                // 0x04.
                if (b.style == Style::kCheck) b.state ^= kStateChecked;
                if (b.style == Style::kCheckGroup) CheckInGroup(t, index);
                command = b.command;
            }
        }
    }
    // -1 means no click was completed, so a button with command 0 still posts. The window is
    // presented after each event taken, to show the button's new look.
    if (command >= 0) PostWindowMessage(w, kMsgCommand, WParam(command), 0);
    PresentWindow(w);
    return true;
}

}  // namespace plat

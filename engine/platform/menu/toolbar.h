// Platform layer, toolbar: a strip of buttons at the top of a window's client area, drawn by
// the layer over the client pixels at each present. Button images are equal strips cut across
// one bitmap; a click on an enabled button posts the command message with its command id.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace plat::toolbar {

struct Toolbar;

// Button states (bits) and styles.
constexpr uint8_t kStateChecked = 0x01, kStatePressed = 0x02, kStateEnabled = 0x04,
                  kStateIndeterminate = 0x10;
enum class Style { kButton, kCheck, kCheckGroup, kSeparator };

struct Button {
    int image;  // the strip of the bitmap; one outside the bitmap draws blank
    uint16_t command;
    uint8_t state;
    Style style;
};

// The strip's height: the image height and a frame of four rows above and below.
constexpr int kFrameRows = 8;
// The width a gap takes.
constexpr int kGapWidth = 8;

// A toolbar on the window, null when the window is gone, already has one, or creation fails.
Toolbar* CreateToolbar(Window* parent);
bool DestroyToolbar(Toolbar* toolbar);
// The window's toolbar, null when it has none.
Toolbar* GetWindowToolbar(Window* window);
// The images: 0x00RRGGBB pixels (rows pitch pixels apart) cut into imageCount strips; the
// toolbar keeps its own copy. False for a count below 1 or above the width.
bool SetBitmap(Toolbar* toolbar, const uint32_t* pixels, int width, int height, int pitch, int imageCount);
bool AddButton(Toolbar* toolbar, const Button& button);
bool DeleteButton(Toolbar* toolbar, int index);
int ButtonCount(const Toolbar* toolbar);
bool SetButtonState(Toolbar* toolbar, uint16_t command, uint8_t state);
// The state bits of the first button with that command, -1 when there is none.
int GetButtonState(const Toolbar* toolbar, uint16_t command);
// The strip's height (0 without a bitmap), and where a button lies in client coordinates.
int ToolbarHeight(const Toolbar* toolbar);
bool GetButtonRect(const Toolbar* toolbar, int index, Rect& out);
int ImageWidth(const Toolbar* toolbar);

// Tests: the next count toolbar creations fail.
void FailNextToolbarCreations(int count);

}  // namespace plat::toolbar

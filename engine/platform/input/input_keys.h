// Platform layer, input module: the key table. A row per key of a Japanese or a US keyboard:
// the scan code SDL reports, the engine's key code and the virtual key under the US layout, and
// the code and virtual key of the other legend the Japanese layout puts on some keys.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace plat {

constexpr SDL_Keycode kJisUnlessGrave = -1;  // the Zenkaku/Hankaku key gives no character
struct KeyRow {
    SDL_Scancode scancode;
    uint8_t code;
    uint8_t vk;
    SDL_Keycode jisSymbol;  // 0: the same on both layouts
    uint8_t jisCode;
    uint8_t jisVk;
};

// The row of a scan code, or null for a key the engine does not know.
const KeyRow* KeyRowOf(SDL_Scancode scancode);
// Whether the symbol the layout gave the key is its Japanese legend.
bool JapaneseLegend(const KeyRow& r, SDL_Keycode symbol);
// The row of a key code under the US or the Japanese layout, with the symbol that layout gives
// the key; null for a code no key gives.
const KeyRow* KeyRowForCode(int keyCode, bool japaneseLayout, SDL_Keycode* symbol);

}  // namespace plat

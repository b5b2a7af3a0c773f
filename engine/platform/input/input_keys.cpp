// Platform layer, input module: the key table and its lookups.
#include "platform/input/input_keys.h"

namespace plat {

namespace {

// Ties each desktop scancode to the engine's key code and a virtual-key number, with a second set
// of values for keys whose Japanese legend differs. KeyRowOf goes from a scancode to its row,
// JapaneseLegend tells from the symbol that came with the key which set applies, and KeyRowForCode
// goes back from a key code to a row and a symbol that JapaneseLegend will judge the same way. A
// zero jisSymbol marks a row with one set only. Row order matters, since two scancodes may share a
// code and the reverse lookup takes the first: 0x2B without the Japanese layout gives BACKSLASH,
// not NONUSHASH.
const KeyRow kKeyRows[] = {
    {SDL_SCANCODE_A, 0x1E, 0x41, 0, 0, 0},
    {SDL_SCANCODE_B, 0x30, 0x42, 0, 0, 0},
    {SDL_SCANCODE_C, 0x2E, 0x43, 0, 0, 0},
    {SDL_SCANCODE_D, 0x20, 0x44, 0, 0, 0},
    {SDL_SCANCODE_E, 0x12, 0x45, 0, 0, 0},
    {SDL_SCANCODE_F, 0x21, 0x46, 0, 0, 0},
    {SDL_SCANCODE_G, 0x22, 0x47, 0, 0, 0},
    {SDL_SCANCODE_H, 0x23, 0x48, 0, 0, 0},
    {SDL_SCANCODE_I, 0x17, 0x49, 0, 0, 0},
    {SDL_SCANCODE_J, 0x24, 0x4A, 0, 0, 0},
    {SDL_SCANCODE_K, 0x25, 0x4B, 0, 0, 0},
    {SDL_SCANCODE_L, 0x26, 0x4C, 0, 0, 0},
    {SDL_SCANCODE_M, 0x32, 0x4D, 0, 0, 0},
    {SDL_SCANCODE_N, 0x31, 0x4E, 0, 0, 0},
    {SDL_SCANCODE_O, 0x18, 0x4F, 0, 0, 0},
    {SDL_SCANCODE_P, 0x19, 0x50, 0, 0, 0},
    {SDL_SCANCODE_Q, 0x10, 0x51, 0, 0, 0},
    {SDL_SCANCODE_R, 0x13, 0x52, 0, 0, 0},
    {SDL_SCANCODE_S, 0x1F, 0x53, 0, 0, 0},
    {SDL_SCANCODE_T, 0x14, 0x54, 0, 0, 0},
    {SDL_SCANCODE_U, 0x16, 0x55, 0, 0, 0},
    {SDL_SCANCODE_V, 0x2F, 0x56, 0, 0, 0},
    {SDL_SCANCODE_W, 0x11, 0x57, 0, 0, 0},
    {SDL_SCANCODE_X, 0x2D, 0x58, 0, 0, 0},
    {SDL_SCANCODE_Y, 0x15, 0x59, 0, 0, 0},
    {SDL_SCANCODE_Z, 0x2C, 0x5A, 0, 0, 0},
    {SDL_SCANCODE_1, 0x02, 0x31, 0, 0, 0},
    {SDL_SCANCODE_2, 0x03, 0x32, 0, 0, 0},
    {SDL_SCANCODE_3, 0x04, 0x33, 0, 0, 0},
    {SDL_SCANCODE_4, 0x05, 0x34, 0, 0, 0},
    {SDL_SCANCODE_5, 0x06, 0x35, 0, 0, 0},
    {SDL_SCANCODE_6, 0x07, 0x36, 0, 0, 0},
    {SDL_SCANCODE_7, 0x08, 0x37, 0, 0, 0},
    {SDL_SCANCODE_8, 0x09, 0x38, 0, 0, 0},
    {SDL_SCANCODE_9, 0x0A, 0x39, 0, 0, 0},
    {SDL_SCANCODE_0, 0x0B, 0x30, 0, 0, 0},
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D, 0, 0, 0},
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0, 0, 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, 0, 0, 0},
    {SDL_SCANCODE_TAB, 0x0F, 0x09, 0, 0, 0},
    {SDL_SCANCODE_SPACE, 0x39, 0x20, 0, 0, 0},
    {SDL_SCANCODE_MINUS, 0x0C, 0xBD, 0, 0, 0},
    {SDL_SCANCODE_EQUALS, 0x0D, 0xBB, '^', 0x90, 0xDE},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xDB, '@', 0x91, 0xC0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDD, '[', 0x1A, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDC, ']', 0x1B, 0xDD},
    {SDL_SCANCODE_NONUSHASH, 0x2B, 0xDC, ']', 0x1B, 0xDD},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0xBA, ';', 0x27, 0xBB},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0xDE, ':', 0x92, 0xBA},
    {SDL_SCANCODE_GRAVE, 0x29, 0xC0, kJisUnlessGrave, 0x94, 0xF3},
    {SDL_SCANCODE_COMMA, 0x33, 0xBC, 0, 0, 0},
    {SDL_SCANCODE_PERIOD, 0x34, 0xBE, 0, 0, 0},
    {SDL_SCANCODE_SLASH, 0x35, 0xBF, 0, 0, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0xE2, 0, 0, 0},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0xC1, '\\', 0x2B, 0xE2},  // ro
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0x15, 0, 0, 0},           // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0xDC, 0, 0, 0},           // yen
    {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0x1C, 0, 0, 0},           // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0x1D, 0, 0, 0},           // muhenkan
    {SDL_SCANCODE_LANG1, 0x70, 0x15, 0, 0, 0},                    // kana
    {SDL_SCANCODE_LANG5, 0x94, 0xF3, 0, 0, 0},                    // zenkaku/hankaku
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14, 0, 0, 0},
    {SDL_SCANCODE_F1, 0x3B, 0x70, 0, 0, 0},
    {SDL_SCANCODE_F2, 0x3C, 0x71, 0, 0, 0},
    {SDL_SCANCODE_F3, 0x3D, 0x72, 0, 0, 0},
    {SDL_SCANCODE_F4, 0x3E, 0x73, 0, 0, 0},
    {SDL_SCANCODE_F5, 0x3F, 0x74, 0, 0, 0},
    {SDL_SCANCODE_F6, 0x40, 0x75, 0, 0, 0},
    {SDL_SCANCODE_F7, 0x41, 0x76, 0, 0, 0},
    {SDL_SCANCODE_F8, 0x42, 0x77, 0, 0, 0},
    {SDL_SCANCODE_F9, 0x43, 0x78, 0, 0, 0},
    {SDL_SCANCODE_F10, 0x44, 0x79, 0, 0, 0},
    {SDL_SCANCODE_F11, 0x57, 0x7A, 0, 0, 0},
    {SDL_SCANCODE_F12, 0x58, 0x7B, 0, 0, 0},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C, 0, 0, 0},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91, 0, 0, 0},
    {SDL_SCANCODE_PAUSE, 0xC5, 0x13, 0, 0, 0},
    {SDL_SCANCODE_INSERT, 0xD2, 0x2D, 0, 0, 0},
    {SDL_SCANCODE_HOME, 0xC7, 0x24, 0, 0, 0},
    {SDL_SCANCODE_PAGEUP, 0xC9, 0x21, 0, 0, 0},
    {SDL_SCANCODE_DELETE, 0xD3, 0x2E, 0, 0, 0},
    {SDL_SCANCODE_END, 0xCF, 0x23, 0, 0, 0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22, 0, 0, 0},
    {SDL_SCANCODE_RIGHT, 0xCD, 0x27, 0, 0, 0},
    {SDL_SCANCODE_LEFT, 0xCB, 0x25, 0, 0, 0},
    {SDL_SCANCODE_DOWN, 0xD0, 0x28, 0, 0, 0},
    {SDL_SCANCODE_UP, 0xC8, 0x26, 0, 0, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90, 0, 0, 0},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F, 0, 0, 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A, 0, 0, 0},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0x6D, 0, 0, 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0x6B, 0, 0, 0},
    {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D, 0, 0, 0},
    {SDL_SCANCODE_KP_1, 0x4F, 0x61, 0, 0, 0},
    {SDL_SCANCODE_KP_2, 0x50, 0x62, 0, 0, 0},
    {SDL_SCANCODE_KP_3, 0x51, 0x63, 0, 0, 0},
    {SDL_SCANCODE_KP_4, 0x4B, 0x64, 0, 0, 0},
    {SDL_SCANCODE_KP_5, 0x4C, 0x65, 0, 0, 0},
    {SDL_SCANCODE_KP_6, 0x4D, 0x66, 0, 0, 0},
    {SDL_SCANCODE_KP_7, 0x47, 0x67, 0, 0, 0},
    {SDL_SCANCODE_KP_8, 0x48, 0x68, 0, 0, 0},
    {SDL_SCANCODE_KP_9, 0x49, 0x69, 0, 0, 0},
    {SDL_SCANCODE_KP_0, 0x52, 0x60, 0, 0, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E, 0, 0, 0},
    {SDL_SCANCODE_KP_COMMA, 0xB3, 0x6C, 0, 0, 0},
    {SDL_SCANCODE_KP_EQUALS, 0x8D, 0x92, 0, 0, 0},
    {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D, 0, 0, 0},
    {SDL_SCANCODE_LCTRL, 0x1D, 0xA2, 0, 0, 0},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0xA0, 0, 0, 0},
    {SDL_SCANCODE_LALT, 0x38, 0xA4, 0, 0, 0},
    {SDL_SCANCODE_LGUI, 0xDB, 0x5B, 0, 0, 0},
    {SDL_SCANCODE_RCTRL, 0x9D, 0xA3, 0, 0, 0},
    {SDL_SCANCODE_RSHIFT, 0x36, 0xA1, 0, 0, 0},
    {SDL_SCANCODE_RALT, 0xB8, 0xA5, 0, 0, 0},
    {SDL_SCANCODE_RGUI, 0xDC, 0x5C, 0, 0, 0},
};

}  // namespace

// Scans the rows for the scancode, which appears in at most one of them. The pointer refers to the
// constant table, so it stays valid for the whole run and the caller must not free it.
const KeyRow* KeyRowOf(SDL_Scancode scancode) {
    for (const KeyRow& r : kKeyRows)
        if (r.scancode == scancode) return &r;
    // A key without a row, such as F13, ends here, so callers have to check for null.
    return nullptr;
}

// Decides by the symbol, because the scancode is the same on both layouts: the EQUALS row counts
// as Japanese when the symbol is '^' and not when it is '='.
bool JapaneseLegend(const KeyRow& r, SDL_Keycode symbol) {
    if (r.jisSymbol == 0) return false;
    // The grave key has no single Japanese symbol to compare with, so anything except a backquote
    // counts as Japanese.
    if (r.jisSymbol == kJisUnlessGrave) return symbol != SDLK_BACKQUOTE;
    return symbol == r.jisSymbol;
}

// Writes symbol only when a row matches, so on null the caller's value is left as it was; the
// pointer itself must not be null.
const KeyRow* KeyRowForCode(int keyCode, bool japaneseLayout, SDL_Keycode* symbol) {
    for (const KeyRow& r : kKeyRows) {
        const bool jis = japaneseLayout && r.jisSymbol != 0;
        // A row with a Japanese set is matched by that set alone under the Japanese layout. Code
        // 0x1A then finds RIGHTBRACKET with '[', where otherwise it finds LEFTBRACKET; 0x0D finds
        // nothing, as the EQUALS row answers to 0x90 instead.
        if ((jis ? r.jisCode : r.code) != keyCode) continue;
        // SDL_SCANCODE_TO_KEYCODE gives the scancode with a marker bit, not a printed character,
        // so it can equal no jisSymbol character and JapaneseLegend says false. Grave needs the
        // real backquote, since any other symbol would read as Japanese; for its Japanese form the
        // marked scancode serves for just that reason.
        const SDL_Keycode usSymbol =
            r.scancode == SDL_SCANCODE_GRAVE ? SDLK_BACKQUOTE : SDL_SCANCODE_TO_KEYCODE(r.scancode);
        *symbol = jis ? (r.jisSymbol == kJisUnlessGrave ? SDL_SCANCODE_TO_KEYCODE(r.scancode) : r.jisSymbol)
                      : usSymbol;
        return &r;
    }
    // No row gives this code under the chosen layout.
    return nullptr;
}

}  // namespace plat

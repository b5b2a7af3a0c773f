// Platform layer, menus: menu records and their items, accelerator tables and the key-down
// translation, and the reader of the text template. The bar's drawing and mouse handling are
// in menu_bar.cpp.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/menu/menu.h"
#include "platform/menu/menu_internal.h"

// Keeps menus, their items and accelerator tables as heap records whose addresses stay listed in
// one shared state from creation to destruction. Public functions that take a handle lock the menu
// mutex and look the address up before reading the record, so a null or destroyed handle gives
// false or -1; helpers marked Locked expect the caller to hold the mutex already. LoadMenuTemplate
// builds a tree of menus from text through TemplateReader. TranslateAccelerator joins the two
// kinds of record: a row gives the command, and the window's menu tells whether it is greyed.
struct plat::menu::AccelTable {
    std::vector<Accel> rows;
};

namespace plat::menu {
namespace {

constexpr int kTemplateDepthLimit = 16;

struct MenuState {
    // Recursive, so code that already holds it through MenuMutex() can still call the public
    // functions here.
    std::recursive_mutex mutex;
    // Handles are checked by address against these sets, without reading the memory they point to.
    std::set<const Menu*> menus;
    std::set<const AccelTable*> tables;
    int failures = 0;
};

MenuState& State() {
    static MenuState* s = new MenuState;  // outlives every static window record
    return *s;
}

// Uses up one requested failure. Callers test it after their argument checks, so a call refused
// for bad arguments does not consume one.
bool TakeFailure() {
    MenuState& s = State();
    if (s.failures <= 0) return false;
    --s.failures;
    return true;
}

// Works depth first: submenus are reachable only through their items, so they must go before the
// record that holds those items. It does not detach a bar from its window; DestroyMenu does that
// beforehand.
void DestroyLocked(Menu* menu) {
    for (Item& item : menu->items)
        if (item.submenu) DestroyLocked(item.submenu);
    State().menus.erase(menu);
    delete menu;
}

bool ValidPosition(const Menu* menu, int position) {
    return IsLiveMenuLocked(menu) && position >= 0 && position < int(menu->items.size());
}

// A submenu given to an item must be a free live menu (not a bar, not another item's).
bool AcceptableSubmenu(const Menu* owner, const Menu* sub) {
    // No submenu at all is fine. A menu may have one parent at most, because DestroyLocked frees a
    // submenu along with its item, and one shared by two items would be freed twice.
    return !sub || (sub != owner && IsLiveMenuLocked(sub) && !sub->owned && !sub->window);
}

// The first item of a menu or of its submenus that sends the command; null when none does.
const Item* FindCommandItemLocked(const Menu* menu, uint16_t command) {
    if (!IsLiveMenuLocked(menu)) return nullptr;
    for (const Item& item : menu->items) {
        if (item.separator) continue;
        // An item that opens a submenu sends no command, so its own id is not compared; the search
        // goes on inside the submenu.
        if (item.submenu) {
            if (const Item* found = FindCommandItemLocked(item.submenu, command)) return found;
        } else if (item.id == command) {
            return &item;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- template reading

struct TemplateReader {
    const char* p;
    const char* end;

    void SkipSpaces() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    }
    // Moves past blanks as a side effect, so after a false result p stands on a readable
    // character. A carriage return counts as a blank, which makes CRLF text read like LF text.
    bool AtLineEnd() {
        SkipSpaces();
        return p >= end || *p == '\n';
    }
    void NextLine() {
        while (p < end && *p != '\n') ++p;
        if (p < end) ++p;
    }
    std::string Word() {
        SkipSpaces();
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        return std::string(start, p);
    }
    // Reads a quoted string in which a doubled quote stands for one: "a""b" gives a"b. The closing
    // quote must come on the same line, otherwise the result is false.
    bool Quoted(std::string& out) {
        SkipSpaces();
        if (p >= end || *p != '"') return false;
        ++p;
        out.clear();
        while (p < end && *p != '\n') {
            if (*p == '"') {
                if (p + 1 < end && p[1] == '"') {
                    out += '"';
                    p += 2;
                    continue;
                }
                ++p;
                return true;
            }
            out += *p++;
        }
        return false;
    }
    bool Number(uint16_t& out) {
        std::string w = Word();
        // Five digits are enough for 65535 and keep v far from overflow; 65536 passes here and is
        // refused by the range check below.
        if (w.empty() || w.size() > 5) return false;
        long v = 0;
        for (char c : w) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 0xFFFF) return false;
        out = uint16_t(v);
        return true;
    }
    bool Flags(Item& item) {
        // Flags may come in any order or be missing altogether; an unknown word fails the whole
        // template.
        while (!AtLineEnd()) {
            std::string w = Word();
            if (w == "GRAYED")
                item.grayed = true;
            else if (w == "CHECKED")
                item.checked = true;
            else if (w == "RADIO")
                item.radio = true;
            else
                return false;
        }
        return true;
    }

    // Items up to the END of this level (or the text's end at the top level).
    bool ReadItems(Menu* menu, int depth) {
        while (p < end) {
            SkipSpaces();
            // Blank lines and lines starting with a semicolon are skipped. A semicolon after an
            // item is not a comment: Flags would refuse it.
            if (AtLineEnd() || *p == ';') {
                NextLine();
                continue;
            }
            std::string keyword = Word();
            Item item;
            if (keyword == "END") {
                // END closes a POPUP, so at depth 0 there is nothing for it to close.
                if (depth == 0 || !AtLineEnd()) return false;
                NextLine();
                return true;
            }
            if (keyword == "SEPARATOR") {
                if (!AtLineEnd()) return false;
                item.separator = true;
                NextLine();
            } else if (keyword == "ITEM") {
                if (!Quoted(item.text) || !Number(item.id) || !Flags(item)) return false;
                NextLine();
            } else if (keyword == "POPUP") {
                // The top level is depth 0 and a popup's items are one deeper, so the deepest
                // level accepted is 15.
                if (depth + 1 >= kTemplateDepthLimit || !Quoted(item.text) || !Flags(item)) return false;
                NextLine();
                item.submenu = new Menu;
                item.submenu->owned = true;
                State().menus.insert(item.submenu);
                // The submenu is attached before its items are read. If reading fails further
                // down, LoadMenuTemplate destroys the top menu and reaches this one through its
                // item.
                menu->items.push_back(item);
                if (!ReadItems(item.submenu, depth + 1)) return false;
                continue;
            } else {
                return false;
            }
            menu->items.push_back(item);
        }
        // Running out of text is a proper end at the top level only; inside a popup it means a
        // missing END.
        return depth == 0;
    }
};

}  // namespace

std::recursive_mutex& MenuMutex() {
    return State().mutex;
}

bool IsLiveMenuLocked(const Menu* menu) {
    return menu && State().menus.count(menu) == 1;
}

// ---------------------------------------------------------------- menus and items

Menu* CreateMenu() {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (TakeFailure()) return nullptr;
    Menu* menu = new Menu;
    State().menus.insert(menu);
    return menu;
}

bool DestroyMenu(Menu* menu) {
    std::unique_lock<std::recursive_mutex> g(MenuMutex());
    if (!IsLiveMenuLocked(menu)) return false;
    if (QvWindow* w = menu->window) {
        // The lock is released because SetWindowMenu works on the window, and the mutex must not
        // be held while a window procedure runs. Another thread may destroy the menu meanwhile,
        // hence the second check after locking again.
        g.unlock();
        SetWindowMenu(w, nullptr);
        g.lock();
        if (!IsLiveMenuLocked(menu)) return false;
    }
    DestroyLocked(menu);
    return true;
}

bool IsMenu(const Menu* menu) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    return IsLiveMenuLocked(menu);
}

int ItemCount(const Menu* menu) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    return IsLiveMenuLocked(menu) ? int(menu->items.size()) : -1;
}

bool GetItem(const Menu* menu, int position, Item& out) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!ValidPosition(menu, position)) return false;
    // The copy carries the submenu pointer, but the submenu still belongs to this menu.
    out = menu->items[size_t(position)];
    return true;
}

bool InsertItem(Menu* menu, int position, const Item& item) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!IsLiveMenuLocked(menu) || !AcceptableSubmenu(menu, item.submenu) || TakeFailure()) return false;
    // Out-of-range positions are pulled in rather than refused: with three items, -1 inserts at
    // the front and 99 appends.
    position = std::clamp(position, 0, int(menu->items.size()));
    menu->items.insert(menu->items.begin() + position, item);
    if (item.submenu) item.submenu->owned = true;
    return true;
}

bool SetItem(Menu* menu, int position, const Item& item) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!ValidPosition(menu, position)) return false;
    Item& old = menu->items[size_t(position)];
    if (item.submenu != old.submenu) {
        // Checked before the old submenu is destroyed, so a refused call leaves the item as it
        // was. Passing the same submenu back keeps it alive.
        if (!AcceptableSubmenu(menu, item.submenu)) return false;
        if (old.submenu) DestroyLocked(old.submenu);
        if (item.submenu) item.submenu->owned = true;
    }
    old = item;
    return true;
}

bool DeleteItem(Menu* menu, int position) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!ValidPosition(menu, position)) return false;
    // The submenu goes first, since erasing the item drops the pointer to it.
    if (Menu* sub = menu->items[size_t(position)].submenu) DestroyLocked(sub);
    menu->items.erase(menu->items.begin() + position);
    // An open popup chain may point at what moved.
    if (menu->window) menu->window->menuOpen.clear();
    return true;
}

// ---------------------------------------------------------------- accelerators

AccelTable* CreateAccelTable(const Accel* accels, int count) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!accels || count <= 0 || TakeFailure()) return nullptr;
    auto* table = new AccelTable;
    table->rows.assign(accels, accels + count);
    State().tables.insert(table);
    return table;
}

bool DestroyAccelTable(AccelTable* table) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    // One erase both tests and removes the handle, so destroying a table twice returns false the
    // second time.
    if (!table || State().tables.erase(table) != 1) return false;
    delete table;
    return true;
}

bool TranslateAccelerator(Window* window, AccelTable* table, const Message& message) {
    uint16_t command = 0;
    {
        // The lock covers the lookup only; the block ends before SendMessage, which runs the
        // window procedure.
        std::lock_guard<std::recursive_mutex> g(MenuMutex());
        if (!window || message.window != window || State().tables.count(table) != 1) return false;
        if (message.message != kMsgKeyDown && message.message != kMsgSysKeyDown) return false;
        uint32_t held = message.modifiers;
        bool found = false;
        for (const Accel& a : table->rows) {
            if (!(a.flags & kAccelVirtKey) || a.key != (message.wParam & 0xFFFF)) continue;
            // Modifiers must match exactly, both held and not held: a Ctrl+S row does not answer
            // to Ctrl+Shift+S.
            if (bool(a.flags & kAccelControl) != bool(held & kModControl)) continue;
            if (bool(a.flags & kAccelAlt) != bool(held & kModAlt)) continue;
            if (bool(a.flags & kAccelShift) != bool(held & kModShift)) continue;
            // The first matching row wins, even if its menu entry then proves greyed.
            command = a.command;
            found = true;
            break;
        }
        if (!found) return false;
        // The key is taken as the accelerator, but a greyed entry, which cannot be clicked,
        // cannot be chosen by its key either.
        const Item* item = FindCommandItemLocked(GetWindowMenu(window), command);
        if (item && item->grayed) return true;
    }
    // An accelerator reaches the window as a command from an accelerator (high word 1).
    SendMessage(window, kMsgCommand, WParam(command) | (WParam(1) << 16), 0);
    return true;
}

// ---------------------------------------------------------------- templates

Menu* LoadMenuTemplate(const char* text, size_t size) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    if (!text || TakeFailure()) return nullptr;
    Menu* menu = new Menu;
    State().menus.insert(menu);
    TemplateReader reader{text, text + size};
    // A NUL ends the text, as it would a C string.
    reader.end = static_cast<const char*>(memchr(text, 0, size));
    if (!reader.end) reader.end = text + size;
    // Text that yields no items, such as comments alone, is refused like a syntax error, and the
    // partly built tree is freed.
    if (!reader.ReadItems(menu, 0) || menu->items.empty()) {
        DestroyLocked(menu);
        return nullptr;
    }
    return menu;
}

void FailNextMenuCalls(int count) {
    std::lock_guard<std::recursive_mutex> g(MenuMutex());
    // Zero or a negative count cancels pending failures. A template load uses up one, however many
    // submenus it makes.
    State().failures = std::max(count, 0);
}

}  // namespace plat::menu

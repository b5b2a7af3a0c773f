// Platform layer, window module: dropped files. The desktop hands a drop over file by file;
// the gathered names become one record that a kMsgDropFiles message carries in its wParam
// until the program finishes with it.
#include <string>
#include <utility>
#include <vector>

#include "platform/system/text_encoding.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// The files of one drop, handed to the window procedure as the message's wParam.
struct DropRecord {
    std::vector<std::string> names;  // Shift-JIS
};

// ---------------------------------------------------------------- state

std::vector<std::string>& g_pendingDrop =
    *new std::vector<std::string>;  // Shift-JIS; video thread only; never destroyed

}  // namespace

// ---------------------------------------------------------------- shared with the module's files

void ForgetPendingDrop() {
    g_pendingDrop.clear();
}

void AddDroppedFile(const char* utf8Name) {
    // A name with no exact Shift-JIS form could not be opened again; it is left out.
    std::string name;
    if (Utf8ToShiftJis(utf8Name, name)) g_pendingDrop.push_back(name);
}

WParam TakePendingDrop() {
    WParam drop = 0;
    if (!g_pendingDrop.empty())
        drop = WParam(reinterpret_cast<uintptr_t>(new DropRecord{std::move(g_pendingDrop)}));
    g_pendingDrop.clear();
    return drop;
}

// ---------------------------------------------------------------- dropped files

bool AcceptDroppedFiles(Window* window, bool accept) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->acceptDrops = accept;
    return true;
}

int DropFileCount(WParam drop) {
    auto* d = reinterpret_cast<DropRecord*>(drop);
    return d ? int(d->names.size()) : 0;
}

std::string DropFileName(WParam drop, int index) {
    auto* d = reinterpret_cast<DropRecord*>(drop);
    if (!d || index < 0 || index >= int(d->names.size())) return std::string();
    return d->names[size_t(index)];
}

void FinishDrop(WParam drop) {
    delete reinterpret_cast<DropRecord*>(drop);
}

}  // namespace plat

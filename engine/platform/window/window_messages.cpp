// Platform layer, window module: the per-thread message queues (any thread may post), send,
// peek, translate and dispatch, the default window procedure and window timers. Painting and
// due timers come out of peek when nothing was posted.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/system/system.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// Characters that key-down messages of control keys give.
struct ControlChar {
    uint32_t key;
    uint8_t character;
};
const ControlChar kControlChars[] = {{kKeyBack, 8}, {kKeyTab, 9}, {kKeyReturn, 13}, {kKeyEscape, 27}};

// ThreadOnly takes messages that carry no window, while AnyOfThread takes those and the messages
// of windows alike.
enum class Filter { AnyOfThread, ThreadOnly, OneWindow };

// ---------------------------------------------------------------- state

// The queue of each thread, by thread id (LayerMutex).
std::map<uint32_t, std::deque<Message>>& g_queues =
    *new std::map<uint32_t, std::deque<Message>>;  // never destroyed

// ---------------------------------------------------------------- helpers

void PostTo(uint32_t thread, const Message& m, bool front = false) {
    // Takes the lock itself, and std::mutex is not recursive, so a caller must not already hold
    // LayerMutex. The thread's queue comes into being with its first message.
    std::lock_guard<std::mutex> g(LayerMutex());
    auto& q = g_queues[thread];
    if (front)
        q.push_front(m);
    else
        q.push_back(m);
}

Message MakeMessage(Window* window, uint32_t message, WParam wParam, LParam lParam, uint32_t modifiers = 0) {
    return Message{window, message, wParam, lParam, MilliClock(), modifiers};
}

bool Matches(const Message& m, Filter filter, Window* window) {
    switch (filter) {
        case Filter::AnyOfThread:
            return true;
        case Filter::ThreadOnly:
            return m.window == nullptr;
        case Filter::OneWindow:
            return m.window == window;
    }
    return false;
}

// Looks in three places in a fixed order: the thread's own queue, then its windows that need
// painting, then its due timers. With remove false a posted message stays queued and a timer stays
// due.
bool Peek(Message& out, Filter filter, Window* window, bool remove) {
    // Must run before the lock is taken: the events it takes in are posted through PostTo, which
    // locks LayerMutex.
    PumpDesktopEvents();
    uint32_t self = CurrentThreadId();
    std::vector<QvWindow*> mine;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        auto it = g_queues.find(self);
        if (it != g_queues.end()) {
            auto& q = it->second;
            // The oldest matching message wins; those the filter passes over keep their places.
            for (auto m = q.begin(); m != q.end(); ++m) {
                if (!Matches(*m, filter, window)) continue;
                out = *m;
                if (remove) q.erase(m);
                return true;
            }
        }
        if (filter == Filter::ThreadOnly) return false;
        // The candidates are copied out so that the lock is released before their paint and timer
        // state is looked at.
        for (QvWindow* w : LiveWindowsLocked())
            if (w->owner == self && (filter == Filter::AnyOfThread || w == window)) mine.push_back(w);
    }
    // Painting and timers come only when nothing was posted; they stay until served.
    for (QvWindow* w : mine) {
        // Peeking leaves the invalid flag alone even when remove is true, so the paint message
        // comes back until the window is validated. Until then no timer in the peek's scope is
        // reached.
        if (w->shown && w->invalid && !w->destroying) {
            out = MakeMessage(w, kMsgPaint, 0, 0);
            return true;
        }
    }
    uint32_t now = MilliClock();
    for (QvWindow* w : mine) {
        for (TimerEntry& t : w->timers) {
            // The signed difference keeps working when the 32-bit clock wraps: with due at 0x10
            // and now at 0xFFFFFFF0 it is -32, not yet due; at now 0x14 it is 4, due.
            if (int32_t(now - t.due) < 0) continue;
            out = MakeMessage(w, kMsgTimer, t.id, 0);
            // Counts from now, not from the missed time, so late ticks merge into one: interval
            // 100, due 1000, peeked at 1350 gives the next at 1450.
            if (remove) t.due = now + t.interval;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- shared with the module's files

void PostWindowMessage(QvWindow* w, uint32_t message, WParam wParam, LParam lParam, uint32_t modifiers) {
    // Goes to the queue of the thread that owns the window, whichever thread calls.
    PostTo(w->owner, MakeMessage(w, message, wParam, lParam, modifiers));
}

void DropQueuedMessages(QvWindow* w) {
    std::lock_guard<std::mutex> g(LayerMutex());
    for (auto& [thread, q] : g_queues) {
        for (auto it = q.begin(); it != q.end();) {
            if (it->window != w) {
                ++it;
                continue;
            }
            // A queued drop message owns its record through wParam; nobody will receive it now, so
            // the record is freed here.
            if (it->message == kMsgDropFiles) FinishDrop(it->wParam);
            it = q.erase(it);
        }
    }
}

// ---------------------------------------------------------------- messages

bool PostMessage(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    // One lock spans both the search and the push, so the window can't leave the list in between.
    // PostTo would lock the same mutex again, hence the direct push.
    std::lock_guard<std::mutex> g(LayerMutex());
    for (QvWindow* w : LiveWindowsLocked()) {
        // Compares addresses only, so a pointer to a window already gone is never dereferenced and
        // the call returns false.
        if (w != window) continue;
        g_queues[w->owner].push_back(MakeMessage(w, message, wParam, lParam));
        return true;
    }
    return false;
}

void PostThreadMessage(uint32_t message, WParam wParam, LParam lParam) {
    PostTo(CurrentThreadId(), MakeMessage(nullptr, message, wParam, lParam));
}

void PostQuitMessage(int exitCode) {
    // Quit waits its turn behind earlier messages, and having no window it is passed over by a
    // peek for one window.
    PostThreadMessage(kMsgQuit, WParam(exitCode), 0);
}

intptr_t SendMessage(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    QvWindow* w = Live(window);
    if (!w) return 0;
    // Runs the procedure at once on the calling thread, past the queue. A result of 0 may also
    // mean that the window is not live.
    return w->proc(w, message, wParam, lParam);
}

bool PeekMessage(Message& out, Window* window, bool remove) {
    return Peek(out, window ? Filter::OneWindow : Filter::AnyOfThread, window, remove);
}

bool PeekThreadMessage(Message& out, bool remove) {
    return Peek(out, Filter::ThreadOnly, nullptr, remove);
}

// Printable typing arrives as kMsgChar from the desktop's text events, so a plain key-down gives
// only control characters here. They go to the front of the queue, ahead of input already waiting.
// The result tells that it was a key message, not that a character was made.
bool TranslateMessage(const Message& m) {
    if (m.message == kMsgKeyDown) {
        uint32_t ch = 0;
        for (const ControlChar& c : kControlChars)
            if (c.key == m.wParam) ch = c.character;
        // Ctrl with a letter gives its control code: 'C' is 0x43, less 0x40 is 3.
        if ((m.modifiers & kModControl) && m.wParam >= 'A' && m.wParam <= 'Z') ch = uint32_t(m.wParam) - 0x40;
        if (ch && m.window)
            PostTo(CurrentThreadId(), MakeMessage(m.window, kMsgChar, ch, m.lParam, m.modifiers), true);
        return true;
    }
    if (m.message == kMsgSysKeyDown) {
        uint32_t ch = 0;
        if (m.wParam == kKeyReturn) ch = 13;
        if (m.wParam >= '0' && m.wParam <= '9') ch = uint32_t(m.wParam);
        // Letters are lower case unless Shift is held: 'F' is 0x46, plus 0x20 is 0x66, 'f'.
        if (m.wParam >= 'A' && m.wParam <= 'Z')
            ch = uint32_t(m.wParam) + ((m.modifiers & kModShift) ? 0 : 0x20);
        // F10 is a system key even without Alt, so Alt is checked separately. PostMessage leaves
        // modifiers at 0, so a key message posted that way gives no character.
        if (ch && m.window && (m.modifiers & kModAlt))
            PostTo(CurrentThreadId(), MakeMessage(m.window, kMsgSysChar, ch, m.lParam, m.modifiers), true);
        return true;
    }
    return m.message == kMsgKeyUp || m.message == kMsgSysKeyUp;
}

intptr_t DispatchMessage(const Message& m) {
    if (!m.window) return 0;
    return SendMessage(m.window, m.message, m.wParam, m.lParam);
}

intptr_t DefWindowProc(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
        case kMsgClose:
            DestroyWindow(window);
            return 0;
        case kMsgSysCommand:
            // The close box and Alt+F4 both arrive here, then pass through the window's procedure
            // again as kMsgClose, which gives it a second chance to refuse before the window is
            // destroyed.
            if ((wParam & kSysCommandMask) == kSysCommandClose) SendMessage(window, kMsgClose, 0, 0);
            return 0;
        case kMsgSysKeyDown:
            // Alt+F4 asks to close the window.
            if (wParam == kKeyF4 && (uint32_t(lParam) & (1u << 29)))
                PostMessage(window, kMsgSysCommand, kSysCommandClose, 0);
            return 0;
        case kMsgPaint: {
            // Validates a window that its procedure left unpainted.
            QvWindow* w = Live(window);
            PaintInfo info;
            // A window left invalid would make Peek return the same paint message again and again.
            if (w && w->invalid && BeginPaint(window, info)) EndPaint(window, info);
            return 0;
        }
        default:
            return 0;
    }
}

// The layer has no dialog controls: a message of the dialog window goes to its procedure, so
// that a message taken for the dialog is never lost.
bool IsDialogMessage(Window* dialog, const Message& m) {
    // True means the message has been translated and dispatched already, so the caller must not
    // dispatch it again.
    if (!dialog || m.window != dialog || !Live(dialog)) return false;
    TranslateMessage(m);
    DispatchMessage(m);
    return true;
}

// ---------------------------------------------------------------- timers

bool SetTimer(Window* window, uint32_t id, uint32_t milliseconds) {
    QvWindow* w = Live(window);
    if (!w) return false;
    uint32_t due = MilliClock() + milliseconds;
    // An id already in use is restarted with the new interval instead of getting a second entry.
    for (TimerEntry& t : w->timers) {
        if (t.id != id) continue;
        t.interval = milliseconds;
        t.due = due;
        return true;
    }
    w->timers.push_back(TimerEntry{id, milliseconds, due});
    return true;
}

bool KillTimer(Window* window, uint32_t id) {
    QvWindow* w = Live(window);
    if (!w) return false;
    auto it =
        std::find_if(w->timers.begin(), w->timers.end(), [&](const TimerEntry& t) { return t.id == id; });
    if (it == w->timers.end()) return false;
    // Peek makes timer messages on the spot and queues none, so removing the entry ends them at
    // once.
    w->timers.erase(it);
    return true;
}

}  // namespace plat

// The console entries: the printf entry formats on its own stack, then takes the library lock.
#include <cstdarg>

#include "QvLib.h"
#include "base/entry.h"
#include "console/screen_console.h"
#include "font/font_text.h"

int PrintToScreenConsole(const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return PrintToScreenConsole_NoLock(text); });
}
int ClearScreenConsole() {
    return LockedCall([&] { return ClearScreenConsole_NoLock(); });
}

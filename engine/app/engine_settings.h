// The engine's window and run settings: the values a program sets before start-up, which
// survive the clearing of the engine state block at start-up. Their setters live with the
// window modes and identity; start-up, the window and the message loop read them here.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "base/log.h"

struct EngineSettings {
    // texts (Shift-JIS)
    char windowTitle[256];  // empty: "QvLib" when the window is made
    char className[256];    // empty: the title, else "Q123987V"
    // window
    int windowed;        // 1 windowed, 0 full screen
    int stylePreset;     // 0 to 6
    double windowScale;  // 0 or below reads as 1.0
    int sizable;
    int modeSwitchable;  // Alt+Enter and maximising switch the mode
    void (*modeSwitchCallback)(void* data);
    void* modeSwitchData;
    int fixedPosition;
    int fixedX;
    int fixedY;
    int hidden;
    QvWindow* mainWindow;  // the main window, the engine's own or the program's
    int userWindow;        // the program's own window is used
    int userWindowMessageFlag;
    void* windowRegion;
    int iconId;            // 0 means 32512
    int closeKeepsWindow;  // closing only records the request
    int noQuitOnDestroy;   // destroying the window posts no quit message
    WindowMessageHook messageHook;
    int backgroundColorSet;
    int backgroundRed;
    int backgroundGreen;
    int backgroundBlue;
    // run modes
    int runAlways;  // keep running while the window is inactive
    int doubleStartAllowed;
    int noWindow;
    int noGraphics;
    int noSound;
    int noInput;
    // start-up
    int initialising;
    int initialised;  // 1 once input, sound and graphics are up, until shut-down
    int comStarted;
};

inline EngineSettings g_engineSettings{};

inline EngineSettings& Settings() {
    return g_engineSettings;
}
inline void ResetEngineSettings() {
    g_engineSettings = EngineSettings{};
    SetLogUserWindowFlag(0);  // no program window is adopted
}

// The window scale as it is read: a stored value of 0 or below is taken as 1.0.
inline double EffectiveWindowScale() {
    return g_engineSettings.windowScale > 0.0 ? g_engineSettings.windowScale : 1.0;
}

// The largest side of the screen and of the window's client area: the surfaces, the window's
// pixels and the software renderer's image of that size still fit in a machine's memory.
constexpr int kMaxScreenSide = 8192;

// A screen side times the window scale as a client side, kept within 1 to kMaxScreenSide.
inline int ScaledClientSide(int side, double scale) {
    double scaled = side * scale;
    if (!(scaled >= 1.0)) return 1;
    return scaled < kMaxScreenSide ? int(scaled) : kMaxScreenSide;
}

// 1 once input, sound and graphics are up, until shut-down.
inline int IsLibraryInitialized_NoLock() {
    return Settings().initialised;
}
// 1 while start-up runs.
inline int IsLibraryInitialising_NoLock() {
    return Settings().initialising;
}

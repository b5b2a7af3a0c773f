// What graphs need of the screen above them: the display object, the render arrangement, the
// screen's pixel format and colour values, and the screen's parts of graphics start-up and of
// the rebuild after a display loss. The screen installs the table; an empty slot answers as a
// missing screen does (no object, no output, nothing rebuilt).
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "platform/display/display.h"

struct GraphScreenOps {
    plat::dd::Object* (*directDrawObject)();
    int (*outputExists)();  // the display object, or GDI output's screen images
    int (*softwareRender)();
    int (*displayBits)();  // the display's colour depth (8: a palette screen)
    int (*screenWidth)();
    const ColorFormat* (*screenColorFormat)();
    // The format of the 2D surfaces that new graphs are made of (the memory images' format of
    // the depth asked for, in software rendering).
    int (*surface2DColorFormat)(ColorFormat* format);
    uint32_t (*makeScreenColorValue)(int r, int g, int b);
    int (*splitScreenColorValue)(uint32_t value, int* r, int* g, int* b);
    int (*initDirectDrawScreen)();
    int (*termDirectDrawScreen)();
    int (*applyHardwareRenderFlag)(int flag);
    int (*restoreLostScreenSurfaces)();
    // The display rebuilt after a loss: output surfaces, the 2D bodies' storage, the display
    // object or its mode, the clipper and the palette; then the 2D draw target again.
    int (*rebuildDisplay)();
    int (*flipOutputScreen)();
    // Screen ids -4..-2: direct pixel access to the screen.
    int (*lockScreen)(int id, int* pitch, void** pixels, const ColorFormat** format);
    int (*unlockScreen)(int id);
    int (*clearDrawTarget2D)();
    // Software rendering: the whole front memory image shown in the window.
    int (*presentWholeFront)();
    // Graph management's start and end: the screen masks and mask patterns freed.
    int (*resetScreenMasks)();
};

// Null uninstalls; the table is copied.
void InstallGraphScreenOps(const GraphScreenOps* ops);
const GraphScreenOps& ScreenOps();

// The slots read with their absences.
plat::dd::Object* ScreenObject();
bool ScreenOutputReady();  // the display object exists, or GDI output's screen images do
int ScreenSoftwareRender();
int ScreenDisplayBits();

// One line a subsystem: each fills its table of operations (app/subsystem_hooks.h) in its
// own folder; a subsystem that is not built has no line and answers as its absence does.
#include "life/subsystems.h"

#include "app/subsystem_hooks.h"
#include "console/screen_console.h"
#include "d3d/d3d_hooks.h"
#include "d3d/d3d_primitives.h"
#include "draw/draw.h"
#include "font/font_hooks.h"
#include "graphics/graphics_hooks.h"
#include "input/input_devices.h"
#include "menu/menus.h"
#include "movie/movie_records.h"
#include "network/network_hooks.h"
#include "screen/graph_link.h"
#include "screen/screen_hooks.h"
#include "softrender/shape_dispatch.h"
#include "sound/sound_core.h"
#include "textinput/text_input.h"

void RegisterBuiltSubsystems() {
    // The graph table is filled by two: the screen with its render arrangement, then graphics
    // with its draw settings, graph table and start-up (which starts the screen itself).
    GraphHooks graphs{};
    screen::FillScreenGraphHooks(graphs);
    FillGraphicsHooks(graphs);
    FillDrawGraphHooks(graphs);
    RegisterGraphHooks(graphs);
    screen::RegisterScreenSubsystem();
    screen::LinkGraphs();
    RegisterInputSubsystem();
    RegisterTextInputSubsystem();
    RegisterSoundSubsystem();
    RegisterNetworkHooks();
    RegisterDirect3DSubsystem();
    // The 3D shapes hand a target the device cannot draw on to the software routines.
    const D3DShapeFallbacks shapes{&softrender::SoftFillBox,        &softrender::SoftDrawLine,
                                   &softrender::SoftDrawBoxOutline, &softrender::SoftDrawTriangle,
                                   &softrender::SoftDrawPixel,      &softrender::SoftDrawCircle,
                                   &softrender::SoftDrawEllipse};
    InstallD3DShapeFallbacks(&shapes);
    RegisterFontSubsystem();
    RegisterScreenConsole();
    RegisterMenuSubsystem();
    RegisterMovieSubsystem();
}

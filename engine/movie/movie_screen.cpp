// Movies on the screen: the overlay calls (no display here has an overlay plane, so no movie
// is ever in overlay mode and they show nothing), the blocking full-screen player, which draws
// the movie graph stretched and centred every frame, and the loader of movie graphs.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/message_loop.h"
#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "input/input_devices.h"
#include "movie/movie_records.h"
#include "screen/screen.h"

int ShowMovieOverlay(int, int, int, MovieRecord*, int) {
    // Only a record holding an overlay surface is placed, and none can hold one.
    return 0;
}

int DrawMovieOverlay_NoLock(int x, int y, int scale, int show, int graph) {
    const DrawSettings& ds = GetDrawSettings();
    if (ds.screenLocked || ds.drawAreaEmpty) return 0;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    WaitWhileInactive();
    UpdateMovieFrame(graph, 0);
    // The wait pumped messages: the graph may have gone meanwhile.
    if (!(g = GetGraphRecord_NoLock(graph))) return -1;
    if (g->movie == -1) return -1;
    MovieRecord* r = GetMovieRecord(g->movie);
    if (!r) return -1;
    return ShowMovieOverlay(scale, x, y, r, show);
}

int PlayMovieFullScreen_NoLock(const char* fileName, int scale, int noSkip) {
    // The movie graph is a 2D graph in memory whatever new graphs would otherwise be; the
    // program's own settings come back afterwards.
    const int keptSoftImage = GetCreateSoftImageGraphFlag_NoLock();
    const int keptUseTextures = GetDrawSettings().useTextureGraphs;
    SetCreateSoftImageGraphFlag_NoLock(1);
    if (!screen::GetDirectDrawObject_NoLock()) screen::SetNoDirect3DFlag_NoLock(1);
    SetUseTextureGraphs_NoLock(0);
    const int graph = LoadGraphWithOptions_NoLock(fileName, 0, 0, kMovieOverlay);
    SetCreateSoftImageGraphFlag_NoLock(keptSoftImage);
    SetUseTextureGraphs_NoLock(keptUseTextures);
    if (graph == -1) return 0;

    StartGraphMovie_NoLock(graph);
    int w = 0, h = 0, screenW = 0, screenH = 0;
    GetGraphWidthHeight_NoLock(graph, &w, &h);
    screen::QueryScreenSize_NoLock(&screenW, &screenH);
    // In 64 bits, held at the int range's ends: any scale gives a rectangle the draw clips.
    const int64_t scaledW = int64_t(w) * scale, scaledH = int64_t(h) * scale;
    const int64_t left64 = (screenW - scaledW) >> 1, top64 = (screenH - scaledH) >> 1;
    auto held = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    const int left = held(left64), top = held(top64), right = held(left64 + scaledW),
              bottom = held(top64 + scaledH);

    const int keptTarget = GetDrawTarget_NoLock();
    SetDrawTarget_NoLock(-2);
    ClearDrawTargetAndPresent();
    while (IsGraphMoviePlaying_NoLock(graph) == 1) {
        DrawGraphStretched_NoLock(left, top, right, bottom, graph, 0);
        screen::FlipOutputScreen_NoLock();
        const int key = GetFirstPressedKey_NoLock();
        if (ProcessMessage_NoLock() != 0) break;
        if (noSkip == 0 && key != 0) {
            // The press that skipped the movie was the player's: it does not come back as held.
            ForgetConsumedPresses_NoLock();
            break;
        }
    }
    DeleteGraphHandle_NoLock(graph, 0);
    SetDrawTarget_NoLock(keptTarget);
    return 0;
}

int LoadMovieGraph_NoLock(const char* fileName, int rgb24, DecodeLock lock) {
    return LoadGraphWithOptions_NoLock(fileName, 0, 0, rgb24 ? kMovieRgb24 : kMovieScreenFormat, lock);
}

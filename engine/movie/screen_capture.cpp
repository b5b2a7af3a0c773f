// Screen capture: the front buffer stretched into a 2D graph of the capture size and saved as
// one BMP per picture, the mixer's sound appended to a WAV track per frame, and the AVI file
// written from both at the end.
#include "movie/screen_capture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "draw/draw.h"
#include "movie/capture_avi.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_reads.h"
#include "sound/sound_core.h"

namespace movie {

namespace {

constexpr int kSoundRate = 44100;
constexpr size_t kPathBytes = 260;
// The longest suffix joined onto the base path: "_image" with six digits and ".bmp".
constexpr size_t kLongestSuffix = 16;

struct CaptureState {
    int capturing = 0;
    int rate = 0;
    int interval = 0;
    int calls = 0;
    int width = 0, height = 0;
    int graph = -1;
    std::string name;
    std::string basePath;
};
CaptureState g_capture;

// The capture graph: a 2D surface graph of the capture size, whatever kind of graph new
// graphs would otherwise become.
int MakeCaptureGraph(int width, int height) {
    int textures = IsUsingTextureGraphs_NoLock();
    int surfaceFlag = GetCreateSurfaceGraphFlag_NoLock();
    bool directDraw = screen::GetDirectDrawObject_NoLock() != nullptr;
    if (!directDraw) screen::SetNoDirect3DFlag_NoLock(1);
    SetUseTextureGraphs_NoLock(0);
    SetCreateSurfaceGraphFlag_NoLock(directDraw ? 1 : 0);
    int graph = CreateEmptyGraph_NoLock(width, height, 0);
    SetCreateSurfaceGraphFlag_NoLock(surfaceFlag);
    SetUseTextureGraphs_NoLock(textures);
    return graph;
}

void TakePicture(CaptureState& c) {
    int screenWidth = 0, screenHeight = 0;
    screen::QueryScreenSize_NoLock(&screenWidth, &screenHeight);
    Rect source{0, 0, screenWidth, screenHeight};
    Rect dest{0, 0, c.width, c.height};
    if (GetGraphRecord_NoLock(c.graph) == nullptr) c.graph = MakeCaptureGraph(c.width, c.height);
    screen::StretchCopyScreenRect_NoLock(&source, &dest, -4, c.graph);

    int target = GetDrawTarget_NoLock();
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    SetDrawClipRect_NoLock(dest.left, dest.top, dest.right, dest.bottom);
    SetDrawTarget_NoLock(c.graph);
    char file[kPathBytes + kLongestSuffix];
    snprintf(file, sizeof file, "%s_image%06d.bmp", c.basePath.c_str(), c.calls / c.interval);
    screen::SaveScreenRectAsBmpFile_NoLock(0, 0, c.width, c.height, file);
    SetDrawTarget_NoLock(target);
    SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
}

}  // namespace

int FitCaptureFrameRate(int rate) {
    if (rate < 1) return -1;
    if (rate >= kSoundRate) return kSoundRate;  // no divisor lies above it
    for (int step = 0;; ++step) {
        if (rate - step >= 1 && kSoundRate % (rate - step) == 0) return rate - step;
        if (kSoundRate % (rate + step) == 0) return rate + step;
    }
}

int StartScreenCapture(const char* name, double scale, int interval, int rate) {
    CaptureState& c = g_capture;
    if (c.capturing) return -1;
    if (!name || rate < 1 || interval < 1) return -1;
    int fitted = FitCaptureFrameRate(rate);
    // Each picture must carry a whole number of frames of sound, or the AVI's pictures and
    // sound would drift apart.
    if (interval > fitted || fitted % interval != 0) return -1;
    std::string dir;
    if (!plat::GetCurrentDir(dir)) return -1;
    std::string base = dir + "\\" + name + "\\" + name;
    if (base.size() + kLongestSuffix > kPathBytes - 1) return -1;

    int width = 0, height = 0;
    screen::QueryScreenSize_NoLock(&width, &height);
    if (scale != 1.0) {
        width = int(width * scale);
        height = int(height * scale);
    }
    if (width < 1 || height < 1) return -1;

    c.capturing = 1;
    c.calls = 0;
    c.rate = fitted;
    c.interval = interval;
    c.width = width;
    c.height = height;
    c.name = name;
    c.basePath = base;
    c.graph = -1;
    plat::CreateDirectory((dir + "\\" + name).c_str());
    StartSoundCapture((base + "_sound.wav").c_str());
    return 0;
}

int CaptureScreenFrame() {
    CaptureState& c = g_capture;
    if (!c.capturing) return -1;
    if (c.calls % c.interval == 0) TakePicture(c);
    WriteSoundCaptureFrame(kSoundRate / c.rate);
    ++c.calls;
    return 0;
}

int EndScreenCapture() {
    CaptureState& c = g_capture;
    if (!c.capturing) return -1;
    EndSoundCapture();
    // Through the OpenDML writer, which keeps captures that fit one segment plain AVI 1.0 and
    // gives longer ones a file whose sizes do not wrap.
    WriteCaptureAviOpenDml(c.basePath.c_str(), c.width, c.height, c.calls / c.interval, c.rate / c.interval);
    if (c.graph != -1) DeleteGraphHandle_NoLock(c.graph, 0);
    c = CaptureState{};
    return 0;
}

}  // namespace movie

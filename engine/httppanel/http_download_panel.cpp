// The download panel: a 320 x 120 panel drawn on the front buffer over whatever the program
// shows, with the file name, a progress bar, the percentage, the time left, the speed and the
// sizes, and the screen under it put back at the end. Everything that touches shared state
// goes through public entries, so the library lock is free while the panel waits.
#include "httppanel/http_download_panel.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "network/http.h"

namespace {

// ---------------------------------------------------------------- layout and texts

constexpr int kFrontBuffer = -4;
constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 120;
constexpr int kStatusRow = 28;
constexpr int kTimeLeftRow = 50;
constexpr int kSizesRow = 68;
constexpr int kSizesRight = 170;  // the sizes end here, the speed starts a little after
constexpr int kSpeedLeft = 190;
constexpr int kBarLeft = 90;
constexpr int kBarTop = 92;
constexpr int kBarBottom = 100;
constexpr int kBarLength = 110;
constexpr int kPercentLeft = 215;
constexpr int kPercentRow = 90;
// The figures wait for the first second, so the first speed shown is not a guess.
constexpr int kFiguresAfterMs = 1000;

constexpr int kFontSize = 10;
constexpr int kFontType = 2;  // antialiased, no edge
constexpr int kFontCacheChars = 60;

constexpr const char* kConnecting = "接続中です";
constexpr const char* kDownloading = "%s をダウンロード中です";
constexpr const char* kTimeLeft = "あと %s";
constexpr const char* kSizes = "%s %cbyte/%s %cbyte";
constexpr const char* kSpeed = "%s %cbyte/sec";
constexpr const char* kPercent = "%.1f%%";
constexpr const char* kStartFailed = "ファイル %s のダウンロードに失敗しました";
constexpr const char* kTransferFailed = "ファイル %s のダウンロードでエラーが発生しました";

struct PanelColours {
    uint32_t background, text, barDone, barRest;
};

// What one call keeps: the settings it changes and puts back, and its font, graphs and transfer.
struct PanelRun {
    char fileName[kHttpNameBytes] = "";
    int drawTarget = kFrontBuffer;
    Rect clip{};
    int blendMode = 0, blendParam = 0;
    int red = 255, green = 255, blue = 255;
    int font = -1;
    int background = -1;  // what the screen showed under the panel
    int canvas = -1;      // the panel, drawn anew each frame
    bool grabbed = false;
    int x = 0, y = 0;  // the panel's top-left on the front buffer
    PanelColours colours{};
    int slot = -1;
    int start = 0;
};

struct Figures {
    int received, total, elapsed;
};

// ---------------------------------------------------------------- internal helpers

int ClampToInt(double value) {
    if (!(value > 0.0)) return 0;
    return value >= double(INT_MAX) ? INT_MAX : int(value);
}

PanelColours MakePanelColours() {
    return PanelColours{MakeScreenColorValue(0, 0, 0), MakeScreenColorValue(255, 255, 255),
                        MakeScreenColorValue(255, 0, 0), MakeScreenColorValue(80, 80, 80)};
}

int TextWidth(const PanelRun& run, const char* text) {
    return GetStringWidthWithFont(text, int(strlen(text)), run.font, 0);
}

void DrawText(const PanelRun& run, int x, int y, const char* text) {
    DrawStringWithFontHandle(x, y, text, run.colours.text, run.font, 0, 0);
}

void DrawCentred(const PanelRun& run, int row, const char* text) {
    DrawText(run, kPanelWidth / 2 - TextWidth(run, text) / 2, row, text);
}

// The time left, the sizes, the speed, the bar and the percentage. Without a known total
// there is nothing to measure against: only the sizes and the speed are shown.
void DrawFigures(const PanelRun& run, const Figures& f) {
    char text[192], first[32], second[32];
    const bool knownTotal = f.total > 0;
    if (knownTotal && f.received != 0) {
        char duration[64];
        FormatDuration(duration, ClampToInt(double(f.total - f.received) / f.received * f.elapsed));
        snprintf(text, sizeof text, kTimeLeft, duration);
        DrawCentred(run, kTimeLeftRow, text);
    }
    const char receivedUnit = char(FormatByteSize(first, f.received));
    const char totalUnit = char(FormatByteSize(second, f.total));
    snprintf(text, sizeof text, kSizes, first, receivedUnit, second, totalUnit);
    DrawText(run, kSizesRight - TextWidth(run, text), kSizesRow, text);
    const char speedUnit = char(FormatByteSize(first, ClampToInt(f.received / (f.elapsed * 0.001))));
    snprintf(text, sizeof text, kSpeed, first, speedUnit);
    DrawText(run, kSpeedLeft, kSizesRow, text);
    if (!knownTotal) return;
    // A server that sends more than it announced does not push the bar past its end.
    const int done =
        f.received >= f.total ? kBarLength : ClampToInt(f.received * double(kBarLength) / f.total);
    if (done > 0) DrawColorBox(kBarLeft, kBarTop, kBarLeft + done, kBarBottom, run.colours.barDone, 1);
    if (done < kBarLength)
        DrawColorBox(kBarLeft + done, kBarTop, kBarLeft + kBarLength, kBarBottom, run.colours.barRest, 1);
    snprintf(text, sizeof text, kPercent, f.received * 100.0 / f.total);
    DrawText(run, kPercentLeft, kPercentRow, text);
}

// Draws the panel on its graph and shows it on the front buffer.
void ShowPanel(const PanelRun& run, const char* status, const Figures* figures) {
    SetDrawTarget(run.canvas);
    DrawColorBox(0, 0, kPanelWidth, kPanelHeight, run.colours.background, 1);
    DrawCentred(run, kStatusRow, status);
    if (figures) DrawFigures(run, *figures);
    SetDrawTarget(kFrontBuffer);
    DrawGraphAt(run.x, run.y, run.canvas, 0);
}

void ShowProgress(const PanelRun& run) {
    char status[kHttpNameBytes + 64];
    snprintf(status, sizeof status, kDownloading, run.fileName);
    const int elapsed = GetMilliTime(0) - run.start;
    if (elapsed <= kFiguresAfterMs) return ShowPanel(run, status, nullptr);
    const Figures figures{GetHttpReceivedLength(run.slot), GetHttpContentLength(run.slot), elapsed};
    ShowPanel(run, status, &figures);
}

// The panel draws opaque, untinted and unclipped on the front buffer whatever the program had
// set; all of it is put back at the end.
void SaveDrawSettings(PanelRun& run) {
    run.drawTarget = GetDrawTarget();
    GetDrawClipRect(&run.clip);
    SetDrawTarget(kFrontBuffer);
    GetBlendModeAndParam(&run.blendMode, &run.blendParam);
    GetDrawColorRGB(&run.red, &run.green, &run.blue);
    SetBlendModeAndParam(0, 0);
    SetDrawColorRGB(255, 255, 255);
}

void RestoreDrawSettings(const PanelRun& run) {
    SetDrawTarget(run.drawTarget);
    SetDrawClipRect(run.clip.left, run.clip.top, run.clip.right, run.clip.bottom);
    SetBlendModeAndParam(run.blendMode, run.blendParam);
    SetDrawColorRGB(run.red, run.green, run.blue);
}

// The panel's small font, cached in memory; the cache settings are put back as they were.
bool CreatePanelFont(PanelRun& run) {
    const int textureUse = GetFontCacheTextureUse();
    const int chars = GetFontCacheCharCount();
    SetFontCacheTextureUse(0);
    SetFontCacheCharCount(kFontCacheChars);
    run.font = CreateFontToHandle(nullptr, kFontSize, -1, kFontType, -1, -1, 0, -1, -1);
    SetFontCacheCharCount(chars);
    SetFontCacheTextureUse(textureUse);
    return run.font != -1;
}

// Two memory-image graphs of the panel's size, and the screen under the panel copied into the
// first.
bool CreatePanelGraphs(PanelRun& run) {
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    run.x = width / 2 - kPanelWidth / 2;
    run.y = height / 2 - kPanelHeight / 2;
    run.colours = MakePanelColours();
    const int softImage = GetCreateSoftImageGraphFlag();
    SetCreateSoftImageGraphFlag(1);
    run.background = CreateEmptyGraph(kPanelWidth, kPanelHeight, 1);
    if (run.background != -1) run.canvas = CreateEmptyGraph(kPanelWidth, kPanelHeight, 1);
    SetCreateSoftImageGraphFlag(softImage);
    if (run.canvas == -1) return false;
    run.grabbed = GrabScreenRectToGraph(run.x, run.y, run.x + kPanelWidth, run.y + kPanelHeight,
                                        run.background, 1) == 0;
    return true;
}

// The message loop steps the transfer between the calls; a loop that must end (the window
// closed) leaves it running for the caller of this to close.
void WaitForTransfer(PanelRun& run) {
    run.start = GetMilliTime(0);
    if (ProcessMessage() != 0) return;
    while (GetHttpTransferResult(run.slot) == -1) {
        WaitVerticalBlanks(1);
        if (ProcessMessage() != 0) return;
        if (IsApplicationActive() == 1 && GetHttpReceivedLength(run.slot) != -1) ShowProgress(run);
        if (ProcessMessage() != 0) return;
    }
}

// The screen under the panel comes back (only while the window shows it), and the graphs go.
void PutScreenBack(PanelRun& run) {
    if (run.background == -1) return;
    SetBlendModeAndParam(0, 0);
    if (run.grabbed && ProcessMessage() == 0 && IsApplicationActive() == 1) {
        SetDrawTarget(kFrontBuffer);
        DrawGraphAt(run.x, run.y, run.background, 0);
    }
    DeleteGraphHandle(run.background, 0);
    if (run.canvas != -1) DeleteGraphHandle(run.canvas, 0);
}

}  // namespace

// ---------------------------------------------------------------- the body

int DownloadHttpFileWithPanel_NoLock(const char* url, const char* saveName, void** memory, int* size,
                                     char** params) {
    if (!saveName && !memory) saveName = "";
    PanelRun run;
    ParseHttpUrl_NoLock(url, nullptr, nullptr, run.fileName, nullptr);
    SaveDrawSettings(run);
    if (CreatePanelFont(run) && CreatePanelGraphs(run)) {
        if (IsApplicationActive() == 1) ShowPanel(run, kConnecting, nullptr);
        run.slot = StartHttpDownload(url, saveName, memory, params);
        if (run.slot == -1)
            WriteLogFmt(kStartFailed, run.fileName);
        else
            WaitForTransfer(run);
    }

    const int result = run.slot == -1 ? -1 : GetHttpTransferResult(run.slot);
    if (result == 0 && size) {
        // A body that came without a length still tells the caller how much there is.
        const int length = GetHttpContentLength(run.slot);
        *size = length != -1 ? length : GetHttpReceivedLength(run.slot);
    }
    if (result == 2) WriteLogFmt(kTransferFailed, run.fileName);
    if (run.slot != -1) {
        CloseHttpTransfer(run.slot);
        // A download cut short hands back no part of a body: the caller learns only of -1.
        if (result != 0 && memory && *memory) {
            FreeTracked(*memory);
            *memory = nullptr;
        }
    }
    PutScreenBack(run);
    if (run.font != -1) DeleteFontHandle(run.font);
    RestoreDrawSettings(run);
    return result == 0 ? 0 : -1;
}

int DownloadHttpFileWithPanel(const char* url, const char* saveName, void** memory, int* size,
                              char** params) {
    return DownloadHttpFileWithPanel_NoLock(url, saveName, memory, size, params);
}

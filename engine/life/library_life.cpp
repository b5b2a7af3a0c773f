// Start-up and shut-down of the whole engine. Start-up runs in one fixed
// order (file access, log, the 24-bit refusal, system report, COM, window and pump thread,
// input, sound, graphics, console, warm-up); a failure after the 24-bit test shuts down what
// was started. Shut-down runs in reverse and ends with the leak report; the fatal exit of
// base/library_abort runs it too.
#include "life/library_life.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/archive_file_layer.h"
#include "base/library_abort.h"
#include "base/clocks.h"
#include "app/engine_settings.h"
#include "base/entry.h"
#include "app/inactive_screen.h"
#include "base/log.h"
#include "app/main_window.h"
#include "app/window_modes.h"
#include "base/memory.h"
#include "app/message_loop.h"
#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "life/subsystems.h"
#include "base/random_numbers.h"
#include "base/stream.h"
#include "app/window_identity.h"
#include "app/window_startup.h"
#include "base/system_report.h"
#include "d3d/d3d_hooks.h"
#include "image/graph_image.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

constexpr int kVistaOsCode = 0x108;
constexpr const char* kDefaultClassName = "Q123987V";
constexpr int kTimerTestSamples = 60;
constexpr uint32_t kTimerTestMs = 1000;
constexpr int kMultimediaTimerPeriodMs = 1;  // the finest period of the millisecond timer
constexpr int kWarmUpGraphSize = 256;
constexpr int kDirBufferSize = 1024;
// How long shut-down waits for loads on program threads to let their open files go.
constexpr int kLoadsLetGoMs = 1000;

// Before main, so that a setting made before start-up reaches the subsystem that keeps it.
const bool g_subsystemsRegistered = (RegisterBuiltSubsystems(), true);

// The window system's records that the clearing empties.
void ResetWindowRecords() {
    ResetMainWindowState();
    ResetMessageLoopState();
    ResetWindowIdentityState();
    ResetInactiveScreenState();
}

// Everything of the state block but the values kept across start-up. The settings, the
// allocator, the lock, the system report, the log's settings and the plain-files flag live
// apart from what is cleared here, so they survive as they are.
void ClearStateBlockKeepingSettings() {
    ResetWindowRecords();
    ResetMouseCursorState();
    Settings().initialised = 0;
    while (GetLogIndent() > 0) DecreaseLogIndent_NoLock();
    SetScreenConsoleFlag_NoLock(0);
    ForgetInactiveTime();
}

void WriteMemoryStatus() {
    plat::MemoryInfo mem = plat::QueryMemory();
    double total = double(mem.totalBytes) / kBytesPerMB, available = double(mem.availableBytes) / kBytesPerMB;
    WriteLogLineFmt("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
    char text[64];
    snprintf(text, sizeof text, "%.2fMB\n", available);
    plat::DebugOutput(text);
    SystemInfoRecord* info = GetSystemInfoRecord();
    info->totalPhysMemory = mem.totalBytes;
    info->freePhysMemory = mem.availableBytes;
}

// Counts how often each clock changes while messages are pumped, and takes the
// performance counter unless the millisecond timer changed more often.
void RunTimerTest(uint64_t counterFrequency) {
    WriteLogText("タイマーの精度を検査します\n");
    int timerChanges = 0, counterChanges = 0;
    uint32_t start = plat::MilliClock(), lastMs = start;
    uint64_t lastCount = plat::NanoClock();
    for (;;) {
        if (ProcessMessage_NoLock() != 0) break;
        uint32_t ms = plat::MilliClock();
        uint64_t count = plat::NanoClock();
        if (ms != lastMs) {
            timerChanges++;
            lastMs = ms;
        }
        if (count != lastCount) {
            counterChanges++;
            lastCount = count;
        }
        if (timerChanges >= kTimerTestSamples || counterChanges >= kTimerTestSamples ||
            ms - start >= kTimerTestMs)
            break;
    }
    WriteLogLineFmt("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                    timerChanges, counterChanges);
    WriteLogText(" ");
    bool useCounter = timerChanges <= counterChanges;
    if (useCounter)
        WriteLogLineFmt("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                        double(counterFrequency) / 1000.0);
    else
        WriteLogLineFmt("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ",
                        kMultimediaTimerPeriodMs);
    WriteLogText(" ");
    SetMicroClockPerformanceCounter(useCounter ? 1 : 0);
}

// Creates, draws and deletes graphs once so that the first frame of the program does not pay
// for the first use of each drawing path.
void RunWarmUp() {
    hook::SetCreateGraphDrawValidFlag_NoLock(1);
    int graph = hook::CreateEmptyGraph_NoLock(kWarmUpGraphSize, kWarmUpGraphSize, 0);
    hook::SetCreateGraphDrawValidFlag_NoLock(0);
    hook::SetDrawTarget_NoLock(graph);
    hook::SetDrawTarget_NoLock(-4);
    hook::DeleteGraphHandle_NoLock(graph);
    hook::SetDrawTarget_NoLock(-2);

    GraphImage image{};
    if (CreateGraphImageRGB24_NoLock(kWarmUpGraphSize, kWarmUpGraphSize, &image) == 0) {
        FillGraphImageColor_NoLock(&image, 0, 0, 0, 0);
        graph = hook::CreateGraphFromGraphImageDefault_NoLock(&image);
        FreeGraphImage_NoLock(&image);
        hook::SetBlendModeAndParam_NoLock(3, 128);
        hook::DrawGraphAt_NoLock(0, 0, graph, 1);
        hook::SetBlendModeAndParam_NoLock(0, 0);
        hook::SetDrawTarget_NoLock(-4);
        hook::DrawGraphAt_NoLock(0, 0, graph, 1);
        hook::DeleteGraphHandle_NoLock(graph);
    }

    if (CreateGraphImageRGB24_NoLock(kWarmUpGraphSize, kWarmUpGraphSize, &image) == 0) {
        FillGraphImageColor_NoLock(&image, 0, 0, 0, 0);
        graph = hook::CreateGraphFromGraphImageDefault_NoLock(&image);
        hook::DrawGraphStretched_NoLock(0, 0, 640, 480, graph, 1);
        hook::DeleteGraphHandle_NoLock(graph);
        FreeGraphImage_NoLock(&image);
    }
}

int FailStartUp() {
    TerminateLibrary_NoLock();
    Settings().initialising = 0;
    return -1;
}

// The fatal exit, which lives below every subsystem, runs the whole shut-down.
const bool g_abortShutdownRegistered = (base::SetAbortShutdown([] { TerminateLibrary_NoLock(); }), true);

}  // namespace

// ---------------------------------------------------------------- COM

// Linux has no COM; its start and end keep their log lines and the flag that pairs them.
int InitComLibrary() {
    if (Settings().comStarted) return -1;
    WriteLogText("ＣＯＭの初期化... ");
    WriteLogText("成功しました\n");
    Settings().comStarted = 1;
    return 0;
}

int TermComLibrary() {
    if (!Settings().comStarted) return -1;
    WriteLogText("ＣＯＭを終了... 完了\n");
    Settings().comStarted = 0;
    return 0;
}

// ---------------------------------------------------------------- the window system

int InitWindowSystem() {
    EngineSettings& s = Settings();
    ClearStateBlockKeepingSettings();
    if (!s.className[0]) {
        const char* name = s.windowTitle[0] ? s.windowTitle : kDefaultClassName;
        size_t n = strnlen(name, sizeof s.className - 1);
        memcpy(s.className, name, n);
        s.className[n] = 0;
    }
    NoteModuleAndMainThread();
    WriteMemoryStatus();
    NoteDesktopMode();

    uint64_t counterFrequency = GetPerformanceCounterFrequency();
    if (counterFrequency != 0)
        RunTimerTest(counterFrequency);
    else
        SetMicroClockPerformanceCounter(0);
    SeedRandomFromMilliClock();
    plat::SetScreenSaverEnabled(false);

    if (!s.noWindow) {
        WriteLogText("ソフトの二重起動検査... ");
        if (plat::FindWindowOfClass(s.className)) {
            if (!s.doubleStartAllowed) {
                WriteLogText("二重起動されています、ソフトを終了します\n");
                SetQuitRequestFlag();
                return -1;
            }
            WriteLogText("二重起動されていますが続行します\n");
        } else {
            WriteLogText("二重起動はされていませんでした\n");
        }
    }
    return CreateMainWindow_NoLock();
}

int TermWindowSystem() {
    EngineSettings& s = Settings();
    QvWindow* main = s.mainWindow;
    if (!main) {
        SetQuitRequestFlag();
        // A class registered by a start-up that failed before its window is given back, so
        // that the next start-up can register it again.
        if (IsMainWindowClassRegistered()) UnregisterMainWindowClass();
    } else {
        plat::SetScreenSaverEnabled(true);
        plat::SetImeEnabled(main, true);
        SetMouseCursorVisible_NoLock(1);
        TermWindowIdentity_NoLock();
        if (hook::IsMenuInUse_NoLock()) hook::TermMenuForShutdown_NoLock();
        // A toolbar kept through a switch to full screen is closed too (its bitmap with it).
        if (hook::IsToolbarInUse_NoLock()) {
            hook::TermToolbarForShutdown_NoLock();
            if (s.windowed) FitMainWindowToScreen();
        }
        if (s.userWindow) {
            // The program's window keeps its own procedure: the engine never replaced it.
            SetQuitRequestFlag();
        } else {
            PostMainWindowCloseOnce();
            while (ProcessMessage_NoLock() == 0) {
                // The one close request was used up earlier and the window was kept, so it is
                // closed directly instead of waiting for a close that never comes.
                if (plat::IsWindow(main))
                    plat::DestroyWindow(main);
                else
                    SetQuitRequestFlag();
            }
            // A quit that came before the close leaves the window standing; it does not
            // outlive shut-down.
            if (plat::IsWindow(main)) plat::DestroyWindow(main);
            // The quit message that destroying posts belongs to this run; left waiting, it
            // would end the next run at its first pass.
            plat::Message leftover;
            while (plat::PeekThreadMessage(leftover, true)) {
            }
            UnregisterMainWindowClass();
        }
        hook::DeleteAllKeyInputHandles_NoLock();
        // The input method may have been switched on with no line to switch it off again.
        hook::EndInputMethodState_NoLock();
        FreeInactiveScreenImage_NoLock();
        FreeDroppedFiles_NoLock();
    }
    WaitForMessagePumpThread();
    s.mainWindow = nullptr;
    plat::QuitVideo();
    return 0;
}

// ---------------------------------------------------------------- start-up and shut-down

int InitializeLibrary_NoLock() {
    EngineSettings& s = Settings();
    s.initialising = 1;
    AllowListedBlocksInFlight_NoLock();
    if (hook::GetNoDirect3DFlag_NoLock() == 1) hook::ApplyHardwareRenderFlag(0);
    // The archive settings of an earlier run are forgotten, then the default file-access set
    // goes in; the stream tables it hands out are fixed data.
    ResetArchiveState();
    InitStreamSystem_NoLock();

    char dir[kDirBufferSize] = {};
    FileAccessGetDir(dir);
    if (!dir[0]) {
        // Without its directory the engine could not write its log; nothing was started yet.
        s.initialising = 0;
        return -1;
    }
    SetLogStartupDirectory(dir);
    StartLogFile();
    // The directory is reached through a descriptor; only the texts that show it change.
    if (plat::CurrentDirNeededStandIn())
        WriteLogText(
            "起動ディレクトリの名前はシフトＪＩＳで表せないか長すぎるため、/proc/self/fd の名前で扱います\n");

    if (!s.noWindow) {
        plat::InitVideo();
        bool desktop24 = plat::GetDesktopMode().bitsPerPixel == 24;
        if ((desktop24 && s.windowed) || hook::GetMainColorBits_NoLock() == 24) {
            WriteLogText("ＱＶライブラリは２４ビットカラーモードに対応していません\n");
            // Nothing was started, and start-up is over.
            s.initialising = 0;
            return -1;
        }
    }

    OutputSystemReport();
    if (GetSystemReportState().osCode == kVistaOsCode) hook::SetTempPrimaryFlag_NoLock(1);
    if (InitComLibrary() != 0) return FailStartUp();
    // A screen needs a window: without one graphics stay off, whatever flag asked for no window.
    if (s.noWindow) s.noGraphics = 1;
    if (!s.noWindow && !s.noGraphics) PrepareDirect3DContext();
    if (InitWindowSystem() != 0) return FailStartUp();
    hook::ClearHttpState();
    if (!s.noInput && hook::InitInputSystem() == -1) return FailStartUp();
    if (!s.noSound) hook::InitSoundSystem();
    if (!s.noGraphics && hook::InitGraphSystem(s.mainWindow) < 0) return FailStartUp();
    hook::ResetCharCodeBuffer();

    Settings().initialised = 1;
    SetMicroClockTimeStampReady(1);
    hook::DefaultFlipVBlankWait_NoLock();
    if (!s.windowed && !s.userWindow) SetMainWindowForeground(s.mainWindow, 1);
    hook::InitScreenConsole();
    hook::SetDrawTarget_NoLock(-2);
    hook::SetDrawTarget_NoLock(-4);
    if (!s.noGraphics) RunWarmUp();
    s.initialising = 0;
    return 0;
}

int TerminateLibrary_NoLock() {
    EngineSettings& s = Settings();
    BeginMainWindowShutDown();
    hook::EndScreenConsole();
    hook::CloseAllHttpTransfers_NoLock();
    hook::ShutdownNetWork();
    hook::StopCurrentMusic_NoLock();
    hook::TermGraphSystem();
    // A program's restore handler, set before start-up or after it, lasts until the end of the run.
    hook::SetGraphRestoreHandler(nullptr);
    hook::TermInputSystem();
    hook::EndSoundSystem();
    TermWindowSystem();
    TermComLibrary();
    Settings().initialised = 0;
    SetMicroClockTimeStampReady(0);
    if (!s.noWindow)
        while (ProcessMessage_NoLock() == 0 && !GetQuitRequestFlag()) {
        }
    if (const char* dir = GetLogStartupDirectory(); dir && *dir) FileAccessSetDir(dir);
    // A program thread's load may hold an open file (its archive's too) between the slices it
    // reads: it lets them go before the archives close and the report counts what is left.
    EndListedBlocksInFlight_NoLock(kLoadsLetGoMs);
    CloseAllArchives_NoLock();
    DumpAllocList_NoLock();
    return 0;
}

void ResetLibraryLifeState() {
    ResetEngineSettings();
    ResetWindowRecords();
    Settings().initialised = 0;
}

// ---------------------------------------------------------------- entries

int InitializeLibrary() {
    return LockedCall([] { return InitializeLibrary_NoLock(); });
}

int TerminateLibrary() {
    int result = LockedCall([] { return TerminateLibrary_NoLock(); });
    DestroyLibraryLock();
    return result;
}

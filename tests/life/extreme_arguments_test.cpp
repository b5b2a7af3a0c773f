// Every public entry called with impossible arguments: the extreme integers, the non-finite and
// huge reals and null pointers, during a life on the 2D surface road and in software rendering and
// between lives. Each call answers; none aborts, hangs or trips the sanitizers (whose build stops
// at the first report).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <type_traits>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "test_support.h"
#include "screen/screen.h"

namespace {

// One round's values: every integer argument takes `whole`, every real one `real`, every
// pointer is null and every record passed by value is empty.
struct Round {
    int whole;
    double real;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Round kRounds[] = {
    {INT_MIN, 0.0}, {INT_MAX, 0.0}, {-1, 0.0},  {0, 0.0},        {0, kNaN},  {0, kInf},
    {0, -kInf},     {0, 1e30},      {0, -1e30}, {INT_MAX, 1e30}, {-1, kNaN},
};

template <class T>
T ArgumentOf(const Round& r) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return nullptr;
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.whole != 0;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(r.whole));
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(r.whole);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(r.real);
    } else {
        return T{};
    }
}

// Which of a round's values an entry takes (1 integers, 2 reals): a round that gives it the same
// arguments as an earlier one is not called again.
template <class T>
constexpr int KindOf() {
    if constexpr (std::is_floating_point_v<T>) return 2;
    if constexpr (std::is_same_v<T, bool>) return 0;
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return 1;
    return 0;
}

// Calls the entry with the round's values (with none: only answers the kinds it takes).
template <class R, class... A>
int CallWith(R (*entry)(A...), const Round* r) {
    if (r) entry(ArgumentOf<A>(*r)...);
    return (0 | ... | KindOf<A>());
}
// Formatting entries: the format is null and no further argument follows.
template <class R, class... A>
int CallWith(R (*entry)(A..., ...), const Round* r) {
    if (r) entry(ArgumentOf<A>(*r)...);
    return (0 | ... | KindOf<A>());
}

struct Entry {
    const char* name;
    int (*call)(const Round* r);  // null: left out of the table, reason says why
    const char* reason;
};
constexpr Entry Row(const char* name, int (*call)(const Round* r), const char* reason = "") {
    return Entry{name, call, reason};
}

#define QV_ENTRY(name) Row(#name, [](const Round* r) { return CallWith(&name, r); })
// Entries whose nature is to wait: only the integers that return at once.
#define QV_QUICK(name, ...) \
    Row(#name, [](const Round* r) { return r && r->whole <= 0 ? (name(__VA_ARGS__), 1) : 1; })
#define QV_LEFT_OUT(name, why) Row(#name, nullptr, why)
// Entries whose result the program owns: handed back at once.
#define QV_CUSTOM(name, ...) Row(#name, [](const Round* r) { return r ? (__VA_ARGS__, 1) : 1; })

const Entry kEntries[] = {
    QV_ENTRY(EnterLibraryLock),
    QV_ENTRY(LeaveLibraryLock),
    QV_ENTRY(DestroyLibraryLock),
    QV_LEFT_OUT(ClearLibraryState, "forgets every tracked block of the process, the test's own too"),
    // A block of INT_MAX bytes is granted where the machine has it: the sizes that must be refused.
    QV_CUSTOM(AllocTracked, r->whole <= 0 ? FreeTracked(AllocTracked(r->whole, nullptr, r->whole)) : void()),
    QV_CUSTOM(AllocTrackedZero,
              r->whole <= 0 ? FreeTracked(AllocTrackedZero(r->whole, nullptr, r->whole)) : void()),
    QV_CUSTOM(ReallocTracked,
              r->whole <= 0 ? FreeTracked(ReallocTracked(nullptr, r->whole, nullptr, r->whole)) : void()),
    QV_ENTRY(FreeTracked),
    QV_ENTRY(SetAllocWatchSize),
    QV_ENTRY(SetAllocLogAll),
    QV_ENTRY(SetAllocPrintTotals),
    QV_ENTRY(SetAllocCheckEach),
    QV_ENTRY(GetAllocTotalSize),
    QV_ENTRY(GetAllocCount),
    QV_ENTRY(DumpAllocList),
    QV_ENTRY(CheckAllocHeaders),
    QV_ENTRY(WriteLogString),
    QV_ENTRY(WriteLogFmt),
    QV_ENTRY(AppendLogFmt),
    QV_ENTRY(IncreaseLogIndent),
    QV_ENTRY(DecreaseLogIndent),
    QV_ENTRY(SetLogTimeStamp),
    QV_ENTRY(SetLogOutput),
    QV_ENTRY(SetLogDatedName),
    QV_ENTRY(SetScreenConsoleFlag),
    QV_ENTRY(GetScreenConsoleFlag),
    QV_ENTRY(IsMmxAvailable),
    QV_ENTRY(GetLibraryVersionInfo),
    QV_ENTRY(QuerySystemInfo),
    QV_ENTRY(MakeColorFormatFromDDPF),
    QV_ENTRY(MakeColorFormatFromMasks),
    QV_ENTRY(RecomputeNoneMask),
    QV_ENTRY(MakeDDPFFromMasks),
    QV_ENTRY(CompareDDPFWithColorFormat),
    QV_ENTRY(MakeColorFormatPal8),
    QV_ENTRY(MakeColorFormatXRGB8),
    QV_ENTRY(MakeColorFormatARGB8),
    QV_ENTRY(MakeColorFormatRGB24),
    QV_ENTRY(MakeColorFormatGrey8),
    QV_ENTRY(ComposeColorValue),
    QV_ENTRY(ConvertColorValue),
    QV_ENTRY(SplitColorValue),
    QV_ENTRY(MakeScreenColorValue),
    QV_ENTRY(SplitScreenColorValue),
    QV_ENTRY(ConvertBltImage),
    QV_ENTRY(CreateGraphImageARGB8),
    QV_ENTRY(CreateGraphImageXRGB8),
    QV_ENTRY(CreateGraphImageRGB24),
    QV_ENTRY(FreeGraphImage),
    QV_ENTRY(FreeGraphImage2),
    QV_ENTRY(FillGraphImageColor),
    QV_ENTRY(SetGraphImagePixel),
    QV_ENTRY(GetGraphImagePixel),
    QV_ENTRY(GetGraphImagePixelARGB),
    QV_ENTRY(BltGraphImage),
    QV_ENTRY(MirrorGraphImage),
    QV_ENTRY(LoadGraphImageFromStream),
    QV_ENTRY(AddUserImageLoader),
    QV_ENTRY(RemoveUserImageLoader),
    QV_ENTRY(MakeBitmapInfo24FromRows),
    QV_ENTRY(ConvertDibToGraphImage),
    QV_ENTRY(ConvertGraphImageToDib),
    QV_ENTRY(CreateDibSectionFromData),
    QV_ENTRY(DeleteDibSection),
    QV_ENTRY(TakeMouseWheelCount),
    QV_ENTRY(GetMilliTime),
    QV_ENTRY(GetMicroTime),
    QV_ENTRY(GetLocalDateTime),
    QV_ENTRY(GetRandomInRange),
    QV_ENTRY(SetRandomSeed),
    QV_ENTRY(OpenDataFile),
    QV_ENTRY(GetDataFileSize),
    QV_ENTRY(CloseDataFile),
    QV_ENTRY(TellDataFile),
    QV_ENTRY(SeekDataFile),
    QV_ENTRY(ReadDataFile),
    QV_ENTRY(IsDataFileAtEnd),
    QV_ENTRY(ReadDataFileLine),
    QV_ENTRY(ReadDataFileByte),
    QV_ENTRY(SetFileAccessTable),
    QV_ENTRY(IsDefaultFileAccessTable),
    QV_ENTRY(SetUseArchiveFiles),
    QV_ENTRY(OpenMemStream),
    QV_ENTRY(CloseMemStream),
    QV_ENTRY(GetFileStreamOps),
    QV_ENTRY(GetMemStreamOps),
    QV_ENTRY(SetArchiveExtension),
    QV_ENTRY(SetArchiveKeyString),
    QV_LEFT_OUT(InitializeLibrary, "starts the life the table runs in"),
    QV_LEFT_OUT(TerminateLibrary, "ends the life the table runs in"),
    QV_ENTRY(ProcessMessage),
    QV_ENTRY(SetRunWhileInactive),
    QV_ENTRY(GetRunWhileInactive),
    QV_ENTRY(CheckWindowWasInactive),
    QV_ENTRY(GetMainWindowHwnd),
    QV_ENTRY(IsWindowedMode),
    QV_ENTRY(IsApplicationActive),
    QV_ENTRY(QueryWindowActiveFlag),
    QV_ENTRY(IsWindowClosePosted),
    QV_ENTRY(CheckWindowCloseRequest),
    QV_ENTRY(GetDesktopMode),
    QV_ENTRY(GetDrawClientRect),
    QV_ENTRY(GetModuleInstanceHandle),
    QV_ENTRY(GetMouseVisibleFlag),
    QV_ENTRY(AddModuleResource),
    QV_ENTRY(GetModuleResourceData),
    QV_ENTRY(SetInactiveScreenImageFile),
    QV_ENTRY(SetInactiveScreenImageMem),
    QV_LEFT_OUT(AbortLibrary, "ends the process by its nature"),
    QV_LEFT_OUT(AbortLibraryFmt, "ends the process by its nature"),
    QV_ENTRY(ChangeWindowMode),
    QV_ENTRY(SetWindowModeSwitchable),
    QV_ENTRY(SetWindowStylePreset),
    QV_ENTRY(SetWindowSizable),
    QV_ENTRY(GetWindowSizableFlag),
    QV_ENTRY(SetWindowScale),
    QV_ENTRY(GetWindowScale),
    QV_ENTRY(SetWindowFixedPosition),
    QV_ENTRY(SetWindowVisible),
    QV_ENTRY(AdoptProgramWindow),
    QV_ENTRY(SetUserWindowMessageFlag),
    QV_ENTRY(SetMenuBarVisible),
    QV_ENTRY(SetWindowCaptionText),
    QV_ENTRY(SetMainWindowTitle),
    QV_ENTRY(SetWindowClassNameText),
    QV_ENTRY(SetWindowIconResource),
    QV_ENTRY(SetWindowBackgroundColor),
    QV_ENTRY(SetNoWindowMode),
    QV_ENTRY(SetNoGraphicsMode),
    QV_ENTRY(GetNoGraphicsFlag),
    QV_ENTRY(SetNoSoundMode),
    QV_ENTRY(SetNoInputMode),
    QV_ENTRY(AllowDoubleStart),
    QV_ENTRY(SetCloseDestroysWindow),
    QV_ENTRY(SetQuitOnDestroy),
    QV_ENTRY(SetWindowMessageHook),
    QV_ENTRY(SetActivationChangeCallback),
    QV_ENTRY(SetDialogWindow),
    QV_ENTRY(AddExtraMessageWindow),
    QV_ENTRY(RemoveExtraMessageWindow),
    QV_ENTRY(SetTaskSwitchKeyBlock),
    QV_ENTRY(SetDragFileAccept),
    QV_ENTRY(GetDroppedFileCount),
    QV_ENTRY(GetDroppedFile),
    QV_ENTRY(ClearDroppedFiles),
    QV_ENTRY(SetWindowRegionImage),
    QV_ENTRY(CreateRegionFromPixels),
    QV_ENTRY(DeleteRegionHandle),
    QV_ENTRY(HasWindowRegion),
    QV_ENTRY(SetMouseCursorVisible),
    QV_ENTRY(GetMouseCursorPos),
    QV_ENTRY(SetMouseCursorPos),
    QV_QUICK(WaitMilliseconds, r->whole),
    QV_LEFT_OUT(WaitAnyKey, "waits for a key press by its nature"),
    QV_ENTRY(SetDrawSamplingMode),
    QV_ENTRY(SetBlendModeAndParam),
    QV_ENTRY(SelectBlendGraph),
    QV_ENTRY(SetDrawColorRGB),
    QV_ENTRY(SetDrawClipRect),
    QV_ENTRY(SetUseTextureGraphs),
    QV_ENTRY(SetDefaultTransColor),
    QV_ENTRY(SetZBufferEnable),
    QV_ENTRY(SetZBufferWrite),
    QV_ENTRY(SetZBufferCompare),
    QV_ENTRY(SetBackFaceCulling),
    QV_ENTRY(SetTopLeftPixelTransColorFlag),
    QV_ENTRY(SetCreateGraphAlphaFlag),
    QV_ENTRY(SetCreateGraphAlphaFlagAlt),
    QV_ENTRY(SetCreateGraphAlphaTestFlag),
    QV_ENTRY(SetCreateGraphAlphaTestFlagAlt),
    QV_ENTRY(SetCreateGraphDrawValidFlag),
    QV_ENTRY(SetCreateGraphDrawValidFlagAlt),
    QV_ENTRY(SetCreateDrawValidGraphAlphaFlag),
    QV_ENTRY(SetUseBlendParamInNoBlend),
    QV_ENTRY(SetCreateSoftImageGraphFlag),
    QV_ENTRY(SetCreateBlendGraphFlag),
    QV_ENTRY(SetCreateSurfaceGraphFlag),
    QV_ENTRY(SetMovieGraphAlphaFlag),
    QV_ENTRY(SetNewGraphColorDepth),
    QV_ENTRY(SetNewGraphColorDepthAlt),
    QV_ENTRY(SetImageTransferFlag),
    QV_ENTRY(SetUseDirect3DForLines),
    QV_ENTRY(SetDrawTargetRect),
    QV_ENTRY(SetDraw2DZ),
    QV_ENTRY(SetTransColorAlphaOffFlag),
    QV_ENTRY(SetUseDIBBitFieldsFlag),
    QV_ENTRY(GetDefaultTransColor),
    QV_ENTRY(GetDrawTarget),
    QV_ENTRY(GetDrawClipRect),
    QV_ENTRY(IsUsingTextureGraphs),
    QV_ENTRY(GetBlendModeAndParam),
    QV_ENTRY(GetDrawSamplingMode),
    QV_ENTRY(GetDrawColorRGB),
    QV_ENTRY(GetNewGraphColorDepth),
    QV_ENTRY(GetNewGraphColorDepthAlt),
    QV_ENTRY(GetImageTransferFlag),
    QV_ENTRY(GetCreateSoftImageGraphFlag),
    QV_ENTRY(GetCreateBlendGraphFlag),
    QV_ENTRY(GetCreateSurfaceGraphFlag),
    QV_ENTRY(GetCreateGraphAlphaTestFlag),
    QV_ENTRY(GetCreateGraphAlphaTestFlagAlt),
    QV_ENTRY(GetCreateGraphAlphaFlag),
    QV_ENTRY(GetCreateGraphAlphaFlagAlt),
    QV_ENTRY(GetCreateGraphDrawValidFlag),
    QV_ENTRY(GetScreenSizeAndDepth),
    QV_ENTRY(IsGraphRestoreHandlerSet),
    QV_ENTRY(ClipRectToRect),
    QV_ENTRY(BuildIdentityMatrix),
    QV_ENTRY(BuildMatrixProduct),
    QV_ENTRY(BuildPerspectiveMatrix),
    QV_ENTRY(BuildScalingMatrix),
    QV_ENTRY(BuildRotationXMatrix),
    QV_ENTRY(BuildRotationYMatrix),
    QV_ENTRY(BuildRotationZMatrix),
    QV_ENTRY(BuildTranslationMatrix),
    QV_ENTRY(BuildViewportMatrix),
    QV_ENTRY(NormalizeVector3),
    QV_ENTRY(ScaleVector3),
    QV_ENTRY(MultiplyVector3),
    QV_ENTRY(SubtractVector3),
    QV_ENTRY(AddVector3),
    QV_ENTRY(CrossVector3),
    QV_ENTRY(DotVector3),
    QV_ENTRY(RotateVector3X),
    QV_ENTRY(RotateVector3Y),
    QV_ENTRY(RotateVector3Z),
    QV_ENTRY(TransformVector3ByMatrix),
    QV_ENTRY(TransformVector4ByMatrix),
    QV_ENTRY(CopyViewMatrix),
    QV_ENTRY(CopyWorldMatrix),
    QV_ENTRY(CopyProjectionMatrix),
    QV_ENTRY(ProjectWorldPointToScreen),
    QV_ENTRY(EnableDirectInput),
    QV_ENTRY(GetKeyStateArray),
    QV_ENTRY(IsKeyDown),
    QV_ENTRY(ConvertDikToVk),
    QV_ENTRY(SetKeyboardExclusive),
    QV_ENTRY(FlushKeyboardEvents),
    QV_ENTRY(SetKeyboardThroughWindows),
    QV_ENTRY(SetDirectDrawDeviceGuid),
    QV_ENTRY(SelectDirectDrawDevice),
    QV_ENTRY(GetDirectDrawDeviceCount),
    QV_ENTRY(GetDirectDrawDeviceInfo),
    QV_ENTRY(GetDirectDrawDeviceText),
    QV_ENTRY(ChangeScreenMode),
    QV_ENTRY(SetDisplayRefreshRate),
    QV_ENTRY(SetHardwareRenderFlag),
    QV_ENTRY(SetSoftwareRenderFlag),
    QV_ENTRY(SetDirectDrawOutputFlag),
    QV_ENTRY(SetDirectDrawMultithreadFlag),
    QV_ENTRY(SetEndSceneBefore2DFlag),
    QV_ENTRY(SetFlipVBlankWait),
    QV_ENTRY(GetFlipVBlankWait),
    QV_ENTRY(SetNoDirect3DFlag),
    QV_ENTRY(GetNoDirect3DFlag),
    QV_ENTRY(SetUnusedScreenFlag),
    QV_ENTRY(SetGdiVisibleMode),
    QV_ENTRY(GetGdiVisibleMode),
    QV_ENTRY(SetTempPrimaryFlag),
    QV_ENTRY(QueryScreenSize),
    QV_ENTRY(QueryColorBitDepth),
    QV_ENTRY(GetMainColorBits),
    QV_ENTRY(CheckSurfaceInVideoMemory),
    QV_ENTRY(CheckDirectDrawInUse),
    QV_ENTRY(CheckDrawTargetIsPrimary),
    QV_ENTRY(GetDisplayModeChanged),
    QV_ENTRY(GetScreenColorFormat),
    QV_ENTRY(GetScreenDDPixelFormat),
    QV_ENTRY(GetSoftRenderFlag),
    QV_ENTRY(CheckScreenIsMemImg),
    QV_ENTRY(QueryVideoMemorySize),
    QV_ENTRY(GetFrameTimeMs),
    QV_ENTRY(QueryDisplayRefreshRate),
    QV_ENTRY(FlipOutputScreen),
    QV_ENTRY(CopyBackToFront),
    QV_QUICK(WaitVerticalBlanks, r->whole),
    QV_ENTRY(PumpNetWorkMessages),
    QV_ENTRY(ResolveNetWorkHost),
    QV_ENTRY(OpenNetWorkConnection),
    QV_ENTRY(StartNetWorkListening),
    QV_ENTRY(EndNetWorkListening),
    QV_ENTRY(ReleaseNetWorkHandle),
    QV_ENTRY(GetNetWorkAcceptState),
    QV_ENTRY(TakeNewNetWorkHandle),
    QV_ENTRY(TakeLostNetWorkHandle),
    QV_ENTRY(GetNetWorkPeerIP),
    QV_ENTRY(GetOwnIPv4Address),
    QV_ENTRY(SetNetWorkConnectTimeout),
    QV_ENTRY(SetNetWorkFramedMode),
    QV_ENTRY(GetNetWorkRawMode),
    QV_ENTRY(SetNetWorkLengthPrefix),
    QV_ENTRY(GetNetWorkNoLengthPrefix),
    QV_ENTRY(SetNetWorkAutoClose),
    QV_ENTRY(GetNetWorkNoAutoClose),
    QV_ENTRY(SetNetWorkMaxFrameSize),
    QV_ENTRY(GetNetWorkMaxFrameSize),
    QV_ENTRY(NetWorkRecv),
    QV_ENTRY(NetWorkRecvToPeek),
    QV_ENTRY(NetWorkSend),
    QV_ENTRY(GetNetWorkDataLength),
    QV_ENTRY(GetNetWorkSendDataLength),
    QV_ENTRY(ReadNetWorkLine),
    QV_ENTRY(DeleteAllSounds),
    QV_ENTRY(GetDirectSoundObject),
    QV_ENTRY(AddSoundData),
    QV_ENTRY(DeleteSound),
    QV_ENTRY(GetSoundBaseFrequency),
    QV_ENTRY(GetSoundTotalSamples),
    QV_ENTRY(GetSoundTotalTime),
    QV_ENTRY(SetSoundLoadMode),
    QV_ENTRY(LoadSoundImageShared),
    QV_ENTRY(LoadSoundImageOne),
    QV_ENTRY(LoadSoundImage),
    QV_ENTRY(LoadSoundPcm),
    QV_ENTRY(LoadSoundFileShared),
    QV_ENTRY(LoadSoundFileSharedAlt),
    QV_ENTRY(LoadSoundFile),
    QV_ENTRY(LoadSoundResource),
    QV_ENTRY(LoadSoundFileAsStream),
    QV_ENTRY(LoadStreamSoundFilePair),
    QV_ENTRY(LoadStreamSoundImagePair),
    QV_ENTRY(AddSreamSound),
    QV_ENTRY(AddStreamSoundImage),
    QV_ENTRY(AddStreamSoundFile),
    QV_ENTRY(PrepareStreamSound),
    QV_ENTRY(PlayStreamSound),
    QV_ENTRY(IsStreamSoundPlaying),
    QV_ENTRY(StopStreamSound),
    QV_ENTRY(SetStreamSoundPosition),
    QV_ENTRY(GetStreamSoundPosition),
    QV_ENTRY(SetStreamSoundTime),
    QV_ENTRY(GetStreamSoundTime),
    QV_ENTRY(ProcessStreamSound),
    QV_ENTRY(ProcessAllStreamSounds),
    QV_ENTRY(PlaySoundHandle),
    QV_ENTRY(StopSound),
    QV_ENTRY(IsSoundPlaying),
    QV_ENTRY(SetSoundPan),
    QV_ENTRY(SetSoundVolume),
    QV_ENTRY(SetSoundVolume255),
    QV_ENTRY(GetSoundVolume),
    QV_ENTRY(SetSoundFrequency),
    QV_ENTRY(SetSoundPosition),
    QV_ENTRY(GetSoundPosition),
    QV_ENTRY(SetSoundTime),
    QV_ENTRY(GetSoundTime),
    QV_ENTRY(SetSoundLoopSample),
    QV_ENTRY(SetSoundLoopTime),
    QV_ENTRY(SetSoundLoopTimeAlt),
    QV_ENTRY(PlaySoundFile),
    QV_ENTRY(StopSoundFile),
    QV_ENTRY(IsSoundFilePlaying),
    QV_ENTRY(SetSoundFileVolume),
    QV_ENTRY(CreateEmptyGraph),
    QV_ENTRY(MakeDrawableGraph),
    QV_ENTRY(DeleteGraphHandle),
    QV_ENTRY(DeleteGraphHandleNoLog),
    QV_ENTRY(DeleteAllGraphHandles),
    QV_ENTRY(GetGraphCount),
    QV_ENTRY(SetGraphDeleteFlagPointer),
    QV_ENTRY(FillGraphWithColor),
    QV_ENTRY(SetGraphTransColor),
    QV_ENTRY(SetGraphZBufferFlag),
    QV_ENTRY(LockGraphPixels),
    QV_ENTRY(UnlockGraphPixels),
    QV_ENTRY(GetGraphWidthHeight),
    QV_ENTRY(GetHandleIndex),
    QV_ENTRY(DeriveGraphFromRect),
    QV_ENTRY(RestoreGraph),
    QV_ENTRY(RestoreAllGraphSurfaces),
    QV_ENTRY(ClearDrawTargetImage),
    QV_ENTRY(ClearDrawTargetImageAlt),
    QV_ENTRY(BltImageToGraph),
    QV_ENTRY(BltImagePointToGraph),
    QV_ENTRY(BltBmpToDivGraph),
    QV_ENTRY(BltBitmapToGraph),
    QV_ENTRY(BltBitmapToDivGraph),
    QV_ENTRY(CreateGraphFromGraphImageWithAlpha),
    QV_ENTRY(CreateGraphFromGraphImage),
    QV_ENTRY(CreateGraphFromGraphImageDefault),
    QV_ENTRY(CreateGraphForGraphImage),
    QV_ENTRY(SetGraphFileName),
    QV_ENTRY(ReloadGraphFromGraphImageWithAlpha),
    QV_ENTRY(ReloadGraphFromGraphImage),
    QV_ENTRY(ReloadGraphFromGraphImageDefault),
    QV_ENTRY(CreateDivGraphFromGraphImage),
    QV_ENTRY(CreateDivGraphFromSingleGraphImage),
    QV_ENTRY(CreateDivGraphFromGraphImageDefault),
    QV_ENTRY(ReloadDivGraphFromGraphImageWithAlpha),
    QV_ENTRY(ReloadDivGraphFromGraphImage),
    QV_ENTRY(CreateQVDivGraph),
    QV_ENTRY(BltWholeGraphImage),
    QV_ENTRY(CreateGraphFromBitmapData),
    QV_ENTRY(ReloadGraphFromBitmapData),
    QV_ENTRY(CreateGraphFromMemoryFile),
    QV_ENTRY(ReloadGraphFromMemoryFile),
    QV_ENTRY(CreateDividedGraphsFromMemoryFile),
    QV_ENTRY(CreateDividedGraphsFromBitmapData),
    QV_ENTRY(ReloadDividedGraphsFromBitmapData),
    QV_ENTRY(ReloadDividedGraphsFromMemoryFile),
    QV_ENTRY(CreateGraphFromRgb24),
    QV_ENTRY(ReloadGraphFromRgb24),
    QV_ENTRY(CreateDivGraphFromRgb24),
    QV_ENTRY(DrawGraphImage),
    QV_ENTRY(GetGraphRecord),
    QV_ENTRY(GetGraphRecordHandle),
    QV_ENTRY(GetCreateGraphColorFormat),
    QV_ENTRY(LoadGraphFile),
    QV_ENTRY(LoadGraphFileMirrored),
    QV_ENTRY(LoadGraphWithOptions),
    QV_ENTRY(LoadGraphFileAsBlendGraph),
    QV_ENTRY(LoadAndDrawGraph),
    QV_ENTRY(LoadGraphFileDivided),
    QV_ENTRY(LoadGraphFileDividedMirrored),
    QV_ENTRY(LoadDivGraphWithOptions),
    QV_ENTRY(ReloadGraphFile),
    QV_ENTRY(ReloadGraphFileMirrored),
    QV_ENTRY(ReloadGraphFileDivided),
    QV_ENTRY(ReloadGraphFileDividedMirrored),
    QV_ENTRY(LoadGraphFromBmpResource),
    QV_ENTRY(LoadGraphFromResource),
    QV_ENTRY(LoadDivGraphFromResource),
    QV_ENTRY(LoadGraphImageAndAlpha),
    QV_ENTRY(DecodeImage),
    QV_ENTRY(LoadGraphImageEx),
    QV_ENTRY(LoadGraphImageEx2),
    QV_ENTRY(LoadGraphImageFromFile),
    QV_ENTRY(LoadGraphImageFromMem),
    QV_ENTRY(GetGraphMovieFramePixels),
    QV_ENTRY(SetRestoreGraphHandler),
    QV_ENTRY(SetRestoreGraphHandler2),
    QV_ENTRY(RunGraphRestoreHandler),
    QV_ENTRY(ReloadAllFileGraphs),
    QV_ENTRY(RestoreGraphSystem),
    QV_ENTRY(SetPaletteEntry),
    QV_ENTRY(ApplyPalette),
    QV_ENTRY(GetPaletteEntry),
    QV_ENTRY(SetPaletteFromBmpFile),
    QV_ENTRY(SetPaletteRangeFromBmpFile),
    QV_ENTRY(GetGraphPaletteEntry),
    QV_ENTRY(GetGraphOriginalPaletteEntry),
    QV_ENTRY(SetGraphPaletteEntry),
    QV_ENTRY(RestoreGraphPaletteEntries),
    QV_ENTRY(CreateDIBGraph),
    QV_ENTRY(CreateDIBGraphFromFile),
    QV_ENTRY(CreateDIBGraphFromFileWithAlpha),
    QV_ENTRY(CreateDIBGraphWithAlpha),
    QV_ENTRY(DrawGraphAt),
    QV_ENTRY(DrawGraphAtFloat),
    QV_ENTRY(SetDrawTarget),
    QV_ENTRY(ResetTransformsToDefault),
    QV_ENTRY(LoadWorldMatrix),
    QV_ENTRY(LoadViewMatrix),
    QV_ENTRY(LoadProjectionMatrix),
    QV_ENTRY(LoadViewportMatrix),
    QV_ENTRY(MakeLookAtViewMatrix),
    QV_ENTRY(MakeViewMatrixFromAngles),
    QV_ENTRY(CreateFontToHandle),
    QV_ENTRY(DeleteFontHandle),
    QV_ENTRY(SetFontDeleteFlagPointer),
    QV_ENTRY(IsFontHandleValid),
    QV_ENTRY(GetFontRecord),
    QV_ENTRY(CheckMultiByteLeadChar),
    QV_ENTRY(SetDefaultFontSizeThick),
    QV_ENTRY(SetDefaultFontSize),
    QV_ENTRY(SetDefaultFontThickness),
    QV_ENTRY(SetDefaultFontSpacing),
    QV_ENTRY(SetDefaultFontFace),
    QV_ENTRY(SetDefaultFontType),
    QV_ENTRY(GetDefaultFontSize),
    QV_ENTRY(QueryDefaultFontHandle),
    QV_ENTRY(SetFontCacheTextureUse),
    QV_ENTRY(SetFontCacheInTexture),
    QV_ENTRY(GetFontCacheTextureUse),
    QV_ENTRY(SetFontCacheCharCount),
    QV_ENTRY(GetFontCacheCharCount),
    QV_ENTRY(ResetFontSystem),
    QV_ENTRY(ListFontFaceNames),
    QV_ENTRY(GetFontHandleSize),
    QV_ENTRY(GetFontHandleCellSize),
    QV_ENTRY(GetFontHandleInfo),
    QV_ENTRY(CheckFontCacheInTexture),
    QV_ENTRY(SetFontHandleSpacing),
    QV_ENTRY(DrawStringWithDefaultFont),
    QV_ENTRY(DrawVerticalStringWithDefaultFont),
    QV_ENTRY(DrawStringWithFontHandle),
    QV_ENTRY(DrawVerticalStringWithFontHandle),
    QV_ENTRY(DrawFormatStringWithDefaultFont),
    QV_ENTRY(DrawFormatVerticalStringWithDefaultFont),
    QV_ENTRY(DrawFormatStringWithFontHandle),
    QV_ENTRY(DrawFormatVerticalStringWithFontHandle),
    QV_ENTRY(DrawScaledStringWithDefaultFont),
    QV_ENTRY(DrawScaledVerticalStringWithDefaultFont),
    QV_ENTRY(DrawScaledStringWithFontHandle),
    QV_ENTRY(DrawScaledVerticalStringWithFontHandle),
    QV_ENTRY(DrawScaledFormatStringWithDefaultFont),
    QV_ENTRY(DrawScaledFormatVerticalStringWithDefaultFont),
    QV_ENTRY(DrawScaledFormatStringWithFontHandle),
    QV_ENTRY(DrawScaledFormatVerticalStringWithFontHandle),
    QV_ENTRY(DrawIntegerWithDefaultFont),
    QV_ENTRY(DrawFloatWithDefaultFont),
    QV_ENTRY(DrawLabeledIntegerWithDefaultFont),
    QV_ENTRY(DrawLabeledFloatWithDefaultFont),
    QV_ENTRY(DrawIntegerWithFontHandle),
    QV_ENTRY(DrawFloatWithFontHandle),
    QV_ENTRY(DrawLabeledIntegerWithFontHandle),
    QV_ENTRY(DrawLabeledFloatWithFontHandle),
    QV_ENTRY(GetStringWidthWithDefaultFont),
    QV_ENTRY(GetFormatStringWidthWithDefaultFont),
    QV_ENTRY(GetStringWidthWithFont),
    QV_ENTRY(GetFormatStringWidthWithFont),
    QV_ENTRY(GetScaledStringWidthWithDefaultFont),
    QV_ENTRY(GetScaledFormatStringWidthWithDefaultFont),
    QV_ENTRY(GetScaledStringWidthWithFont),
    QV_ENTRY(GetScaledFormatStringWidthWithFont),
    QV_ENTRY(GetDefaultFontCellSize),
    QV_ENTRY(DrawFontStringIntoGraphImage),
    QV_ENTRY(PrintToScreenConsole),
    QV_ENTRY(ClearScreenConsole),
    QV_ENTRY(StartHttpDownload),
    QV_ENTRY(StartHttpSizeQuery),
    QV_ENTRY(CloseHttpTransfer),
    QV_ENTRY(CloseAllHttpTransfers),
    QV_ENTRY(GetHttpTransferResult),
    QV_ENTRY(GetHttpTransferDetail),
    QV_ENTRY(GetHttpContentLength),
    QV_ENTRY(GetHttpReceivedLength),
    QV_ENTRY(QueryHttpFileSize),
    QV_ENTRY(SetHttpTimeout),
    QV_ENTRY(SetHttpProxy),
    QV_ENTRY(GetHttpProxy),
    QV_ENTRY(LoadSystemHttpProxy),
    QV_ENTRY(ParseHttpUrl),
    QV_ENTRY(EncodeUrlText),
    QV_ENTRY(BuildHttpPostBody),
    QV_ENTRY(GetMouseButtonBits),
    QV_ENTRY(GetFirstPressedKey),
    QV_ENTRY(CountPads),
    QV_ENTRY(ReadPadBits),
    QV_ENTRY(ReadPadStickXY),
    QV_ENTRY(ReadPadStickZRz),
    QV_ENTRY(ReadPadPov),
    QV_ENTRY(GetPadDeviceNames),
    QV_ENTRY(GetPadInstanceGuid),
    QV_ENTRY(VibratePad),
    QV_ENTRY(EndPadVibration),
    QV_ENTRY(PushInputChar),
    QV_ENTRY(FlushInputCharRing),
    QV_ENTRY(ReadInputChar),
    QV_LEFT_OUT(AwaitInputChar, "waits for a typed character by its nature"),
    QV_ENTRY(ReadInputCharMultiByte),
    QV_LEFT_OUT(AwaitInputCharMultiByte, "waits for a typed character by its nature"),
    QV_ENTRY(IsInputControlCode),
    QV_ENTRY(CharCountToByteCount),
    QV_ENTRY(ByteCountToCharCount),
    QV_ENTRY(CreateKeyInputHandle),
    QV_ENTRY(DeleteKeyInputHandle),
    QV_ENTRY(DeleteAllKeyInputHandles),
    QV_ENTRY(ActivateKeyInputHandle),
    QV_ENTRY(GetKeyInputHandleState),
    QV_ENTRY(UpdateKeyInputHandles),
    QV_ENTRY(StoreKeyInputText),
    QV_ENTRY(StoreKeyInputNumber),
    QV_ENTRY(FetchKeyInputText),
    QV_ENTRY(FetchKeyInputNumber),
    QV_ENTRY(SetImeEnabled),
    QV_ENTRY(SetSoftwareSoundMixing),
    QV_ENTRY(AddMusicData),
    QV_ENTRY(DeleteMusicData),
    QV_ENTRY(LoadMusicMem),
    QV_ENTRY(CreateMusicDataFromMemory),
    QV_ENTRY(CreateMusicDataFromResource),
    QV_ENTRY(PlayMusicData),
    QV_ENTRY(StopMusicData),
    QV_ENTRY(GetMusicDataPlayState),
    QV_ENTRY(GetMusicDataPosition),
    QV_ENTRY(DeleteAllMusicData),
    QV_ENTRY(PollMusicPlayState),
    QV_ENTRY(SetMusicDevice),
    QV_ENTRY(PlayMusicFile),
    QV_ENTRY(PlayMusicFromMemory),
    QV_ENTRY(PlayMusicFromResource),
    QV_ENTRY(SetCurrentMusicVolume),
    QV_ENTRY(StopCurrentMusic),
    QV_ENTRY(GetCurrentMusicPlayState),
    QV_ENTRY(GetCurrentMusicPosition),
    QV_ENTRY(CreateMaskLayer),
    QV_ENTRY(DeleteMaskLayer),
    QV_ENTRY(GetMaskSurface),
    QV_ENTRY(GetMaskMemImg),
    QV_ENTRY(WriteMaskLayerBytes),
    QV_ENTRY(TileMaskLayerBytes),
    QV_ENTRY(SetMaskEnable),
    QV_ENTRY(GetMaskEnable),
    QV_ENTRY(GetMaskEnableAlt),
    QV_ENTRY(SetWholeMaskLayer),
    QV_ENTRY(DeleteAllMaskPatterns),
    QV_ENTRY(CreateMaskPattern),
    QV_ENTRY(GetMaskPatternSize),
    QV_ENTRY(SetMaskPatternBytes),
    QV_ENTRY(DeleteMaskPattern),
    QV_ENTRY(SetMaskPatternFromBitmap),
    QV_ENTRY(LoadMaskPattern),
    QV_ENTRY(LoadMaskPatternGrid),
    QV_ENTRY(CombineMaskPattern),
    QV_ENTRY(TileMaskPattern),
    QV_ENTRY(SetMaskKeyColor),
    QV_ENTRY(SetMaskInvertFlag),
    QV_ENTRY(CopyMaskLayerToPattern),
    QV_ENTRY(GetScreenPixel),
    QV_ENTRY(GrabScreenRectToGraph),
    QV_ENTRY(SaveScreenRectAsBmpFile),
    QV_ENTRY(StretchCopyScreenRect),
    QV_ENTRY(DrawColorLine),
    QV_ENTRY(DrawColorBox),
    QV_ENTRY(DrawFilledColorBox),
    QV_ENTRY(DrawColorBoxFrame),
    QV_ENTRY(DrawColorCircle),
    QV_ENTRY(DrawColorEllipse),
    QV_ENTRY(DrawColorTriangle),
    QV_ENTRY(DrawColorPixel),
    QV_ENTRY(DrawColorPixelArray),
    QV_ENTRY(DrawColorLineArray),
    QV_ENTRY(DrawVertexList2D),
    QV_ENTRY(DrawTriangleList2D),
    QV_ENTRY(DrawVertexList3D),
    QV_ENTRY(DrawTriangleList3D),
    QV_ENTRY(DrawIndexedVertexList3D),
    QV_ENTRY(DrawRadialGauge),
    QV_ENTRY(DrawGraphBillboard),
    QV_ENTRY(DrawGraphBillboardScaled),
    QV_ENTRY(DrawGraphBillboardRotated),
    QV_ENTRY(DrawGraphBillboardPivoted),
    QV_ENTRY(WriteGraphShapeToZBuffer),
    QV_ENTRY(WriteMirrorGraphShapeToZBuffer),
    QV_ENTRY(WriteStretchGraphShapeToZBuffer),
    QV_ENTRY(WriteRotatedGraphShapeToZBuffer),
    QV_ENTRY(WriteQuadGraphShapeToZBuffer),
    QV_ENTRY(WriteCircleToZBuffer),
    QV_ENTRY(DrawZBufferBox),
    QV_ENTRY(FloodFillScreen),
    QV_ENTRY(BuildSphereMesh),
    QV_ENTRY(BuildConeMesh),
    QV_ENTRY(EnableMenuBar),
    QV_ENTRY(EnableAccelerators),
    QV_ENTRY(AddMenuAccelerator),
    QV_ENTRY(AddMenuAcceleratorByName),
    QV_ENTRY(AddMenuAcceleratorById),
    QV_ENTRY(RemoveAllAccelerators),
    QV_ENTRY(AddMenuEntry),
    QV_ENTRY(RemoveMenuEntry),
    QV_ENTRY(RemoveMenuEntryByName),
    QV_ENTRY(RemoveMenuEntryById),
    QV_ENTRY(TakeMenuSelection),
    QV_ENTRY(TakeMenuSelectionByName),
    QV_ENTRY(TakeMenuSelectionById),
    QV_ENTRY(EnableMenuEntry),
    QV_ENTRY(EnableMenuEntryByName),
    QV_ENTRY(EnableMenuEntryById),
    QV_ENTRY(MarkMenuEntry),
    QV_ENTRY(MarkMenuEntryByName),
    QV_ENTRY(MarkMenuEntryById),
    QV_ENTRY(AppendMenuEntryByName),
    QV_ENTRY(AppendMenuSeparatorByName),
    QV_ENTRY(InsertMenuEntryByName),
    QV_ENTRY(InsertMenuSeparatorByName),
    QV_ENTRY(AppendMenuEntryById),
    QV_ENTRY(AppendMenuSeparatorById),
    QV_ENTRY(InsertMenuEntryById),
    QV_ENTRY(InsertMenuSeparatorById),
    QV_ENTRY(ResetMenuBar),
    QV_ENTRY(ClearMenuSelections),
    QV_ENTRY(GetMenuEntryId),
    QV_ENTRY(GetMenuEntryText),
    QV_ENTRY(LoadMenuBarResource),
    QV_ENTRY(SetMenuSelectHandler),
    QV_ENTRY(LoadMenuBarResourceWithHandler),
    QV_ENTRY(IsMenuBarShown),
    QV_ENTRY(IsMenuBarEnabled),
    QV_ENTRY(SetMenuBarAutoHide),
    QV_ENTRY(AttachToolbar),
    QV_ENTRY(AppendToolbarButton),
    QV_ENTRY(AppendToolbarGap),
    QV_ENTRY(QueryToolbarButton),
    QV_ENTRY(ChangeToolbarButtonState),
    QV_ENTRY(ClearToolbarButtons),
    QV_ENTRY(DrawGraphStretched),
    QV_ENTRY(DrawGraphStretchedFloat),
    QV_ENTRY(DrawGraphMirrored),
    QV_ENTRY(DrawGraphMirroredFloat),
    QV_ENTRY(DrawGraphPart),
    QV_ENTRY(DrawGraphPartStretched),
    QV_ENTRY(DrawGraphWithBlendGraph),
    QV_ENTRY(DrawGraphRotated),
    QV_ENTRY(DrawGraphRotatedFloat),
    QV_ENTRY(DrawGraphRotatedAboutPivot),
    QV_ENTRY(DrawGraphRotatedAboutPivotFloat),
    QV_ENTRY(DrawGraphRotatedPart),
    QV_ENTRY(DrawGraphFourCorners),
    QV_ENTRY(DrawGraphFourCornersFloat),
    QV_ENTRY(DrawChipMap),
    QV_ENTRY(DrawChipMapRegion),
    QV_ENTRY(FillRectWithTiledGraph),
    QV_ENTRY(GetImeModeName),
    QV_ENTRY(DrawStringIntoMaskWithFont),
    QV_ENTRY(DrawFormatStringIntoMaskWithFont),
    QV_ENTRY(DrawStringIntoMaskWithDefaultFont),
    QV_ENTRY(DrawFormatStringIntoMaskWithDefaultFont),
    QV_ENTRY(DownloadHttpFileWithPanel),
    QV_ENTRY(DrawKeyInputLine),
    QV_ENTRY(SetKeyInputColors),
    QV_ENTRY(SetKeyInputFontHandle),
    QV_ENTRY(SetKeyInputBlinkPeriod),
    QV_ENTRY(SetKeyInputBlinkEnabled),
    QV_ENTRY(DrawWrappedText),
    QV_ENTRY(DrawWrappedBox),
    QV_ENTRY(DrawImeComposition),
    QV_ENTRY(DrawImeModeName),
    QV_ENTRY(InputTextModal),
    QV_ENTRY(InputStringModal),
    QV_ENTRY(InputSingleByteStringModal),
    QV_LEFT_OUT(InputNumberModal, "waits for the user to type a number by its nature"),
    QV_ENTRY(GetTexturePixelFormatFromFlags3D),
    QV_ENTRY(GetTextureColorFormatFromFlags3D),
    QV_ENTRY(GetTexturePixelFormat3D),
    QV_ENTRY(GetTextureColorFormat3D),
    QV_ENTRY(GetTexturePixelFormatByIndex3D),
    QV_ENTRY(GetTextureColorFormatByIndex3D),
    QV_ENTRY(GetTextureFormatIndex3D),
    QV_ENTRY(GetZBufferPixelFormat3D),
    QV_ENTRY(GetCurrentDirect3DDevice),
    QV_ENTRY(FlushVertexBatch3D),
    QV_ENTRY(ReserveQuadVertices3D),
    QV_ENTRY(CommitQuadVertices3D),
    QV_ENTRY(SetTextureFromGraph3D),
    QV_ENTRY(SetUseTextureDivision3D),
    QV_ENTRY(SetTextureEdgeSize3D),
    QV_ENTRY(SetIgnoredOption3D),
    QV_ENTRY(SetFourCornerDrawMethod3D),
    QV_ENTRY(StartGraphMovie),
    QV_ENTRY(PauseGraphMovie),
    QV_ENTRY(SeekGraphMovie),
    QV_ENTRY(IsGraphMoviePlaying),
    QV_ENTRY(SetGraphMovieVolume),
    QV_ENTRY(GetGraphMovieImage),
    QV_ENTRY(GetGraphMoviePosition),
    QV_ENTRY(TellGraphMovieFrame),
    QV_ENTRY(SeekGraphMovieFrame),
    QV_ENTRY(GetGraphMovieFrameTime),
    QV_ENTRY(DrawMovieOverlay),
    QV_ENTRY(PlayMovieFullScreen),
    QV_ENTRY(LoadMovieGraph),
    QV_ENTRY(LoadOverlayMovieGraph),
};

// The entries QvLib.h declares, read from the header itself, so a new entry cannot miss the table.
std::set<std::string> DeclaredEntries() {
    std::ifstream in(QV_TEST_DATA_DIR "/../../engine/include/QvLib.h");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex("//[^\n]*|#[^\n]*"), "");
    std::string outside;
    int depth = 0;
    for (char c : text) {
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (depth == 0)
            outside += c;
    }
    std::set<std::string> names;
    const std::regex declaration(R"(^\s*(?:\[\[\w+\]\]\s*)?[\w\s\*&:]*?\b(\w+)\s*\()");
    size_t from = 0;
    for (size_t end; (end = outside.find(';', from)) != std::string::npos; from = end + 1) {
        std::string one = outside.substr(from, end - from);
        std::smatch m;
        if (one.find("typedef") == std::string::npos && std::regex_search(one, m, declaration))
            names.insert(m[1]);
    }
    return names;
}

class ExtremeArgumentsTest : public lifetest::QuickModeScreenTest {
  protected:
    static void RunTable() {
        for (const Entry& e : kEntries) {
            if (!e.call) continue;
            const int kinds = e.call(nullptr);
            std::set<std::pair<int, uint64_t>> given;
            for (const Round& r : kRounds) {
                uint64_t realBits = 0;
                if (kinds & 2) std::memcpy(&realBits, &r.real, sizeof realBits);
                if (given.insert({(kinds & 1) ? r.whole : 0, realBits}).second) e.call(&r);
            }
        }
    }
    void RunOnRoad(bool software) {
        StartOnRoad(640, 480, 32, software);
        RunTable();
        TerminateLibrary();
        RunTable();
    }
};

TEST_F(ExtremeArgumentsTest, TableHoldsEveryDeclaredEntry) {
    std::set<std::string> inTable;
    for (const Entry& e : kEntries) inTable.insert(e.name);
    for (const std::string& name : DeclaredEntries()) EXPECT_TRUE(inTable.count(name)) << name;
}

// The table runs in a process of its own: it leaves every process-wide setting (the log, the file
// layer, the console ...) at some extreme that later tests would meet.
void RunTableInChild(const std::string& road) {
    const std::string dir = qvtest::CurrentDir() + "/extreme_table_" + road;
    const int code = lifetest::RunChild("ExtremeArgumentsTest.TableOnRoad", "QV_TABLE_ROAD=" + road, dir);
    const std::string output = qvtest::ReadFileBytes(dir + "/child_output.txt");
    EXPECT_EQ(code, 0) << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
}

TEST_F(ExtremeArgumentsTest, EveryEntryAnswersOnTheSurfaceRoadAndBetweenLives) {
    RunTableInChild("surfaces");
}

TEST_F(ExtremeArgumentsTest, EveryEntryAnswersInSoftwareRenderingAndBetweenLives) {
    RunTableInChild("software");
}

// The child side of the two above.
TEST_F(ExtremeArgumentsTest, TableOnRoad) {
    const char* road = std::getenv("QV_TABLE_ROAD");
    if (!road) GTEST_SKIP() << "runs only as a child of the table tests";
    RunOnRoad(std::string(road) == "software");
}

}  // namespace

// ---------------------------------------------------------------- the named cases

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint32_t kBlack = 0x000000;

std::vector<uint32_t> Frame() {
    return lifetest::ReadBackBufferRgb(kW, kH);
}
bool AllBlack(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p != kBlack) return false;
    return !pixels.empty();
}

enum Road { kSurfaces, kSoftware, kDevice };
const char* RoadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param == kSurfaces ? "Surfaces" : info.param == kSoftware ? "Software" : "Device";
}

// A windowed life of kW x kH on a road, drawing on the back buffer.
class ImpossibleArgumentsTest : public ExtremeArgumentsTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        ExtremeArgumentsTest::SetUp();
        StartOnRoad(kW, kH, 32, GetParam() == kSoftware, GetParam() == kDevice);
        SetFlipVBlankWait(0);
        ClearDrawTargetImage();
    }
    static uint32_t White() { return MakeScreenColorValue(255, 255, 255); }
};

TEST_P(ImpossibleArgumentsTest, ScreenModesNoSurfaceHoldsAreRefusedBeforeAnythingIsLetGo) {
    const int graph = CreateEmptyGraph(16, 16, 1);
    ASSERT_NE(graph, -1);
    const struct {
        int width, height, rate;
    } kModes[] = {{-100, 480, 60},    {-5, 480, 60},          {640, -5, 60},      {0, 480, 60},
                  {640, 0, 60},       {100000, 100000, 60},   {INT_MAX, 480, 60}, {640, INT_MAX, 60},
                  {16384, 16384, 60}, {INT_MIN, INT_MIN, 60}, {640, 480, -5}};
    for (const auto& m : kModes) {
        SCOPED_TRACE(std::to_string(m.width) + " x " + std::to_string(m.height) + " at " +
                     std::to_string(m.rate));
        EXPECT_EQ(ChangeScreenMode(m.width, m.height, 32, m.rate), -1);
        int w = 0, h = 0, bits = 0;
        GetScreenSizeAndDepth(&w, &h, &bits);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        int gw = 0, gh = 0;
        EXPECT_EQ(GetGraphWidthHeight(graph, &gw, &gh), 0) << "the graphs stay";
        EXPECT_EQ(DrawColorBox(0, 0, 8, 8, White(), 1), 0);
        ASSERT_EQ(Frame()[0], 0xFFFFFFu);
        ClearDrawTargetImage();
    }
}

TEST_P(ImpossibleArgumentsTest, WindowScalesNoWindowCanHaveAreRefusedAndTheScaleStays) {
    ASSERT_EQ(SetWindowScale(2.0), 0);
    Rect before{};
    GetDrawClientRect(&before);
    for (double scale : {1e5, 1e30, kInf, kNaN, 8192.0 / kW + 1.0}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(SetWindowScale(scale), -1);
        EXPECT_EQ(GetWindowScale(), 2.0);
        Rect now{};
        GetDrawClientRect(&now);
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
    }
    // Zero and below keep their meaning: the plain size.
    EXPECT_EQ(SetWindowScale(-kInf), 0);
    EXPECT_EQ(GetWindowScale(), 1.0);
    EXPECT_EQ(DrawColorBox(0, 0, 8, 8, White(), 1), 0);
    EXPECT_EQ(Frame()[0], 0xFFFFFFu);
}

TEST_P(ImpossibleArgumentsTest, StringsAndNumbersFarOffDrawNothingAndAnswer) {
    const int font = CreateFontToHandle(nullptr, 16, -1, 1, -1, 2, 0, -1, -1);
    ASSERT_NE(font, -1);
    const uint32_t white = White();
    ASSERT_EQ(CreateMaskLayer(), 0);
    // Only a font cached in memory writes into a program's picture.
    SetFontCacheTextureUse(0);
    const int memoryFont = CreateFontToHandle(nullptr, 16, -1, 1, -1, 2, 0, -1, -1);
    SetFontCacheTextureUse(1);
    ASSERT_NE(memoryFont, -1);
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageARGB8(64, 64, &image), 0);
    ASSERT_EQ(FillGraphImageColor(&image, 0, 0, 0, 0), 0);
    // What the mask entries answer at an ordinary place (a font cached in a texture cannot write
    // there: -1 on the device).
    const int maskAnswer = DrawStringIntoMaskWithFont(0, 0, 0, font, "abc");
    const int defaultMaskAnswer = DrawStringIntoMaskWithDefaultFont(0, 0, 0, "abc");
    for (int at : {INT_MAX, INT_MIN, INT_MAX - 10, -(1 << 29)}) {
        SCOPED_TRACE(at);
        for (auto [x, y] : {std::pair{at, 0}, std::pair{0, at}}) {
            EXPECT_EQ(DrawStringWithDefaultFont(x, y, "abc", white, 0), 0);
            EXPECT_EQ(DrawVerticalStringWithDefaultFont(x, y, "abc", white, 0), 0);
            EXPECT_EQ(DrawStringWithFontHandle(x, y, "abc", white, font, 0, 0), 0);
            EXPECT_EQ(DrawVerticalStringWithFontHandle(x, y, "abc", white, font, 0), 0);
            EXPECT_EQ(DrawFormatStringWithDefaultFont(x, y, white, "%d", 7), 0);
            EXPECT_EQ(DrawFormatStringWithFontHandle(x, y, white, font, "%d", 7), 0);
            EXPECT_EQ(DrawScaledStringWithDefaultFont(x, y, 2.0, 2.0, "abc", white, 0), 0);
            EXPECT_EQ(DrawScaledStringWithFontHandle(x, y, 2.0, 2.0, "abc", white, font, 0, 1), 0);
            EXPECT_EQ(DrawIntegerWithDefaultFont(x, y, INT_MIN, 10, white, 0), 0);
            EXPECT_EQ(DrawLabeledFloatWithFontHandle(x, y, "v", 1.5, 2, white, font, 0), 0);
            EXPECT_EQ(DrawStringIntoMaskWithFont(x, y, 1, font, "abc"), maskAnswer);
            EXPECT_EQ(DrawStringIntoMaskWithDefaultFont(x, y, 1, "abc"), defaultMaskAnswer);
            EXPECT_GT(
                DrawFontStringIntoGraphImage(x, y, "abc", -1, 0, &image, nullptr, memoryFont, 0, nullptr), 0);
        }
    }
    EXPECT_TRUE(AllBlack(Frame()));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(GetGraphImagePixelARGB(&image, x, y), 0u) << x << ", " << y;
    FreeGraphImage(&image);
    DeleteMaskLayer();
    DeleteFontHandle(memoryFont);
    // The widest spacing there is, and a pen that walks out of the int range.
    EXPECT_EQ(SetFontHandleSpacing(INT_MAX, font), 0);
    EXPECT_EQ(SetDefaultFontSpacing(INT_MAX), 0);
    EXPECT_EQ(DrawStringWithFontHandle(INT_MAX - 100, 0, "abcdef", white, font, 0, 0), 0);
    EXPECT_EQ(DrawStringWithDefaultFont(0, 0, "abcdef", white, 0), 0);
    EXPECT_GT(GetStringWidthWithDefaultFont("abcdef", -1, 0), 0);
    EXPECT_EQ(SetDefaultFontSpacing(0), 0);
    // More decimals than a double has come back at once, as the most it has.
    EXPECT_EQ(DrawFloatWithDefaultFont(0, 0, 1e30, INT_MAX, white, 0), 0);
    EXPECT_EQ(DrawLabeledFloatWithDefaultFont(0, 0, "v", 1e30, 1 << 30, white, 0), 0);
    EXPECT_EQ(DrawFloatWithFontHandle(0, 0, -1e30, INT_MAX, white, font, 0), 0);
    EXPECT_FALSE(AllBlack(Frame()));
    DeleteFontHandle(font);
}

TEST_P(ImpossibleArgumentsTest, LengthsAndScalesNoStringHasAreRefused) {
    const int font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_GT(GetStringWidthWithDefaultFont("abc", -1, 0), 0);
    for (int length : {-2, -5, INT_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(GetStringWidthWithDefaultFont("abc", length, 0), -1);
        EXPECT_EQ(GetStringWidthWithFont("abc", length, font, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithDefaultFont(2.0, "abc", length, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithFont(2.0, "abc", length, font, 0), -1);
    }
    for (double scale : {1e30, -1e30, kInf, kNaN}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(GetScaledStringWidthWithDefaultFont(scale, "abc", -1, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithFont(scale, "abc", -1, font, 0), -1);
        EXPECT_EQ(DrawScaledStringWithDefaultFont(0, 0, scale, scale, "abc", White(), 0), -1);
        EXPECT_EQ(DrawScaledStringWithFontHandle(0, 0, 1.0, scale, "abc", White(), font, 0, 0), -1);
    }
    EXPECT_TRUE(AllBlack(Frame()));
    // An edge wider than a glyph record can hold.
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 1, -1, INT_MAX, 0, -1, -1), -1);
    DeleteFontHandle(font);
}

TEST_P(ImpossibleArgumentsTest, GraphDrawsAndGrabsAtTheEndsOfTheRange) {
    const int graph = CreateEmptyGraph(32, 32, 1);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(DrawGraphRotatedAboutPivot(100, 100, INT_MIN, INT_MAX, 1.0, 0.0, graph, 1, 0), 0);
    // A corner past the range is drawn at the range's end.
    EXPECT_EQ(DrawGraphRotatedAboutPivot(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 1.0, 0.0, graph, 1, 1),
              DrawGraphMirrored(INT_MIN, INT_MAX, graph, 1));
    EXPECT_TRUE(AllBlack(Frame()));
    EXPECT_EQ(GrabScreenRectToGraph(INT_MIN, 0, 32, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, INT_MIN, 32, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, INT_MIN, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, 32, 32, graph, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ImpossibleArgumentsTest, ::testing::Values(kSurfaces, kSoftware, kDevice),
                         RoadName);

// Software rendering chosen, the screen not there: presenting has nothing to present to.
TEST_F(ExtremeArgumentsTest, PresentingBetweenLivesAnswersMinusOne) {
    auto expectRefused = [] {
        EXPECT_EQ(FlipOutputScreen(), -1);
        EXPECT_EQ(CopyBackToFront(), -1);
        EXPECT_EQ(ClearDrawTargetImage(), -1);
        EXPECT_EQ(RestoreGraphSystem(), -1);
    };
    SetSoftwareRenderFlag(1);
    {
        SCOPED_TRACE("before start-up");
        expectRefused();
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(FlipOutputScreen(), 0);
    EXPECT_EQ(ClearDrawTargetImage(), 0);
    // A program thread still presenting while the main thread ends the life.
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        while (!stop) FlipOutputScreen();
    });
    WaitMilliseconds(20);
    TerminateLibrary();
    WaitMilliseconds(20);
    stop = true;
    presenter.join();
    {
        SCOPED_TRACE("after the end");
        expectRefused();
    }
}

// Records a program forgot to pass: answered like their neighbours' refusals.
TEST(NullRecordsTest, EntriesGivenNoRecordAnswerMinusOne) {
    Rect rect{0, 0, 4, 4};
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageARGB8(4, 4, &image), 0);
    EXPECT_EQ(ClipRectToRect(nullptr, &rect), -1);
    EXPECT_EQ(ClipRectToRect(&rect, nullptr), -1);
    EXPECT_EQ(BltGraphImage(0, 0, 4, 4, 0, 0, nullptr, &image), -1);
    EXPECT_EQ(BltGraphImage(0, 0, 4, 4, 0, 0, &image, nullptr), -1);
    EXPECT_EQ(FillGraphImageColor(nullptr, 1, 2, 3, 4), -1);
    EXPECT_EQ(SetGraphImagePixel(nullptr, 0, 0, 1, 2, 3, 4), -1);
    int r = 0, g = 0, b = 0, a = 0;
    EXPECT_EQ(GetGraphImagePixel(nullptr, 0, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(GetGraphImagePixelARGB(nullptr, 0, 0), 0u);
    EXPECT_EQ(MirrorGraphImage(nullptr), -1);
    EXPECT_EQ(CreateGraphImageARGB8(4, 4, nullptr), -1);
    EXPECT_EQ(ComposeColorValue(nullptr, 1, 2, 3, 4), 0xFFFFFFFFu);
    EXPECT_EQ(MakeColorFormatFromMasks(nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0), -1);
    ColorFormat format{};
    EXPECT_EQ(MakeColorFormatFromMasks(&format, -1, 0xFF0000, 0xFF00, 0xFF, 0), -1);
    uint8_t info[kBitmapInfoMaxSize] = {};
    void* pixels = nullptr;
    EXPECT_EQ(MakeBitmapInfo24FromRows(nullptr, 4, 4, 0, image.pixels, &pixels), -1);
    EXPECT_EQ(MakeBitmapInfo24FromRows(info, 4, 4, 0, nullptr, &pixels), -1);
    EXPECT_EQ(MakeBitmapInfo24FromRows(info, 4, 4, 0, image.pixels, nullptr), -1);
    EXPECT_EQ(CheckMultiByteLeadChar(nullptr, 1), 0);
    // The record given is still whole and usable.
    EXPECT_EQ(FillGraphImageColor(&image, 10, 20, 30, 255), 0);
    EXPECT_EQ(GetGraphImagePixelARGB(&image, 3, 3), 0xFF0A141Eu);
    FreeGraphImage(&image);
}

}  // namespace

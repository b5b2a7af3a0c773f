// Sound system start-up and shut-down: the one state record of the sound core, the output
// device with its silent looping buffer, the device report in the log, and the deletion of
// every sound.
#include <cstring>

#include "app/subsystem_hooks.h"
#include "base/log.h"
#include "platform/sound/midi.h"
#include "platform/sound/sound.h"
#include "sound/music_core.h"
#include "sound/sound_core.h"

namespace {

// The silent buffer: 100 frames of 44100 Hz 16-bit stereo, looping for the device's life.
constexpr plat::PcmFormat kSilentFormat = {2, 44100, 16, 4};
constexpr int kSilentBytes = 100 * 4;

// Static storage starts as zeros, so the system counts as not started until InitSoundSystem has
// run.
SoundSystemState g_sound;

// Stands for the device object while the system is up.
int g_deviceToken;

const char* OkOrNo(bool flag) {
    return flag ? "OK" : "NO";
}

// A nonzero result asks for the next device; LogDeviceReport ends its list at the first 0.
int ListDirectSoundDevice(const plat::SoundOutputDevice& device) {
    WriteLogLineFmt("モジュール名:%15s  ドライバ記述:%s ", device.module.c_str(), device.description.c_str());
    return 1;
}

// The report is indented one level and the device list two, so both increases need their matching
// decrease or later log lines stay shifted.
void LogDeviceReport() {
    IncreaseLogIndent_NoLock();
    plat::SoundDeviceCaps caps = plat::GetSoundDeviceCaps();
    WriteLogText("DirectSound デバイスを列挙します\n");
    IncreaseLogIndent_NoLock();
    for (const plat::SoundOutputDevice& device : plat::ListSoundOutputDevices()) {
        if (!ListDirectSoundDevice(device)) break;
    }
    DecreaseLogIndent_NoLock();
    // Rates come in Hz and are shown in KHz, 44100 as 44.10; the memory sizes below are divided by
    // 1024.
    WriteLogLineFmt("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    double(caps.maxSecondaryRate) * 0.001, double(caps.minSecondaryRate) * 0.001);
    WriteLogLineFmt("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                    double(caps.totalHwMemBytes) / 1024, double(caps.freeHwMemBytes) / 1024);
    WriteLogText("利用可能サンプリング精度\n");
    WriteLogLineFmt(" プライマリ １６bit = %s  ８bit = %s ", OkOrNo(caps.primary16Bit),
                    OkOrNo(caps.primary8Bit));
    WriteLogLineFmt(" セカンダリ １６bit = %s  ８bit = %s \n", OkOrNo(caps.secondary16Bit),
                    OkOrNo(caps.secondary8Bit));
    WriteLogText("利用可能チャンネル\n");
    WriteLogLineFmt(" プライマリ MONO = %s  STEREO = %s ", OkOrNo(caps.primaryMono),
                    OkOrNo(caps.primaryStereo));
    WriteLogLineFmt(" セカンダリ MONO = %s  STEREO = %s \n", OkOrNo(caps.secondaryMono),
                    OkOrNo(caps.secondaryStereo));
    DecreaseLogIndent_NoLock();
}

// Start-up goes on without this buffer if it fails: the error is logged and silentBuffer stays
// null, which EndSoundSystem checks for.
void StartSilentBuffer() {
    g_sound.silentBuffer = plat::CreateSoundBuf(kSilentBytes, kSilentFormat);
    if (!g_sound.silentBuffer) {
        WriteLogText("無音バッファの作成に失敗しました");
        return;
    }
    void *p1, *p2;
    int l1, l2;
    if (plat::LockSoundBuf(g_sound.silentBuffer, 0, kSilentBytes, &p1, &l1, &p2, &l2) != 0) {
        WriteLogText("無音バッファのロックに失敗しました");
        plat::ReleaseSoundBuf(g_sound.silentBuffer);
        g_sound.silentBuffer = nullptr;
        return;
    }
    std::memset(p1, 0, size_t(l1));
    // A lock can hand out its range in two parts, and the second pointer is null when one part
    // covers it.
    if (p2) std::memset(p2, 0, size_t(l2));
    plat::UnlockSoundBuf(g_sound.silentBuffer, p1, l1, p2, l2);
    // The buffer is unlocked before it starts, and loops until EndSoundSystem stops it.
    plat::PlaySoundBuf(g_sound.silentBuffer, true);
}

// Mode 0: the device itself.
int StartDevice() {
    WriteLogText("DirectSound の初期化を行います\n");
    WriteLogText("DirectSound インターフェースの取得を行います....  ");
    if (!plat::OpenSoundDevice()) {
        WriteLogText("DirectSoundインターフェースの作成に失敗しました\n");
        return -1;
    }
    WriteLogText("成功\n");
    // Opening the device was the whole work, so this second step is reported as done straight
    // away.
    WriteLogText("引き続きインターフェースの初期化処理...  ");
    WriteLogText("成功\n");
    return 0;
}

}  // namespace

SoundSystemState& SoundSystem() {
    return g_sound;
}

// Zeroes the record without releasing what it points to: sounds, silent buffer and capture file
// would simply be forgotten. EndSoundSystem therefore has to come first if the system is running.
void ResetSoundSystemState() {
    std::memset(static_cast<void*>(&g_sound), 0, sizeof g_sound);
    ResetMusicState();
    ForgetCurrentMusic();
}

// InitSoundSystem reads the mode, so it has to be set before start-up. Mode 0 opens the plain
// device, 1 takes the music path, and other values make start-up fail.
int SetSoundSystemMode_NoLock(int mode) {
    g_sound.soundSystemMode = mode;
    return 0;
}

// Unlike SetSoftwareSoundMixing_NoLock this leaves existing sounds as they are, so it belongs
// before the first sound is made.
int SetSoundSoftwareMixing_NoLock(int flag) {
    g_sound.softwareMixing = flag ? 1 : 0;
    return 0;
}

// Refuses a second start until EndSoundSystem has run. A missing SoundFont does not prevent
// start-up.
int InitSoundSystem() {
    if (g_sound.started) return -1;
    const bool haveSoundFont = !plat::FindMidiSoundFont().empty();
    if (g_sound.soundSystemMode == 1) {
        WriteLogText("DirectSound8 の初期化を行います\n");
        // The performance's loader needs the synthesiser's SoundFont.
        if (!haveSoundFont) {
            WriteLogText("DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
            WriteLogText("前バージョンでの初期化処理に移ります\n");
            // The mode is lowered for good before the call repeats, so the second run takes the
            // mode 0 branch and the recursion is one level deep.
            g_sound.soundSystemMode = 0;
            return InitSoundSystem();
        }
        WriteLogLineFmt("%s  Device%d:%s ", "出力ポート", 0, "FluidSynth");
        if (!plat::OpenSoundDevice()) {
            WriteLogText("DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
            return -1;
        }
        g_sound.musicMasterVolume = plat::GetMidiMasterVolume();
    } else if (g_sound.soundSystemMode != 0 || StartDevice() != 0) {
        return -1;
    }
    // The mark is set before the rest because DeleteAllSounds_NoLock, called at the end, refuses
    // to work without it.
    g_sound.started = 1;
    StartSilentBuffer();
    g_sound.loadMode = 0;
    g_sound.oggSampleBytes = 2;
    // ProcessAllStreamSounds_NoLock walks from head to tail, so the two must be linked before
    // polling or the first stream sound.
    ListInit(&g_sound.streamHead, &g_sound.streamTail);
    LogDeviceReport();
    if (!haveSoundFont) WriteLogText("MIDI 演奏用の SoundFont が見つかりません、MIDI は演奏されません\n");
    WriteLogText("DirectSound の初期化は正常に終了しました\n");
    // On a fresh record this mainly sets currentFileSound to -1; the zero left by static storage
    // would pass for a handle.
    DeleteAllSounds_NoLock(0);
    return 0;
}

// Takes things down in dependency order: the capture gets its header while its frame count still
// stands, then sounds and music go, then the silent buffer, and the device they used closes last.
int EndSoundSystem() {
    if (!g_sound.started) return -1;
    if (g_sound.captureActive) EndSoundCapture();
    DeleteAllSounds_NoLock(0);
    EndMusicPlayback();
    g_sound.currentFileSound = -1;
    if (g_sound.silentBuffer) {
        plat::StopSoundBuf(g_sound.silentBuffer);
        plat::ReleaseSoundBuf(g_sound.silentBuffer);
        g_sound.silentBuffer = nullptr;
    }
    plat::CloseSoundDevice();
    g_sound.started = 0;
    WriteLogText("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int DeleteAllSounds_NoLock(int ignored) {
    if (!g_sound.started) return -1;
    for (int slot = 0; slot < kMaxSounds; ++slot) {
        // A ring owner waiting for its sharers goes when the last of them goes.
        if (SoundData* s = g_sound.table[slot]) DeleteSound_NoLock(MakeSoundHandle(slot, s->check), ignored);
    }
    // The file sound was one of the deleted ones; -1 keeps the next PlaySoundFile_NoLock from
    // deleting a handle that is gone.
    g_sound.currentFileSound = -1;
    return 0;
}

void* GetDirectSoundObject_NoLock() {
    // The address merely tells that the system is up; there is no device object behind it to call.
    return g_sound.started ? &g_deviceToken : nullptr;
}

void RegisterSoundSubsystem() {
    // The braces start the hooks as null, so a hook not assigned below is registered as null.
    SoundHooks hooks{};
    hooks.InitSoundSystem = &InitSoundSystem;
    hooks.EndSoundSystem = &EndSoundSystem;
    hooks.ProcessAllStreamSounds_NoLock = &ProcessAllStreamSounds_NoLock;
    hooks.StopCurrentMusic_NoLock = &StopCurrentMusic_NoLock;
    hooks.PollMusicPlayState_NoLock = &PollMusicPlayState_NoLock;
    hooks.OnMusicNotify = &OnMusicNotify;
    RegisterSoundHooks(hooks);
}

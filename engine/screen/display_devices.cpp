// The list of display devices: up to ten, enumerated on the first query, with their driver,
// description, video memory and 3D capability, and the device the next display object is
// created on.
#include <algorithm>
#include <cstring>

#include "base/system_report.h"
#include "screen/screen.h"
#include "screen/screen_log.h"
#include "screen/screen_state.h"

namespace screen {

namespace {

constexpr uint32_t kTextureCaps = plat::dd::kCapsTexture;

void CopyText(char* dst, const std::string& src) {
    size_t n = std::min(src.size(), size_t(kDeviceTextSize - 1));
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// One device: its object is made to read what it is, and let go again. A device whose object
// cannot be made is skipped; an eleventh and later device too.
void RecordDevice(const plat::dd::DeviceInfo& info) {
    ScreenState& s = Screen();
    plat::dd::Object* object = plat::dd::CreateObject(info.guid);
    if (!object) return;
    for (DisplayDeviceEntry& e : s.devices) {
        if (e.filled == 1) continue;
        plat::dd::DeviceIdentifier id = plat::dd::GetDeviceIdentifier(object);
        plat::dd::ObjectCaps caps = plat::dd::GetObjectCaps(object);
        memcpy(e.guid, info.guid, sizeof e.guid);
        CopyText(e.driverName, id.driver);
        CopyText(e.description, id.description);
        e.videoMemoryTotal = caps.videoMemoryTotal;
        e.has3D = (caps.surfaceCaps & kTextureCaps) ? 1 : 0;
        e.filled = 1;
        LogFmt("ドライバドライバ:%s ", e.driverName);
        LogFmt("ドライバ記述:%s ", e.description);
        LogFmt("３Ｄ機能の有無:%s ", e.has3D ? "あり" : "なし");
        LogFmt("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB ", caps.videoMemoryTotal / kBytesPerMB,
               caps.videoMemoryFree / kBytesPerMB);
        WriteLogText("\n");
        break;
    }
    plat::dd::ReleaseObject(object);
}

int EnsureEnumerated() {
    return Screen().deviceCount == 0 ? EnumDirectDrawDevices() : 0;
}

bool ValidIndex(int index) {
    return index >= 0 && index < Screen().deviceCount;
}

}  // namespace

int EnumDirectDrawDevices() {
    ScreenState& s = Screen();
    WriteLogText("DirectDraw デバイスを列挙します\n");
    LogIndentScope indent;
    memset(s.devices, 0, sizeof s.devices);
    for (const plat::dd::DeviceInfo& info : plat::dd::EnumerateDevices()) RecordDevice(info);
    s.deviceCount = 0;
    while (s.deviceCount < kMaxDisplayDevices && s.devices[s.deviceCount].filled == 1) ++s.deviceCount;
    return 0;
}

const uint8_t* SelectedDeviceGuid() {
    return Screen().deviceSelected ? Screen().selectedGuid : nullptr;
}

// The id is copied: a caller's id need not outlive the call.
int SetDirectDrawDeviceGuid_NoLock(const uint8_t* guid) {
    ScreenState& s = Screen();
    s.deviceSelected = guid ? 1 : 0;
    if (guid) memcpy(s.selectedGuid, guid, sizeof s.selectedGuid);
    return 0;
}

int SelectDirectDrawDevice_NoLock(int index) {
    EnsureEnumerated();
    if (!ValidIndex(index)) return -1;
    return SetDirectDrawDeviceGuid_NoLock(Screen().devices[index].guid);
}

int GetDirectDrawDeviceCount_NoLock() {
    EnsureEnumerated();
    return Screen().deviceCount;
}

const DisplayDeviceEntry* GetDirectDrawDeviceInfo_NoLock(int index) {
    EnsureEnumerated();
    return ValidIndex(index) ? &Screen().devices[index] : nullptr;
}

int GetDirectDrawDeviceText_NoLock(int index, char* buffer) {
    EnsureEnumerated();
    if (ValidIndex(index) && buffer) memcpy(buffer, Screen().devices[index].description, kDeviceTextSize);
    return 0;
}

}  // namespace screen

// The 3D back end's start-up on the display object: the device that renders at the screen's
// depth, a 16-bit Z format, the first device record, the nine texture-format slots and the
// texture edge limits, reported to the log; and the lookups from a graph's options to a slot.
#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "d3d/direct3d.h"
#include "graphics/image_bodies.h"
#include "image/color_format.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace d3d {

// Start-up builds one shared state in stages: the 3D object, a device description, a Z format, the
// first device record, then the texture-format slots and edge limits. Each stage uses what the
// earlier ones stored, so their order matters. Once the object exists, a failing stage releases it
// before returning, which leaves Up() false and lets start-up be called again. The lookups at the
// end turn creation options into a slot number and hand out pointers into the same state, so their
// answers mean something only after a successful start.
Direct3DState& State() {
    static Direct3DState* state = new Direct3DState();  // large: kept off the stack, never freed
    return *state;
}

}  // namespace d3d

using namespace d3d;
namespace p3 = plat::d3d;

namespace {

// Clearing the pointer is what makes Up() false and lets G_D3D_Initialize run again. Callers
// holding a device record delete it first, so the device goes before the object.
void ReleaseObject() {
    p3::ReleaseDirect3D(State().object);
    State().object = nullptr;
}

// The colour format is derived from the pixel format just stored, so the two halves of a slot
// describe the same layout. Whatever the slot held before is overwritten.
void FillSlot(int slot, const plat::dd::PixelFormat& f) {
    TextureFormatData& s = State().slots[slot];
    MakeDDPFFromMasks_NoLock(&s.pixelFormat, f.bits, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
    MakeColorFormatFromDDPF_NoLock(&s.pixelFormat, &s.format);
}

bool SlotEmpty(int slot) {
    return State().slots[slot].format.bitDepth == 0;
}

// Sorts the device's texture formats into the slots; false without a 16-bit format lacking
// alpha.
bool SortTextureFormats(p3::Device* device) {
    Direct3DState& st = State();
    // SlotEmpty reads a zero bit depth as empty, so the slots must be cleared before the first
    // format is sorted.
    memset(st.slots, 0, sizeof st.slots);
    bool found = false;
    const ColorFormat* screenFormat = screen::GetScreenColorFormat_NoLock();
    for (const plat::dd::PixelFormat& f : p3::EnumTextureFormats(device)) {
        if (f.depthMask || !(f.redMask | f.greenMask | f.blueMask))
            continue;  // depth, alpha or luminance only
        DDPixelFormat pf{};
        ColorFormat cf{};
        MakeDDPFFromMasks_NoLock(&pf, f.bits, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
        MakeColorFormatFromDDPF_NoLock(&pf, &cf);
        if (cf.alphaWidth) {
            // Formats with alpha are recognised by their alpha mask alone: four bits go to slot 2,
            // eight bits to slots 3 and 5, one bit to slot 4. Other masks are dropped. A later
            // format with the same mask replaces the earlier one, unlike the opaque formats below.
            switch (cf.alphaMask) {
                case 0xF000:
                    FillSlot(2, f);
                    break;
                case 0xFF000000u:
                    FillSlot(3, f);
                    FillSlot(5, f);
                    break;
                case 0x8000:
                    FillSlot(4, f);
                    break;
                default:
                    break;
            }
            continue;
        }
        // Opaque formats count only at 16 or 32 bits; a 24-bit one gives -1 and is skipped.
        int slot = cf.bitDepth == 16 ? 0 : cf.bitDepth == 32 ? 1 : -1;
        if (slot < 0) continue;
        if (slot == 0) found = true;
        // The first format wins unless a later one is the screen's own.
        if (SlotEmpty(slot) || (screenFormat && CompareDDPFWithColorFormat_NoLock(&cf, screenFormat)))
            FillSlot(slot, f);
    }
    if (!found) return false;
    // Each pair is an empty slot and the slot it copies from. The order matters because a slot
    // filled by one pair can feed a later one: with no opaque 32-bit format, slot 1 takes slot 0,
    // and slot 7 then takes the same format through slot 1. Slots 6 to 8 are not filled by the
    // loop above, so they get their formats here.
    static const int kCopies[][2] = {{1, 0}, {3, 2}, {4, 2}, {5, 3}, {6, 0}, {7, 1}, {8, 3}};
    for (const auto& c : kCopies)
        if (SlotEmpty(c[0])) st.slots[c[0]] = st.slots[c[1]];
    return true;
}

void ReportSlots() {
    Direct3DState& st = State();
    IncreaseLogIndent_NoLock();
    WriteLogLineFmt("テクスチャ最大幅:%u 最小幅:%u ", unsigned(st.maxEdge), unsigned(st.minEdge));
    WriteLogLineFmt("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
                    (st.deviceDesc.textureCaps & p3::kTextureCapsPow2) ? 1 : 0,
                    (st.deviceDesc.textureCaps & p3::kTextureCapsSquareOnly) ? 1 : 0);
    WriteLogText("テクスチャピクセルフォーマット\n");
    WriteLogText("\t通常グラフィック用\n");
    // Slot 0 is the 16-bit choice and slot 1 the 32-bit one. When slot 1 was copied from slot 0,
    // both lines show the same 16-bit format.
    for (int i = 0; i < 2; ++i) {
        const ColorFormat& f = st.slots[i].format;
        WriteLogLineFmt("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned(f.bitDepth), unsigned(f.redWidth),
                        unsigned(f.greenWidth), unsigned(f.blueWidth));
        WriteLogLineFmt("\t\t RED:%06x GREEN:%06x BLUE:%06x \n", f.redMask, f.greenMask, f.blueMask);
    }
    WriteLogText("\tアルファチャンネル付きグラフィック用\n");
    for (int i = 2; i < 4; ++i) {
        const ColorFormat& f = st.slots[i].format;
        WriteLogLineFmt("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned(f.bitDepth),
                        unsigned(f.alphaWidth), unsigned(f.redWidth), unsigned(f.greenWidth),
                        unsigned(f.blueWidth));
        WriteLogLineFmt("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x \n", f.alphaMask, f.redMask,
                        f.greenMask, f.blueMask);
    }
    DecreaseLogIndent_NoLock();
}

// Names what would draw for the device; a renderer that rasterises on the processor is said to
// be left unused, and how to use it anyway.
void ReportRenderer() {
    p3::RendererInfo r = p3::DescribeRenderer(false);
    if (!r.known) return;
    IncreaseLogIndent_NoLock();
    WriteLogLineFmt("レンダラー:%s  ドライバ:%s ", r.renderer.c_str(), r.driver.c_str());
    // This only writes to the log; the device search in G_D3D_Initialize does not look at the
    // answer.
    if (r.software && !p3::SoftwareRendererAllowed())
        WriteLogText(
            "ソフトウェアで描画するレンダラーのため使用しません (環境変数 QV_ALLOW_SOFTWARE_GL=1 "
            "で使用します)\n");
    DecreaseLogIndent_NoLock();
}

// The fallback applies when the smaller value is 0, even if the other is usable: 0 and 1024 with
// fallback 256 give 256, while 2048 and 1024 give 1024.
uint32_t MinNonZero(uint32_t a, uint32_t b, uint32_t fallback) {
    uint32_t v = a < b ? a : b;
    return v ? v : fallback;
}

}  // namespace

// Returns 0 when the back end is up and -1 on failure. A call while it is already up also returns
// -1 and leaves the running state untouched.
int G_D3D_Initialize() {
    Direct3DState& st = State();
    if (st.object) return -1;
    WriteLogText("Direct3D 関連の初期化を行います\n");
    // This wipes the device records too, so it has to stay behind the check for a live object;
    // otherwise pointers to devices in use would be lost.
    memset(&st, 0, sizeof st);
    WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    st.object = p3::CreateDirect3D(screen::GetDirectDrawObject_NoLock());
    if (!st.object) {
        WriteLogText("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
    ReportRenderer();

    // The first transform-and-lighting device that renders at the screen's depth; else the
    // last plain one that does. Emulation devices are never taken.
    bool found = false;
    int bits = screen::Screen().requestedBits;
    for (const p3::DeviceDesc& d : p3::EnumDevices(st.object)) {
        if (d.kind != p3::DeviceKind::TnLHal && d.kind != p3::DeviceKind::Hal) continue;
        // A screen depth other than 16 or 32 makes need 0, which rejects every device, so start-up
        // ends at the check after the loop.
        uint32_t need = bits == 16 ? p3::kRenderDepth16 : bits == 32 ? p3::kRenderDepth32 : 0;
        if (!need || !(d.renderDepths & need)) continue;
        found = true;
        st.deviceDesc = d;
        // Leaving the loop only here lets a later plain device replace an earlier one. For plain
        // A, plain B, then transform-and-lighting C, all fitting, C is taken; without C it would
        // be B.
        if (d.kind == p3::DeviceKind::TnLHal) break;
    }
    if (!found) {
        WriteLogText("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
        ReleaseObject();
        return -1;
    }

    found = false;
    for (const plat::dd::PixelFormat& z : p3::EnumZBufferFormats(st.object)) {
        // Only a pure depth format of exactly 16 bits passes, and the first one ends the search.
        // Deeper formats are passed over even when listed earlier.
        if (!z.depthMask || z.alphaMask || z.redMask || z.greenMask || z.blueMask || z.bits != 16) continue;
        st.zFormat = DDPixelFormat{sizeof(DDPixelFormat), 0x400, 0, uint32_t(z.bits), 0, z.depthMask, 0, 0};
        found = true;
        break;
    }
    if (!found) {
        WriteLogText("使用可能なＺバッファが見つかりませんでした\n");
        G_D3D_DeleteAllDeviceRecords();
        ReleaseObject();
        return -1;
    }

    plat::dd::Surface* front = screen::GetScreenFrontSurface_NoLock();
    int index = G_D3D_CreateDeviceRecord(front);
    // A negative index means there is no record to delete, so only the object is released here;
    // the failures further down delete the records first.
    if (index < 0) {
        ReleaseObject();
        return -1;
    }
    st.currentDevice = index;
    G_D3D_SetRenderTarget(index, front);
    p3::Device* device = st.records[index].device;
    int result = 0;
    // The count runs down, so stage 0 is set last and result holds its answer. That answer alone
    // decides whether start-up goes on.
    for (int stage = 3; stage >= 0; --stage)
        result = p3::SetTextureStageState(device, stage, p3::kTssAddress, p3::kAddressClamp);
    if (result != p3::kOk) {
        G_D3D_DeleteAllDeviceRecords();
        ReleaseObject();
        return -1;
    }
    if (!SortTextureFormats(device)) {
        WriteLogText("使用可能なテクスチャフォーマットが見つかりませんでした\n");
        G_D3D_DeleteAllDeviceRecords();
        ReleaseObject();
        return -1;
    }
    st.endSceneEachCall = 1;
    st.minEdge = int32_t(MinNonZero(st.deviceDesc.minTextureWidth, st.deviceDesc.minTextureHeight, 32));
    st.maxEdge = int32_t(MinNonZero(st.deviceDesc.maxTextureWidth, st.deviceDesc.maxTextureHeight, 256));
    // The target limit is never below the texture limit: a reported target side of 0 with a
    // maxEdge of 2048 gives 2048.
    st.maxTargetEdge = std::max(int32_t(st.deviceDesc.maxTargetSide), st.maxEdge);
    st.captureMethodPlain = st.captureMethodAlpha = -1;
    st.softwareDrawing = 0;
    st.fourCornerSubdivision = 0;
    // The vertex colour of the draw settings as they stand: the state was just zeroed.
    G_D3D_UpdateDiffuseColorForBlend();
    ReportSlots();
    WriteLogText("Direct3D 関連の初期化は正常に終了しました\n");
    // Set last, after each step that can fail; a failed start leaves it at the 0 from the clearing
    // above.
    st.initialised = 1;
    return 0;
}

// The 3D object itself stays, and callers release it afterwards. Zeroing a record frees its place
// and discards vertices still waiting in its batch. Records not in use are skipped, so a second
// call does nothing.
int G_D3D_DeleteAllDeviceRecords() {
    Direct3DState& st = State();
    for (D3DDeviceData& r : st.records) {
        if (!r.inUse) continue;
        p3::ReleaseDevice(r.device);
        memset(&r, 0, sizeof r);
        WriteLogText("３Ｄデバイスの削除は正常に終了しました\n");
    }
    return 0;
}

// ---------------------------------------------------------------- slot lookups

int GetTextureFormatIndex3D_NoLock(const GraphCreateOptions* o) {
    if (!o) return 0;
    // Any depth other than 16, including an unset 0, counts as 32-bit.
    int w = o->bitDepth == 16 ? 0 : 1;
    if (o->drawValid) return o->alphaChannel == 1 || o->alphaTest == 1 ? 8 : 6 + w;
    if (o->alphaChannel) return 2 + w;
    if (o->alphaTest) return 4 + w;
    return w;
}

// The slot is not checked, so it must be from 0 to kSlotCount - 1. The pointer leads into the
// shared state, and what it points to changes when start-up runs again.
const DDPixelFormat* GetTexturePixelFormatByIndex3D_NoLock(int slot) {
    return &State().slots[slot].pixelFormat;
}

const ColorFormat* GetTextureColorFormatByIndex3D_NoLock(int slot) {
    return &State().slots[slot].format;
}

const DDPixelFormat* GetTexturePixelFormat3D_NoLock(const GraphCreateOptions* o) {
    return GetTexturePixelFormatByIndex3D_NoLock(GetTextureFormatIndex3D_NoLock(o));
}

const ColorFormat* GetTextureColorFormat3D_NoLock(const GraphCreateOptions* o) {
    return GetTextureColorFormatByIndex3D_NoLock(GetTextureFormatIndex3D_NoLock(o));
}

namespace {
// The flags are stored in single bytes and should be 0 or 1: the slot lookup compares them with 1
// for drawable graphs.
GraphCreateOptions FromFlags(int alphaChannel, int alphaTest, int is32Bit, int renderTarget) {
    GraphCreateOptions o{};
    o.alphaChannel = uint8_t(alphaChannel);
    o.alphaTest = uint8_t(alphaTest);
    o.drawValid = uint8_t(renderTarget);
    o.bitDepth = is32Bit ? 32 : 16;
    return o;
}
}  // namespace

const DDPixelFormat* GetTexturePixelFormatFromFlags3D_NoLock(int alphaChannel, int alphaTest, int is32Bit,
                                                             int renderTarget) {
    // The options live only for this call, but the pointer returned leads into the slots and so
    // stays valid afterwards.
    GraphCreateOptions o = FromFlags(alphaChannel, alphaTest, is32Bit, renderTarget);
    return GetTexturePixelFormat3D_NoLock(&o);
}

const ColorFormat* GetTextureColorFormatFromFlags3D_NoLock(int alphaChannel, int alphaTest, int is32Bit,
                                                           int renderTarget) {
    GraphCreateOptions o = FromFlags(alphaChannel, alphaTest, is32Bit, renderTarget);
    return GetTextureColorFormat3D_NoLock(&o);
}

const DDPixelFormat* GetZBufferPixelFormat3D_NoLock() {
    return &State().zFormat;
}

// Copies the format out, so the caller's version is unaffected by a later start-up. Null options
// copy slot 0; a null destination returns -1.
int CopyTextureColorFormat3D(ColorFormat* dest, const GraphCreateOptions* options) {
    if (!dest) return -1;
    *dest = *GetTextureColorFormat3D_NoLock(options);
    return 0;
}

// Either pointer may be null when only one limit is wanted.
int GetTextureEdgeLimits3D_NoLock(int* minEdge, int* maxEdge) {
    if (minEdge) *minEdge = State().minEdge;
    if (maxEdge) *maxEdge = State().maxEdge;
    return 0;
}

// Platform layer, display module: the 3D device's copy of a surface. The device module installs
// its operations; the surfaces' reads, writes and fills ask it to bring the memory up to date
// first, and what the device drew on a primary is read back and shown in its window at most once
// a display refresh. Depends on the display clock and the primary's showing (display_surfaces.cpp).
#include <algorithm>

#include "platform/display/display.h"
#include "platform/display/display_internal.h"
#include "platform/system/system.h"

namespace plat::dd {

namespace {

// ---------------------------------------------------------------- state

MirrorOps g_mirrorOps{};

// ---------------------------------------------------------------- helpers

bool SameMirrorRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where the device's copy of a primary holds pixels the memory has not; empty for other surfaces.
Rect DeviceAheadOnPrimary(Surface* s) {
    if (!s->primary || !s->mirrorAhead || !g_mirrorOps.aheadIn) return Rect{};
    return g_mirrorOps.aheadIn(s, s->mirror, WholeSurface(s));
}

// Runs a step that may take the device's newer pixels into a primary's memory: what it took is
// still to be shown in the window, so it joins the primary's unshown changes.
template <class Step>
void KeepingDeviceDrawingUnshown(Surface* s, Step step) {
    const Rect before = DeviceAheadOnPrimary(s);
    step();
    if (before.left < before.right && !SameMirrorRect(before, DeviceAheadOnPrimary(s))) AddUnshown(s, before);
}

// Gives the window what the device drew on the primary: what the copy still holds newer is read
// back, with what reads and writes of the memory took from it meanwhile.
void ShowDeviceArea(Surface* s, uint64_t nowMicros) {
    s->deviceUnshown = false;
    s->deviceShownMicros = nowMicros;
    ShowPrimary(s, DeviceAheadOnPrimary(s));
}

}  // namespace

// ---------------------------------------------------------------- the surfaces' side

void AddUnshown(Surface* s, const Rect& changed) {
    Rect& r = s->unshown;
    if (changed.left < changed.right && changed.top < changed.bottom)
        r = r.left < r.right ? Rect{std::min(r.left, changed.left), std::min(r.top, changed.top),
                                    std::max(r.right, changed.right), std::max(r.bottom, changed.bottom)}
                             : changed;
}

void BeforeRead(Surface* s, const Rect& area) {
    if (!s || !s->mirrorAhead) return;
    KeepingDeviceDrawingUnshown(
        s, [&] { s->mirrorAhead = g_mirrorOps.readBack && g_mirrorOps.readBack(s, s->mirror, area); });
}

void BeforeWrite(Surface* s, const Rect& area) {
    if (!s || !s->mirror) return;
    if (g_mirrorOps.memoryWritten)
        KeepingDeviceDrawingUnshown(s,
                                    [&] { s->mirrorAhead = g_mirrorOps.memoryWritten(s, s->mirror, area); });
    else
        BeforeRead(s, area);
}

void BeforeFill(Surface* s, const Rect& area, uint32_t value) {
    if (s && s->mirror && g_mirrorOps.memoryFilled)
        KeepingDeviceDrawingUnshown(
            s, [&] { s->mirrorAhead = g_mirrorOps.memoryFilled(s, s->mirror, area, value); });
    else
        BeforeWrite(s, area);
}

void BeforeDepthFilled() {
    if (g_mirrorOps.depthFilled) g_mirrorOps.depthFilled();
}

void MirrorDropped(Surface* s) {
    if (s->mirror && g_mirrorOps.dropped) g_mirrorOps.dropped(s, s->mirror);
}

Rect LateSourcePart(Surface* src, const Surface* dst, const Rect& area) {
    if (src == dst || !src->mirrorAhead || !g_mirrorOps.aheadIn) return Rect{};
    const Rect late = g_mirrorOps.aheadIn(src, src->mirror, area);
    const int64_t lateSize = int64_t(late.right - late.left) * (late.bottom - late.top),
                  size = int64_t(area.right - area.left) * (area.bottom - area.top);
    return late.left < late.right && late.top < late.bottom && lateSize * 4 <= size ? late : Rect{};
}

// ---------------------------------------------------------------- the device's side

void SetMirrorOps(const MirrorOps* ops) {
    g_mirrorOps = ops ? *ops : MirrorOps{};
}

void SetSurfaceMirror(Surface* surface, void* mirror) {
    if (!surface) return;
    surface->mirror = mirror;
    if (!mirror) surface->mirrorAhead = false;
}

void* GetSurfaceMirror(Surface* surface) {
    return surface ? surface->mirror : nullptr;
}

void MarkMirrorAhead(Surface* surface) {
    if (!surface || !surface->mirror) return;
    surface->mirrorAhead = true;
    // Whatever path drew, the pump shows it if no scene's end does first.
    if (surface->primary) surface->deviceUnshown = true;
}

void ShowDeviceDrawing(Surface* surface) {
    if (!surface || !surface->primary || !surface->deviceUnshown) return;
    const uint64_t now = MicroClock();
    if (now - surface->deviceShownMicros >= DisplayPeriodMicros()) ShowDeviceArea(surface, now);
}

uint64_t ShowDeviceDrawingDue() {
    const uint64_t period = DisplayPeriodMicros();
    uint64_t next = 0;
    for (Object* o : LiveObjects()) {
        Surface* s = o->primary;
        if (!s || !s->deviceUnshown) continue;
        const uint64_t now = MicroClock(), since = now - s->deviceShownMicros;
        if (since >= period)
            ShowDeviceArea(s, now);
        else if (next == 0 || period - since < next)
            next = period - since;
    }
    return next;
}

}  // namespace plat::dd

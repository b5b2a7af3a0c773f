// Platform layer, 3D device module: the GL copies of display surfaces, each side brought up to
// date over what changed: uploads of the memory, read-backs of what GL drew, the framebuffers
// drawn on. Depends on OpenGL 3.3 core and the display module.
#include <ctime>
#include <vector>

#include "platform/d3d/d3d_gl.h"

namespace plat::d3d {

namespace {

// Uploads use a unit of their own, so the stages' bindings stay as the states set them.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + kStageCount;

// How a channel of a memory format is read and written: its place, its width, and (for
// widths up to 8 bits) its values expanded to 8 bits, rounded. The per-pixel helpers below are
// inlined even in unoptimised builds, where a call for each channel of each pixel made every
// upload and read-back of a debug or sanitized program several times slower.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, width = 0;
    uint8_t expand[256] = {};
};
void Describe(Channel& c, uint32_t mask) {
    c.mask = mask;
    c.shift = mask ? __builtin_ctz(mask) : 0;
    c.width = mask ? __builtin_popcount(mask) : 0;
    const uint32_t max = mask >> c.shift;
    if (mask && c.width <= 8)
        for (uint32_t v = 0; v <= max; ++v) c.expand[v] = uint8_t((v * 255 + max / 2) / max);
}
[[gnu::always_inline]] inline uint8_t Expand(const Channel& c, uint32_t v) {
    if (!c.mask) return 0;
    const uint32_t x = (v & c.mask) >> c.shift;
    if (c.width <= 8) return c.expand[x];
    const uint32_t max = c.mask >> c.shift;
    return uint8_t((uint64_t(x) * 255 + max / 2) / max);
}
[[gnu::always_inline]] inline uint32_t Narrow(const Channel& c, uint8_t v) {
    if (!c.mask) return 0;
    return (uint32_t(v) >> (8 - std::min(c.width, 8))) << c.shift & c.mask;
}
struct Channels {
    Channel red, green, blue, alpha;
    explicit Channels(const dd::PixelFormat& f) {
        Describe(red, f.redMask);
        Describe(green, f.greenMask);
        Describe(blue, f.blueMask);
        Describe(alpha, f.alphaMask);
    }
};
// Little-endian, as the memory formats are.
[[gnu::always_inline]] inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
[[gnu::always_inline]] inline void StorePixel(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
// A memory pixel as GL keeps it (blue in the low byte). Memory formats without alpha carry the
// colour key's mask in alpha.
[[gnu::always_inline]] inline uint32_t GlPixel(const dd::RawPixels& raw, const Channels& c, uint32_t v) {
    const dd::PixelFormat& f = raw.format;
    const uint32_t channels = f.redMask | f.greenMask | f.blueMask;
    uint32_t a = 255;
    if (f.alphaMask)
        a = Expand(c.alpha, v);
    else if (raw.hasKey && (v & channels) == (raw.key & channels))
        a = 0;
    return uint32_t(Expand(c.blue, v)) | uint32_t(Expand(c.green, v)) << 8 |
           uint32_t(Expand(c.red, v)) << 16 | a << 24;
}
// 32-bit memory laid out as GL's blue, green, red, alpha bytes.
bool IsBgra32(const dd::PixelFormat& f) {
    return f.bits == 32 && f.redMask == 0x00FF0000u && f.greenMask == 0x0000FF00u &&
           f.blueMask == 0x000000FFu && (f.alphaMask == 0 || f.alphaMask == 0xFF000000u);
}

SyncCounters g_sync{};

std::vector<uint8_t>& Scratch() {
    static std::vector<uint8_t>& scratch = *new std::vector<uint8_t>;
    return scratch;
}

// The surface's area of the memory, clipped to both sides' sizes.
Area Clip(const Mirror* m, const dd::RawPixels& raw, Area a) {
    return Intersect(a, Area{0, 0, std::min(m->width, raw.width), std::min(m->height, raw.height)});
}

// Sends the memory's pixels of the area to the GL copy. Memory formats without alpha carry
// the colour key's mask in alpha.
void Upload(Mirror* m, Area area) {
    dd::RawPixels raw = dd::GetRawPixels(m->surface);
    area = Clip(m, raw, area);
    if (area.Empty()) return;
    const int bytes = (raw.format.bits + 7) / 8;
    const int w = area.right - area.left, h = area.bottom - area.top;
    const dd::PixelFormat& f = raw.format;
    const uint8_t* first =
        raw.pixels + size_t(area.top) * size_t(raw.pitch) + size_t(area.left) * size_t(bytes);
    ++g_sync.uploads;
    g_sync.uploadedPixels += int64_t(w) * h;
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, m->texture);
    if (IsBgra32(f) && f.alphaMask) {
        // The memory is already what GL keeps.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, raw.pitch / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, first);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    std::vector<uint8_t>& bgra = Scratch();
    bgra.resize(size_t(w) * size_t(h) * 4);
    uint32_t* out = reinterpret_cast<uint32_t*>(bgra.data());
    const uint32_t channels = f.redMask | f.greenMask | f.blueMask;
    const uint32_t key = raw.key & channels;
    if (IsBgra32(f)) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = first + size_t(y) * size_t(raw.pitch);
            for (int x = 0; x < w; ++x, ++out) {
                const uint32_t v = LoadPixel(in + size_t(x) * 4, 4) & 0x00FFFFFFu;
                *out = raw.hasKey && v == key ? v : v | 0xFF000000u;
            }
        }
    } else {
        const Channels c(f);
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = first + size_t(y) * size_t(raw.pitch);
            for (int x = 0; x < w; ++x, in += bytes, ++out) *out = GlPixel(raw, c, LoadPixel(in, bytes));
        }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
}

void ReadArea(Mirror* m, Area area);

void ClearArea(const Area& a, GLbitfield buffer) {
    if (a.Empty()) return;
    glScissor(a.left, a.top, a.right - a.left, a.bottom - a.top);
    glClear(buffer);
}

// What a clear changes of the GL state a draw may have set up already (a texture's fill is
// taken while the draw's states go out), put back as it was.
class KeptDrawState {
  public:
    KeptDrawState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_);
        scissorTest_ = glIsEnabled(GL_SCISSOR_TEST);
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
    }
    ~KeptDrawState() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer_));
        glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
        if (scissorTest_)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
        glDepthMask(depthMask_);
    }
    KeptDrawState(const KeptDrawState&) = delete;
    KeptDrawState& operator=(const KeptDrawState&) = delete;

  private:
    GLint framebuffer_ = 0, scissor_[4] = {};
    GLboolean scissorTest_ = GL_FALSE, colourMask_[4] = {}, depthMask_ = GL_TRUE;
};

// GL takes the fill over what 'need' holds of it. What GL holds of it grows as one rectangle:
// the bands around the last one are cleared.
void TakeFill(Mirror* m, PendingFill& f, const Area& need, bool depth) {
    const Area want = Intersect(f.area, need);
    if (want.Empty() || Covers(f.done, want)) return;
    const Area grown = Bound(f.done, want);
    const KeptDrawState kept;
    const GLbitfield buffer = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m->framebuffer);
    glEnable(GL_SCISSOR_TEST);
    if (depth) {
        glDepthMask(GL_TRUE);
        glClearDepth(double(f.value) / 65535.0);
    } else {
        const uint32_t c = f.value;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                     float(c >> 24) / 255.0f);
    }
    const Area& d = f.done;
    if (d.Empty()) {
        ClearArea(grown, buffer);
    } else {
        ClearArea(Area{grown.left, grown.top, grown.right, d.top}, buffer);
        ClearArea(Area{grown.left, d.bottom, grown.right, grown.bottom}, buffer);
        ClearArea(Area{grown.left, d.top, d.left, d.bottom}, buffer);
        ClearArea(Area{d.right, d.top, grown.right, d.bottom}, buffer);
    }
    f.done = grown;
    if (Covers(f.done, f.area)) f = PendingFill{};
}

}  // namespace

void TakeFills(Mirror* m, const Area& area, bool depth) {
    if (!m->framebuffer) return;
    TakeFill(m, m->fill, area, false);
    // GL neither reads nor writes depths without the test.
    if (depth) TakeFill(m, m->depthFill, area, true);
}

void SendStale(Mirror* m) {
    const dd::RawPixels raw = dd::GetRawPixels(m->surface);
    const bool keyed = raw.hasKey && !raw.format.alphaMask;
    if (keyed != m->keyed || (keyed && raw.key != m->key)) {
        m->keyed = keyed;
        m->key = raw.key;
        if (!m->ahead.Empty() && m->framebuffer) {
            FlushPendingDraws();
            ReadArea(m, m->ahead);
            m->ahead = Area{};
        }
        m->stale = Area{0, 0, m->width, m->height};
    }
    if (m->stale.Empty()) return;
    Upload(m, m->stale);
    // GL now holds the memory's pixels there, the fill's among them.
    if (Covers(m->stale, m->fill.area)) m->fill = PendingFill{};
    m->stale = Area{};
}

void SendStaleTexture(Mirror* m) {
    SendStale(m);
    // Sampled anywhere: GL takes all of a pending fill.
    TakeFill(m, m->fill, m->fill.area, false);
    // The key's mask in alpha is made as pixels go up: what GL drew on a keyed copy without
    // alpha comes down and goes up again to get it.
    if (!m->keyed || m->ahead.Empty() || !m->framebuffer) return;
    FlushPendingDraws();
    ReadArea(m, m->ahead);
    Upload(m, m->ahead);
    m->ahead = Area{};
}

namespace {

// Takes the GL copy's pixels of the area into the memory.
void ReadAreaPixels(Mirror* m, Area area) {
    dd::RawPixels raw = dd::GetRawPixels(m->surface);
    area = Clip(m, raw, area);
    if (area.Empty()) return;
    const dd::PixelFormat& f = raw.format;
    const int bytes = (f.bits + 7) / 8;
    const int w = area.right - area.left, h = area.bottom - area.top;
    uint8_t* first = raw.pixels + size_t(area.top) * size_t(raw.pitch) + size_t(area.left) * size_t(bytes);
    ++g_sync.readBacks;
    g_sync.readPixels += int64_t(w) * h;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (IsBgra32(f)) {
        glPixelStorei(GL_PACK_ROW_LENGTH, raw.pitch / 4);
        glReadPixels(area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, first);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (!f.alphaMask)
            for (int y = 0; y < h; ++y) {
                uint8_t* row = first + size_t(y) * size_t(raw.pitch);
                for (int x = 0; x < w; ++x) row[size_t(x) * 4 + 3] = 0;
            }
        return;
    }
    std::vector<uint8_t>& bgra = Scratch();
    bgra.resize(size_t(w) * size_t(h) * 4);
    glReadPixels(area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    const Channels c(f);
    const uint8_t* in = bgra.data();
    for (int y = 0; y < h; ++y) {
        uint8_t* out = first + size_t(y) * size_t(raw.pitch);
        for (int x = 0; x < w; ++x, in += 4, out += bytes) {
            const uint32_t v = Narrow(c.blue, in[0]) | Narrow(c.green, in[1]) | Narrow(c.red, in[2]) |
                               Narrow(c.alpha, in[3]);
            StorePixel(out, bytes, v);
        }
    }
}

double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The read-back waits for the drawing in any case; the wait is counted apart from the copy.
void ReadArea(Mirror* m, Area area) {
    const double start = Seconds();
    glFinish();
    const double drawn = Seconds();
    ReadAreaPixels(m, area);
    const double end = Seconds();
    g_sync.drawWaitSeconds += drawn - start;
    g_sync.readBackSeconds += end - drawn;
}

Area AreaOf(const plat::Rect& r) {
    return Area{r.left, r.top, r.right, r.bottom};
}

// The memory is about to be read over the area: the GL copy's newer pixels there come down.
// True while the GL copy still has newer pixels elsewhere.
bool ReadBack(dd::Surface*, void* mirror, const plat::Rect& rect) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m) return false;
    const Area area = Intersect(m->ahead, AreaOf(rect));
    if (area.Empty()) return !m->ahead.Empty();
    if (!m->framebuffer || !MakeCurrent()) return true;
    FlushPendingDraws();
    SendStale(m);
    ReadArea(m, area);
    if (Covers(area, m->ahead)) m->ahead = Area{};
    return !m->ahead.Empty();
}

// The memory is about to be written over the area: it is brought up to date there first, and
// the area joins the memory's newer pixels. True while the GL copy has newer pixels elsewhere.
bool MemoryWritten(dd::Surface*, void* mirror, const plat::Rect& rect) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m) return false;
    const Area written = AreaOf(rect);
    if (written.Empty()) return !m->ahead.Empty();
    // Collected draws read the GL copies as they are now.
    FlushPendingDraws();
    Area stale = Bound(m->stale, written);
    if (!Intersect(m->ahead, stale).Empty()) {
        if (!m->framebuffer || !MakeCurrent()) {
            m->stale = stale;
            return true;
        }
        if (!m->stale.Empty()) {
            SendStale(m);
            stale = written;
        }
        const Area area = Intersect(m->ahead, stale);
        ReadArea(m, area);
        if (Covers(area, m->ahead)) m->ahead = Area{};
    }
    m->stale = stale;
    // GL takes a pending fill under what is written, so that taking the rest of it later never
    // clears what goes up from there; a fill the memory will send up whole is dropped instead.
    if (Covers(stale, m->fill.area))
        m->fill = PendingFill{};
    else if (!m->fill.area.Empty() && MakeCurrent())
        TakeFill(m, m->fill, written, false);
    return !m->ahead.Empty();
}

// The memory is about to be filled over the area with one value: a copy drawn on takes the
// same fill, when and where a draw or a read needs it, so that neither side sends the other its
// pixels there (a cleared frame costs GL only what is drawn on it). Other copies, and a key that
// changed, take it as a write.
bool MemoryFilled(dd::Surface* surface, void* mirror, const plat::Rect& rect, uint32_t value) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m) return false;
    const dd::RawPixels raw = dd::GetRawPixels(m->surface);
    const Area area = Clip(m, raw, AreaOf(rect));
    const bool keyed = raw.hasKey && !raw.format.alphaMask;
    if (area.Empty() || !m->framebuffer || keyed != m->keyed || (keyed && raw.key != m->key) ||
        !MakeCurrent())
        return MemoryWritten(surface, mirror, rect);
    // Collected draws lie under the fill.
    FlushPendingDraws();
    // A fill pending elsewhere is taken first: one is kept at a time.
    if (!Covers(area, m->fill.area)) TakeFill(m, m->fill, m->fill.area, false);
    m->fill = PendingFill{area, Area{}, GlPixel(raw, Channels(raw.format), value)};
    // Pixels of either side's newer area inside the fill are alike on both once GL takes it.
    if (Covers(area, m->stale)) m->stale = Area{};
    if (Covers(area, m->ahead)) m->ahead = Area{};
    // GL's newer pixels that stay (the fill covers them only in part) are read from GL: it takes
    // the fill under them at once.
    TakeFill(m, m->fill, m->ahead, false);
    return !m->ahead.Empty();
}

void Dropped(dd::Surface* surface, void* mirror) {
    auto* m = static_cast<Mirror*>(mirror);
    if (m) FlushPendingDraws();
    dd::SetSurfaceMirror(surface, nullptr);
    if (g_gl.lastTarget == m) g_gl.lastTarget = nullptr;
    if (m && MakeCurrent()) {
        if (m->framebuffer) glDeleteFramebuffers(1, &m->framebuffer);
        if (m->depth) glDeleteRenderbuffers(1, &m->depth);
        glDeleteTextures(1, &m->texture);
    }
    delete m;
}

void DepthFilled() {
    FlushPendingDraws();
}

plat::Rect AheadIn(dd::Surface*, void* mirror, const plat::Rect& rect) {
    const auto* m = static_cast<const Mirror*>(mirror);
    const Area a = m ? Intersect(m->ahead, AreaOf(rect)) : Area{};
    return a.Empty() ? plat::Rect{} : plat::Rect{a.left, a.top, a.right, a.bottom};
}

}  // namespace

const dd::MirrorOps kMirrorOps{ReadBack, MemoryWritten, MemoryFilled, Dropped, DepthFilled, AheadIn};

Mirror* MirrorOf(dd::Surface* s) {
    if (auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(s))) return m;
    dd::RawPixels raw = dd::GetRawPixels(s);
    if (raw.width <= 0 || raw.height <= 0) return nullptr;
    auto* m = new Mirror;
    m->surface = s;
    m->width = raw.width;
    m->height = raw.height;
    m->alpha = raw.format.alphaMask != 0;
    m->stale = Area{0, 0, raw.width, raw.height};
    glActiveTexture(kUploadUnit);
    glGenTextures(1, &m->texture);
    glBindTexture(GL_TEXTURE_2D, m->texture);
    // Kept in GL's blue, green, red, alpha order: the order of the engine's 32-bit pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, raw.width, raw.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    dd::SetSurfaceMirror(s, m);
    return m;
}

bool EnsureFramebuffer(Mirror* m) {
    if (m->framebuffer) return true;
    glGenFramebuffers(1, &m->framebuffer);
    glGenRenderbuffers(1, &m->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, m->width, m->height);
    glBindFramebuffer(GL_FRAMEBUFFER, m->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m->texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    return true;
}

SyncCounters GetSyncCounters() {
    return g_sync;
}

void ResetSyncCounters() {
    g_sync = SyncCounters{};
}

}  // namespace plat::d3d

// Image bodies: the table of pixel stores behind the tiles of graphs. A body is a display
// surface (with an attached Z surface) or a memory image (with a Z image); tiles share bodies
// by reference count, and a body's storage can be released and made again around a display
// rebuild while its record and handle stay.
#include "graphics/image_bodies.h"

#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/handle_table.h"
#include "graphics/prepared_pixels.h"
#include "image/color_format.h"

namespace dd = plat::dd;

namespace {

HandleTable<ImageBody, kImageBodyCapacity, kImageBodyHandleType> g_bodies;
PreparedGraphPixels* g_offered = nullptr;

int SlotOf(int handle) {
    return handle & 0xFFFF;
}

// The offered surface memory, when it was made for a surface body of b's size in the screen's
// format; null otherwise.
dd::AheadPixels* OfferedSurfaceMemory(const ImageBody* b) {
    PreparedGraphPixels* p = g_offered;
    const GraphScreenOps& ops = ScreenOps();
    const ColorFormat* format = ops.screenColorFormat ? ops.screenColorFormat() : nullptr;
    if (!p || !p->SurfaceReady() || b->options[0] != 0 || !format) return nullptr;
    const dd::AheadPixels* memory = p->SurfaceMemory();
    const bool fits = memory->Width() == b->width && memory->Height() == b->height &&
                      SameChannelLayout(*format, p->SurfaceShape().format);
    return fits ? p->SurfaceMemory() : nullptr;
}

// A display surface for a body: off-screen, in video memory unless it must live in system
// memory; one more try in system memory when video memory refuses. Over the offered memory when
// it fits.
int CreateBodySurface(ImageBody* b, int body) {
    dd::Object* object = ScreenObject();
    if (!object) return -1;
    b->formatIndex = kBodyFormatScreen;
    GraphScreenOps ops = ScreenOps();
    int screenWidth = ops.screenWidth ? ops.screenWidth() : 0;
    dd::SurfaceDesc desc{};
    desc.width = b->width;
    desc.height = b->height;
    bool system = b->options[3] == 1 || b->width > screenWidth || ScreenSoftwareRender();
    desc.caps =
        dd::kCapsOffscreen | (system ? dd::kCapsSystemMemory : dd::kCapsVideoMemory | dd::kCaps3DDevice);
    dd::AheadPixels* memory = OfferedSurfaceMemory(b);
    if (dd::CreateSurface(object, desc, b->surface, memory) != dd::kOk) {
        desc.caps = dd::kCapsOffscreen | dd::kCapsSystemMemory;
        if (dd::CreateSurface(object, desc, b->surface, memory) != dd::kOk) {
            b->surface = nullptr;
            WriteLogText("標準サーフェスの作成に失敗しました\n");
            return -1;
        }
    }
    if (memory && !memory->Held()) g_offered->SurfaceTaken(body);
    b->options[3] = (dd::GetCaps(b->surface) & dd::kCapsVideoMemory) ? 0 : 1;
    b->options[2] = 1;
    return 0;
}

// The offered image becomes the body's when it was made as the body's shape says.
bool TakeOfferedImage(ImageBody* b, int body, int pixelType, int alpha, uint32_t key) {
    PreparedGraphPixels* p = g_offered;
    if (!p || !p->Ready() || b->options[7]) return false;
    const MEMIMG& made = p->Image();
    if (made.magic != kMemImgMagic || made.width != b->width || made.height != b->height ||
        made.pixelType != pixelType || made.alphaFlag != alpha || made.colorKey != key || made.paletteFlag ||
        made.pixelsBorrowed)
        return false;
    p->GiveImage(&b->image, body);
    return true;
}

int CreateBodyMemImg(ImageBody* b, int body) {
    // A still valid image is kept: its pixels are what a rebuild must not lose.
    if (b->image.magic == kMemImgMagic) return 0;
    if (b->options[6] == 1) return InitMemImg(&b->image, b->width, b->height, -1, 0, kMemImg8, 0, 0, 1);
    int pixelType, alpha;
    uint32_t key;
    MemImgBodyShape(b->options, &pixelType, &alpha, &key);
    b->formatIndex = (pixelType == kMemImg565 ? kBodyFormatMemImg : kBodyFormatMemImg + 2) + alpha;
    if (TakeOfferedImage(b, body, pixelType, alpha, key)) return 0;
    if (InitMemImg(&b->image, b->width, b->height, -1, key, pixelType, b->options[7], alpha, 1) != 0) {
        WriteLogText("メモリイメージの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// The body's key colour as its memory image compares it: a palette image's key is the index of
// the first entry holding the colour (none, 0xFFFF, when no entry does, so that entry 0 stays
// visible); other images compare whole pixels, composed as the transfers write them.
void ComposeMemImgKey(ImageBody* b) {
    MEMIMG& img = b->image;
    if (img.magic != kMemImgMagic || (img.pixelType != kMemImg565 && img.pixelType != kMemImgXrgb)) return;
    const uint32_t c = b->colorKey;
    const uint32_t value =
        ComposeColorValue_NoLock(GetStdColorFormat(img.pixelType, img.alphaFlag, 0), int(c >> 16 & 0xFF),
                                 int(c >> 8 & 0xFF), int(c & 0xFF), 255);
    if (!img.paletteFlag) {
        SetMemImgColorKey(&img, value);
        return;
    }
    uint32_t key = 0xFFFF;
    for (int i = 0; i < img.paletteCount && i < 256; ++i) {
        const bool same = img.pixelType == kMemImg565
                              ? reinterpret_cast<const uint16_t*>(img.palette)[i] == (value & 0xFFFF)
                              : (img.palette[i] & 0xFFFFFF) == (value & 0xFFFFFF);
        if (same) {
            key = uint32_t(i);
            break;
        }
    }
    SetMemImgColorKey(&img, key);
}

}  // namespace

void MemImgBodyShape(const uint8_t* options, int* pixelType, int* alpha, uint32_t* key) {
    *alpha = options[1] != 0;
    *pixelType = options[5] == 16 ? kMemImg565 : kMemImgXrgb;
    *key = 0xFFFF;
    if (options[7] != 1) {
        uint32_t c = GetDrawSettings().transColor;
        *key = ComposeColorValue_NoLock(GetStdColorFormat(*pixelType, *alpha, 0), int(c >> 16 & 0xFF),
                                        int(c >> 8 & 0xFF), int(c & 0xFF), 255);
    }
}

int SettleImageBodyOptions(uint8_t* options) {
    if (options[0] == 1) {
        options[3] = 0;
        if (options[2] == 1 || options[1] == 1) options[4] = 0;
    } else {
        if (options[1] == 1 || options[6] == 1) options[3] = 1;
        options[2] = 1;
        options[4] = 0;
    }
    return options[3] == 1 || (ScreenSoftwareRender() == 1 && ScreenDisplayBits() != 8);
}

void OfferPreparedPixels(PreparedGraphPixels* prepared) {
    g_offered = prepared;
}

ImageBody* GetImageBodyRecord(int body) {
    return g_bodies.Find(body);
}

int GetImageBodyCount() {
    return g_bodies.count;
}

void ForgetAllImageBodies() {
    g_bodies.Clear();
}

const ColorFormat* ImageBodyColorFormat(const ImageBody* body) {
    if (body->memImgForm) return body->image.format;
    if (body->options[0] == 1)
        return TextureOps().colorFormat ? TextureOps().colorFormat(body->formatIndex) : nullptr;
    const GraphScreenOps& ops = ScreenOps();
    return ops.screenColorFormat ? ops.screenColorFormat() : nullptr;
}

int AddImageBody(int refCount, int width, int height, uint32_t colorKey, const uint8_t* options) {
    if (g_bodies.Full()) return WriteLogText("サーフェスのデータ数が許容量を越えました。\n");
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return -1;
    int slot = g_bodies.NextSlot();
    auto* b = static_cast<ImageBody*>(AllocTrackedZero_NoLock(int(sizeof(ImageBody)), __FILE__, __LINE__));
    if (!b) return WriteLogText("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    memcpy(b->options, options, 8);
    b->width = uint16_t(width);
    b->height = uint16_t(height);
    b->refCount = refCount;
    b->colorKey = colorKey;
    b->memImgForm = SettleImageBodyOptions(b->options);
    int handle = g_bodies.Insert(slot, b);
    if (CreateImageBodyStorage(handle) != 0) {
        DeleteImageBody(handle);
        return -1;
    }
    ApplyImageBodyColorKey(handle);
    return handle;
}

int CreateImageBodyStorage(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (b->surface) return 0;
    int result;
    if (b->options[0] == 1) {
        const GraphTextureOps& tex = TextureOps();
        result = tex.createStorage ? tex.createStorage(b) : -1;
        if (result != 0) {
            WriteLogText("テクスチャサーフェスの作成に失敗しました\n");
            WriteLogLineFmt("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d", b->options[2],
                            b->options[1], b->options[4], b->options[5]);
        }
    } else if (b->memImgForm) {
        result = CreateBodyMemImg(b, body);
    } else {
        result = CreateBodySurface(b, body);
    }
    if (result != 0) {
        if (b->surface) dd::Release(b->surface);
        b->surface = nullptr;
        FreeMemImg(&b->image);
        memset(&b->image, 0, sizeof b->image);
        return -1;
    }
    int wanted = b->zWanted;
    b->zWanted = 0;
    SetImageBodyZBuffer(body, wanted);
    return 0;
}

int IncImageBodyRefCount(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    return b ? ++b->refCount : -1;
}

int DecImageBodyRefCount(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    return b ? --b->refCount : -1;
}

int SetImageBodyZBuffer(int body, int flag) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (!b->memImgForm && !ScreenObject()) return -1;
    flag = flag ? 1 : 0;
    bool has = b->memImgForm ? b->zImage.magic == kMemImgMagic : b->zSurface != nullptr;
    if (flag == b->zWanted && has == (flag == 1)) return 0;
    if (b->options[2] == 0) return -1;
    if (flag == 0) {
        if (b->memImgForm) {
            FreeMemImg(&b->zImage);
        } else if (b->zSurface) {
            dd::DeleteAttachedSurface(b->surface, b->zSurface);
            dd::Release(b->zSurface);
            b->zSurface = nullptr;
        }
        b->zWanted = 0;
        return 0;
    }
    if (!has) {
        if (b->memImgForm) {
            if (InitZBufferMemImg(&b->zImage, b->width, b->height) != 0)
                return WriteLogText("Ｚバッファの作成に失敗しました");
        } else {
            dd::SurfaceDesc desc{};
            desc.caps = dd::kCapsZBuffer | dd::kCapsVideoMemory;
            desc.width = b->width;
            desc.height = b->height;
            desc.hasFormat = true;
            desc.format = dd::PixelFormat{16, 0, 0, 0, 0, 0xFFFF};
            if (dd::CreateSurface(ScreenObject(), desc, b->zSurface) != dd::kOk) {
                b->zSurface = nullptr;
                return WriteLogText("Ｚバッファの作成に失敗しました");
            }
            dd::AddAttachedSurface(b->surface, b->zSurface);
            dd::BltDepthFill(b->zSurface, nullptr, 0xFFFF);  // nothing in front yet
        }
    }
    b->zWanted = 1;
    return 0;
}

// The body's transparent colour in a texture format's colour channels.
static uint32_t TextureKeyValue(const ImageBody* b, const ColorFormat* f) {
    return ComposeColorValue_NoLock(f, int(b->colorKey >> 16 & 0xFF), int(b->colorKey >> 8 & 0xFF),
                                    int(b->colorKey & 0xFF), 0) &
           (f->redMask | f->greenMask | f->blueMask);
}

int ApplyImageBodyColorKey(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (b->memImgForm) {
        ComposeMemImgKey(b);
        return 0;
    }
    if (!b->surface) return 0;
    const GraphScreenOps& ops = ScreenOps();
    uint32_t value = 0;
    if (b->options[0] == 1) {
        // A texture keys in its own format.
        if (const ColorFormat* f = ImageBodyColorFormat(b)) value = TextureKeyValue(b, f);
    } else if (b->options[5] != 8 && ops.makeScreenColorValue)
        value = ops.makeScreenColorValue(int(b->colorKey >> 16 & 0xFF), int(b->colorKey >> 8 & 0xFF),
                                         int(b->colorKey & 0xFF));
    if (dd::SetColorKey(b->surface, value) != dd::kOk)
        return WriteLogText("標準サーフェスのカラーキーの設定に失敗しました\n");
    return 0;
}

// A texture that took its transparent colour into its alpha (a format with alpha, the picture
// without an alpha channel of its own) takes a new colour the same way: the pixels of that
// colour clear, every other one opaque.
int RekeyImageBodyAlpha(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b || b->options[0] != 1 || b->options[1] != 0 || b->options[6] != 0 || b->memImgForm) return 0;
    const ColorFormat* f = ImageBodyColorFormat(b);
    if (!f || !f->alphaMask || (f->bitDepth != 16 && f->bitDepth != 32)) return 0;
    int pitch = 0;
    uint8_t* pixels = nullptr;
    if (LockImageBody(body, &pitch, &pixels, 0, nullptr, nullptr) != 0) return -1;
    const uint32_t channels = f->redMask | f->greenMask | f->blueMask;
    const uint32_t key = TextureKeyValue(b, f);
    const size_t bytes = f->bitDepth / 8;
    for (int y = 0; y < b->height; ++y) {
        uint8_t* p = pixels + size_t(y) * size_t(pitch);
        for (int x = 0; x < b->width; ++x, p += bytes) {
            uint32_t v = 0;
            memcpy(&v, p, bytes);
            v = (v & channels) == key ? v & ~f->alphaMask : v | f->alphaMask;
            memcpy(p, &v, bytes);
        }
    }
    UnlockImageBody(body, nullptr);
    return 0;
}

int LockImageBody(int body, int* pitch, uint8_t** pixels, int writeOnly, const Rect* rect,
                  const ColorFormat** format) {
    (void)writeOnly;  // memory surfaces keep their pixels either way
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (format) *format = ImageBodyColorFormat(b);
    if (b->lockCount != 0) {
        // Locked already, perhaps for another rectangle (a graph and one derived from it share
        // the body): the pixels handed out start at this rectangle's corner.
        const Rect whole{0, 0, b->width, b->height};
        const Rect& at = rect ? *rect : whole;
        uint8_t* p = b->lockedPixels;
        int lockPitch = b->lockedPitch;
        if (b->memImgForm) {
            p = b->image.pixels + size_t(at.top) * size_t(b->image.pitch) +
                size_t(at.left) * size_t(MemImgBytesPerPixel(&b->image));
        } else if (b->surface) {
            // A second lock of the surface, let go at once, brings the rectangle up to date from
            // the device as the first did for its own.
            dd::LockInfo info{};
            const plat::Rect r{at.left, at.top, at.right, at.bottom};
            if (dd::Lock(b->surface, &r, info) != dd::kOk)
                return WriteLogText("グラフィックのロックに失敗しました");
            dd::Unlock(b->surface);
            p = info.pixels;
            lockPitch = info.pitch;
        }
        if (pitch && pixels) {
            *pitch = lockPitch;
            *pixels = p;
        }
        ++b->lockCount;
        return -2;
    }
    if (b->memImgForm) {
        if (b->image.magic != kMemImgMagic) return -1;
        // The pixels handed out may be written: what was derived from them is stale until the
        // last unlock makes it again (only where it was valid, so that the reads of a draw
        // target's pixels cost nothing more).
        b->remakeDerived = b->image.runCodesValid;
        b->image.runCodesValid = b->image.premultipliedValid = 0;
        b->lockedPitch = b->image.pitch;
        b->lockedPixels = b->image.pixels;
        if (rect)
            b->lockedPixels += size_t(rect->top) * size_t(b->image.pitch) +
                               size_t(rect->left) * size_t(MemImgBytesPerPixel(&b->image));
    } else {
        dd::LockInfo info{};
        plat::Rect r{};
        if (rect) r = plat::Rect{rect->left, rect->top, rect->right, rect->bottom};
        if (!b->surface || dd::Lock(b->surface, rect ? &r : nullptr, info) != dd::kOk)
            return WriteLogText("グラフィックのロックに失敗しました");
        b->lockedPitch = info.pitch;
        b->lockedPixels = info.pixels;
    }
    if (pitch && pixels) {
        *pitch = b->lockedPitch;
        *pixels = b->lockedPixels;
    }
    b->lockCount = 1;
    return 0;
}

int UnlockImageBody(int body, const Rect*) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b || b->lockCount == 0) return -1;
    if (--b->lockCount != 0) return 0;
    if (b->memImgForm && b->remakeDerived) RemakeMemImgDerived(&b->image);
    b->remakeDerived = 0;
    if (!b->memImgForm && b->surface) dd::Unlock(b->surface);
    return 0;
}

const Rect* PieceAreaInBody(int body, const Rect& piece) {
    const ImageBody* b = GetImageBodyRecord(body);
    return b && b->refCount > 1 ? &piece : nullptr;
}

int FillImageBody(int body, int r, int g, int b, int a, const Rect* area) {
    ImageBody* rec = GetImageBodyRecord(body);
    if (!rec) return -1;
    if (rec->memImgForm) {
        // No surface to fill: the memory image takes the colour in its own format.
        if (rec->image.magic != kMemImgMagic) return -1;
        Rect whole{0, 0, rec->image.width, rec->image.height};
        FillMemImgRect(&rec->image, area ? area : &whole,
                       ComposeColorValue_NoLock(rec->image.format, r, g, b, a));
        rec->image.premultipliedValid = rec->image.runCodesValid = 0;
        return 0;
    }
    const ColorFormat* format = ImageBodyColorFormat(rec);
    if (!ScreenObject() || !rec->surface || !format) return -1;
    const plat::Rect place =
        area ? plat::Rect{area->left, area->top, area->right, area->bottom} : plat::Rect{};
    dd::BltColorFill(rec->surface, area ? &place : nullptr, ComposeColorValue_NoLock(format, r, g, b, a));
    return 0;
}

int RestoreImageBodyIfLost(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b || !b->surface) return 0;
    if (dd::IsLost(b->surface) != dd::kErrSurfaceLost) return 0;
    dd::Restore(b->surface);
    return -1;
}

int ReleaseImageBodyStorage(int body) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (b->memImgForm) {
        FreeMemImg(&b->zImage);
        FreeMemImg(&b->image);
        return 0;
    }
    if (b->zSurface) {
        if (b->surface) dd::DeleteAttachedSurface(b->surface, b->zSurface);
        dd::Release(b->zSurface);
        b->zSurface = nullptr;
    }
    if (b->surface) dd::Release(b->surface);
    b->surface = nullptr;
    b->lockCount = 0;
    return 0;
}

int DeleteImageBody(int body) {
    ReleaseImageBodyStorage(body);
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    if (b->deleteFlag) *b->deleteFlag = 1;
    FreeTracked_NoLock(b);
    g_bodies.Remove(SlotOf(body));
    return 0;
}

int SetImageBodyDeleteFlagPointer(int body, int* flag) {
    ImageBody* b = GetImageBodyRecord(body);
    if (!b) return -1;
    b->deleteFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

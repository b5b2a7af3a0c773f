// GraphImage, the engine's plain software image, and the image-loader table: ten program
// slots tried first, then the built-in readers in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"

constexpr int kUserImageLoaderSlots = 10;
// No image is larger than this many bytes of pixels, nor wider or taller than kMaxImageSide.
constexpr int64_t kMaxImageBytes = int64_t(256) << 20;
constexpr int kMaxImageSide = 65535;

// The most bytes of pixels an image reader accepts for one picture (kMaxImageBytes unless
// lowered, e.g. by a fuzzing harness that must not spend its time on huge pictures). The
// setter clamps to 1..kMaxImageBytes and returns the previous limit.
int64_t SetImageReaderByteLimit_NoLock(int64_t bytes);
int64_t ImageReaderByteLimit();

// Row pitch for a width and bytes per pixel, rounded up to 4 bytes; -1 when the width, the
// height or the resulting pitch × height is out of range (computed in 64 bits).
int64_t GraphImagePitchFor(int width, int height, int bytesPerPixel);

int CreateGraphImageARGB8_NoLock(int width, int height, GraphImage* image);
int CreateGraphImageXRGB8_NoLock(int width, int height, GraphImage* image);
int CreateGraphImageRGB24_NoLock(int width, int height, GraphImage* image);
int FreeGraphImage_NoLock(GraphImage* image);
int FreeGraphImage2_NoLock(GraphImage* image);
int FillGraphImageColor_NoLock(GraphImage* image, int r, int g, int b, int a);
int SetGraphImagePixel_NoLock(GraphImage* image, int x, int y, int r, int g, int b, int a);
int GetGraphImagePixel_NoLock(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a);
uint32_t GetGraphImagePixelARGB_NoLock(const GraphImage* image, int x, int y);
int BltGraphImage_NoLock(int srcX, int srcY, int width, int height, int destX, int destY,
                         const GraphImage* src, GraphImage* dest);
int MirrorGraphImage_NoLock(GraphImage* image);
int LoadGraphImageFromStream_NoLock(StreamData* stream, GraphImage* image);
// The program's loader slots as they stand, and the dispatch over such a copy: a decode that
// runs with the lock given up takes the copy under the lock first.
struct UserImageLoaders {
    ImageLoader slots[kUserImageLoaderSlots];
};
UserImageLoaders GetUserImageLoaders_NoLock();
int LoadGraphImageWithLoaders(StreamData* stream, GraphImage* image, const UserImageLoaders& loaders);
// Decodes an encoded picture held in memory through such a copy: safe with the lock given up
// (see LibraryLockGivenUp). 0, or -1.
int DecodePictureBytes(const void* data, int size, const UserImageLoaders& loaders, GraphImage* image);
// Puts the pixels of a picture decoded with the lock given up on the allocator's list.
void AdoptGraphImage_NoLock(GraphImage* image);
int AddUserImageLoader_NoLock(ImageLoader loader);
int RemoveUserImageLoader_NoLock(ImageLoader loader);

// The built-in readers, in the order the dispatch tries them. Each is given the stream at its
// start, returns 0 when it decoded it, and otherwise -1 with nothing of its own left allocated.
int DecodeBmpImage(StreamData* stream, GraphImage* image);
int DecodeJpegImage(StreamData* stream, GraphImage* image);
int DecodePngImage(StreamData* stream, GraphImage* image);
int DecodeBgraImage(StreamData* stream, GraphImage* image);
int DecodeTgaImage(StreamData* stream, GraphImage* image);
int DecodeDdsImage(StreamData* stream, GraphImage* image);

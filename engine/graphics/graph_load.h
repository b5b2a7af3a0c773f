// Graphs loaded from picture files (plain or inside archives, through the file-access table),
// with the "_a" alpha companion, divided and mirrored, reloaded into existing graphs, and from
// the program's registered resources.
#pragma once

#include <cstddef>

#include "QvLib.h"
#include "graphics/graph_from_image.h"

// The companion's name: the name up to its extension's dot (a dot after the last path
// separator), "_a", then the extension. False when it does not fit in size bytes.
bool MakeAlphaCompanionName(const char* name, char* out, size_t size);
int DecodeImageFile(const char* fileName, const void* memory, int size, int fromMemory, int dibFlag,
                    int mirror, GraphImage* image, void** bitmapInfo, void** bits);
// 0 with the alpha picture, 1 with the main picture alone, -1 when the main one fails.
int LoadGraphImageAndAlpha_NoLock(const char* fileName, const void* memory, int size, int fromMemory,
                                  const void* alphaMemory, int alphaSize, int alphaMode, GraphImage* image,
                                  GraphImage* alpha, int mirror);
int LoadGraphWithOptions_NoLock(const char* fileName, int textureAsked, int mirror, int movieMode,
                                DecodeLock lock = DecodeLock::Held);
int LoadDivGraphWithOptions_NoLock(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                   int* handles, int textureAsked, int mirror,
                                   DecodeLock lock = DecodeLock::Held);
int ReloadGraphFile_NoLock(const char* fileName, int graph, int mirror, DecodeLock lock = DecodeLock::Held);
int ReloadGraphFileDivided_NoLock(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                  const int* handles, int mirror, DecodeLock lock = DecodeLock::Held);
int LoadGraphFromBmpResource_NoLock(int resourceId);
int LoadGraphFromResource_NoLock(const char* name, const char* type);
int LoadDivGraphFromResource_NoLock(const char* name, const char* type, int allNum, int xNum, int yNum,
                                    int xSize, int ySize, int* handles);
int LoadGraphFileAsBlendGraph_NoLock(const char* fileName, DecodeLock lock = DecodeLock::Held);
int LoadAndDrawGraph_NoLock(int x, int y, const char* fileName, int transparent,
                            DecodeLock lock = DecodeLock::Held);
uint32_t* GetGraphMovieFramePixels_NoLock(int graph);
// A decoded picture as a DIB section in the format asked for (null: 24 bits).
DibSection* CreateDIBGraph_NoLock(const char* fileName, const void* memory, int size, int fromMemory,
                                  int mirror, ColorFormat* format);
int CreateDIBGraphFromFileWithAlpha_NoLock(const char* fileName, DibSection** bitmap,
                                           DibSection** alphaBitmap, int mirror, ColorFormat* format);
int CreateDIBGraphWithAlpha_NoLock(const char* fileName, const void* memory, int size,
                                   const void* alphaMemory, int alphaSize, int fromMemory,
                                   DibSection** bitmap, DibSection** alphaBitmap, int mirror,
                                   ColorFormat* format);

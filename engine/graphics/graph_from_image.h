// Graphs made from pictures a program holds: a GraphImage, a BITMAPINFO with its bits, or an
// encoded picture in memory; one graph, a refill of one, a set of divided graphs, a refill of a
// set.
#pragma once

#include "QvLib.h"
#include "base/library_lock.h"

class PreparedGraphPixels;
struct NewGraphForecast;

// Whether a graph made from the picture (and its alpha picture) has alpha.
bool GraphImageWantsAlpha(const GraphImage* image, const GraphImage* alpha);
// Once a load that made a graph's pixels ahead (as made says) has the lock again: when the
// settings new graphs depend on changed meanwhile (a mode change), the pixels are made again with
// the lock given up once more, a few times at most; past that the graph's making converts them.
void PrepareForTheGraphNow_NoLock(PreparedGraphPixels* prepared, NewGraphForecast made, int textureAsked,
                                  GraphImage* image, GraphImage* alpha);
int CreateGraphForGraphImage_NoLock(const GraphImage* image, const GraphImage* alpha, int textureAsked);
// With prepared (the pixels made ahead from this picture), the graph takes them where they fit it.
int CreateGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int textureAsked,
                                              int mirror, int mirrorInPlace,
                                              PreparedGraphPixels* prepared = nullptr);
int CreateGraphFromGraphImageDefault_NoLock(const GraphImage* image);
int ReloadGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int graph, int mirror,
                                              int mirrorInPlace);
int CreateDivGraphFromGraphImage_NoLock(GraphImage* image, GraphImage* alpha, int allNum, int xNum, int yNum,
                                        int xSize, int ySize, int* handles, int textureAsked, int mirror,
                                        int mirrorInPlace, PreparedGraphPixels* prepared = nullptr);
int ReloadDivGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int allNum, int xNum,
                                                 int yNum, int xSize, int ySize, const int* handles,
                                                 int mirror, int mirrorInPlace);
int CreateQVDivGraph_NoLock(const GraphImage* image, const GraphImage* alpha, int allNum, int xNum, int yNum,
                            int xSize, int ySize, int* handles, int textureAsked);
// From an encoded picture in memory (and its alpha picture).
int CreateGraphFromMemoryFile_NoLock(const void* data, int size, const void* alphaData, int alphaSize,
                                     int textureAsked, int mirror, DecodeLock lock = DecodeLock::Held);
int ReloadGraphFromMemoryFile_NoLock(const void* data, int size, int graph, const void* alphaData,
                                     int alphaSize, int mirror, DecodeLock lock = DecodeLock::Held);
int CreateDividedGraphsFromMemoryFile_NoLock(const void* data, int size, int allNum, int xNum, int yNum,
                                             int xSize, int ySize, int* handles, int textureAsked, int mirror,
                                             const void* alphaData, int alphaSize,
                                             DecodeLock lock = DecodeLock::Held);
// From a BITMAPINFO and its bits (and an alpha pair).
int CreateGraphFromBitmapData_NoLock(const void* info, const void* bits, const void* alphaInfo,
                                     const void* alphaBits, int textureAsked, int mirror);
int ReloadGraphFromBitmapData_NoLock(const void* info, const void* bits, int graph, const void* alphaInfo,
                                     const void* alphaBits, int mirror);
int CreateDividedGraphsFromBitmapData_NoLock(const void* info, const void* bits, int allNum, int xNum,
                                             int yNum, int xSize, int ySize, int* handles, int textureAsked,
                                             int mirror, const void* alphaInfo, const void* alphaBits);
int ReloadDividedGraphsFromBitmapData_NoLock(const void* info, const void* bits, int allNum, int xNum,
                                             int yNum, int xSize, int ySize, const int* handles, int mirror,
                                             const void* alphaInfo, const void* alphaBits);
int ReloadDividedGraphsFromMemoryFile_NoLock(const void* data, int size, int allNum, int xNum, int yNum,
                                             int xSize, int ySize, const int* handles, int mirror,
                                             const void* alphaData, int alphaSize,
                                             DecodeLock lock = DecodeLock::Held);
// From raw top-down 24-bit rows (B, G, R; the alpha rows laid out the same); pitch
// 0 means tightly packed. Graph -1 makes a graph (its handle), otherwise refills that graph.
int CreateGraphFromRgb24_NoLock(int width, int height, int pitch, const void* bits, const void* alphaBits,
                                int graph);
int CreateDivGraphFromRgb24_NoLock(int width, int height, int pitch, const void* bits, int allNum, int xNum,
                                   int yNum, int xSize, int ySize, int* handles, const void* alphaBits);
// A picture onto the draw target: straight into the back buffer, or through a passing graph.
int DrawGraphImage_NoLock(int x, int y, const GraphImage* image);

// Graph handles and the graph record table: create, derive, delete, transfer pixels into,
// fill, key, Z buffer, lock and restore whole graphs. A graph owns up to 64 tiles, each a 2D
// surface record naming a place in a shared image body.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_record.h"
#include "graphics/prepared_pixels.h"

int AddGraphHandle(int width, int height, int textureAsked, GraphRecord** out, int alpha, int palette);
// The options a graph made now gets (texture or not, alpha, depth, body kind), as AddGraphHandle
// gives them.
void NewGraphOptions_NoLock(int textureAsked, int alpha, int palette, uint8_t* options);
// The body a new graph (textureAsked as asked) of a picture without and with alpha would get,
// forecast under the lock for pixels made ahead while it is given up.
NewGraphForecast ForecastNewGraph_NoLock(int textureAsked);
int CreateGraphWithFlags(int width, int height, int textureAsked, int alpha, int palette);
GraphRecord* GetGraphRecord_NoLock(int graph);
int DeleteGraphHandle_NoLock(int graph, int logFlag);
int DeleteAllGraphHandles_NoLock(int logFlag);
int GetGraphCount_NoLock();
int CreateEmptyGraph_NoLock(int width, int height, int noTexture);
int MakeDrawableGraph_NoLock(int width, int height);
int SetGraphDeleteFlagPointer_NoLock(int graph, int* flag);
int DeriveGraphFromRect_NoLock(int x, int y, int width, int height, int source);
int BltImageToGraph_NoLock(const ImageSource& src, const Rect* rect, int x, int y, int graph, int mirror);
// With prepared, the pixels made ahead from src's picture become the graph's where they fit it.
int BltImagePointToGraph_NoLock(const ImageSource& src, int x, int y, int graph, int mirror,
                                PreparedGraphPixels* prepared = nullptr);
int BltBmpToDivGraph_NoLock(const ImageSource& src, int allNum, int xNum, int yNum, int xSize, int ySize,
                            const int* handles, int mirror);
int FillGraphWithColor_NoLock(int graph, int r, int g, int b, int a);
int SetGraphTransColor_NoLock(int graph, int r, int g, int b);
int SetGraphZBufferFlag_NoLock(int target, int flag);
int LockGraphPixels_NoLock(int target, int* pitch, void** pixels, const ColorFormat** format);
int UnlockGraphPixels_NoLock(int target);
int GetGraphWidthHeight_NoLock(int target, int* width, int* height);
int RestoreGraph_NoLock(int graph);
int RestoreAllGraphSurfaces_NoLock();
int ClearDrawTargetAndPresent();
// The pixel format a graph of these options gets: the 2D surfaces' format (no texture formats
// exist without a 3D device).
int GetCreateGraphColorFormat_NoLock(ColorFormat* format, const uint8_t* options);
// Records a file name and the current directory in a graph, cut to the record's fields.
int SetGraphFileName_NoLock(int graph, const char* fileName);
// Empties the table without touching the records (graph-management start).
void ForgetAllGraphs();
// The number of occupied slots and the high-water mark (walks of the table).
int GraphHighWater();
GraphRecord* GraphInSlot(int slot);
// 1 while graph management runs.
int GetGraphSystemUpFlag();
void SetGraphSystemUpFlag(int flag);

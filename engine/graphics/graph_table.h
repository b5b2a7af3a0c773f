// Graph handles and the graph record table: create, derive, delete, transfer pixels into,
// fill, key, Z buffer, lock and restore whole graphs. A graph owns up to 64 tiles, each a 2D
// surface record naming a place in a shared image body.
#pragma once

#include <cstdint>

#include "QvLib.h"

constexpr int kGraphCapacity = 32768;
constexpr int kGraphHandleType = 1;
constexpr int kMaxGraphTiles = 64;
constexpr int kGraphFileNameBytes = 64;
constexpr int kGraphDirectoryBytes = 256;

struct GraphRecord {
    uint32_t check;
    int* deleteFlag;
    int32_t handle;
    uint8_t
        options[8];  // texture, alpha, drawable, memory image, alpha test, bit depth, blend graph, palette
    int32_t mirror;
    int32_t blendGraph;
    int32_t tiles[kMaxGraphTiles];
    int32_t tileCount;
    char fileName[kGraphFileNameBytes];
    char directory[kGraphDirectoryBytes];
    int32_t sourceX, sourceY;
    int32_t width, height;
    int32_t movie;
    int32_t reload;
    uint32_t* framePixels;
};

// An image source as the transfers take it: two bitmaps of a format (mode 1), or two pictures
// (mode 0); the file name is recorded for the reload.
struct ImageSource {
    const ColorFormat* format;
    const void* bitmap;
    const void* alphaBitmap;
    const char* fileName;
    int mode;
    const GraphImage* image;
    const GraphImage* alphaImage;
};

int AddGraphHandle(int width, int height, int textureAsked, GraphRecord** out, int alpha, int palette);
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
int BltImagePointToGraph_NoLock(const ImageSource& src, int x, int y, int graph, int mirror);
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

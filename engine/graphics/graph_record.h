// The graph record and the image source of the transfers: the data that the graph table and
// the 2D tiles both work on.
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
    // The program's open locks of the graph, and the block gathered from texture pieces it holds
    // them in, shared with the other graphs locked in it (the next of which is lockNextHolder):
    // the graph's rows start at lockRows, lockBlockPitch bytes apart.
    int32_t lockDepth;
    struct GatheredLockBlock* lockBlock;
    uint8_t* lockRows;
    int32_t lockBlockPitch;
    GraphRecord* lockNextHolder;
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

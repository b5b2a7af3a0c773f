// What graphs need of the 3D back end above them when they live in textures: the texture
// storage of a body, the pieces of a graph, the transfers into them, their restore, lock and Z
// buffer. The back end installs the table when it starts; with an empty table no graph is a
// texture graph.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_record.h"

struct ImageBody;

struct GraphTextureOps {
    int (*deviceUp)();
    int (*createStorage)(ImageBody* body);
    const ColorFormat* (*colorFormat)(int slot);
    int (*addGraph)(GraphRecord* graph);
    int (*addDerived)(GraphRecord* graph, int x, int y, int width, int height, const GraphRecord* parent);
    int (*addDivGraphs)(GraphRecord** graphs, int count, int cellsPerRow, int rows, int cellWidth,
                        int cellHeight);
    int (*deleteGraph)(GraphRecord* graph);
    int (*deleteAll)();
    // The body of piece i of a graph; -1 when it has none.
    int (*pieceBody)(const GraphRecord* graph, int i);
    // Where piece i of a graph starts in its texture; -1 when it has no piece i.
    int (*piecePlace)(const GraphRecord* graph, int i, int* u, int* v);
    // The rectangle of the graph that piece i holds; -1 when it has no piece i.
    int (*pieceInGraph)(const GraphRecord* graph, int i, Rect* rect);
    // The device's pending vertices drawn, before the processor touches a surface it draws on.
    int (*flushBatch)();
    int (*bltImage)(const GraphImage* image, const GraphImage* alpha, int x, int y, GraphRecord* graph);
    int (*bltImageRect)(const GraphImage* image, const GraphImage* alpha, const Rect* rect, int x, int y,
                        GraphRecord* graph);
    int (*bltImageDiv)(const GraphImage* image, const GraphImage* alpha, GraphRecord** graphs, int count);
    int (*restoreGraph)(GraphRecord* graph);
    int (*setZBuffer)(GraphRecord* graph, int flag);
    // The current draw target cleared when it is a texture graph.
    int (*clearDrawTarget)();
    // A rectangle of the draw target copied into the graph's textures (the screen grab).
    int (*grabScreen)(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag);
};

// Null uninstalls; the table is copied.
void InstallGraphTextureOps(const GraphTextureOps* ops);
const GraphTextureOps& TextureOps();
// The 3D back end is up and holds textures.
bool TextureDeviceUp();

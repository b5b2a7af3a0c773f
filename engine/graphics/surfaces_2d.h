// 2D surface records: the tiles of graphs that are not 3D textures. Each names an image body
// and its place in it; this engine's 2D graphs have one tile covering the whole graph, and a
// derived graph's tile shares its source's body.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_record.h"

constexpr int kSurface2DCapacity = 32768;
constexpr int kSurface2DHandleType = 5;

struct Surface2DRecord {
    uint32_t check;
    int* deleteFlag;
    uint16_t xInGraph, yInGraph;
    uint16_t xInBody, yInBody;
    uint16_t width, height;
    int32_t owner;
    int32_t body;
};

int AddSurface2D(int width, int height, int xInGraph, int yInGraph, int owner, const Surface2DRecord* share,
                 int xInBody, int yInBody, const uint8_t* options);
Surface2DRecord* GetSurface2DRecord(int tile);
struct ImageBody;
struct MEMIMG;
// The memory image of the tile's rectangle of its body: the body's own image when the tile is
// the whole of it, else a view of it written into view (which the caller keeps for the draw).
// Null when the body holds no pixels.
MEMIMG* TileMemImg(const Surface2DRecord* tile, ImageBody* body, MEMIMG* view);
int SetSurface2DDeleteFlagPointer(int tile, int* flag);
int AddSurface2DForGraph(GraphRecord* graph);
int AddSurface2DForGraphs(GraphRecord** graphs, int count);
int AddSurface2DForDerivedGraph(GraphRecord* graph, int x, int y, int width, int height,
                                const GraphRecord* source);
int DeleteSurface2D(int tile);
int DeleteGraphSurfaces2D(GraphRecord* graph);
int DeleteAllSurfaces2D();
int DeleteAllSurfaces2DIfReady();
int TransferImageToSurface2D(const ImageSource& src, const Rect* srcRect, int destX, int destY, int tile,
                             int blendGraphFlag);
int BltImageToSurface2DAt(const ImageSource& src, int imageX, int imageY, int tile, int blendGraphFlag);
// How a transfer fills a memory-image body now: whether the transparent colour clears alpha, and
// whether an alpha picture is used (not on an 8-bit display).
struct MemImgTransferInputs {
    int keyToAlpha;
    int useAlphaPicture;
};
MemImgTransferInputs CurrentMemImgTransferInputs();
class PreparedGraphPixels;
// While it lives, the body of the graph made next takes the pixels made ahead from its picture in
// place of storage of its own, when they were made for its shape and a transfer would fill it the
// same way now.
class PreparedPixelsOffer {
  public:
    explicit PreparedPixelsOffer(PreparedGraphPixels* prepared);
    ~PreparedPixelsOffer();
    PreparedPixelsOffer(const PreparedPixelsOffer&) = delete;
    PreparedPixelsOffer& operator=(const PreparedPixelsOffer&) = delete;

  private:
    bool offered_ = false;
};
// Whether the graph's one body took the pixels made ahead when it was made: it shows the picture
// whole, as a transfer of it would have made it.
bool TakePreparedPixels2D(GraphRecord* graph, PreparedGraphPixels* prepared);
int BltImageToGraphSurface2D(const ImageSource& src, int x, int y, GraphRecord* graph);
// A movie frame into the graph: as BltImageToGraphSurface2D, but memory-image bodies keep no
// run codes (nor premultiplied copy) to be made again from every frame; a keyed draw tests
// each pixel instead.
int BltMovieFrameToGraphSurface2D(const ImageSource& src, int x, int y, GraphRecord* graph);
int BltImageToDivGraphSurface2D(const ImageSource& src, GraphRecord** graphs, int count);
int BltImageRectToGraphSurface2D(const ImageSource& src, const Rect* rect, int x, int y, GraphRecord* graph);
int RestoreGraphSurfaces2D(GraphRecord* graph);
int RestoreAllSurfaces2D();
int SetGraphTransColor2D(GraphRecord* graph, int r, int g, int b);
int SetGraphZBuffer2D(GraphRecord* graph, int flag);
int SetBlendGraphRamp2D(void* graph, int border, int range);
const uint8_t* BlendGraphRamp();
// Release and re-create the storage of every tile's body around a display rebuild.
int ReleaseSurface2DImages_NoLock();
int RecreateSurface2DImages_NoLock();
int GetSurface2DCount();
void ForgetAllSurfaces2D();

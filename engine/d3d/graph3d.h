// Graphs held in textures: the 3D graphics (one rectangle of a graph's image in part of one
// texture, with its template quad), the division of images into power-of-two textures, the
// transfers of pixels into them, the draw-target switch, the graph draw bodies, and the
// shut-down and rebuild that keep handles over a display loss.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_record.h"
#include "platform/d3d/d3d.h"

struct ImageBody;

namespace d3d {

constexpr int kSurface3DCapacity = 65536;
constexpr int kMaxPieces = 64;

struct TexVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

struct Surface3DData {
    uint32_t serial;
    int* deleteFlag;
    uint16_t x, y;
    uint16_t u, v;
    uint16_t sourceX, sourceY;
    uint16_t width, height;
    TexVertex quad[4];  // top-left, top-right, bottom-left, bottom-right
    uint8_t cornerFlags[4];
    int32_t owner;
    int32_t body;
};

}  // namespace d3d

// ---------------------------------------------------------------- 3D graphics
int AddSurface3DData(int texWidth, int texHeight, int x, int y, int width, int height, int sourceX,
                     int sourceY, int owner, const d3d::Surface3DData* parent, int u, int v,
                     const uint8_t* options);
d3d::Surface3DData* GetSurface3DData(int handle);
int DeleteSurface3DData(int handle);
int DeleteGraphSurface3DData(GraphRecord* graph);
int DeleteAllSurface3DData();
int DeleteAllSurface3DDataIfReady();
// Bilinear sampling of the next vertices keeps to the piece's own texels (G_D3D_SetTextureWindow).
void G_D3D_SampleInsidePiece(int index, const d3d::Surface3DData* piece);
int LockSurface3DData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const Rect* rect,
                      const ColorFormat** format);
int UnlockSurface3DData(int handle, const Rect* rect);
int SetSurface3DDataDeleteFlag(int handle, int* flag);
int GetSurface3DCount();
// One past the highest slot in use, and the record of a slot (null when empty).
int Surface3DEndIndex();
d3d::Surface3DData* Surface3DInSlot(int slot);
// The corner flags of a record from its graph's size.
void SetSurface3DCornerFlags(d3d::Surface3DData* record, int graphWidth, int graphHeight);
// The texture storage of a body whose options ask for a texture (the graph layer's hook).
int CreateTextureStorage3D(ImageBody* body);

// ---------------------------------------------------------------- division
int DivideImageEdge3D(int length, int* sizes, int square);
int AddGraphSurface3DData(GraphRecord* graph);
int AddDerivedGraphSurface3DData(GraphRecord* graph, int x, int y, int width, int height,
                                 const GraphRecord* parent);
int AddDivGraphSurface3DData(GraphRecord** graphs, int count, int cellsPerRow, int rows, int cellWidth,
                             int cellHeight);
int AddSharedDivGraphSurface3DData(int texWidth, int texHeight, int count, int cellsPerRow, int rows,
                                   int cellWidth, int cellHeight, GraphRecord** graphs,
                                   const uint8_t* options);
int SetUseTextureDivision3D_NoLock(int flag);
int SetTextureEdgeSize3D_NoLock(int edge);
int SetIgnoredOption3D_NoLock(int value);
int SetFourCornerDrawMethod3D_NoLock(int value);

// ---------------------------------------------------------------- transfers and restore
// A picture source as the transfers take it: pixels of a format with an optional alpha picture.
int TransferImageToSurface3D(const GraphImage* image, const GraphImage* alpha, const Rect* srcRect, int u,
                             int v, int handle, int blendGraphFlag, int fillAllowed);
int BltImageToGraphSurface3D(const GraphImage* image, const GraphImage* alpha, int x, int y,
                             GraphRecord* graph);
int BltImageRectToGraphSurface3D(const GraphImage* image, const GraphImage* alpha, const Rect* rect, int x,
                                 int y, GraphRecord* graph);
int BltImageToDivGraphSurface3D(const GraphImage* image, const GraphImage* alpha, GraphRecord** graphs,
                                int count);
// A movie's frame into the graph's textures; the movie layer fills the frame source.
struct MovieFrame3D {
    const GraphImage* frame;
    int alphaInRightHalf;
    // The key (0xRRGGBB) whose pixels the frame's unused byte already marks, 0 there and 0xFF
    // elsewhere, or -1: such a frame goes into textures of its colours as it is.
    int64_t markedKey;
    // Set by the transfer: the key the textures would take the frame's alpha from, -1 where they
    // cannot take a marked frame (another layout, the alpha setting, no key to alpha).
    int64_t keyToMark;
};
int UpdateGraphSurface3DFromMovie(MovieFrame3D* movie, GraphRecord* graph);
int RestoreGraphSurface3D(GraphRecord* graph);
int RestoreAllSurface3D();
int LockGraphSurface3D(GraphRecord* graph, int* pitch, uint8_t** pixels, const ColorFormat** format);
int SetGraphZBuffer3D(GraphRecord* graph, int flag);

// ---------------------------------------------------------------- draw target
int G_D3D_SetDrawTarget(int target);
int G_D3D_ClearDrawTarget();
int G_D3D_ResetRenderTargetAndViewport();
int G_D3D_ResetRenderTargetAndViewport(int maskActive);

// ---------------------------------------------------------------- graph draw bodies
int G_D3D_DrawGraphAtPoint(int32_t x, int32_t y, const GraphRecord* graph, int transparent, int intForm);
int G_D3D_DrawGraphStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GraphRecord* graph,
                             int transparent, int intForm);
int G_D3D_DrawGraphScaledRotated(float cx, float cy, double scale, double angle, const GraphRecord* graph,
                                 int transparent, int turn);

// ---------------------------------------------------------------- four corners, tile maps
// The graph onto four screen corners: top-left, top-right, bottom-left, bottom-right. The int form
// draws an upright rectangle stretched (with the half-pixel shift), and takes the subdividing
// method when the switch is on or a blend graph is selected; the float form draws unshifted.
// 0; -1 while the device is down or for an invalid piece; 0 with nothing drawn on a software
// target. The truncated float form is the one for a program's corners, which the int form also
// ends in: a graph of one piece on a parallelogram is drawn as the 2D roads draw it, on their
// pixels and texels (corners truncated toward zero, two fixed-point triangles); the engine's own
// turned glyphs and tiled fills keep the float form.
int G_D3D_DrawGraphFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                               const GraphRecord* graph, int transparent);
int G_D3D_DrawGraphFourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, const GraphRecord* graph, int transparent);
int G_D3D_DrawGraphFourCornersFloatTruncated(float x1, float y1, float x2, float y2, float x3, float y3,
                                             float x4, float y4, const GraphRecord* graph, int transparent);
// One texture piece onto its own four corners (target offset applied): one quad in the batch
// when they form a parallelogram within a pixel, else an 8 x 8 grid. An invalid piece draws
// nothing.
void G_D3D_DrawPieceFourCorners(int piece, float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4);
// A map of cells, each -1 (empty) or an index into graphs, drawn at integer points a cell size
// (the first graph's) apart; the map advances pitch cells a row. Cells below -1 or past the list
// are skipped. 0; -1 while the device is down or the first graph has no valid piece.
int G_D3D_DrawGraphTileMap(int x, int y, int columns, int rows, const int* map, int pitch, int graphCount,
                           const GraphRecord* const* graphs, int transparent);
// The rectangle (any corner order) covered by copies of the graph on a lattice scaled, turned by
// angle radians about the rectangle's centre and shifted by (ox, oy) graph pixels; the draw area
// is the rectangle meanwhile and is put back. A scale of 0 or less, a graph of no size or an
// empty rectangle draws nothing. Always 0.
int G_D3D_FillRectWithTiledGraph(int x1, int y1, int x2, int y2, int ox, int oy, double scale, double angle,
                                 const GraphRecord* graph, int transparent);

// ---------------------------------------------------------------- screen capture
// The rectangle x1, y1 (inclusive) to x2, y2 (exclusive) of the draw target into the graph's
// textures at its top-left; flag 0 reads the desktop when the target is the windowed front
// buffer. 0 / -1.
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph, int flag);

// ---------------------------------------------------------------- shut-down and loss
int G_D3D_ReleaseObject();
int G_D3D_ReacquireObject();
int G_D3D_RecreateDevice(int index);
int G_D3D_ReleaseDeviceInterface(int index);
int G_D3D_EmptyHook();

// Installs the graph layer's texture operations.
void RegisterGraph3DSubsystem();

// The drawing front end: the frame every graph draw runs in, whole graphs drawn at a point,
// the draw target with its default camera, and the four transform matrices with the view
// builders. Bodies run under the library lock unless said otherwise.
#pragma once

#include "QvLib.h"

struct GraphHooks;

// ---------------------------------------------------------------- graphs at a point
int DrawGraphAt_NoLock(int x, int y, int graph, int transparent);
int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent);

// ---------------------------------------------------------------- graphs stretched, mirrored, in part
int DrawGraphStretched_NoLock(int x1, int y1, int x2, int y2, int graph, int transparent);
int DrawGraphStretchedFloat_NoLock(float x1, float y1, float x2, float y2, int graph, int transparent);
int DrawGraphMirrored_NoLock(int x, int y, int graph, int transparent);
int DrawGraphMirroredFloat_NoLock(float x, float y, int graph, int transparent);
int DrawGraphPart_NoLock(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                         int mirror);
int DrawGraphPartStretched_NoLock(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth,
                                  int srcHeight, int graph, int transparent);
int DrawGraphWithBlendGraph_NoLock(int x, int y, int graph, int transparent, int blendGraph, int param1,
                                   int param2);

// ---------------------------------------------------------------- graphs turned and on four corners
int DrawGraphRotated_NoLock(int x, int y, double scale, double angle, int graph, int transparent, int turn);
int DrawGraphRotatedFloat_NoLock(float x, float y, double scale, double angle, int graph, int transparent,
                                 int turn);
int DrawGraphRotatedAboutPivot_NoLock(int x, int y, int cx, int cy, double scale, double angle, int graph,
                                      int transparent, int turn);
int DrawGraphRotatedAboutPivotFloat_NoLock(float x, float y, float cx, float cy, double scale, double angle,
                                           int graph, int transparent, int turn);
int DrawGraphRotatedPart_NoLock(int x, int y, int srcX, int srcY, int width, int height, double scale,
                                double angle, int graph, int transparent, int turn);
int DrawGraphFourCorners_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                                int transparent);
int DrawGraphFourCornersFloat_NoLock(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                     float y4, int graph, int transparent);
// The same for the engine's own turned glyphs, whose corners the device takes as they are: on
// the device a program's float corners are truncated as on the 2D roads, which would move the
// glyphs off the pixels the memory-cached text draws.
int DrawTurnedGlyphFourCorners_NoLock(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                      float y4, int graph, int transparent);

// ---------------------------------------------------------------- chip maps and tiled fill
int DrawChipMap_NoLock(int x, int y, int columns, int rows, const int* map, int pitch, int chipCount,
                       const int* chips, int transparent);
int DrawChipMapRegion_NoLock(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips,
                             int transparent, int startX, int startY, int countX, int countY, int screenX,
                             int screenY);
int FillRectWithTiledGraph_NoLock(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                                  double angle, int graph, int transparent);

// ---------------------------------------------------------------- draw target and default camera
int SetDrawTarget_NoLock(int target);
// A graph about to be deleted that is the draw target: the front buffer is selected in its
// place; 0.
int ForgetDrawTarget_NoLock(int graph);
int ResetTransformsToDefault_NoLock();

// ---------------------------------------------------------------- matrices
int LoadWorldMatrix_NoLock(const Matrix4* matrix);
int LoadViewMatrix_NoLock(const Matrix4* matrix);
int LoadProjectionMatrix_NoLock(const Matrix4* matrix);
int LoadViewportMatrix_NoLock(const Matrix4* matrix);
// The builders write only their output and take no lock.
int MakeLookAtViewMatrix_NoLock(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up);
int MakeViewMatrixFromAngles_NoLock(Matrix4* out, const Vector3* eye, double angle1, double angle2);

// ---------------------------------------------------------------- start-up's wiring
// Sets the graph-hook slots the front end owns (target selection, drawing at a point).
void FillDrawGraphHooks(GraphHooks& hooks);

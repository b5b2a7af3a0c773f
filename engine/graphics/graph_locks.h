// Locks of graphs' pixels, on records the graph table has found: a graph in one surface or
// texture hands out its own rows, a texture graph of several pieces one block gathered from
// them; a graph whose pixels lie in a block another holds is handed its rows there.
#pragma once

#include <cstdint>

#include "graphics/graph_record.h"

// True when host holds a gathered block that holds all of g's pixels (g a part derived from it):
// *rows is then g's first row there.
bool LockedBlockHolds(const GraphRecord* host, const GraphRecord* g, uint8_t** rows);
// The lock of LockGraphPixels on the graph's record, inside host's block (rows as
// LockedBlockHolds found them) where host is not null.
int LockGraphRecordPixels(GraphRecord* g, GraphRecord* host, uint8_t* rows, int* pitch, void** pixels,
                          const ColorFormat** format);
// The unlock of UnlockGraphPixels on the graph's record.
int UnlockGraphRecordPixels(GraphRecord* g);
// Every lock the program still holds on a graph that goes is let go: the bodies it shares with
// other graphs are left unlocked, and its share of a gathered block is dropped unwritten.
void ReleaseGraphLocks(GraphRecord* g);
// Where piece i of a texture graph lies in its texture (its place there, at its size in the
// graph) and in the graph; false when the graph has no piece i.
bool PieceInTexture(const GraphRecord* g, int i, Rect* inTexture, Rect* inGraph);

// Locks of graphs' pixels, on records the graph table has found: a graph in one surface or
// texture hands out its own rows; the pixels of a texture graph of several pieces, and of the
// graphs derived from it, are handed out in one block laid out as it and shared by every graph
// locked in it.
#pragma once

#include <cstdint>

#include "graphics/graph_record.h"

// Whether a lock of g must look among the other graphs for one that LockSpans it (its pieces
// are shared with other graphs).
bool LockMaySpanOtherGraphs(const GraphRecord* g);
// True when root, a texture graph of several pieces, holds all of g's pixels (g may be root): a
// lock of g can be handed out in a block laid out as root.
bool LockSpans(const GraphRecord* root, const GraphRecord* g);
// The lock of LockGraphPixels on the graph's record. Where no block holds its pixels already, a
// new one is laid out as root (the widest graph that LockSpans it, or null).
int LockGraphRecordPixels(GraphRecord* g, const GraphRecord* root, int* pitch, void** pixels,
                          const ColorFormat** format);
// The unlock of UnlockGraphPixels on the graph's record.
int UnlockGraphRecordPixels(GraphRecord* g);
// Every lock the program still holds on a graph that goes is let go: the bodies it shares with
// other graphs are left unlocked, and its share of a gathered block is dropped unwritten.
void ReleaseGraphLocks(GraphRecord* g);
// Where piece i of a texture graph lies in its texture (its place there, at its size in the
// graph) and in the graph; false when the graph has no piece i.
bool PieceInTexture(const GraphRecord* g, int i, Rect* inTexture, Rect* inGraph);

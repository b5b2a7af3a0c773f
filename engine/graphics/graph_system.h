// Graphics start-up and shut-down, graph management, and bringing every graph back after the
// display was lost or changed: the restore handler, by default a reload of each graph from
// the file it came from.
#pragma once

#include "QvLib.h"

typedef void (*GraphRestoreHandler)();

int InitGraphSystem(QvWindow* window);
int TermGraphSystem();
int InitGraphManage();
int TermGraphManage();
int RestoreGraphSystem_NoLock();
// Marks every graph for its reload and runs the engine's own handler; the program's handler is
// owed instead, to the program's call that made the restore or to its next ProcessMessage, where
// it runs with the lock given up (it calls entries and may wait for its threads).
int RunGraphRestoreHandler_NoLock();
// The program's handler owed by a restore, then forgotten; null when none is owed (the engine's
// own handler, set back meanwhile, runs here).
GraphRestoreHandler TakeOwedGraphRestoreHandler_NoLock();
// Runs the owed handler as the program's call ends, with the lock given up.
void RunOwedGraphRestoreHandler();
int SetGraphRestoreHandler(GraphRestoreHandler handler);
int IsGraphRestoreHandlerSet_NoLock();
void DefaultGraphRestoreHandler();

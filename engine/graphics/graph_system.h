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
int RunGraphRestoreHandler_NoLock();
int SetGraphRestoreHandler(GraphRestoreHandler handler);
int IsGraphRestoreHandlerSet_NoLock();
void DefaultGraphRestoreHandler();

// The archive-aware file layer: the default set of the file-access table, which finds files
// inside QVA archives that stand in for directories and falls back to plain files.
#pragma once

#include "QvLib.h"

const FileAccessTable* GetArchiveFileAccessSet();
// Closes every cached archive (shut-down). Returns 0.
int CloseAllArchives_NoLock();

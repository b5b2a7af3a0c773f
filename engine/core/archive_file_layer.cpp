// Stand-in for the archive-aware file layer until the archive reader arrives: the default
// set reads plain files, and there are no archives to close.
#include "core/archive_file_layer.h"

#include "core/plain_file.h"

const FileAccessTable* GetArchiveFileAccessSet() { return GetPlainFileAccessSet(); }

int CloseAllArchives_NoLock() { return 0; }

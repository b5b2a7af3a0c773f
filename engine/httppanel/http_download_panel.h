// The blocking download with its progress panel: a whole HTTP download run in the message
// loop while a panel in the middle of the front buffer shows how it goes.
#pragma once

// 0 when the download completed, -1 otherwise. saveName, memory and params as for
// StartHttpDownload; both saveName and memory null save under the URL's file name. size, when
// not null, receives the body's length on success. Holds the library lock only inside the
// entries it calls, so the message loop keeps the transfer moving while it waits.
int DownloadHttpFileWithPanel_NoLock(const char* url, const char* saveName, void** memory, int* size,
                                     char** params);

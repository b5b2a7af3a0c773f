// Public entries of the HTTP client and its text routines: each takes the library lock around
// its body, but for the blocking size query, which takes it only inside the entries it calls.
#include "QvLib.h"
#include "base/entry.h"
#include "network/http.h"

int StartHttpDownload(const char* url, const char* saveName, void** memory, char** params) {
    return LockedCall([&] { return StartHttpDownload_NoLock(url, saveName, memory, params); });
}
int StartHttpSizeQuery(const char* url) {
    return LockedCall([&] { return StartHttpSizeQuery_NoLock(url); });
}
int CloseHttpTransfer(int slot) {
    return LockedCall([&] { return CloseHttpTransfer_NoLock(slot); });
}
int CloseAllHttpTransfers() {
    return LockedCall([] { return CloseAllHttpTransfers_NoLock(); });
}
int GetHttpTransferResult(int slot) {
    return LockedCall([&] { return GetHttpTransferResult_NoLock(slot); });
}
int GetHttpTransferDetail(int slot) {
    return LockedCall([&] { return GetHttpTransferDetail_NoLock(slot); });
}
int GetHttpContentLength(int slot) {
    return LockedCall([&] { return GetHttpContentLength_NoLock(slot); });
}
int GetHttpReceivedLength(int slot) {
    return LockedCall([&] { return GetHttpReceivedLength_NoLock(slot); });
}

int SetHttpTimeout(int milliseconds) {
    return LockedCall([&] { return SetHttpTimeout_NoLock(milliseconds); });
}
int SetHttpProxy(int useFlag, const char* host, int port) {
    return LockedCall([&] { return SetHttpProxy_NoLock(useFlag, host, port); });
}
int GetHttpProxy(int* useFlag, char* host, int* port) {
    return LockedCall([&] { return GetHttpProxy_NoLock(useFlag, host, port); });
}
int LoadSystemHttpProxy() {
    return LockedCall([] { return LoadSystemHttpProxy_NoLock(); });
}
int ParseHttpUrl(const char* url, char* host, char* path, char* fileName, int* port) {
    return LockedCall([&] { return ParseHttpUrl_NoLock(url, host, path, fileName, port); });
}
int EncodeUrlText(char* text, int mode, int measureOnly) {
    return LockedCall([&] { return EncodeUrlText_NoLock(text, mode, measureOnly); });
}
int BuildHttpPostBody(char** list, char** body) {
    return LockedCall([&] { return BuildHttpPostBody_NoLock(list, body); });
}

// ---------------------------------------------------------------- the blocking size query

int QueryHttpFileSize_NoLock(const char* url) {
    int slot = StartHttpSizeQuery(url);
    if (slot == -1) return -1;
    // The message loop steps the transfer; the lock is free between the calls.
    while (ProcessMessage() == 0 && GetHttpTransferResult(slot) == -1) {
    }
    if (GetHttpTransferResult(slot) != 0) {
        CloseHttpTransfer(slot);
        return -1;
    }
    int length = GetHttpContentLength(slot);
    CloseHttpTransfer(slot);
    return length;
}

int QueryHttpFileSize(const char* url) {
    return QueryHttpFileSize_NoLock(url);
}

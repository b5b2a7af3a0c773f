// The HTTP/1.0 client: the text routines around it (URLs, encoding, POST bodies, the proxy,
// size and duration texts) and the table of transfers that the message loop steps, each
// a GET, POST or HEAD on a raw connection of its own.
#pragma once

#include <cstdint>

#include "app/subsystem_hooks.h"  // kHttpTransferSlots
#include "network/network.h"
#include "platform/system/system.h"

// ---------------------------------------------------------------- records and constants

// Host, path and file name of a URL each fit this with their NUL; so does a proxied host.
constexpr int kHttpNameBytes = 128;
constexpr int kHttpTargetBytes = 256;
constexpr int kHttpProxyHostBytes = 256;
constexpr int kHttpGetRequestBytes = 512;
constexpr int kHttpShortRequestBytes = 256;  // POST and HEAD
constexpr int kHttpDefaultPort = 80;
// A memory destination never takes a block larger than this on a server's word.
constexpr int kHttpMaxMemoryBody = 1 << 30;
// A file download stops, failed, when its body would pass this (2 GiB - 1): every count of
// it then fits the int that the queries answer.
constexpr int64_t kHttpMaxFileBody = 0x7FFFFFFF;
// A transfer that moves no byte either way for this long fails.
constexpr int kHttpDefaultTimeoutMs = 60000;
// A status line and header longer than this (blank line included) fail the transfer: a
// server that sends header lines for ever would otherwise hold it for ever.
constexpr int kHttpMaxHeaderBytes = 64 << 10;
// What one pass of the message loop moves of the bodies, shared among the live transfers
// (each takes at least one read): a server as fast as the reader must not hold the frame.
constexpr int kHttpPassBodyBytes = 4 << 20;
constexpr int kHttpPassBodyMicros = 2000;

enum HttpMethod { kHttpGet = 0, kHttpPost = 1, kHttpHead = 2 };
enum HttpResult { kHttpRunning = -1, kHttpDone = 0, kHttpFailed = 2 };
enum HttpDetail {
    kHttpDetailNone = -1,
    kHttpDetailStatus = 0,
    kHttpDetailNotFound = 1,
    kHttpDetailMemory = 2,
    kHttpDetailClosed = 3,
    kHttpDetailTooLarge = 4,  // the body passes what the destination takes
    kHttpDetailTimeout = 5,   // nothing moved for the inactivity time
    kHttpDetailHeader = 6,    // the status line and header pass kHttpMaxHeaderBytes
};
enum HttpDestination { kHttpToFile = 0, kHttpToMemory = 1 };

struct HttpTransfer {
    int method;
    int state;
    int result;
    int detail;
    int handle;  // the raw connection; -1 once released
    int destination;
    plat::FileDesc file;  // kNoFile when none
    void** memory;        // the caller's pointer that receives the body block
    int memoryCapacity;   // bytes of the block (grows while the length is unknown)
    int contentLength;    // -1 while none was seen
    int64_t received;
    uint64_t moved;         // bytes sent and taken so far, the sign of life
    uint64_t movedSeen;     // moved as the last step found it
    uint32_t lastActivity;  // millisecond clock when bytes last moved
    int skippingLine;       // the rest of an overlong header line is being thrown away
    int lineHeld;           // bytes of a line whose end has not come yet
    int headerBytes;        // bytes of the status line and header taken so far
    char line[kLineBytes];
    char* outgoing;  // the request (and a POST's body) while it is being sent
    int outgoingLength;
    int outgoingSent;
    char fileName[kHttpNameBytes];
    char host[kHttpProxyHostBytes];
    char target[kHttpTargetBytes];
    char* postBody;
    int postLength;
    uint8_t address[4];
    int port;
    // Set while the start waits for the host's name or connection with the library lock given
    // up: the start's flag, set when the transfer is closed meanwhile.
    int* startGone;
};

struct HttpProxySetting {
    int use;
    char host[kHttpProxyHostBytes];
    int port;
};

// ---------------------------------------------------------------- text routines

int ParseHttpUrl_NoLock(const char* url, char* host, char* path, char* fileName, int* port);
int EncodeUrlText_NoLock(char* text, int mode, int measureOnly);
int BuildHttpPostBody_NoLock(char** list, char** body);
// The host and port a transfer connects to and its request target, through the proxy when
// proxyFlag is 1 and a proxy host is set. host: kHttpProxyHostBytes, target:
// kHttpTargetBytes, fileName: kHttpNameBytes. -1 for a URL without "//" or with a part that
// does not fit.
int ResolveHttpTarget(int proxyFlag, const char* url, char* host, char* target, char* fileName, int* port);
// The inactivity time in milliseconds; 0 or less restores the default.
int SetHttpTimeout_NoLock(int milliseconds);
// Lowers the file body limit (harnesses that cannot send 2 GiB); 0 or less restores it.
int SetHttpFileBodyLimit(int64_t bytes);
int SetHttpProxy_NoLock(int useFlag, const char* host, int port);
int GetHttpProxy_NoLock(int* useFlag, char* host, int* port);
int LoadSystemHttpProxy_NoLock();
// The proxy setting itself, owned by the client's block.
HttpProxySetting& HttpProxy();
// The unit letter 'k', 'M' or 'G'; the number text (one decimal) goes to out (32 bytes).
int FormatByteSize(char* out, int bytes);
// Days and hours, hours and minutes, minutes and seconds, or seconds (out: 64 bytes).
int FormatDuration(char* out, int milliseconds);

// ---------------------------------------------------------------- transfers

int StartHttpDownload_NoLock(const char* url, const char* saveName, void** memory, char** params);
int StartHttpSizeQuery_NoLock(const char* url);
int CloseHttpTransfer_NoLock(int slot);
int CloseAllHttpTransfers_NoLock();
int GetHttpTransferResult_NoLock(int slot);
int GetHttpTransferDetail_NoLock(int slot);
int GetHttpContentLength_NoLock(int slot);
int GetHttpReceivedLength_NoLock(int slot);
int StepHttpTransfer(int slot);
int StepAllHttpTransfers();
int GetHttpTransferCount_NoLock();
int IsHttpTransferSlotUsed_NoLock(int slot);
// Empties the block (transfers and the proxy setting) at library start-up.
int ClearHttpState();
// The status number after the first space of a status line; -1 when there is none.
int ParseHttpStatusNumber(const char* line);

// Runs a HEAD request to its end while the message loop steps it; the content length, or -1.
// Holds the library lock only inside the entries it calls.
int QueryHttpFileSize_NoLock(const char* url);

// The HTTP/1.0 client: up to 100 transfers, each a GET, POST or HEAD on a raw connection of
// its own, advanced one step per pass of the message loop: the request goes out, the status
// line and the header are read a line at a time, and the body goes to a file or to a memory
// block that the caller receives.
#include <climits>
#include <cstring>

#include "app/main_window.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/text_routines.h"
#include "network/http.h"
#include "network/network.h"

namespace {

// One read of a body: the pass's clock is looked at between reads.
constexpr int kReceiveBytes = 64 << 10;
constexpr int kFirstGrowth = 65536;  // a memory block for a body of unknown length starts here
// Past this a block grows by kLateGrowth at a time: a growth zeroes its new bytes within one
// pass, so a fixed step keeps that pass short however large the body. A block this large is
// mostly a mapping of its own, which the system enlarges without copying.
constexpr int kDoublingEnd = 1 << 20;
constexpr int kLateGrowth = 1 << 20;
constexpr const char* kLengthField = "Content-Length:";
constexpr int kLengthFieldBytes = 15;
constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;
constexpr const char* kUrlRefused = "ＵＲＬ %s の解析に失敗しました\n";

enum HttpState { kSendRequest = 0, kStatusLine = 1, kHeader = 2, kBody = 3, kComplete = 4 };

// What sets the three methods apart.
struct MethodRow {
    const char* format;
    int requestBytes;
    bool logsStatus;    // a refused status is written to the log
    bool chunkPerCall;  // a body of unknown length is read one chunk per step
};
constexpr MethodRow kMethods[] = {
    {"GET %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n", kHttpGetRequestBytes, true, false},
    {"POST %s HTTP/1.0\nHost: %s:%d\nContent-Length: %d\n\n", kHttpShortRequestBytes, false, true},
    {"HEAD %s HTTP/1.0\n\n", kHttpShortRequestBytes, false, false},
};

struct HttpBlock {
    HttpTransfer* slots[kHttpTransferSlots];
    int count;
    int timeoutMs;          // 0: the default
    int64_t fileBodyLimit;  // 0: kHttpMaxFileBody
};
HttpBlock g_http;
uint8_t g_receive[kReceiveBytes];  // body bytes on their way to a save file

int TimeoutMs() {
    return g_http.timeoutMs > 0 ? g_http.timeoutMs : kHttpDefaultTimeoutMs;
}
int64_t FileBodyLimit() {
    return g_http.fileBodyLimit > 0 ? g_http.fileBodyLimit : kHttpMaxFileBody;
}

HttpTransfer* Transfer(int slot) {
    return slot >= 0 && slot < kHttpTransferSlots ? g_http.slots[slot] : nullptr;
}

// The request line and header of the transfer; -1 when they do not fit the method's buffer.
int FormatRequest(const HttpTransfer* t, char* out) {
    const MethodRow& row = kMethods[t->method];
    switch (t->method) {
        case kHttpGet:
            FormatString(out, row.requestBytes, row.format, t->target, t->host, t->port);
            break;
        case kHttpPost:
            FormatString(out, row.requestBytes, row.format, t->target, t->host, t->port, t->postLength);
            break;
        default:
            FormatString(out, row.requestBytes, row.format, t->target);
            break;
    }
    int length = int(strlen(out));
    // A text that filled the buffer to its last byte was cut.
    return length >= row.requestBytes - 1 ? -1 : length;
}

int AllocHttpTransfer() {
    if (g_http.count >= kHttpTransferSlots) {
        WriteLogText(
            "同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\n");
        return -1;
    }
    int slot = 0;
    while (g_http.slots[slot]) ++slot;
    auto* t = static_cast<HttpTransfer*>(QvAllocZero(sizeof(HttpTransfer)));
    if (!t) {
        WriteLogText("ダウンロード処理用データ領域の確保に失敗しました\n");
        return -1;
    }
    t->handle = -1;
    t->file = plat::kNoFile;
    t->lastActivity = plat::MilliClock();
    g_http.slots[slot] = t;
    g_http.count++;
    return slot;
}

void ReleaseResources(HttpTransfer* t) {
    if (t->handle != -1) ReleaseNetWorkHandleHeld_NoLock(t->handle);
    t->handle = -1;
    QvFree(t->postBody);
    t->postBody = nullptr;
    QvFree(t->outgoing);
    t->outgoing = nullptr;
    if (t->file != plat::kNoFile) plat::CloseFile(t->file);
    t->file = plat::kNoFile;
}

// Undoes a start that failed: nothing of the transfer is left behind.
int UndoStart(int slot) {
    HttpTransfer* t = g_http.slots[slot];
    ReleaseResources(t);
    QvFree(t);
    g_http.slots[slot] = nullptr;
    g_http.count--;
    return -1;
}

int FinishHttpTransfer(int slot, int result, int detail) {
    HttpTransfer* t = Transfer(slot);
    if (!t) return -1;
    ReleaseResources(t);
    if (t->result != kHttpRunning) return 0;  // the first finish wins
    t->result = result;
    t->detail = detail;
    if (t->destination == kHttpToMemory && t->memory) {
        if (result != kHttpDone) {
            QvFree(*t->memory);
            *t->memory = nullptr;
        } else if (t->contentLength == -1 && *t->memory) {
            // A block grown for a body of unknown length is cut to what came.
            if (void* fitted = ReallocTracked_NoLock(*t->memory, t->received > 0 ? int(t->received) : 1,
                                                     __FILE__, __LINE__))
                *t->memory = fitted;
        }
        // From here on the block, or the null, is the caller's alone.
        t->memory = nullptr;
    }
    return 0;
}

// What ConnectHttpHost answers when the transfer was closed while it waited.
constexpr int kClosedMeanwhile = -2;

// The host lookup and the connection: the transfer's own raw connection that the pump never
// releases by itself, made without touching the program's settings. Both may wait with the
// library lock given up; a transfer closed meanwhile (kClosedMeanwhile) is gone and is not
// touched again.
int ConnectHttpHost(const char* url, HttpTransfer* t) {
    if (!url || ResolveHttpTarget(HttpProxy().use, url, t->host, t->target, t->fileName, &t->port) != 0) {
        WriteLogLineFmt(kUrlRefused, url ? url : "");
        return -1;
    }
    char request[kHttpGetRequestBytes];
    if (FormatRequest(t, request) < 0) {
        WriteLogLineFmt(kUrlRefused, url);
        return -1;
    }
    char host[kHttpProxyHostBytes];
    memcpy(host, t->host, sizeof host);
    const int port = t->port;
    int gone = 0;
    t->startGone = &gone;
    uint8_t address[4];
    int found = ResolveNetWorkHost_NoLock(host, address);
    int handle = -1;
    if (found == 0 && !gone) {
        int ipv4 = int(uint32_t(address[0]) | uint32_t(address[1]) << 8 | uint32_t(address[2]) << 16 |
                       uint32_t(address[3]) << 24);
        handle = OpenNetWorkConnectionFor_NoLock(ipv4, port, ConnectFor::Http, &gone);
    }
    if (gone) {
        if (handle != -1) ReleaseNetWorkHandleHeld_NoLock(handle);
        return kClosedMeanwhile;
    }
    t->startGone = nullptr;
    if (found != 0) {
        WriteLogLineFmt("ダウンロード先ホスト %s が見つかりませんでした", host);
        return -1;
    }
    memcpy(t->address, address, 4);
    if (handle == -1) {
        WriteLogLineFmt("ダウンロード先ホスト %s への接続に失敗しました", host);
        return -1;
    }
    t->handle = handle;
    return handle;
}

// The file name taken from the URL, made safe to save under in the current directory: a
// "\" would be read as a separator, and "." or ".." name directories.
void SafeSaveName(const char* fileName, char* out) {
    StrCopy(out, fileName);
    int rule = GetDoubleByteRule_NoLock();
    for (char* p = out; *p; ++p) {
        if (CheckMultiByteLeadChar_NoLock(p, rule) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\') *p = '_';
    }
    if (strcmp(out, ".") == 0 || strcmp(out, "..") == 0) StrCopy(out, "index.htm");
}

int OpenSaveFile(HttpTransfer* t, const char* saveName) {
    char name[kHttpNameBytes];
    const char* path = saveName;
    if (!saveName[0]) {
        SafeSaveName(t->fileName, name);
        path = name;
    }
    // The file is emptied only once it is open and known to be a plain file: a device, a
    // directory or a link to one is neither written nor removed.
    bool notRegular = false;
    t->file = plat::OpenRegularFileWrite(path, &notRegular);
    if (notRegular) {
        WriteLogLineFmt("ダウンロードしたファイルの保存先 %s は通常のファイルではありません\n", path);
        return -1;
    }
    if (t->file == plat::kNoFile) {
        WriteLogLineFmt("ダウンロードしたファイルを保存するファイル %s を開けませんでした\n", path);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- reading the response

enum LineResult { kNoLine = 0, kLine = 1, kLongLine = -2, kHeaderTooLong = -3 };

// One line ending in LF into out (256 bytes), without the LF (a CR before it stays). The
// start of a line whose LF has not come yet is taken off the connection and kept, so that a
// server that ends inside a line is seen to end. A line of 255 bytes or more is thrown away,
// its rest too when its LF comes, so that a long header line cannot stall the transfer.
// kHeaderTooLong once the status line and header have passed their bound.
int TakeLine(HttpTransfer* t, char* out) {
    char text[kLineBytes];
    int got = NetWorkRecvToPeek_NoLock(t->handle, text, kLineBytes - 1 - t->lineHeld);
    if (got <= 0) return kNoLine;
    const char* lf = static_cast<const char*>(memchr(text, '\n', size_t(got)));
    int take = lf ? int(lf - text) : got;
    char discard[kLineBytes];
    NetWorkRecv_NoLock(t->handle, discard, lf ? take + 1 : take);
    t->moved += uint64_t(lf ? take + 1 : take);
    t->headerBytes += lf ? take + 1 : take;
    if (t->headerBytes > kHttpMaxHeaderBytes) return kHeaderTooLong;
    if (!t->skippingLine) {
        memcpy(t->line + t->lineHeld, text, size_t(take));
        t->lineHeld += take;
    }
    if (!lf) {
        if (t->lineHeld < kLineBytes - 1) return kNoLine;
        t->lineHeld = 0;
        t->skippingLine = 1;
        return kLongLine;
    }
    int length = t->lineHeld;
    t->lineHeld = 0;
    if (t->skippingLine) {
        t->skippingLine = 0;
        return kLongLine;
    }
    memcpy(out, t->line, size_t(length));
    out[length] = 0;
    return kLine;
}

// A line of the status line or header; a header past its bound finishes the transfer
// failed, and the caller finds no line.
int TakeHeaderLine(int slot, HttpTransfer* t, char* out) {
    int got = TakeLine(t, out);
    if (got != kHeaderTooLong) return got;
    WriteLogLineFmt("HTTP の応答ヘッダが %d バイトを超えたため中止しました", kHttpMaxHeaderBytes);
    FinishHttpTransfer(slot, kHttpFailed, kHttpDetailHeader);
    return kNoLine;
}

// Header names match without regard to case, as HTTP has them.
bool IsLengthLine(const char* line) {
    for (int i = 0; i < kLengthFieldBytes; ++i) {
        char a = line[i], b = kLengthField[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

constexpr int kNoNumber = -1;
constexpr int kTooLarge = -2;

// The value after the colon: digits between optional blanks; kNoNumber when there is none,
// kTooLarge when it passes what an int holds.
int ParseLengthValue(const char* line) {
    const char* p = line + kLengthFieldBytes;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return kNoNumber;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return kTooLarge;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p ? kNoNumber : int(value);
}

// Takes a Content-Length line; false when the transfer was finished over it. A second such
// line, or one without a usable number, changes nothing.
bool TakeLength(int slot, HttpTransfer* t, const char* line) {
    if (t->contentLength != -1) return true;
    int value = ParseLengthValue(line);
    if (value == kNoNumber) return true;
    if (t->destination == kHttpToMemory && (value == kTooLarge || value > kHttpMaxMemoryBody)) {
        FinishHttpTransfer(slot, kHttpFailed, kHttpDetailMemory);
        return false;
    }
    if (value == kTooLarge || (t->method != kHttpHead && value > FileBodyLimit())) {
        WriteLogLineFmt("ダウンロードするファイルのサイズが上限の %lld バイトを超えています",
                        static_cast<long long>(FileBodyLimit()));
        FinishHttpTransfer(slot, kHttpFailed, kHttpDetailTooLarge);
        return false;
    }
    t->contentLength = value;
    if (t->method != kHttpHead && t->destination == kHttpToMemory) {
        void* block = QvAlloc(size_t(value > 0 ? value : 1));
        if (!block) {
            FinishHttpTransfer(slot, kHttpFailed, kHttpDetailMemory);
            return false;
        }
        *t->memory = block;
        t->memoryCapacity = value;
    }
    return true;
}

// Room for more of a body of unknown length in memory; false when the block cannot grow.
bool GrowMemoryBlock(HttpTransfer* t) {
    if (t->received < int64_t(t->memoryCapacity)) return true;
    int64_t want = !t->memoryCapacity                 ? kFirstGrowth
                   : t->memoryCapacity < kDoublingEnd ? int64_t(t->memoryCapacity) * 2
                                                      : int64_t(t->memoryCapacity) + kLateGrowth;
    if (want > kHttpMaxMemoryBody) want = kHttpMaxMemoryBody;
    if (want <= t->memoryCapacity) return false;
    void* block = ReallocTracked_NoLock(*t->memory, int(want), __FILE__, __LINE__);
    if (!block) return false;
    *t->memory = block;
    t->memoryCapacity = int(want);
    return true;
}

bool ConnectionEnded(int handle) {
    return GetNetWorkAcceptState_NoLock(handle) == 0 && GetNetWorkDataLength_NoLock(handle) == 0;
}

// ---------------------------------------------------------------- the steps

// Sends what is left of the request (and of a POST's body): 1 once all of it is out, 0 while
// the socket takes only part of it (the rest goes at a later step), -1 when it cannot be made.
int SendRequest(HttpTransfer* t) {
    if (!t->outgoing) {
        char request[kHttpGetRequestBytes];
        int length = FormatRequest(t, request);
        if (length < 0) return -1;
        t->outgoing = static_cast<char*>(QvAlloc(size_t(length + t->postLength)));
        if (!t->outgoing) return -1;
        memcpy(t->outgoing, request, size_t(length));
        if (t->postLength) memcpy(t->outgoing + length, t->postBody, size_t(t->postLength));
        t->outgoingLength = length + t->postLength;
        t->outgoingSent = 0;
    }
    while (t->outgoingSent < t->outgoingLength) {
        int sent =
            NetWorkSend_NoLock(t->handle, t->outgoing + t->outgoingSent, t->outgoingLength - t->outgoingSent);
        if (sent <= 0) return 0;
        t->outgoingSent += sent;
        t->moved += uint64_t(sent);
    }
    return 1;
}

// The request and the status line, alike for the three methods; true once the header is
// being read.
bool StepToHeader(int slot, HttpTransfer* t) {
    if (t->state == kSendRequest) {
        int sent = SendRequest(t);
        if (sent < 0) FinishHttpTransfer(slot, kHttpFailed, kHttpDetailMemory);
        if (sent <= 0) return false;
        t->state = kStatusLine;
    }
    if (t->state != kStatusLine) return true;
    char line[kLineBytes];
    int got = TakeHeaderLine(slot, t, line);
    if (got == kNoLine) return false;
    int status = got == kLine ? ParseHttpStatusNumber(line) : -1;
    if (status != kStatusOk) {
        if (kMethods[t->method].logsStatus) WriteLogLineFmt("接続に失敗しました (戻り値:%d)", status);
        FinishHttpTransfer(slot, kHttpFailed,
                           status == kStatusNotFound ? kHttpDetailNotFound : kHttpDetailStatus);
        return false;
    }
    t->state = kHeader;
    return true;
}

// As much of the body as this pass's share allows; the rest comes at later passes, so that a
// server as fast as the reader never holds the message loop.
int ReceiveBody(int slot, HttpTransfer* t) {
    const MethodRow& row = kMethods[t->method];
    int live = g_http.count > 1 ? g_http.count : 1;
    int64_t byteShare = kHttpPassBodyBytes / live > kReceiveBytes ? kHttpPassBodyBytes / live : kReceiveBytes;
    uint64_t timeShare = uint64_t(kHttpPassBodyMicros / live);
    uint64_t start = plat::MicroClock();
    int64_t moved = 0;
    for (;;) {
        if (t->contentLength != -1 && t->received >= t->contentLength) break;
        int chunk = byteShare - moved < kReceiveBytes ? int(byteShare - moved) : kReceiveBytes;
        int got;
        if (t->destination == kHttpToFile) {
            // Bytes past the declared length are not part of the body.
            int want = chunk;
            if (t->contentLength != -1 && t->contentLength - t->received < want)
                want = int(t->contentLength - t->received);
            got = NetWorkRecv_NoLock(t->handle, g_receive, want);
            if (got < 0) return 0;
            t->moved += uint64_t(got);
            // A body without a length is bounded all the same: it fails once it passes the
            // limit, with the file holding the body up to the limit.
            if (t->received + got > FileBodyLimit()) {
                int keep = int(FileBodyLimit() - t->received);
                if (plat::WriteFile(t->file, g_receive, size_t(keep)) == keep) t->received += keep;
                WriteLogLineFmt(
                    "ダウンロードしたファイルのサイズが上限の %lld バイトを超えたため中止しました",
                    static_cast<long long>(FileBodyLimit()));
                return FinishHttpTransfer(slot, kHttpFailed, kHttpDetailTooLarge);
            }
            // A body that cannot be stored is not reported as downloaded.
            if (got > 0 && plat::WriteFile(t->file, g_receive, size_t(got)) != got)
                return FinishHttpTransfer(slot, kHttpFailed, kHttpDetailMemory);
        } else {
            if (t->contentLength == -1 && t->received >= t->memoryCapacity) {
                // A pass grows the block at most once, before it reads.
                if (moved > 0) return 0;
                if (!GrowMemoryBlock(t)) return FinishHttpTransfer(slot, kHttpFailed, kHttpDetailMemory);
            }
            int64_t room = (t->contentLength != -1 ? t->contentLength : t->memoryCapacity) - t->received;
            if (room > chunk) room = chunk;
            got = NetWorkRecv_NoLock(t->handle, static_cast<char*>(*t->memory) + t->received, int(room));
            if (got < 0) return 0;
            t->moved += uint64_t(got);
        }
        t->received += got;
        moved += got;
        if (t->contentLength != -1 ? t->received >= t->contentLength : got == 0 && ConnectionEnded(t->handle))
            break;
        if (got == 0 || (row.chunkPerCall && t->contentLength == -1)) return 0;
        if (moved >= byteShare || plat::MicroClock() - start >= timeShare) return 0;
    }
    t->state = kComplete;
    return FinishHttpTransfer(slot, kHttpDone, kHttpDetailNone);
}

int StepHttpGetOrPost(int slot, HttpTransfer* t) {
    if (!StepToHeader(slot, t)) return 0;
    if (t->state == kHeader) {
        char line[kLineBytes];
        if (TakeHeaderLine(slot, t, line) != kLine) return 0;
        if (StrFindChar(line, ':')) {
            if (IsLengthLine(line)) TakeLength(slot, t, line);
            return 0;
        }
        t->state = kBody;
    }
    if (t->state == kBody) return ReceiveBody(slot, t);
    return FinishHttpTransfer(slot, kHttpDone, kHttpDetailNone);
}

int StepHttpHead(int slot, HttpTransfer* t) {
    if (!StepToHeader(slot, t)) return 0;
    if (t->state == kHeader) {
        char line[kLineBytes];
        if (TakeHeaderLine(slot, t, line) != kLine) return 0;
        // The end of the header ends a query whose answer gave no length: a HEAD answer has
        // no body to wait for.
        if (StrFindChar(line, ':')) {
            if (!IsLengthLine(line) || !TakeLength(slot, t, line) || t->contentLength == -1) return 0;
        }
        t->state = kBody;
    }
    return FinishHttpTransfer(slot, kHttpDone, kHttpDetailNone);
}

}  // namespace

// ---------------------------------------------------------------- bodies

int ParseHttpStatusNumber(const char* line) {
    const char* space = StrFindChar(line, ' ');
    return space ? StrToInt(space + 1) : -1;
}

int StartHttpDownload_NoLock(const char* url, const char* saveName, void** memory, char** params) {
    if (!saveName && !memory) {
        WriteLogText("保存先の指定が不正なためダウンロード出来ません\n");
        return -1;
    }
    int slot = AllocHttpTransfer();
    if (slot == -1) return -1;
    HttpTransfer* t = g_http.slots[slot];
    // The body comes first: its length is part of the request that must fit.
    if (params) {
        t->postLength = BuildHttpPostBody_NoLock(params, &t->postBody);
        if (t->postLength < 0) {
            t->postLength = 0;
            WriteLogText("HTTP のパラメータ解析に失敗しました\n");
            return UndoStart(slot);
        }
    }
    t->method = t->postBody ? kHttpPost : kHttpGet;
    int connected = ConnectHttpHost(url, t);
    if (connected == kClosedMeanwhile) return -1;
    if (connected == -1) {
        WriteLogText("HTTP ホストへの接続に失敗しました\n");
        return UndoStart(slot);
    }
    t->state = kSendRequest;
    t->received = 0;
    t->contentLength = -1;
    t->result = kHttpRunning;
    t->detail = kHttpDetailNone;
    if (memory) {
        t->destination = kHttpToMemory;
        t->memory = memory;
        *memory = nullptr;
    } else {
        t->destination = kHttpToFile;
        if (OpenSaveFile(t, saveName) != 0) return UndoStart(slot);
    }
    if (StepHttpTransfer(slot) == -1) {
        CloseHttpTransfer_NoLock(slot);
        return -1;
    }
    return slot;
}

int StartHttpSizeQuery_NoLock(const char* url) {
    int slot = AllocHttpTransfer();
    if (slot == -1) return -1;
    HttpTransfer* t = g_http.slots[slot];
    t->method = kHttpHead;
    int connected = ConnectHttpHost(url, t);
    if (connected == kClosedMeanwhile) return -1;
    if (connected == -1) return UndoStart(slot);
    t->state = kSendRequest;
    t->contentLength = -1;
    t->result = kHttpRunning;
    t->detail = kHttpDetailNone;
    if (StepHttpTransfer(slot) == -1) {
        CloseHttpTransfer_NoLock(slot);
        return -1;
    }
    return slot;
}

int StepHttpTransfer(int slot) {
    HttpTransfer* t = Transfer(slot);
    if (!t) return -1;
    if (t->result != kHttpRunning) return 0;
    if (ConnectionEnded(t->handle)) {
        // A body of unknown length ends where the server closes.
        if (t->state == kBody && t->contentLength == -1 && t->method != kHttpHead)
            return FinishHttpTransfer(slot, kHttpDone, kHttpDetailNone);
        return FinishHttpTransfer(slot, kHttpFailed, kHttpDetailClosed);
    }
    int stepped = t->method == kHttpHead ? StepHttpHead(slot, t) : StepHttpGetOrPost(slot, t);
    if (t->result != kHttpRunning) return stepped;
    // A server (or proxy) that goes silent would hold the transfer, and a size query that
    // waits on it, for ever.
    uint32_t now = plat::MilliClock();
    if (t->moved != t->movedSeen) {
        t->movedSeen = t->moved;
        t->lastActivity = now;
    } else if (now - t->lastActivity >= uint32_t(TimeoutMs())) {
        WriteLogLineFmt("HTTP の通信が %d ミリ秒の間途絶えたため中止しました", TimeoutMs());
        return FinishHttpTransfer(slot, kHttpFailed, kHttpDetailTimeout);
    }
    return stepped;
}

int StepAllHttpTransfers() {
    for (int slot = 0; slot < kHttpTransferSlots && g_http.count > 0; ++slot)
        if (g_http.slots[slot]) StepHttpTransfer(slot);
    return 0;
}

int CloseHttpTransfer_NoLock(int slot) {
    HttpTransfer* t = Transfer(slot);
    if (!t) return -1;
    if (t->startGone) *t->startGone = 1;
    // A transfer closed while running counts as done: a block already made stays the caller's.
    FinishHttpTransfer(slot, kHttpDone, kHttpDetailNone);
    QvFree(t);
    g_http.slots[slot] = nullptr;
    g_http.count--;
    return 0;
}

int CloseAllHttpTransfers_NoLock() {
    for (int slot = 0; slot < kHttpTransferSlots && g_http.count > 0; ++slot)
        if (g_http.slots[slot]) CloseHttpTransfer_NoLock(slot);
    return 0;
}

int GetHttpTransferResult_NoLock(int slot) {
    HttpTransfer* t = Transfer(slot);
    return t ? t->result : -1;
}
int GetHttpTransferDetail_NoLock(int slot) {
    HttpTransfer* t = Transfer(slot);
    return t ? t->detail : -1;
}
int GetHttpContentLength_NoLock(int slot) {
    HttpTransfer* t = Transfer(slot);
    return t ? t->contentLength : -1;
}
int GetHttpReceivedLength_NoLock(int slot) {
    HttpTransfer* t = Transfer(slot);
    return t ? int(t->received) : -1;  // the body limits keep it within an int
}

int SetHttpTimeout_NoLock(int milliseconds) {
    g_http.timeoutMs = milliseconds > 0 ? milliseconds : 0;
    return 0;
}

int SetHttpFileBodyLimit(int64_t bytes) {
    g_http.fileBodyLimit = bytes > 0 && bytes < kHttpMaxFileBody ? bytes : 0;
    return 0;
}

int GetHttpTransferCount_NoLock() {
    return g_http.count;
}
int IsHttpTransferSlotUsed_NoLock(int slot) {
    return Transfer(slot) != nullptr;
}

int ClearHttpState() {
    CloseAllHttpTransfers_NoLock();
    memset(&g_http, 0, sizeof g_http);  // the time-out and the body limit return to their defaults
    memset(&HttpProxy(), 0, sizeof(HttpProxySetting));
    return 0;
}

// The text work around the HTTP client: URLs split into host, port, path and file name, URL
// encoding in place, POST bodies from name=value strings, the request target through the
// proxy, the proxy setting with its reader of the system's proxy, and size and time texts.
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/text_routines.h"
#include "network/http.h"

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";
constexpr const char* kIndexFileName = "index.htm";
constexpr const char* kTextUrlRefused = "ＵＲＬ %s の解析に失敗しました\n";

// Kept as they are in both modes; mode 0 also keeps the characters of paths.
bool IsKeptByte(uint8_t c, int mode) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '.' || c == '_' || c == '-' || c == '*') return true;
    return mode == 0 && (c == '/' || c == ':' || c == '%');
}

// A double-byte pair starts here; a lead byte with nothing after it stands alone.
bool StartsPair(const char* p, int rule) {
    return CheckMultiByteLeadChar_NoLock(p, rule) && p[1] != 0;
}

void AppendEscape(std::string& out, uint8_t c) {
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
}

// The encoded form of text. Mode 0 escapes both bytes of a double-byte character, so its
// second byte is never kept as a letter.
std::string EncodeUrl(const char* text, int mode) {
    std::string out;
    int rule = GetDoubleByteRule_NoLock();
    for (const char* p = text; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c == ' ') {
            out += '+';
        } else if (IsKeptByte(c, mode)) {
            out += char(c);
        } else if (mode == 0 && StartsPair(p, rule)) {
            AppendEscape(out, c);
            AppendEscape(out, uint8_t(*++p));
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

// Bytes that may stand in a request target as written: the unreserved and reserved
// characters of a URL, and the "%" of escapes the URL already holds. Everything else (blanks,
// controls, quotes, backslashes, bytes above 0x7F) is escaped, and so are both bytes of a
// double-byte character, whose second byte may look like one of these.
bool StandsInUrl(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

std::string EncodeTarget(const char* text) {
    std::string out;
    int rule = GetDoubleByteRule_NoLock();
    for (const char* p = text; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (StartsPair(p, rule)) {
            AppendEscape(out, c);
            AppendEscape(out, uint8_t(*++p));
        } else if (StandsInUrl(c)) {
            out += char(c);
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

bool CopyFitting(char* out, const std::string& text, int size) {
    if (int(text.size()) >= size) return false;
    if (out) memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The text after the first ":" (outside double-byte characters) as a port; -1 for 0, a
// negative number or no number.
int PortAfterColon(const char* colon) {
    int port = StrToInt(colon + 1);
    return port <= 0 ? -1 : port;
}

HttpProxySetting g_proxy;

}  // namespace

HttpProxySetting& HttpProxy() {
    return g_proxy;
}

// ---------------------------------------------------------------- URLs

int ParseHttpUrl_NoLock(const char* url, char* host, char* path, char* fileName, int* port) {
    if (!url) return -1;
    const char* start = StrFind(url, "//");
    if (!start) return -1;
    start += 2;
    const char* slash = StrFindChar(start, '/');
    std::string hostPart = slash ? std::string(start, size_t(slash - start)) : std::string(start);
    std::string pathPart = slash ? std::string(slash) : std::string("/");
    int portValue = -1;
    if (const char* colon = StrFindChar(hostPart.c_str(), ':')) {
        portValue = PortAfterColon(colon);
        hostPart.resize(size_t(colon - hostPart.c_str()));
    }
    const char* last = StrFindLastChar(pathPart.c_str(), '/');
    std::string name = last && last[1] ? std::string(last + 1) : std::string(kIndexFileName);
    // Parts that do not fit the callers' 128-byte buffers are refused, never cut.
    if (int(hostPart.size()) >= kHttpNameBytes || int(pathPart.size()) >= kHttpNameBytes) return -1;
    CopyFitting(host, hostPart, kHttpNameBytes);
    CopyFitting(path, pathPart, kHttpNameBytes);
    CopyFitting(fileName, name, kHttpNameBytes);
    if (port) *port = portValue;
    return 0;
}

int EncodeUrlText_NoLock(char* text, int mode, int measureOnly) {
    if (!text) return 0;
    std::string encoded = EncodeUrl(text, mode);
    if (!measureOnly) memcpy(text, encoded.c_str(), encoded.size() + 1);
    return int(encoded.size());
}

int BuildHttpPostBody_NoLock(char** list, char** body) {
    if (!list || !body) return -1;
    int rule = GetDoubleByteRule_NoLock();
    std::string text;
    for (char** item = list; *item; ++item) {
        const char* p = *item;
        while (*p && *p != '=') p += StartsPair(p, rule) ? 2 : 1;
        if (*p != '=') return -1;
        if (item != list) text += '&';
        text.append(*item, size_t(p + 1 - *item));
        text += EncodeUrl(p + 1, 1);
    }
    if (!*list) {
        *body = nullptr;
        return 0;
    }
    auto* block = static_cast<char*>(QvAllocZero(text.size() + 1));
    if (!block) return -1;
    memcpy(block, text.c_str(), text.size());
    *body = block;
    return int(text.size());
}

int ResolveHttpTarget(int proxyFlag, const char* url, char* host, char* target, char* fileName, int* port) {
    host[0] = 0;
    char urlHost[kHttpNameBytes], path[kHttpNameBytes];
    int urlPort = -1;
    if (ParseHttpUrl_NoLock(url, urlHost, path, fileName, &urlPort) != 0) return -1;
    std::string encodedPath = EncodeTarget(path);
    if (proxyFlag == 1 && g_proxy.host[0]) {
        // The proxy is asked for the whole URL; the port appears only when the URL named one.
        std::string absolute = std::string("http://") + urlHost;
        if (urlPort != -1) absolute += ":" + std::to_string(urlPort);
        absolute += encodedPath;
        if (!CopyFitting(target, absolute, kHttpTargetBytes)) return -1;
        memcpy(host, g_proxy.host, sizeof g_proxy.host);
        *port = g_proxy.port;
        return 0;
    }
    if (!CopyFitting(target, encodedPath, kHttpTargetBytes)) return -1;
    memcpy(host, urlHost, sizeof urlHost);
    *port = urlPort == -1 ? kHttpDefaultPort : urlPort;
    return 0;
}

// ---------------------------------------------------------------- the proxy

int SetHttpProxy_NoLock(int useFlag, const char* host, int port) {
    if (!host) host = "";
    if (strlen(host) >= sizeof g_proxy.host) {
        WriteLogLineFmt(kTextUrlRefused, host);
        return -1;
    }
    g_proxy.use = useFlag;
    StrCopy(g_proxy.host, host);
    g_proxy.port = port == -1 ? kHttpDefaultPort : port;
    return 0;
}

int GetHttpProxy_NoLock(int* useFlag, char* host, int* port) {
    if (useFlag) *useFlag = g_proxy.use;
    if (host) StrCopy(host, g_proxy.host);
    if (port) *port = g_proxy.port;
    return 0;
}

int LoadSystemHttpProxy_NoLock() {
    std::string value;
    if (!plat::ReadSystemHttpProxy(value)) return -1;
    int port = kHttpDefaultPort;
    if (const char* colon = StrFindChar(value.c_str(), ':')) {
        port = PortAfterColon(colon);
        value.resize(size_t(colon - value.c_str()));
    }
    if (value.size() >= sizeof g_proxy.host) {
        WriteLogLineFmt(kTextUrlRefused, value.c_str());
        return -1;
    }
    StrCopy(g_proxy.host, value.c_str());
    g_proxy.port = port;
    return 0;
}

// ---------------------------------------------------------------- size and time texts

int FormatByteSize(char* out, int bytes) {
    constexpr double kGiga = 1073741824.0, kMega = 1048576.0;
    if (bytes > 0.8 * kGiga) {
        FormatString(out, 32, "%.1f", bytes / kGiga);
        return 'G';
    }
    if (bytes > 0.8 * kMega) {
        FormatString(out, 32, "%.1f", bytes / kMega);
        return 'M';
    }
    FormatString(out, 32, "%.1f", bytes / 1024.0);
    if (strcmp(out, "-0.0") == 0) StrCopy(out, "0.0");
    return 'k';
}

int FormatDuration(char* out, int milliseconds) {
    constexpr int kDay = 86400000, kHour = 3600000, kMinute = 60000;
    constexpr int kOutBytes = 64;
    out[0] = 0;
    int ms = milliseconds;
    auto append = [&](const char* format, int value) {
        int used = int(strlen(out));
        FormatString(out + used, kOutBytes - used, format, value);
    };
    bool days = false, hours = false;
    if (ms >= kDay) {
        append("%d日 ", ms / kDay);
        ms %= kDay;
        days = true;
    }
    if (ms >= kHour) {
        append("%d時間 ", ms / kHour);
        ms %= kHour;
        hours = true;
    }
    if (days) return 0;
    if (ms >= kMinute) {
        append("%d分 ", ms / kMinute);
        ms %= kMinute;
    }
    if (!hours) append("%d秒", ms / 1000);
    return 0;
}

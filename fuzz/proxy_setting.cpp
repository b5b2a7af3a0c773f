// Fuzzes the reader of the system's proxy setting: the input, as the http_proxy variable,
// goes through LoadSystemHttpProxy, and whatever it accepts must be a host that fits and a
// port, read back through GetHttpProxy and used to build a proxied request target.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "base/library_lock.h"
#include "network/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        setenv("QV_DEBUG_QUIET", "1", 1);
        return true;
    }();
    (void)quiet;
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.c_str();  // an environment value ends at its first NUL
    // Half the inputs come through the upper-case name, which is read when the other is unset.
    const bool upper = size % 2 == 1;
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    setenv(upper ? "HTTP_PROXY" : "http_proxy", value.c_str(), 1);
    SetHttpProxy(1, "before", 1234);
    int loaded = LoadSystemHttpProxy();
    int use = -1, port = 0;
    char host[kHttpProxyHostBytes + 16];
    memset(host, 'x', sizeof host);
    GetHttpProxy(&use, host, &port);
    if (memchr(host, 0, kHttpProxyHostBytes) == nullptr || use != 1) abort();
    if (loaded != 0 && (strcmp(host, "before") != 0 || port != 1234)) abort();  // a refusal changes nothing
    char target[kHttpTargetBytes], name[kHttpNameBytes], through[kHttpProxyHostBytes];
    int throughPort = 0;
    EnterLibraryLock();
    int resolved =
        ResolveHttpTarget(1, "http://site.example:81/a b?x=1", through, target, name, &throughPort);
    LeaveLibraryLock();
    if (resolved != 0 || (host[0] && (strcmp(through, host) != 0 || throughPort != port))) abort();
    return 0;
}

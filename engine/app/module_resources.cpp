// The program's resources, registered by name and type. Names and types compare without
// regard to ASCII case, as resource names do; the data is the program's and is not copied.
#include "app/module_resources.h"

#include <string>
#include <vector>

#include "QvLib.h"
#include "base/entry.h"

namespace {

// Keeps a table of data blocks that the program registers and later looks up by the pair of name
// and type. Both keys are upper-cased when stored and again when searched for, so the search
// itself is a plain string comparison. The public entries run the _NoLock bodies through
// LockedCall.
struct ModuleResource {
    std::string name;  // upper-cased
    std::string type;  // upper-cased
    const void* data;
    int size;
};

std::vector<ModuleResource>& Resources() {
    static std::vector<ModuleResource> resources;
    return resources;
}

// Bytes outside a to z pass through unchanged: "bmp_1" becomes "BMP_1".
std::string UpperAscii(const char* text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The pointer leads into the vector, so a later push_back may leave it dangling; use it at once.
ModuleResource* Find(const std::string& name, const std::string& type) {
    for (ModuleResource& r : Resources())
        if (r.name == name && r.type == type) return &r;
    return nullptr;
}

}  // namespace

int AddModuleResource_NoLock(const char* name, const char* type, const void* data, int size) {
    // Null data passes only with size 0.
    if (!name || !*name || !type || !*type || (!data && size != 0) || size < 0) return -1;
    std::string n = UpperAscii(name), t = UpperAscii(type);
    // A known pair is overwritten in place, which keeps one entry per pair.
    if (ModuleResource* r = Find(n, t)) {
        r->data = data;
        r->size = size;
    } else {
        Resources().push_back(ModuleResource{n, t, data, size});
    }
    return 0;
}

int GetModuleResourceData_NoLock(const char* name, const char* type, void** data, int* size) {
    if (!name || !type) return -1;
    const ModuleResource* r = Find(UpperAscii(name), UpperAscii(type));
    // An entry of size 0 counts as absent, and the outputs stay untouched.
    if (!r || r->size == 0) return -1;
    if (data) *data = const_cast<void*>(r->data);
    if (size) *size = r->size;
    return 0;
}

// ---------------------------------------------------------------- entries

int AddModuleResource(const char* name, const char* type, const void* data, int size) {
    return LockedCall([&] { return AddModuleResource_NoLock(name, type, data, size); });
}
int GetModuleResourceData(const char* name, const char* type, void** data, int* size) {
    return LockedCall([&] { return GetModuleResourceData_NoLock(name, type, data, size); });
}

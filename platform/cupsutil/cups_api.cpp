#include "cupsutil/cups_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace krom_cups {

namespace {

struct Loaded {
    std::once_flag once;
    bool ok = false;
    std::string error;
    Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

template <typename Fn>
bool find(void* handle, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (out != nullptr) return true;
    if (error.empty()) error = std::string(kLibraryName) + " has no function " + name;
    return false;
}

void load_once(Loaded& l) {
    // Kept loaded for the life of the process: libcups keeps per-thread state of its own.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        l.error = why != nullptr ? why : std::string(kLibraryName) + " cannot be loaded";
        return;
    }
    bool all = true;
#define KROM_CUPS_FUNCTION(name) all = find(handle, #name, l.api.name, l.error) && all;
#include "cupsutil/cups_functions.def"
#undef KROM_CUPS_FUNCTION
    l.ok = all;
}

}  // namespace

bool load() {
    Loaded& l = loaded();
    try {
        std::call_once(l.once, [&l] { load_once(l); });
    } catch (...) {
        return false;
    }
    return l.ok;
}

const char* load_error() { return loaded().error.c_str(); }

const Api& lib() { return loaded().api; }

}  // namespace krom_cups

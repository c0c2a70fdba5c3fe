#include "gdi/font_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace krom::gdi::font_api {

namespace {

struct Loaded {
    std::once_flag once;
    bool ok = false;
    const char* missing = "";
    std::string error;
    Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

template <typename Fn>
bool find(void* handle, const char* library, const char* name, Fn& out, Loaded& l) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (out != nullptr) return true;
    if (l.error.empty()) {
        l.missing = library;
        l.error = std::string(library) + " has no function " + name;
    }
    return false;
}

void* open(const char* library, Loaded& l) {
    // Kept loaded for the life of the process: faces and the configuration live on.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        l.missing = library;
        l.error = why != nullptr ? why : std::string(library) + " cannot be loaded";
    }
    return handle;
}

void load_once(Loaded& l) {
    // FreeType first and whole: fontconfig needs it, and a broken one is named as such.
    void* ft = open(kFreeTypeLibrary, l);
    if (ft == nullptr) return;
    bool all = true;
#define KROM_FT_FUNCTION(name) all = find(ft, kFreeTypeLibrary, #name, l.api.name, l) && all;
#define KROM_FC_FUNCTION(name)
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
    if (!all) return;
    void* fc = open(kFontconfigLibrary, l);
    if (fc == nullptr) return;
#define KROM_FT_FUNCTION(name)
#define KROM_FC_FUNCTION(name) all = find(fc, kFontconfigLibrary, #name, l.api.name, l) && all;
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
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

const char* missing_library() { return loaded().missing; }

const char* load_error() { return loaded().error.c_str(); }

const Api& lib() { return loaded().api; }

}  // namespace krom::gdi::font_api

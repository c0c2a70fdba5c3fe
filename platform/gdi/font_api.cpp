#include "gdi/font_api.h"

#include "dynlib/lazy_library.h"

namespace krom::gdi::font_api {

namespace {

struct Loaded {
    krom_dl::LoadOnce once;
    const char* missing = "";
    Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

// Kept loaded for the life of the process: faces and the configuration live on. A
// failure names the library it came from.
void* open(const char* library, Loaded& l, std::string& error) {
    void* handle = krom_dl::open_library(library, error);
    if (handle == nullptr) l.missing = library;
    return handle;
}

template <typename Fn>
bool find(void* handle, const char* library, const char* name, Fn& out, Loaded& l, std::string& error) {
    const bool first = error.empty();
    if (krom_dl::find_function(handle, library, name, out, error)) return true;
    if (first) l.missing = library;
    return false;
}

bool load_once(Loaded& l, std::string& error) {
    // FreeType first and whole: fontconfig needs it, and a broken one is named as such.
    void* ft = open(kFreeTypeLibrary, l, error);
    if (ft == nullptr) return false;
    bool all = true;
#define KROM_FT_FUNCTION(name) all = find(ft, kFreeTypeLibrary, #name, l.api.name, l, error) && all;
#define KROM_FC_FUNCTION(name)
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
    if (!all) return false;
    void* fc = open(kFontconfigLibrary, l, error);
    if (fc == nullptr) return false;
#define KROM_FT_FUNCTION(name)
#define KROM_FC_FUNCTION(name) all = find(fc, kFontconfigLibrary, #name, l.api.name, l, error) && all;
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
    return all;
}

}  // namespace

bool load() {
    Loaded& l = loaded();
    return l.once.run([&l](std::string& error) { return load_once(l, error); });
}

const char* missing_library() { return loaded().missing; }

const char* load_error() { return loaded().once.error.c_str(); }

const Api& lib() { return loaded().api; }

}  // namespace krom::gdi::font_api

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

enum class Library { FreeType, Fontconfig, HarfBuzz, FriBidi };

// One library's functions, each whole before the next library: fontconfig and HarfBuzz
// need FreeType, and a broken one is named as such rather than as the library that needs
// it.
bool load_library(Loaded& l, Library which, const char* library, std::string& error) {
    void* handle = open(library, l, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_TAKE(lib, name) \
    if (which == Library::lib) all = find(handle, library, #name, l.api.name, l, error) && all;
#define KROM_FT_FUNCTION(name) KROM_TAKE(FreeType, name)
#define KROM_FC_FUNCTION(name) KROM_TAKE(Fontconfig, name)
#define KROM_HB_FUNCTION(name) KROM_TAKE(HarfBuzz, name)
#define KROM_FB_FUNCTION(name) KROM_TAKE(FriBidi, name)
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
#undef KROM_TAKE
    return all;
}

bool load_once(Loaded& l, std::string& error) {
    return load_library(l, Library::FreeType, kFreeTypeLibrary, error) &&
           load_library(l, Library::Fontconfig, kFontconfigLibrary, error) &&
           load_library(l, Library::HarfBuzz, kHarfBuzzLibrary, error) &&
           load_library(l, Library::FriBidi, kFriBidiLibrary, error);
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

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

#define KROM_SKIP(name)
#define KROM_TAKE(name) all = find(handle, library, #name, l.api.name, l, error) && all;

// One library after the other, each whole before the next: fontconfig and HarfBuzz need
// FreeType, and a broken one is named as such rather than as the library that needs it.
bool load_freetype(Loaded& l, std::string& error) {
    const char* library = kFreeTypeLibrary;
    void* handle = open(library, l, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_FT_FUNCTION KROM_TAKE
#define KROM_FC_FUNCTION KROM_SKIP
#define KROM_HB_FUNCTION KROM_SKIP
#define KROM_FB_FUNCTION KROM_SKIP
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
    return all;
}

bool load_fontconfig(Loaded& l, std::string& error) {
    const char* library = kFontconfigLibrary;
    void* handle = open(library, l, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_FT_FUNCTION KROM_SKIP
#define KROM_FC_FUNCTION KROM_TAKE
#define KROM_HB_FUNCTION KROM_SKIP
#define KROM_FB_FUNCTION KROM_SKIP
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
    return all;
}

bool load_harfbuzz(Loaded& l, std::string& error) {
    const char* library = kHarfBuzzLibrary;
    void* handle = open(library, l, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_FT_FUNCTION KROM_SKIP
#define KROM_FC_FUNCTION KROM_SKIP
#define KROM_HB_FUNCTION KROM_TAKE
#define KROM_FB_FUNCTION KROM_SKIP
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
    return all;
}

bool load_fribidi(Loaded& l, std::string& error) {
    const char* library = kFriBidiLibrary;
    void* handle = open(library, l, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_FT_FUNCTION KROM_SKIP
#define KROM_FC_FUNCTION KROM_SKIP
#define KROM_HB_FUNCTION KROM_SKIP
#define KROM_FB_FUNCTION KROM_TAKE
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
    return all;
}

#undef KROM_SKIP
#undef KROM_TAKE

bool load_once(Loaded& l, std::string& error) {
    return load_freetype(l, error) && load_fontconfig(l, error) && load_harfbuzz(l, error) && load_fribidi(l, error);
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

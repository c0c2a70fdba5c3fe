#include "cupsutil/cups_api.h"

#include "dynlib/lazy_library.h"

namespace krom_cups {

namespace {

struct Loaded {
    krom_dl::LoadOnce once;
    Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

bool load_once(Api& api, std::string& error) {
    // Kept loaded for the life of the process: libcups keeps per-thread state of its own.
    void* handle = krom_dl::open_library(kLibraryName, error);
    if (handle == nullptr) return false;
    bool all = true;
#define KROM_CUPS_FUNCTION(name) all = krom_dl::find_function(handle, kLibraryName, #name, api.name, error) && all;
#include "cupsutil/cups_functions.def"
#undef KROM_CUPS_FUNCTION
    return all;
}

}  // namespace

bool load() {
    Loaded& l = loaded();
    return l.once.run([&l](std::string& error) { return load_once(l.api, error); });
}

const char* load_error() { return loaded().once.error.c_str(); }

const Api& lib() { return loaded().api; }

}  // namespace krom_cups

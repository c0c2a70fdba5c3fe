#include "commands/symbol_library.h"

#include <dlfcn.h>

#include <string>

#include "bclw32/bclw32.h"
#include "dynlib/lazy_library.h"

// The barcode drawing library is loaded the first time a library-drawn symbol is asked
// for: it pulls in libzint and libpng, which a program printing text and printer-drawn
// barcodes never needs. A program that links the drawing library itself (or defines its
// calls) is served by that one, as it would be were the library linked here.
#ifndef KROM_BCLW32_LIBRARY
#define KROM_BCLW32_LIBRARY "libbclw32.so.3"
#endif

namespace krom::symbols {

namespace {

struct Api {
    decltype(&::CreateBarCodeIndirect) create = nullptr;
    decltype(&::DrawBarCodeToFile) draw = nullptr;
    decltype(&::DeleteBarCode) release = nullptr;
    decltype(&::BarCodeLastError) last_error = nullptr;
    // Not in every drawing library (nor in a stand-in of the first four): without it the
    // picture goes through a file.
    decltype(&::DrawBarCodeToMemory) draw_to_memory = nullptr;
};

struct Loaded {
    krom_dl::LoadOnce once;
    Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

bool find_all(void* handle, Api& api) {
    api.create = reinterpret_cast<decltype(api.create)>(dlsym(handle, "CreateBarCodeIndirect"));
    api.draw = reinterpret_cast<decltype(api.draw)>(dlsym(handle, "DrawBarCodeToFile"));
    api.release = reinterpret_cast<decltype(api.release)>(dlsym(handle, "DeleteBarCode"));
    api.last_error = reinterpret_cast<decltype(api.last_error)>(dlsym(handle, "BarCodeLastError"));
    api.draw_to_memory = reinterpret_cast<decltype(api.draw_to_memory)>(dlsym(handle, "DrawBarCodeToMemory"));
    return api.create != nullptr && api.draw != nullptr && api.release != nullptr && api.last_error != nullptr;
}

bool load_once(Api& api, std::string& error) {
    if (find_all(RTLD_DEFAULT, api)) return true;
    // Kept loaded for the life of the process: its table of symbols lives there. Looked
    // for the usual way (LD_LIBRARY_PATH, this library's run path, the system's folders),
    // then beside this library, where the package installs it: a loader that hides who
    // asked (as the sanitizers' does) finds it there too.
    std::string why;
    void* handle = krom_dl::open_library(KROM_BCLW32_LIBRARY, why);
    if (handle == nullptr) {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&load_once), &self) != 0 && self.dli_fname != nullptr) {
            std::string beside = self.dli_fname;
            const std::size_t slash = beside.rfind('/');
            if (slash != std::string::npos) {
                beside.replace(slash + 1, std::string::npos, KROM_BCLW32_LIBRARY);
                handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    if (handle == nullptr) {
        error = std::string(KROM_BCLW32_LIBRARY) + " cannot be loaded (" + why +
                "): the barcode drawing library is needed to draw this symbol.";
        return false;
    }
    if (find_all(handle, api)) return true;
    error = std::string(KROM_BCLW32_LIBRARY) + " lacks the barcode drawing calls.";
    return false;
}

bool load() {
    Loaded& l = loaded();
    return l.once.run([&l](std::string& error) { return load_once(l.api, error); });
}

}  // namespace

Handle create(const intptr_t* d) { return load() ? loaded().api.create(d) : 0; }

int draw(const char* path, intptr_t quiet_x, intptr_t quiet_y, Handle h, intptr_t module_x, intptr_t module_y) {
    if (!load()) return BCL_ERR_HANDLE;
    // The second value is the drawing library's reserved one.
    return loaded().api.draw(path, 0, quiet_x, quiet_y, h, module_x, module_y);
}

bool draws_to_memory() { return load() && loaded().api.draw_to_memory != nullptr; }

int draw_to_memory(intptr_t quiet_x, intptr_t quiet_y, Handle h, intptr_t module_x, intptr_t module_y,
                   const void** picture, std::size_t* size) {
    if (!draws_to_memory()) return BCL_ERR_HANDLE;
    return loaded().api.draw_to_memory(quiet_x, quiet_y, h, module_x, module_y, picture, size);
}

void release(Handle h) {
    if (load()) loaded().api.release(h);
}

const char* last_error() {
    if (!load()) {
        const std::string& error = loaded().once.error;
        return error.empty() ? "the barcode drawing library cannot be loaded." : error.c_str();
    }
    return loaded().api.last_error();
}

}  // namespace krom::symbols

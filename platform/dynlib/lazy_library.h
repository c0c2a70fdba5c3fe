// Libraries loaded the first time a call needs them and kept for the life of the process,
// so a program that never prints through CUPS, never draws a font and never asks for a
// library-drawn symbol never maps those libraries.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace krom_dl {

// Opens a library for the rest of the process; when it cannot, error says why.
inline void* open_library(const char* library, std::string& error) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : std::string(library) + " cannot be loaded";
    }
    return handle;
}

// Looks up one function of a loaded library; the first one missing is named in error.
template <typename Fn>
bool find_function(void* handle, const char* library, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (out != nullptr) return true;
    if (error.empty()) error = std::string(library) + " has no function " + name;
    return false;
}

// One attempt at loading for the whole process, by whichever thread asks first; every
// later question gets its result. The loader fills error and returns whether it worked.
struct LoadOnce {
    std::once_flag once;
    bool ok = false;
    std::string error;

    template <typename Loader>
    bool run(Loader loader) {
        try {
            std::call_once(once, [&] { ok = loader(error); });
        } catch (...) {
            return false;
        }
        return ok;
    }
};

}  // namespace krom_dl

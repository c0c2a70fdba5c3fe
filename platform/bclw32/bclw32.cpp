// The barcode drawing library's exports. No exception leaves them: running out of memory
// becomes BCL_ERR_MEMORY (or no handle).
#include "bclw32.h"

#include "symbol.h"

extern "C" {

// Forwards the C calls to their counterparts in namespace bclw32 and turns exceptions into failure
// values, because one must not unwind into a C caller. The catch blocks record the error text
// before returning.
BCLW32_API BclHandle CreateBarCodeIndirect(const intptr_t* description) {
    try {
        return bclw32::create(description);
    } catch (...) {
        bclw32::out_of_memory();
        return 0;
    }
}

BCLW32_API int DrawBarCodeToFile(const char* path, intptr_t /*reserved*/, intptr_t quiet_x, intptr_t quiet_y,
                                 BclHandle handle, intptr_t module_x, intptr_t module_y) {
    try {
        // The reserved argument stops here, so quiet_x directly follows path.
        return bclw32::draw(path, quiet_x, quiet_y, handle, module_x, module_y);
    } catch (...) {
        bclw32::out_of_memory();
        return BCL_ERR_MEMORY;
    }
}

BCLW32_API int DrawBarCodeToMemory(intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x,
                                   intptr_t module_y, const void** picture, size_t* size) {
    try {
        return bclw32::draw_to_memory(quiet_x, quiet_y, handle, module_x, module_y, picture, size);
    } catch (...) {
        // Whatever is thrown ends up here as a memory error, so draw_to_memory must return its
        // other failures as codes to keep them distinct.
        bclw32::out_of_memory();
        return BCL_ERR_MEMORY;
    }
}

BCLW32_API int DeleteBarCode(BclHandle handle) {
    try {
        return bclw32::remove(handle);
    } catch (...) {
        bclw32::out_of_memory();
        return BCL_ERR_MEMORY;
    }
}

// With no try block here, last_error itself must not throw.
BCLW32_API const char* BarCodeLastError(void) { return bclw32::last_error(); }

}  // extern "C"

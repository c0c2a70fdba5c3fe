#include "commands/symbol_library.h"

#include "bclw32/bclw32.h"

namespace krom::symbols {

Handle create(const intptr_t* d) { return CreateBarCodeIndirect(d); }

int draw(const char* path, intptr_t quiet_x, intptr_t quiet_y, Handle h, intptr_t module_x, intptr_t module_y) {
    // The second value is the drawing library's reserved one.
    return DrawBarCodeToFile(path, 0, quiet_x, quiet_y, h, module_x, module_y);
}

void release(Handle h) { DeleteBarCode(h); }

const char* last_error() { return BarCodeLastError(); }

}  // namespace krom::symbols

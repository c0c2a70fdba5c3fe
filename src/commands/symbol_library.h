// The session's side of the barcode drawing library: the three operations the
// library-drawn symbols use, and the text of the last failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krom::symbols {

using Handle = intptr_t;  // 0: no symbol

// Makes a symbol from the 28 description values at d: its handle, or 0.
Handle create(const intptr_t* d);
// Draws the symbol as a BMP file at path with the given quiet zones and module sizes in
// dots: 0 or the drawing library's non-zero code.
int draw(const char* path, intptr_t quiet_x, intptr_t quiet_y, Handle h, intptr_t module_x, intptr_t module_y);
// Whether the drawing library can hand the picture over in memory (DrawBarCodeToMemory),
// and the call: 0 with *picture and *size the BMP file's bytes (valid until this thread's
// next such call), or the drawing library's non-zero code.
bool draws_to_memory();
int draw_to_memory(intptr_t quiet_x, intptr_t quiet_y, Handle h, intptr_t module_x, intptr_t module_y,
                   const void** picture, std::size_t* size);
void release(Handle h);
// Why the last create or draw of this thread failed.
const char* last_error();

}  // namespace krom::symbols

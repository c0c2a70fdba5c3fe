// The barcode drawing library's work behind its C exports: the table of live symbols,
// encoding with zint, and the BMP writer. The exports in bclw32.cpp only forward here, so
// a test can wrap them with a recording stand-in and still draw real symbols.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bclw32.h"

namespace bclw32 {

BclHandle create(const intptr_t* description);
int draw(const char* path, intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x,
         intptr_t module_y);
// The picture of draw() in memory, kept for the thread until its next draw_to_memory.
int draw_to_memory(intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x, intptr_t module_y,
                   const void** picture, size_t* size);
int remove(BclHandle handle);
const char* last_error();
// Records that memory ran out, for the exports' last resort.
void out_of_memory();

}  // namespace bclw32

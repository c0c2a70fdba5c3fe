#include "graphics/reference_dc.h"

#include "session/state.h"

namespace krom {

// Rendering arrives with the graphics layer; until a context can be made, the library
// never holds one of its own, and a caller's stays untouched.
void release_reference_dc() {
    if (S.DCFromCaller == 0) S.ReferenceDC = nullptr;
}

}  // namespace krom

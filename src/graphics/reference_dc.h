// The reference printer device context that every picture is rendered against.
#pragma once

namespace krom {

// At close: deletes the reference device context unless the caller supplied it; a
// context of the caller's stays in place.
void release_reference_dc();

}  // namespace krom

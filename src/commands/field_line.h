// The field of K_Prn_Text and K_Prn_Barcode (and their _A twins): either plain data in
// quotes, or a printer counter made from a counter suffix at the end of the data. The two
// families differ only in their head and codes (a FieldHead).
#pragma once

#include "commands/variants.h"

namespace krom {

// Checks the head's arguments, then the data; defines a counter when the data ends in a
// counter suffix; checks the head's letter; then writes the field line: a plain field
// into CommandBuffer, a counter field into form_buf. Returns 0, the head's codes, or 3070
// with nothing written or defined. A bad letter after a counter was defined keeps that
// counter, as later fields are numbered on from it.
int data_field(const FieldHead& head, const char* caller, const char* data, bool escape);

}  // namespace krom

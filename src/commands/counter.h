// Printer counters from a data suffix: data ending in '<', a sign, digits and '>' (as
// 0001<+1>) makes the field show a counter that the printer steps on every label.
// Shared by the text and barcode commands.
#pragma once

namespace krom {

// The position of the suffix's sign (the '<' is just before it), or -1 when the data
// ends in no counter suffix: the rightmost '<'-sign pair with only digits and signs
// after it, up to a final '>'.
int find_counter_suffix(const char* data);

// Defines the next counter: its "C" line into form_buf, the start value (everything
// before the '<') into FormData. Returns 0, or 3070 with nothing defined.
int define_counter(const char* data, int sign_pos);

}  // namespace krom

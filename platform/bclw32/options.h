// What each symbology accepts in zint's three options and the input mode. zint checks
// some of its options itself and trusts others, and a value it trusts can send it far
// outside its arrays (Codablock-F with a row count and a huge negative column count
// overflows its stack), so every value is held to the symbology's own range before zint
// sees it.
#pragma once

#include <string>

namespace bclw32 {

// The three options as zint will receive them (option_1 -1 or 0 is zint's default) and
// the input mode. Empty when the symbology accepts them all; else why not, in words.
std::string refused_options(int symbology, int option_1, int option_2, int option_3, int input_mode);

}  // namespace bclw32

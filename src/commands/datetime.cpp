// The formats of the printer's date ("TD") and time ("TT") fields.
#include <winkrom.h>

#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

using namespace krom;

namespace {

// A separator is one character of the format line; a control or 8-bit byte would be
// read by the printer as something else than a separator.
bool separator_ok(int sep) {
    const int c = sep & 0xFF;
    return c >= 0x20 && c <= 0x7E;
}

// Writes the tokens of up to three elements; code 0 ends the list, and a separator is
// written only in front of an element that follows.
Line& elements(Line& line, const char* const* tokens, int item1, int sep1, int item2, int sep2, int item3) {
    const int items[] = {item1, item2, item3};
    const int seps[] = {0, sep1, sep2};
    for (int i = 0; i < 3 && items[i] != 0; ++i) {
        if (i > 0) line.ch(seps[i]);
        line.raw(tokens[items[i]]);
    }
    return line;
}

bool in_range(int v, int hi) { return v >= 0 && v <= hi; }

}  // namespace

extern "C" {

WINKROM_API int K_Define_Date(int item1, int sep1, int item2, int sep2, int item3) {
    KROM_SESSION_LOCK();
    if (!separator_ok(sep1) || !separator_ok(sep2) || !in_range(item1, 5) || !in_range(item2, 5) ||
        !in_range(item3, 5)) {
        return report(Err::DefineDateVariable, __func__);
    }
    static const char* const tokens[] = {"", "y2", "y4", "me", "mn", "dd"};
    Line& line = S.LineBuffer.cmd("TD");
    return elements(line, tokens, item1, sep1, item2, sep2, item3).crlf().append_to(S.CommandBuffer);
}

WINKROM_API int K_Define_Time(int item1, int sep1, int item2, int sep2, int item3, int plus) {
    KROM_SESSION_LOCK();
    if (!separator_ok(sep1) || !separator_ok(sep2) || !in_range(item1, 3) || !in_range(item2, 3) ||
        !in_range(item3, 3) || !in_range(plus, 1)) {
        return report(Err::DefineTimeVariable, __func__);
    }
    static const char* const tokens[] = {"", "h", "m", "s"};
    Line& line = S.LineBuffer.cmd("TT");
    elements(line, tokens, item1, sep1, item2, sep2, item3);
    // The printer's "+" option follows the elements, however few there are.
    if (plus == 1) line.raw("+");
    return line.crlf().append_to(S.CommandBuffer);
}

}  // extern "C"

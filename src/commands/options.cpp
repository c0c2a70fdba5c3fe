// Printer options ("O" lines) and the character set ("I" line).
#include <winkrom.h>

#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

using namespace krom;

namespace {

// The one option-line builder behind both option calls; only options 3 and 5 carry the
// label count. Reached with an option number in 1..6 only.
int option_line(int object, int count) {
    Line& line = S.LineBuffer.cmd("O");
    switch (object) {
        case 1: break;
        case 2: line.raw("D"); break;
        case 3: line.raw("D,C").num(count); break;
        case 4: line.raw("D,N"); break;
        case 5: line.raw("C").num(count); break;
        case 6: line.raw("N"); break;
        default: break;
    }
    return line.crlf().append_to(S.CommandBuffer);
}

}  // namespace

extern "C" {

WINKROM_API int K_Select_Option(int object) {
    KROM_SESSION_LOCK();
    if (object < 1 || object > 6) return report(Err::SelectOptionObject, __func__);
    return option_line(object, 1);
}

WINKROM_API int K_Select_Option2(int object, int number) {
    KROM_SESSION_LOCK();
    if (number < 1 || number > 255 || object < 1 || object > 6) return report(Err::SelectOption2Object, __func__);
    return option_line(object, number);
}

WINKROM_API int K_Select_Symbol(int num_bit, int symbol, int country) {
    KROM_SESSION_LOCK();
    if (num_bit < 7 || num_bit > 8 || symbol < 0 || symbol > 8) return report(Err::SelectSymbolVariable, __func__);
    Line& line = S.LineBuffer.cmd("I").num(num_bit).comma().num(symbol).comma();
    // The printer reads the country as three digits at least. The country is passed on
    // unchecked, so a negative one keeps the "00" in front of its minus sign.
    if (country <= 9) {
        line.raw("00");
    } else if (country <= 99) {
        line.raw("0");
    }
    return line.num(country).crlf().append_to(S.CommandBuffer);
}

}  // extern "C"

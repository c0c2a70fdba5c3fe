// Straight lines and box outlines in the printer's own drawing commands.
#include <winkrom.h>

#include "commands/fields.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

using namespace krom;

extern "C" {

WINKROM_API int K_Draw_Box(int x, int y, int thickness, int x_end, int y_end) {
    KROM_SESSION_LOCK();
    // The thickness and the order of start and end are the printer's business.
    if (x < 0 || y < 0 || x_end < 0 || y_end < 0) return report(Err::DrawBoxVariable, __func__);
    return S.LineBuffer.cmd("X").num(x).comma().num(y).comma().num(thickness).comma().num(x_end).comma().num(y_end)
        .crlf().append_to(S.CommandBuffer);
}

WINKROM_API int K_Draw_Line(int mode, int x, int y, int width, int height) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || width < 0 || height < 0) return report(Err::DrawLineVariable, __func__);
    const int m = upper_letter(mode);
    if (m != 'E' && m != 'O' && m != 'W') return report(Err::DrawLineMode, __func__);
    // The mode letter is the command's second letter: no comma before the first number.
    return S.LineBuffer.cmd("L").ch(m).num(x).comma().num(y).comma().num(width).comma().num(height).crlf()
        .append_to(S.CommandBuffer);
}

}  // extern "C"

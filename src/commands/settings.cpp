// Label geometry and the printer's working settings: one settings line per call, sent
// with the rest of the label. The library keeps no copy of what it set.
#include <winkrom.h>

#include "commands/fields.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

using namespace krom;

namespace {

// Every settings call ends the same way: its line goes behind the label's other lines,
// and a buffer that cannot grow is the caller's answer rather than a lost line.
int append_line(Line& line) { return line.crlf().append_to(S.CommandBuffer); }

}  // namespace

extern "C" {

WINKROM_API int K_Set_Labgap(int lablength, int gaplength) {
    KROM_SESSION_LOCK();
    if (lablength < 0 || gaplength < 0) return report(Err::LabgapVariable, __func__);
    return append_line(S.LineBuffer.cmd("Q").num(lablength).comma().num(gaplength));
}

WINKROM_API int K_Set_Labwidth(int labwidth) {
    KROM_SESSION_LOCK();
    if (labwidth < 0) return report(Err::LabwidthValue, __func__);
    return append_line(S.LineBuffer.cmd("q").num(labwidth));
}

WINKROM_API int K_Set_Originpoint(int hor, int ver) {
    KROM_SESSION_LOCK();
    if (hor < 0 || ver < 0) return report(Err::OriginpointVariable, __func__);
    return append_line(S.LineBuffer.cmd("R").num(hor).comma().num(ver));
}

WINKROM_API int K_Set_Darkness(int darkness) {
    KROM_SESSION_LOCK();
    if (darkness < 0 || darkness > 15) return report(Err::DarknessBounds, __func__);
    return append_line(S.LineBuffer.cmd("D").num(darkness));
}

WINKROM_API int K_Set_Speed(int speed) {
    KROM_SESSION_LOCK();
    if (speed < 0 || speed > 6) return report(Err::SpeedValue, __func__);
    return append_line(S.LineBuffer.cmd("S").num(speed));
}

WINKROM_API int K_Set_Direction(int direction) {
    KROM_SESSION_LOCK();
    const int d = upper_letter(direction);
    if (d != 'B' && d != 'T') return report(Err::DirectionValue, __func__);
    return append_line(S.LineBuffer.cmd("Z").ch(d));
}

WINKROM_API int K_Set_Backfeed(int option) {
    KROM_SESSION_LOCK();
    const int o = upper_letter(option);
    if (o != 'B' && o != 'F') return report(Err::BackfeedOption, __func__);
    return append_line(S.LineBuffer.cmd("J").ch(o));
}

WINKROM_API int K_Set_Prncomport(int baud, int parity, int databits, int stopbits) {
    KROM_SESSION_LOCK();
    if (databits < 7 || databits > 8 || stopbits < 1 || stopbits > 2) {
        return report(Err::PrncomportVariable, __func__);
    }
    // The printer takes a two-digit code for the rate (19 and 38 for the higher ones).
    if (baud != 24 && baud != 48 && baud != 96 && baud != 19 && baud != 38) {
        return report(Err::PrncomportBaud, __func__);
    }
    // The printer knows only the capitals here, so the letter is not upper-cased for it.
    const int p = parity & 0xFF;
    if (p != 'N' && p != 'E' && p != 'O') return report(Err::PrncomportParity, __func__);
    return append_line(
        S.LineBuffer.cmd("Y").num(baud).comma().ch(p).comma().num(databits).comma().num(stopbits));
}

WINKROM_API int K_Prn_Configuration(void) {
    KROM_SESSION_LOCK();
    return append_line(S.LineBuffer.cmd("U"));
}

WINKROM_API int K_Error_Reporting(int option) {
    KROM_SESSION_LOCK();
    const int o = upper_letter(option);
    if (o != 'N' && o != 'S') return report(Err::ErrorReportingOption, __func__);
    return append_line(S.LineBuffer.cmd("U").ch(o));
}

}  // extern "C"

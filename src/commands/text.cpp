// Text in the printer's own fonts: the "A" line, plain or showing a printer counter.
#include <winkrom.h>

#include "commands/field_line.h"
#include "commands/fields.h"
#include "session/lock.h"

using namespace krom;

extern "C" {

// The plain call writes the data as it stands, double quotes included: callers that
// build the quoting into their data rely on it.
WINKROM_API int K_Prn_Text(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                           const char* data) {
    KROM_SESSION_LOCK();
    const TextHead head(Err::TextVariable, Err::TextMode, x, y, ori, font, hor_factor, ver_factor, mode);
    return data_field(head, __func__, data, false);
}

WINKROM_API int K_Prn_Text_A(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                             const char* data) {
    KROM_SESSION_LOCK();
    const TextHead head(Err::TextVariable, Err::TextMode, x, y, ori, font, hor_factor, ver_factor, mode);
    return data_field(head, __func__, data, true);
}

}  // extern "C"

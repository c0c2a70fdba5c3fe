// Linear barcodes: the "B" line, plain or showing a printer counter.
#include <winkrom.h>

#include "commands/field_line.h"
#include "commands/fields.h"
#include "session/lock.h"

using namespace krom;

extern "C" {

// Data such as 0001<+1> becomes a counter, whose field goes into form_buf; other data goes quoted
// into CommandBuffer.
WINKROM_API int K_Prn_Barcode(int x, int y, int ori, const char* type, int narrow, int wide, int height, int human,
                              const char* data) {
    KROM_SESSION_LOCK();
    const BarcodeHead head(Err::BarcodeVariable, Err::BarcodeHuman, x, y, ori, type, narrow, wide, height, human);
    return data_field(head, __func__, data, false);
}

WINKROM_API int K_Prn_Barcode_A(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                int human, const char* data) {
    KROM_SESSION_LOCK();
    const BarcodeHead head(Err::BarcodeVariable, Err::BarcodeHuman, x, y, ori, type, narrow, wide, height, human);
    // With true, plain data is written by quoted_escaped instead of quoted. A counter field shows
    // only C and its number, so the flag changes nothing there.
    return data_field(head, __func__, data, true);
}

}  // extern "C"

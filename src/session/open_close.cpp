// Opening and closing the printer.
#include <winkrom.h>

#include "graphics/reference_dc.h"
#include "port/port.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

// Prepares the session for a new run of labels. The reference device context and its
// owner survive: a context the caller supplied is never the library's to delete.
void common_reset() {
    S.DCFromCaller = 0;
    S.Printed = 0;
    S.BMPSaveFlag = 0;
    S.FormDownloaded = 0;
    S.FormMode = 0;
    S.JobNumber = 0;
    // An earlier open that was never closed may still hold font files.
    close_font_files();
    S.MemorySelect = -1;
    S.CounterIndex = -1;
    S.VariableIndex = -1;
    S.GraphicBuffer.release();
    S.SendBuffer.release();
    S.FormData.clear();
}

// The form buffer with the TEMP head and the command buffer with "N\r\n": 0, 2065, or
// 3070 when the command buffer finds no room (after a close it has no storage left).
int set_up_buffers(const char* caller) {
    // Opening again without closing: the earlier form buffer goes.
    S.form_buf.release();
    if (!S.form_buf.reserve_quiet(1000)) return report(Err::FormBufAlloc, caller);
    S.form_buf.append(kTempHead);
    S.CommandBuffer.clear();
    // Without its "N\r\n" the first label would print over what the printer still holds.
    return S.CommandBuffer.append("N\r\n");
}

}  // namespace

void close_session() {
    port::close();
    S.SendBuffer.release();
    S.GraphicBuffer.release();
    S.CommandBuffer.release();
    S.form_buf.release();
    close_font_files();
    release_reference_dc();
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_CreatePrn(int selection, const char* passthru) {
    KROM_SESSION_LOCK();
    S.PortSelector = selection;
    common_reset();
    if (!((selection >= 0 && selection <= 6) || selection == 10)) return report(Err::CreatePrnSelection, __func__);
    if (const int rc = set_up_buffers(__func__); rc != 0) return rc;
    if (const int rc = port::open(selection, passthru); rc != 0) return report_code(port::open_failure(rc), __func__, rc);
    port::set_timeouts();
    return 0;
}

WINKROM_API int K_CreatePort(int kind, int selector, const char* passthru) {
    KROM_SESSION_LOCK();
    common_reset();
    if (const int rc = set_up_buffers(__func__); rc != 0) return rc;
    switch (kind) {
        case 0:
            S.PortSelector = 1;
            (void)port::open(0, passthru);
            break;
        case 1:
            S.PortSelector = 1;
            (void)port::open_serial(selector);
            break;
        case 2:
            S.PortSelector = 4;
            if (const int rc = port::open(selector, passthru); rc != 0)
                return report_code(port::open_failure(rc), __func__, rc);
            break;
        case 3:
            S.PortSelector = 1;
            if (const int rc = port::open(10, passthru); rc != 0)
                return report_code(port::open_failure(rc), __func__, rc);
            break;
        default:
            break;
    }
    port::set_timeouts();
    return 0;
}

WINKROM_API void K_ClosePrn(void) {
    KROM_SESSION_LOCK();
    close_session();
}

WINKROM_API int K_Set_Prncomport_PC(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    KROM_SESSION_LOCK();
    const bool ok = s1 >= 0 && s1 <= 15 && (s2 == 0 || s2 == 7 || s2 == 8) && s3 >= 0 && s3 <= 2 && s4 >= 0 &&
                    s4 <= 2 && s5 >= 0 && s5 <= 1 && s6 >= 0 && s6 <= 1 && s7 >= 0 && s7 <= 1;
    if (!ok) return report(Err::PrncomportPCVariable, __func__);
    const int rc = port::serial_settings(s1, s2, s3, s4, s5, s6, s7);
    return rc == 0 ? 0 : fail_code(rc);
}

WINKROM_API int K_Set_ProcessDlg(int n) {
    KROM_SESSION_LOCK();
    port::process_dialog(n != 0);
    return 0;
}

}  // extern "C"

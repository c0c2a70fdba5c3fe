// The printer's own state, as the print server behind a cups: or ipp: target knows it:
// whether it can print before a run of labels is sent, and why not.
#include <winkrom.h>

#include "halyard/halyard.h"
#include "port/port.h"
#include "session/errors.h"
#include "session/lock.h"

namespace krom {

namespace {

Err state_error(int rc) {
    switch (rc) {
        case HALYARD_ERR_NO_TARGET:
        case HALYARD_ERR_SETTING:
        case HALYARD_ERR_BAD_TARGET: return Err::PrinterStateVariable;
        case HALYARD_ERR_SCHEME:
        case HALYARD_ERR_NO_STATUS: return Err::PrinterStateNoStatus;
        case HALYARD_ERR_NO_QUEUE:
        case HALYARD_ERR_PRINTER: return Err::PrinterStateNoQueue;
        case HALYARD_ERR_NO_CUPS: return Err::PrinterStateNoCups;
        case HALYARD_ERR_MEMORY: return Err::MemoryAlloc;
        default: return Err::PrinterStateNoServer;  // no server, no connection, no answer in time
    }
}

// K_Get_PrinterStateEx is the same call with one more answer: its messages carry
// K_Get_PrinterState's caption.
constexpr const char* kStateCaption = "K_Get_PrinterState";

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Get_PrinterState(const char* target, int* state, char* reasons, int size) {
    KROM_SESSION_LOCK();
    if (state != nullptr) *state = 0;
    if (reasons != nullptr && size >= 1) reasons[0] = '\0';
    if (target == nullptr || *target == '\0' || state == nullptr || reasons == nullptr || size < 1)
        return report(Err::PrinterStateVariable, __func__);
    const int rc = port::printer_state(target, state, reasons, size);
    if (rc == 0) return 0;
    return report(state_error(rc), __func__);
}

WINKROM_API int K_Get_PrinterStateEx(const char* target, int* state, char* reasons, int size, char* message,
                                     int message_size) {
    KROM_SESSION_LOCK();
    if (state != nullptr) *state = 0;
    if (reasons != nullptr && size >= 1) reasons[0] = '\0';
    if (message != nullptr && message_size >= 1) message[0] = '\0';
    if (target == nullptr || *target == '\0' || state == nullptr || reasons == nullptr || size < 1 ||
        message == nullptr || message_size < 1)
        return report(Err::PrinterStateVariable, kStateCaption);
    const int rc = port::printer_state(target, state, reasons, size, message, message_size);
    if (rc == 0) return 0;
    return report(state_error(rc), kStateCaption);
}

WINKROM_API int K_Get_LastJobId(void) {
    KROM_SESSION_LOCK();
    keep_last_error();  // read beside K_Get_LastError after a failed print, in either order
    return port::last_job_id();
}

}  // extern "C"

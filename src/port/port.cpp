#include "port/port.h"

#include "halyard/halyard.h"

namespace krom::port {

int open(int selector, const char* target) { return PortOpen_Entry(selector, target, 0, 0, 0, 0, 1, 1, 1, 1); }

int open_serial(int value) { return PortOpen_Serial(value, 0, 0, 0, 0, 0, 0, 0, 0); }

void set_timeouts() { (void)PortTimeSet_Entry(0, 0, 0, 1000, 5000); }

int64_t write(uint16_t job, const uint8_t* bytes, uint32_t count, int flag) {
    // The port library counts in 32-bit slots; a label beyond 2 GiB cannot be handed over
    // in one write, and reporting it unwritten keeps it for the caller.
    if (count > 0x7FFFFFFFu) return 0;
    return PortWrite_Entry(job, static_cast<int>(count), bytes, flag);
}

void close() { (void)PortClose_Entry(); }

int serial_settings(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    return PortSerialSet_Entry(s1, s2, s3, s4, s5, s6, s7);
}

void process_dialog(bool on) {
    if (on) {
        (void)OpenProcessDlg();
    } else {
        (void)CloseProcessDlg();
    }
}

Err open_failure(int rc) { return rc == HALYARD_ERR_NO_CUPS ? Err::PortOpenNoCups : Err::PortOpenFailed; }

int printer_state(const char* target, int* state, char* reasons, int size) {
    return PortState_Entry(target, state, reasons, size);
}

}  // namespace krom::port

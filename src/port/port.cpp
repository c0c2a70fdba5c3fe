#include "port/port.h"

#include "halyard/halyard.h"

#include "session/state.h"

namespace krom::port {

namespace {

// The session's own port context is the calling thread's for the length of one call to
// the port library; the thread's own choice comes back after it.
class SessionPort {
public:
    SessionPort() : previous_(PortContext_Select(S.PortContext)) {}
    ~SessionPort() { (void)PortContext_Select(previous_); }
    SessionPort(const SessionPort&) = delete;
    SessionPort& operator=(const SessionPort&) = delete;

private:
    void* previous_;
};

}  // namespace

int open(int selector, const char* target) {
    const SessionPort use;
    return PortOpen_Entry(selector, target, 0, 0, 0, 0, 1, 1, 1, 1);
}

int open_serial(int value) {
    const SessionPort use;
    return PortOpen_Serial(value, 0, 0, 0, 0, 0, 0, 0, 0);
}

void set_timeouts() {
    const SessionPort use;
    (void)PortTimeSet_Entry(0, 0, 0, 1000, 5000);
}

int64_t write(uint16_t job, const uint8_t* bytes, uint32_t count, int flag) {
    // The port library counts in 32-bit slots; a label beyond 2 GiB cannot be handed over
    // in one write, and reporting it unwritten keeps it for the caller.
    if (count > 0x7FFFFFFFu) return 0;
    const SessionPort use;
    return PortWrite_Entry(job, static_cast<int>(count), bytes, flag);
}

void close() {
    const SessionPort use;
    (void)PortClose_Entry();
}

int serial_settings(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    const SessionPort use;
    return PortSerialSet_Entry(s1, s2, s3, s4, s5, s6, s7);
}

void process_dialog(bool on) {
    const SessionPort use;
    if (on) {
        (void)OpenProcessDlg();
    } else {
        (void)CloseProcessDlg();
    }
}

Err open_failure(int rc) { return rc == HALYARD_ERR_NO_CUPS ? Err::PortOpenNoCups : Err::PortOpenFailed; }

int printer_state(const char* target, int* state, char* reasons, int size) {
    const SessionPort use;
    return PortState_Entry(target, state, reasons, size);
}

}  // namespace krom::port

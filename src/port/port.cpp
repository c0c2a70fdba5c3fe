#include "port/port.h"

#include <string>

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

// The port library's cause of the call that just failed, kept as the session's.
void note_port_cause() {
    try {
        const int n = PortLastError_Entry(nullptr, 0);
        if (n <= 0) return;
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        PortLastError_Entry(text.data(), n + 1);
        text.resize(static_cast<std::size_t>(n));
        note_cause(text);
    } catch (...) {
    }
}

int noted(int rc) {
    if (rc != 0) note_port_cause();
    return rc;
}

// The port the session opened names the default printer (graphics/reference_dc.cpp).
void keep_target(std::string name) {
    try {
        S.PortTarget = std::move(name);
    } catch (...) {
        S.PortTarget.clear();
    }
}

}  // namespace

int open(int selector, const char* target) {
    S.PortTarget.clear();
    const SessionPort use;
    const int rc = noted(PortOpen_Entry(selector, target, 0, 0, 0, 0, 1, 1, 1, 1));
    if (rc != 0) return rc;
    if (target != nullptr && *target != '\0') keep_target(target);
    else if (selector >= 1 && selector <= 4) keep_target("/dev/ttyS" + std::to_string(selector - 1));
    else keep_target(selector == 0 ? "/dev/lp0" : selector == 5 ? "/dev/lp1" : "/dev/usb/lp0");
    return rc;
}

int open_serial(int value) {
    S.PortTarget.clear();
    const SessionPort use;
    const int rc = noted(PortOpen_Serial(value, 0, 0, 0, 0, 0, 0, 0, 0));
    if (rc == 0) keep_target("/dev/ttyS" + std::to_string(value - 1));
    return rc;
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
    const int written = PortWrite_Entry(job, static_cast<int>(count), bytes, flag);
    if (static_cast<uint32_t>(written) != count) note_port_cause();
    return written;
}

void close() {
    {
        const SessionPort use;
        (void)PortClose_Entry();
    }
    S.PortTarget.clear();
}

int serial_settings(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    const SessionPort use;
    return noted(PortSerialSet_Entry(s1, s2, s3, s4, s5, s6, s7));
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
    return noted(PortState_Entry(target, state, reasons, size));
}

int printer_state(const char* target, int* state, char* reasons, int size, char* message, int message_size) {
    const SessionPort use;
    return noted(PortStateEx_Entry(target, state, reasons, size, message, message_size));
}

int last_job_id() {
    const SessionPort use;
    return PortJobId_Entry();
}

}  // namespace krom::port

namespace krom::port {

int output(char* buf, int size) {
    const SessionPort use;
    return PortOutput_Entry(buf, size);
}

int target_dpi(const char* target) { return PortTargetDpi_Entry(target); }

}  // namespace krom::port

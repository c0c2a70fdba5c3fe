// The port library's exports and the one open port they share.
#include "halyard.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>

#include "port.h"

namespace halyard {
namespace {

struct Timeouts {
    int connect_ms = 3000;
    int per_kib_ms = 1000;
    int fixed_ms = 5000;
};

struct State {
    std::mutex lock;
    std::unique_ptr<Port> port;
    SerialSettings serial;
    Timeouts timeouts;
    bool dialog = false;
};

State& state() {
    static State s;
    return s;
}

// Indexes 1-15 of the first serial setting; 0 keeps the default rate.
constexpr int kBaudTable[16] = {9600,  110,   300,    600,    1200,   2400,   4800,   9600,
                                19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600};

const char* const kSerialDevices[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

int open_target(State& st, const Target& t) {
    switch (t.kind) {
        case TargetKind::File: return open_file_port(t, st.port);
        case TargetKind::Device: return open_device_port(t, st.port);
        case TargetKind::Serial: return open_serial_port(t, st.serial, st.port);
        case TargetKind::Socket: return open_socket_port(t, st.timeouts.connect_ms, st.port);
        case TargetKind::Cups: return open_cups_port(t, st.timeouts.connect_ms, st.port);
        case TargetKind::Ipp: return open_ipp_port(t, st.timeouts.connect_ms, st.port);
    }
    return HALYARD_ERR_BAD_TARGET;
}

int open_entry(int selector, const char* target) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.port.reset();

    bool serial_selector = selector >= 1 && selector <= 4;
    if (!(selector >= 0 && selector <= 6) && selector != 10) return HALYARD_ERR_SELECTOR;

    Target t;
    if (target && *target) {
        if (int rc = parse_target(target, serial_selector, t)) return rc;
    } else if (selector == 10) {
        return HALYARD_ERR_NO_TARGET;
    } else if (serial_selector) {
        t.kind = TargetKind::Serial;
        t.path = kSerialDevices[selector - 1];
    } else {
        t.kind = TargetKind::Device;
        t.path = selector == 0 ? "/dev/lp0" : selector == 5 ? "/dev/lp1" : "/dev/usb/lp0";
    }
    return open_target(st, t);
}

// How long a write of `count` bytes may take; none when both time-out values are 0.
Deadline write_deadline(const Timeouts& to, const Port& port, long long count) {
    if (to.per_kib_ms == 0 && to.fixed_ms == 0) return {};
    long long kib = (count + 1023) / 1024;
    long long ms = std::max<long long>(kib * to.per_kib_ms, port.line_time_ms(count) * 3 / 2);
    ms += to.fixed_ms;
    return {Clock::now() + std::chrono::milliseconds(ms)};
}

}  // namespace
}  // namespace halyard

using namespace halyard;

extern "C" {

HALYARD_API int PortOpen_Entry(int selector, const char* target, int, int, int, int, int, int, int, int) {
    try {
        return open_entry(selector, target);
    } catch (const std::bad_alloc&) {
        return HALYARD_ERR_MEMORY;
    } catch (...) {
        return HALYARD_ERR_OPEN;
    }
}

HALYARD_API int PortOpen_Serial(int port, int, int, int, int, int, int, int, int) {
    try {
        State& st = state();
        std::lock_guard<std::mutex> hold(st.lock);
        st.port.reset();
        if (port < 1 || port > 4) return HALYARD_ERR_SELECTOR;
        Target t;
        t.kind = TargetKind::Serial;
        t.path = kSerialDevices[port - 1];
        return open_target(st, t);
    } catch (const std::bad_alloc&) {
        return HALYARD_ERR_MEMORY;
    } catch (...) {
        return HALYARD_ERR_OPEN;
    }
}

HALYARD_API int PortTimeSet_Entry(int t1, int t2, int t3, int t4, int t5) {
    if (t1 < 0 || t2 < 0 || t3 < 0 || t4 < 0 || t5 < 0) return HALYARD_ERR_SETTING;
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.timeouts.connect_ms = t1 == 0 ? 3000 : t1;
    st.timeouts.per_kib_ms = t4;
    st.timeouts.fixed_ms = t5;
    return HALYARD_OK;
}

HALYARD_API int PortWrite_Entry(int job, int count, const void* bytes, int flag) {
    if (count <= 0 || !bytes) return 0;
    long long done = 0;
    try {
        State& st = state();
        std::lock_guard<std::mutex> hold(st.lock);
        if (!st.port) return 0;
        Progress progress(st.dialog, count);
        WriteContext ctx;
        ctx.job = job;
        ctx.drain = flag != 0;
        ctx.deadline = write_deadline(st.timeouts, *st.port, count);
        ctx.progress = &progress;
        ctx.connect_timeout_ms = st.timeouts.connect_ms;
        done = st.port->write(static_cast<const unsigned char*>(bytes), count, ctx);
    } catch (...) {
        // Memory ran out inside a spooler call; nothing reached the printer's queue.
    }
    return static_cast<int>(std::clamp<long long>(done, 0, count));
}

HALYARD_API int PortClose_Entry(void) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.port.reset();
    return HALYARD_OK;
}

HALYARD_API int PortSerialSet_Entry(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (!in(s1, 0, 15) || !(s2 == 0 || s2 == 7 || s2 == 8) || !in(s3, 0, 2) || !in(s4, 0, 2) || !in(s5, 0, 1) ||
        !in(s6, 0, 1) || !in(s7, 0, 1))
        return HALYARD_ERR_SETTING;
    SerialSettings s;
    s.baud = kBaudTable[s1];
    s.data_bits = s2 == 7 ? 7 : 8;
    s.parity = s3 == 1 ? 'O' : s3 == 2 ? 'E' : 'N';
    s.stop_bits = s4 == 2 ? 2 : 1;
    s.xon_xoff = s5 == 1;
    s.rts_cts = s6 == 1;
    s.dtr_dsr = s7 == 1;
    try {
        State& st = state();
        std::lock_guard<std::mutex> hold(st.lock);
        st.serial = s;
        return st.port ? st.port->settings_changed(s) : HALYARD_OK;
    } catch (...) {
        return HALYARD_ERR_MEMORY;
    }
}

HALYARD_API int OpenProcessDlg(void) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.dialog = true;
    return HALYARD_OK;
}

HALYARD_API int CloseProcessDlg(void) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.dialog = false;
    return HALYARD_OK;
}

}  // extern "C"

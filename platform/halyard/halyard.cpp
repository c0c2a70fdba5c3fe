// The port library's exports and the port contexts they work on.
#include "halyard.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "perthread/selection.h"
#include "port.h"

namespace halyard {
namespace {

struct Timeouts {
    int connect_ms = 3000;
    int per_kib_ms = 1000;
    int fixed_ms = 5000;
};

// One port context: the open port and everything set for it. A program that never makes
// one works on the process's default context.
struct State {
    std::mutex lock;
    std::unique_ptr<Port> port;
    SerialSettings serial;
    Timeouts timeouts;
    bool dialog = false;
    std::string open_dest;  // where the open port leads (destination_of), for the status call
    std::string open_text;  // the open port's target as written, naming it in causes
    // Why the last write to a print server failed (the job's or the refusal's reasons),
    // for the next status call on that target.
    std::string failed_target;
    std::string failed_reasons;
    // What the session wrote to a memory: target since it was opened; kept after the
    // close for reading back, until the next open.
    std::string memory_output;
    int selections = 0;  // threads that hold this context selected (the registry's count)
};

// memory: keeps every byte written in the state, for the caller to read back.
class MemoryPort : public Port {
public:
    explicit MemoryPort(std::string& out) : out_(out) {}
    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        out_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        if (ctx.progress) ctx.progress->update(count);
        return count;
    }

private:
    std::string& out_;
};

using Contexts = krom_sel::Registry<State>;

// Per thread, so that the caller reads the cause of its own last call whatever other
// threads do meanwhile.
thread_local std::string t_cause;

}  // namespace

void set_cause(std::string text) { t_cause = std::move(text); }
void clear_cause() { t_cause.clear(); }
bool has_cause() { return !t_cause.empty(); }

int fail(const Target& t, int code, const std::string& reason) {
    set_cause(t.text + ": " + reason);
    return code;
}

std::string system_reason(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which need not be in buf.
    std::string text = strerror_r(err, buf, sizeof buf);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

namespace {

// What a code means when the part that failed said nothing more.
const char* code_reason(int rc) {
    switch (rc) {
        case HALYARD_ERR_OPEN: return "cannot be opened";
        case HALYARD_ERR_RESOLVE: return "host name not found";
        case HALYARD_ERR_CONNECT: return "no connection within the connect time-out";
        case HALYARD_ERR_SERIAL: return "not a serial port that takes the settings";
        case HALYARD_ERR_MEMORY: return "out of memory";
        case HALYARD_ERR_NO_QUEUE: return "no such queue or class on the CUPS server";
        case HALYARD_ERR_SPOOLER: return "the CUPS server cannot be reached";
        case HALYARD_ERR_PRINTER: return "no printer answers at that path";
        case HALYARD_ERR_NO_CUPS: return "libcups.so.2 cannot be loaded (install libcups2)";
        case HALYARD_ERR_NO_STATUS: return "has no print server to ask for its state";
        default: return "failed";
    }
}

// Every failed open or status call says why, in the opener's words or the code's.
int with_cause(const Target& t, int rc) {
    if (rc != HALYARD_OK && !has_cause()) set_cause(t.text + ": " + code_reason(rc));
    return rc;
}

}  // namespace

namespace {

State& default_state() {
    static State s;
    return s;
}

// The calling thread's context.
State& state() {
    State* selected = Contexts::selected();
    return selected != nullptr ? *selected : default_state();
}

// Indexes 1-15 of the first serial setting; 0 keeps the default rate.
constexpr int kBaudTable[16] = {9600,  110,   300,    600,    1200,   2400,   4800,   9600,
                                19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600};

const char* const kSerialDevices[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

int open_target(State& st, const Target& t) {
    switch (t.kind) {
        case TargetKind::Memory: st.port = std::make_unique<MemoryPort>(st.memory_output); return HALYARD_OK;
        case TargetKind::File: return open_file_port(t, st.port);
        case TargetKind::Device: return open_device_port(t, st.port);
        case TargetKind::Serial: return open_serial_port(t, st.serial, st.port);
        case TargetKind::Socket: return open_socket_port(t, st.timeouts.connect_ms, st.port);
        case TargetKind::Cups: return open_cups_port(t, st.timeouts.connect_ms, st.port);
        case TargetKind::Ipp: return open_ipp_port(t, st.timeouts.connect_ms, st.port);
    }
    return HALYARD_ERR_BAD_TARGET;
}

// A print server's printer, whatever options its target carried: "cups:Label" and
// "cups:Label?waitjob=true" are the same printer.
std::string destination_of(const Target& t) {
    return std::to_string(static_cast<int>(t.kind)) + "|" + t.host + "|" + std::to_string(t.port) + "|" + t.path;
}

int open_entry(int selector, const char* target) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.port.reset();
    st.memory_output.clear();

    st.open_dest.clear();
    bool serial_selector = selector >= 1 && selector <= 4;
    if (!(selector >= 0 && selector <= 6) && selector != 10) {
        set_cause("selector " + decimal(selector) + ": no such port (0-6, or 10 with a target)");
        return HALYARD_ERR_SELECTOR;
    }

    Target t;
    if (target && *target) {
        if (int rc = parse_target(target, serial_selector, t)) return rc;
        st.open_dest = destination_of(t);
    } else if (selector == 10) {
        set_cause("selector 10: no target named");
        return HALYARD_ERR_NO_TARGET;
    } else if (serial_selector) {
        t.kind = TargetKind::Serial;
        t.path = kSerialDevices[selector - 1];
        t.text = "serial:" + t.path;
    } else {
        t.kind = TargetKind::Device;
        t.path = selector == 0 ? "/dev/lp0" : selector == 5 ? "/dev/lp1" : "/dev/usb/lp0";
        t.text = t.path;
    }
    st.open_text = t.text;
    return with_cause(t, open_target(st, t));
}

// Why a write went through only in part, unless the port said so itself.
void note_short_write(const State& st, const WriteContext& ctx, long long done, long long count) {
    if (has_cause()) return;
    std::string why = ctx.error != 0          ? system_reason(ctx.error)
                      : ctx.deadline.passed() ? std::string("the write timed out")
                                              : std::string("the port took no more bytes");
    set_cause(st.open_text + ": " + why + " (" + std::to_string(done) + " of " + std::to_string(count) +
              " bytes went through)");
}

// Reasons joined by commas, each once, cut between whole reasons so that they and the
// NUL fit `size` bytes; "none" when there are none.
void put_reasons(const std::string& printer, const std::string& job, char* out, int size) {
    std::vector<std::string> items;
    for (const std::string* list : {&printer, &job}) {
        std::size_t pos = 0;
        while (pos <= list->size()) {
            std::size_t comma = list->find(',', pos);
            if (comma == std::string::npos) comma = list->size();
            std::string item = list->substr(pos, comma - pos);
            if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
            pos = comma + 1;
        }
    }
    std::string text;
    for (const std::string& item : items) {
        std::size_t grown = text.size() + (text.empty() ? 0 : 1) + item.size();
        if (grown + 1 > static_cast<std::size_t>(size)) break;
        if (!text.empty()) text += ',';
        text += item;
    }
    if (items.empty() && size >= 5) text = "none";
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// Copies text into out (size bytes with the NUL), cut at a UTF-8 character boundary.
void put_text(const std::string& text, char* out, int size) {
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int state_entry(const char* target, int* state_out, char* reasons, int size, char* message, int message_size) {
    if (message && message_size > 0) message[0] = '\0';
    if (!target || !*target) {
        set_cause("no target named");
        return HALYARD_ERR_NO_TARGET;
    }
    if (!state_out || !reasons || size < 1 || (message && message_size < 1)) {
        set_cause(std::string(target) + ": no room for the state and its reasons");
        return HALYARD_ERR_SETTING;
    }
    *state_out = 0;
    reasons[0] = '\0';
    Target t;
    if (int rc = parse_target(target, false, t)) return rc;
    if (t.kind != TargetKind::Cups && t.kind != TargetKind::Ipp) return with_cause(t, HALYARD_ERR_NO_STATUS);

    State& st = state();
    int timeout_ms;
    {
        std::lock_guard<std::mutex> hold(st.lock);
        timeout_ms = st.timeouts.connect_ms;
    }
    // The server is asked without holding the port: a write meanwhile is not held up.
    int printer_state = 0;
    std::string printer_reasons, printer_message;
    if (int rc = print_server_state(t, timeout_ms, printer_state, printer_reasons, printer_message))
        return with_cause(t, rc);

    std::string job_reasons;
    {
        std::lock_guard<std::mutex> hold(st.lock);
        if (!st.failed_reasons.empty() && st.failed_target == destination_of(t)) {
            job_reasons = std::move(st.failed_reasons);
            st.failed_reasons.clear();
            st.failed_target.clear();
        }
    }
    *state_out = printer_state;
    put_reasons(printer_reasons, job_reasons, reasons, size);
    if (message) put_text(printer_message, message, message_size);
    return HALYARD_OK;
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
    clear_cause();
    try {
        return open_entry(selector, target);
    } catch (const std::bad_alloc&) {
        return HALYARD_ERR_MEMORY;
    } catch (...) {
        return HALYARD_ERR_OPEN;
    }
}

HALYARD_API int PortOpen_Serial(int port, int, int, int, int, int, int, int, int) {
    clear_cause();
    try {
        State& st = state();
        std::lock_guard<std::mutex> hold(st.lock);
        st.port.reset();
        st.memory_output.clear();
        if (port < 1 || port > 4) {
            set_cause("serial port " + decimal(port) + ": no such port (1-4)");
            return HALYARD_ERR_SELECTOR;
        }
        Target t;
        t.kind = TargetKind::Serial;
        t.path = kSerialDevices[port - 1];
        t.text = "serial:" + t.path;
        st.open_text = t.text;
        return with_cause(t, open_target(st, t));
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
    clear_cause();
    if (count <= 0 || !bytes) return 0;
    long long done = 0;
    try {
        State& st = state();
        std::lock_guard<std::mutex> hold(st.lock);
        if (!st.port) {
            set_cause("no port is open");
            return 0;
        }
        Progress progress(st.dialog, count);
        WriteContext ctx;
        ctx.job = job;
        ctx.drain = flag != 0;
        ctx.deadline = write_deadline(st.timeouts, *st.port, count);
        ctx.progress = &progress;
        ctx.connect_timeout_ms = st.timeouts.connect_ms;
        std::string reasons;
        ctx.job_reasons = &reasons;
        done = st.port->write(static_cast<const unsigned char*>(bytes), count, ctx);
        if (done != count) note_short_write(st, ctx, std::clamp<long long>(done, 0, count), count);
        if (done == count || !reasons.empty()) {
            st.failed_target = done == count ? std::string() : st.open_dest;
            st.failed_reasons = std::move(reasons);
        }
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

HALYARD_API int PortStateEx_Entry(const char* target, int* state, char* reasons, int size, char* message,
                                  int message_size) {
    clear_cause();
    try {
        return state_entry(target, state, reasons, size, message, message_size);
    } catch (const std::bad_alloc&) {
        return HALYARD_ERR_MEMORY;
    } catch (...) {
        return HALYARD_ERR_SPOOLER;
    }
}

HALYARD_API int PortState_Entry(const char* target, int* state, char* reasons, int size) {
    return PortStateEx_Entry(target, state, reasons, size, nullptr, 0);
}

HALYARD_API int PortJobId_Entry(void) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    return st.port ? st.port->last_job_id() : 0;
}

HALYARD_API int PortLastError_Entry(char* text, int size) {
    const std::string& cause = t_cause;
    if (text && size > 0) {
        std::size_t n = std::min<std::size_t>(cause.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, cause.data(), n);
        text[n] = '\0';
    }
    return static_cast<int>(std::min<std::size_t>(cause.size(), INT32_MAX));
}

HALYARD_API int PortOutput_Entry(char* buf, int size) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    const std::string& out = st.memory_output;
    if (buf && size > 0) std::memcpy(buf, out.data(), std::min<std::size_t>(out.size(), static_cast<std::size_t>(size)));
    return static_cast<int>(std::min<std::size_t>(out.size(), INT32_MAX));
}

HALYARD_API int PortTargetDpi_Entry(const char* target) {
    if (!target || !*target) return 0;
    try {
        Target t;
        return parse_target(target, false, t) == HALYARD_OK ? t.dpi : 0;
    } catch (...) {
        return 0;
    }
}

HALYARD_API int CloseProcessDlg(void) {
    State& st = state();
    std::lock_guard<std::mutex> hold(st.lock);
    st.dialog = false;
    return HALYARD_OK;
}

HALYARD_API void* PortContext_New(void) { return Contexts::make(); }

HALYARD_API int PortContext_Free(void* context) {
    State* st = static_cast<State*>(context);
    if (Contexts::unlink(st) != krom_sel::Refusal::None) return HALYARD_ERR_CONTEXT;
    {
        // A write still running on it from a thread that selected another context
        // meanwhile ends first.
        std::lock_guard<std::mutex> hold(st->lock);
        st->port.reset();
    }
    delete st;
    return HALYARD_OK;
}

HALYARD_API void* PortContext_Select(void* context) {
    krom_sel::Refusal refusal;
    return Contexts::select(static_cast<State*>(context), refusal);
}

}  // extern "C"

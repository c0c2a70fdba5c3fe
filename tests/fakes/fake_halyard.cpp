/*
 * Port calls are logged in one shared list, and their return values come from variables that a
 * test sets beforehand. Calls reach the log through push, which stamps them with the context
 * selected on the calling thread. Written bytes are kept twice: in each write's log entry, and in
 * a running output that PortOpen_Entry empties. The log and the preset results are shared by all
 * threads without a lock; only the selected context is per thread.
 */
#include "fakes/fake_halyard.h"

#include "halyard/halyard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fake_port {

namespace {
std::vector<Call> g_calls;
int g_open_rc = 0;
int g_serial_rc = 0;
int g_short_by = 0;
int g_state_rc = 0;
int g_state = 3;
std::string g_reasons = "none";
std::string g_cause;
std::string g_message;  // PortStateEx_Entry's printer-state-message
int g_job_id = 0;
std::string g_output;  // what was written since the last open, for PortOutput_Entry
// The port context each thread has selected, as the real port library keeps it.
thread_local void* t_context = nullptr;
int g_contexts_made = 0;
int g_contexts_live = 0;

// Overwrites whatever context the caller filled in, so the nullptr at the end of each Call
// initializer is only a placeholder.
void push(Call c) {
    c.context = t_context;
    g_calls.push_back(std::move(c));
}

// Returns 0 so that an entry point with no settable result can log and report success in one
// statement.
int record(const char* name, std::vector<long> args) {
    push(Call{name, std::move(args), {}, {}, nullptr});
    return 0;
}
}  // namespace

// The context counters and each thread's selected context are left alone, since contexts made
// earlier may still be held and freed after a reset.
void reset() {
    g_calls.clear();
    g_open_rc = 0;
    g_serial_rc = 0;
    g_short_by = 0;
    g_state_rc = 0;
    g_state = 3;
    g_reasons = "none";
    g_cause.clear();
    g_output.clear();
    g_message.clear();
    g_job_id = 0;
}

std::vector<Call>& calls() { return g_calls; }

std::vector<Call> calls_named(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Joins the writes of the whole log, so unlike g_output it spans several opens until reset.
std::string written() {
    std::string all;
    for (const Call& c : g_calls)
        if (c.name == "PortWrite_Entry") all += c.bytes;
    return all;
}

std::string last_write() {
    // Searches from the newest call back; an empty result means either no write or a last write of
    // no bytes.
    for (auto it = g_calls.rbegin(); it != g_calls.rend(); ++it)
        if (it->name == "PortWrite_Entry") return it->bytes;
    return {};
}

void set_open_result(int rc) { g_open_rc = rc; }
void set_serial_set_result(int rc) { g_serial_rc = rc; }
void set_write_short_by(int n) { g_short_by = n; }
void set_cause(const std::string& cause) { g_cause = cause; }
int live_contexts() { return g_contexts_live; }

void set_state_message(const std::string& message) { g_message = message; }
void set_job_id(int id) { g_job_id = id; }

void set_printer_state(int rc, int state, const std::string& reasons) {
    g_state_rc = rc;
    g_state = state;
    g_reasons = reasons;
}

}  // namespace fake_port

using namespace fake_port;

extern "C" {

int PortOpen_Entry(int selector, const char* target, int r1, int r2, int r3, int r4, int r5, int r6, int r7, int r8) {
    push(Call{"PortOpen_Entry", {selector, r1, r2, r3, r4, r5, r6, r7, r8}, target != nullptr ? target : "<null>", {},
              nullptr});
    // Cleared whatever result is set, so a refused open also discards the earlier output.
    g_output.clear();
    return g_open_rc;
}

int PortOpen_Serial(int port, int r1, int r2, int r3, int r4, int r5, int r6, int r7, int r8) {
    record("PortOpen_Serial", {port, r1, r2, r3, r4, r5, r6, r7, r8});
    return g_open_rc;
}

int PortTimeSet_Entry(int t1, int t2, int t3, int t4, int t5) { return record("PortTimeSet_Entry", {t1, t2, t3, t4, t5}); }

int PortWrite_Entry(int job, int count, const void* bytes, int flag) {
    // A count of zero or less is logged with empty bytes, which keeps a negative count from
    // turning into a huge string length.
    Call c{"PortWrite_Entry", {job, count, flag}, {}, std::string(static_cast<const char*>(bytes), count > 0 ? count : 0),
           nullptr};
    push(c);
    if (count > 0) g_output += c.bytes;
    // Only the reported count shrinks: with g_short_by 3, a write of 100 bytes returns 97 while
    // all 100 are logged. SendLabel turns such a mismatch into 1000.
    return count - g_short_by;
}

int PortClose_Entry(void) { return record("PortClose_Entry", {}); }

int PortSerialSet_Entry(int s1, int s2, int s3, int s4, int s5, int s6, int s7) {
    record("PortSerialSet_Entry", {s1, s2, s3, s4, s5, s6, s7});
    return g_serial_rc;
}

int PortState_Entry(const char* target, int* state, char* reasons, int size) {
    push(Call{"PortState_Entry", {size}, target != nullptr ? target : "<null>", {}, nullptr});
    // On a set failure state and reasons stay as the caller left them.
    if (g_state_rc != 0) return g_state_rc;
    *state = g_state;
    // Needs a size of at least 1, because size - 1 is converted to unsigned. With "none" and size
    // 3, "no" is copied and the terminator goes to index 2.
    g_reasons.copy(reasons, static_cast<std::size_t>(size) - 1);
    reasons[std::min<std::size_t>(g_reasons.size(), static_cast<std::size_t>(size) - 1)] = '\0';
    return 0;
}

int PortStateEx_Entry(const char* target, int* state, char* reasons, int size, char* message, int message_size) {
    push(Call{"PortStateEx_Entry", {size, message_size}, target != nullptr ? target : "<null>", {}, nullptr});
    // Emptied before the failure return, so the caller never reads an old message beside an error.
    if (message != nullptr && message_size > 0) message[0] = '\0';
    if (g_state_rc != 0) return g_state_rc;
    *state = g_state;
    g_reasons.copy(reasons, static_cast<std::size_t>(size) - 1);
    reasons[std::min<std::size_t>(g_reasons.size(), static_cast<std::size_t>(size) - 1)] = '\0';
    if (message != nullptr && message_size > 0) {
        std::size_t n = std::min<std::size_t>(g_message.size(), static_cast<std::size_t>(message_size) - 1);
        g_message.copy(message, n);
        message[n] = '\0';
    }
    return 0;
}

int PortJobId_Entry(void) { return g_job_id; }

int PortLastError_Entry(char* text, int size) {
    if (text != nullptr && size > 0) {
        std::size_t n = std::min<std::size_t>(g_cause.size(), static_cast<std::size_t>(size) - 1);
        g_cause.copy(text, n);
        text[n] = '\0';
    }
    // Gives the full length even when the text was cut: a cause of 10 characters with size 4
    // stores 3 and a terminator, and returns 10.
    return static_cast<int>(g_cause.size());
}

// Contexts are not recorded as calls: the label library selects one around every call.
void* PortContext_New(void) {
    ++g_contexts_live;
    // Makes distinct non-null handles, 16, then 32, that are compared but must never be
    // dereferenced. The made count only grows, so a freed value is not handed out again.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(++g_contexts_made) * 16);
}
int PortContext_Free(void*) {
    --g_contexts_live;
    return 0;
}
void* PortContext_Select(void* context) {
    // The old selection is returned so that the caller can put it back afterwards.
    void* previous = t_context;
    t_context = context;
    return previous;
}

int PortOutput_Entry(char* buf, int size) {
    // Copies raw bytes with no terminator; the caller must use the returned full length, which can
    // exceed size.
    if (buf != nullptr && size > 0) g_output.copy(buf, std::min<std::size_t>(g_output.size(), static_cast<std::size_t>(size)));
    return static_cast<int>(g_output.size());
}

// The dpi=N option of a target, as the port library reads it (not recorded as a call).
int PortTargetDpi_Entry(const char* target) {
    if (target == nullptr) return 0;
    const char* q = std::strchr(target, '?');
    const char* at = q != nullptr ? std::strstr(q, "dpi=") : nullptr;
    // Skips the four characters of "dpi=", and atoi stops at the first non-digit, so
    // "?dpi=300&x=1" gives 300.
    return at != nullptr ? std::atoi(at + 4) : 0;
}

int OpenProcessDlg(void) { return record("OpenProcessDlg", {}); }
int CloseProcessDlg(void) { return record("CloseProcessDlg", {}); }

}  // extern "C"

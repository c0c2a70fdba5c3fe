// A recording stand-in for the port library: every call with its arguments, and the
// exact bytes of every write.
#pragma once

#include <string>
#include <vector>

namespace fake_port {

struct Call {
    std::string name;        // "PortOpen_Entry", "PortWrite_Entry", ...
    std::vector<long> args;  // the integer arguments in order
    std::string target;      // PortOpen_Entry's target string ("<null>" for a null pointer)
    std::string bytes;       // PortWrite_Entry's bytes
    void* context;           // the port context selected for the call (nullptr: the default)
};

void reset();                            // forget every call, every result back to success
std::vector<Call>& calls();
std::vector<Call> calls_named(const std::string& name);
std::string written();                   // all bytes written, in order
std::string last_write();

void set_open_result(int rc);            // PortOpen_Entry and PortOpen_Serial
void set_serial_set_result(int rc);
void set_write_short_by(int n);          // later writes report n bytes fewer (until reset)
// PortState_Entry's result; with rc 0 it reports state and reasons (default 0, 3, "none").
void set_printer_state(int rc, int state, const std::string& reasons);
// PortStateEx_Entry's printer-state-message (empty after reset).
void set_state_message(const std::string& message);
// What PortJobId_Entry reports (0 after reset).
void set_job_id(int id);
// What PortLastError_Entry reports (not recorded as a call; empty after reset).
void set_cause(const std::string& cause);
// Port contexts made and not yet freed.
int live_contexts();

}  // namespace fake_port

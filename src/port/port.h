// The session's side of the port library: the calls it makes and the values it passes.
#pragma once

#include <cstdint>
#include <string>

#include "session/errors.h"

namespace krom::port {

// Opens with the library's fixed trailing arguments: 0 or the port library's code.
int open(int selector, const char* target);
int open_serial(int value);
// The library's fixed time-outs (0, 0, 0, 1000, 5000); the result is not examined.
void set_timeouts();
// One write of the whole label. Returns the count the port library reports written.
int64_t write(uint16_t job, const uint8_t* bytes, uint32_t count, int flag);
void close();
int serial_settings(int s1, int s2, int s3, int s4, int s5, int s6, int s7);
void process_dialog(bool on);
// The message for a failed open: "Port Open Failed.", or the same naming the missing libcups.
Err open_failure(int rc);
// The printer's state behind a cups: or ipp: target (see halyard.h): 0 or the port library's code.
int printer_state(const char* target, int* state, char* reasons, int size);
// The same with the printer's printer-state-message in message (message_size bytes).
int printer_state(const char* target, int* state, char* reasons, int size, char* message, int message_size);
// The id the print server gave the job of the last write, 0 when it made none.
int last_job_id();
// What the session wrote to a memory: target (see halyard.h): up to size bytes into buf,
// the full count returned.
int output(char* buf, int size);
// The resolution the target names with dpi=N, or 0.
int target_dpi(const char* target);
// Every failed open, write, serial setting or state call above keeps the port library's
// cause as the session's (note_cause); a successful open keeps its target in PortTarget.


}  // namespace krom::port

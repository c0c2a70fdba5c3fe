// The library's one error list and the routine that reports from it.
#pragma once

#include <string>

namespace krom {

enum class Err {
#define KROM_ERROR(name, code, always, message) name,
#include "session/errors.def"
#undef KROM_ERROR
};

int error_code(Err e);
const char* error_message(Err e);  // nullptr for the codes that never show a message

// Shows the entry's message under "<function>()" when ShowMessages is 1 (or always, for
// the entries shown whatever ShowMessages holds) and returns its code.
int report(Err e, const char* function);
// The same for the port library's failure codes: the entry's message, the caller's code.
int report_code(Err e, const char* function, int code);
// The same for a message with one %s, filled with arg.
int report_fmt(Err e, const char* function, const char* arg);

// A failure that shows no message: records the code as the call's last error and returns it.
int fail(Err e);
int fail_code(int code);

// The cause of the failure about to be reported, in the user's terms; the next report
// keeps it as the call's last error and shows it under the message.
void note_cause(const std::string& text);
// "PATH: " and the system's text for err.
void note_file_cause(const char* path, int err);
// "PATH: " and what is wrong with a file that opened.
void note_file_cause(const char* path, const char* what);

// One export's run. The outermost call on a session starts with the session's last error
// still readable; the first failure recorded in the call replaces it, and a call that
// ends without one leaves code 0 and no cause.
class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};
// For K_Get_LastError: the current call reads the last error and does not end it.
void keep_last_error();

}  // namespace krom

// The library's one error list and the routine that reports from it.
#pragma once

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

}  // namespace krom

// libcups, loaded when CUPS is first needed.
//
// Most label programs print to a file, a device or a socket; loading libcups and the
// libraries it pulls in (TLS, Kerberos, Avahi, D-Bus) would cost each of them start-up
// time for nothing. The port library (cups: and ipp: targets) and the printer discovery
// each load it the first time they need it and call it through this table. The headers
// of libcups still give the types and constants.
#pragma once

#include <cups/cups.h>

namespace krom_cups {

// The shared object looked for (the Debian package libcups2).
constexpr const char* kLibraryName = "libcups.so.2";

struct Api {
#define KROM_CUPS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "cupsutil/cups_functions.def"
#undef KROM_CUPS_FUNCTION
};

// Loads libcups the first time; true when it and every function in the table were found.
// Later calls give the first call's answer.
bool load();
// Why libcups could not be loaded, "" when it was (or was not asked for yet).
const char* load_error();
// The functions; only after load() returned true.
const Api& lib();

}  // namespace krom_cups

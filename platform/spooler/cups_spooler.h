// The platform's own spooler: the printers CUPS knows.
#pragma once

#include "spooler/spooler.h"

namespace krom {

Spooler& cups_spooler();

}  // namespace krom

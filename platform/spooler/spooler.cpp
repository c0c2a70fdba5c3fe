/*
 * Hands callers the spooler last installed, or CUPS when that is null.
 */
#include "spooler/spooler.h"

#include "spooler/cups_spooler.h"

namespace krom {

namespace {
// Never freed here, so it must outlive its use.
Spooler* g_installed = nullptr;
}  // namespace

Spooler& spooler() { return g_installed != nullptr ? *g_installed : cups_spooler(); }

void set_spooler(Spooler* s) { g_installed = s; }

}  // namespace krom

// Installed printers, as the platform's print spooler knows them.
//
// The library looks for its reference printer among the installed printers: the first
// one whose driver data file carries the library's mark. On Linux the spooler is CUPS
// (cups_spooler.cpp); tests install a fake with set_spooler().
#pragma once

#include <string>
#include <vector>

namespace krom {

struct InstalledPrinter {
    std::string name;         // the queue name
    std::string driver_name;  // the printer's make and model
    std::string data_file;    // the driver's data file: the *PCFileName of the queue's PPD
};

class Spooler {
public:
    virtual ~Spooler() = default;
    // Every installed printer in the spooler's own order. Fills `out` and returns true;
    // false when the spooler cannot be asked (no server), with `out` empty. Never blocks
    // for more than a few seconds.
    virtual bool list_printers(std::vector<InstalledPrinter>& out) = 0;
    // Opens the printer's device for rendering: its resolution in dots per inch, or 0 when
    // the printer cannot be opened.
    virtual int open_device(const std::string& printer_name) = 0;
    // Why the spooler cannot be asked at all (its client library is missing), or nullptr.
    virtual const char* missing_library() { return nullptr; }
};

// The spooler the library asks (CUPS unless a test installed another one).
Spooler& spooler();
// Installs a spooler for tests; nullptr restores the platform's own.
void set_spooler(Spooler* s);

}  // namespace krom

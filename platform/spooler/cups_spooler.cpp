// Placeholder until the CUPS spooler lands: reports that the spooler cannot be asked, so
// no printer is found and the library's own search ends with its "no printer" result.
#include "spooler/cups_spooler.h"

namespace krom {

namespace {
class NoSpooler final : public Spooler {
public:
    bool list_printers(std::vector<InstalledPrinter>& out) override {
        out.clear();
        return false;
    }
    int open_device(const std::string&) override { return 0; }
};
}  // namespace

Spooler& cups_spooler() {
    static NoSpooler s;
    return s;
}

}  // namespace krom

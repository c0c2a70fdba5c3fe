/*
 * Answers from printers held in memory, logging each attempt before its outcome is known.
 */
#include "fakes/fake_spooler.h"

namespace fake_spooler {

void FakeSpooler::add(const std::string& name, const std::string& data_file, int dpi) {
    printers_.push_back(krom::InstalledPrinter{name, name + " driver", data_file});
    dpi_[name] = dpi;
}

bool FakeSpooler::list_printers(std::vector<krom::InstalledPrinter>& out) {
    ++list_calls;
    // Emptied first, so an unreachable spooler leaves no old entries.
    out.clear();
    if (!reachable) return false;
    out = printers_;
    return true;
}

int FakeSpooler::open_device(const std::string& printer_name) {
    opened.push_back(printer_name);
    const auto it = dpi_.find(printer_name);
    // An unknown name gives 0, like a device that cannot be opened.
    return it == dpi_.end() ? 0 : it->second;
}

}  // namespace fake_spooler

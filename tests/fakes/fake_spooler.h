// A spooler for tests: a list of printers set by the test, and a record of which devices
// were opened. Installed for the life of the object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "spooler/spooler.h"

namespace fake_spooler {

class FakeSpooler final : public krom::Spooler {
public:
    FakeSpooler() { krom::set_spooler(this); }
    ~FakeSpooler() override { krom::set_spooler(nullptr); }
    FakeSpooler(const FakeSpooler&) = delete;
    FakeSpooler& operator=(const FakeSpooler&) = delete;

    // A printer in the list, whose device opens at dpi (0: the device cannot be opened).
    void add(const std::string& name, const std::string& data_file, int dpi = 203);

    bool list_printers(std::vector<krom::InstalledPrinter>& out) override;
    int open_device(const std::string& printer_name) override;
    const char* missing_library() override { return missing.empty() ? nullptr : missing.c_str(); }

    bool reachable = true;              // false: the spooler cannot be asked
    int list_calls = 0;                 // how often the printers were listed
    std::vector<std::string> opened;    // every device opened, in order
    std::string missing;                // not empty: the spooler's client library is missing

private:
    std::vector<krom::InstalledPrinter> printers_;
    std::map<std::string, int> dpi_;
};

}  // namespace fake_spooler

// The printers CUPS knows: the queues in the server's own order, each with its make and
// model, the *PCFileName of its PPD (where the library looks for its mark) and the
// resolution the PPD declares.
#include "spooler/cups_spooler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "cupsutil/cups_handles.h"

namespace krom {

namespace {

// Asking the spooler must never hold up a label program for long, also when no server
// runs or one hangs.
constexpr int kConnectMs = 2000;
constexpr double kRequestSeconds = 2.0;
constexpr int kListSeconds = 4;

using krom_cups::give_up;
using krom_cups::Http;
using krom_cups::Ipp;
using krom_cups::lib;
using krom_cups::no_password;
using krom_cups::percent_encode;

// libcups is loaded on the first question; without it there is no server to ask.
Http connect_server() {
    if (!krom_cups::load()) return Http();
    // A server that wants a password answers "not authorised" rather than a prompt
    // appearing in the label program.
    lib().cupsSetPasswordCB2(no_password, nullptr);
    http_t* h = lib().httpConnect2(lib().cupsServer(), lib().ippPort(), nullptr, AF_UNSPEC, lib().cupsEncryption(), 1,
                                   kConnectMs, nullptr);
    if (h) lib().httpSetTimeout(h, kRequestSeconds, give_up, nullptr);
    return Http(h);
}

// The queue's PPD as the server hands it out; empty when it has none (a class, a
// driverless queue) or cannot be asked.
std::string fetch_ppd(http_t* h, const std::string& queue) {
    int fd = memfd_create("ppd", MFD_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    std::string resource = "/printers/" + percent_encode(queue) + ".ppd";
    if (lib().cupsGetFd(h, resource.c_str(), fd) == HTTP_STATUS_OK && lseek(fd, 0, SEEK_SET) == 0) {
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// The value of a main keyword ("*PCFileName: "TRHDRV2.PPD""), without its quotes;
// empty when the PPD does not have it.
std::string ppd_value(std::string_view ppd, std::string_view keyword) {
    std::size_t pos = 0;
    while (pos < ppd.size()) {
        std::size_t end = ppd.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = ppd.size();
        std::string_view line = ppd.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, keyword.size()) != keyword) continue;
        std::string_view rest = line.substr(keyword.size());
        std::size_t i = 0;
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        if (i >= rest.size() || rest[i] != ':') continue;  // a longer keyword, or an option
        rest = rest.substr(i + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
        return std::string(rest);
    }
    return {};
}

// "203dpi", "300x300dpi", "80dpc": the horizontal resolution in dots per inch, or 0.
int parse_resolution(const std::string& value) {
    std::size_t i = 0;
    long x = 0;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && x < 100000)
        x = x * 10 + (value[i++] - '0');
    if (i == 0 || x < 1 || x >= 100000) return 0;
    if (i < value.size() && value[i] == 'x') {
        ++i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
    }
    std::string unit = value.substr(i);
    if (unit == "dpi") return static_cast<int>(x);
    if (unit == "dpc") return static_cast<int>(std::lround(x * 2.54));
    return 0;
}

// The printer's default resolution as it reports it over IPP; 0 when it reports none.
int ipp_resolution(http_t* h, const std::string& queue) {
    std::string uri = "ipp://localhost/printers/" + percent_encode(queue);
    ipp_t* req = lib().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    lib().ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    lib().ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib().cupsUser());
    lib().ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-resolution-default");
    Ipp resp(lib().cupsDoRequest(h, req, "/"));
    if (!resp || lib().ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return 0;
    ipp_attribute_t* a = lib().ippFindAttribute(resp.get(), "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!a) return 0;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = lib().ippGetResolution(a, 0, &y, &units);
    if (x < 1) return 0;
    return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x;
}

class CupsSpooler final : public Spooler {
public:
    bool list_printers(std::vector<InstalledPrinter>& out) override {
        out.clear();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kListSeconds);
        Http h = connect_server();
        if (!h) return false;
        ipp_t* req = lib().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        lib().ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib().cupsUser());
        static const char* const wanted[] = {"printer-name", "printer-make-and-model"};
        lib().ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
        Ipp resp(lib().cupsDoRequest(h.get(), req, "/"));
        if (!resp) return false;
        // A server without queues answers not-found: that is an empty list, not a failure.
        if (lib().ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            return lib().ippGetStatusCode(resp.get()) == IPP_STATUS_ERROR_NOT_FOUND;

        // The response lists each printer's attributes as one group, in the server's order.
        InstalledPrinter current;
        bool in_printer = false;
        auto finish = [&] {
            if (in_printer && !current.name.empty()) out.push_back(current);
            current = InstalledPrinter{};
            in_printer = false;
        };
        for (ipp_attribute_t* a = lib().ippFirstAttribute(resp.get()); a; a = lib().ippNextAttribute(resp.get())) {
            if (lib().ippGetGroupTag(a) != IPP_TAG_PRINTER) {
                finish();
                continue;
            }
            in_printer = true;
            const char* name = lib().ippGetName(a);
            if (!name) continue;
            std::string_view n = name;
            const char* value = lib().ippGetString(a, 0, nullptr);
            if (n == "printer-name" && value) current.name = value;
            else if (n == "printer-make-and-model" && value) current.driver_name = value;
        }
        finish();

        // A server that answers slowly must not hold the search up, however many queues it
        // has: once the time is spent, the remaining queues count as having no PPD.
        for (InstalledPrinter& p : out) {
            if (std::chrono::steady_clock::now() >= until) break;
            p.data_file = ppd_value(fetch_ppd(h.get(), p.name), "*PCFileName");
        }
        return true;
    }

    int open_device(const std::string& printer_name) override {
        if (printer_name.empty()) return 0;
        Http h = connect_server();
        if (!h) return 0;
        int dpi = parse_resolution(ppd_value(fetch_ppd(h.get(), printer_name), "*DefaultResolution"));
        return dpi > 0 ? dpi : ipp_resolution(h.get(), printer_name);
    }

    const char* missing_library() override {
        return krom_cups::load() ? nullptr : krom_cups::load_error();
    }
};

}  // namespace

Spooler& cups_spooler() {
    static CupsSpooler s;
    return s;
}

}  // namespace krom

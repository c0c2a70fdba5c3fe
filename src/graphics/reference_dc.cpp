#include "graphics/reference_dc.h"

#include <winkrom.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "port/port.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"
#include "spooler/spooler.h"

namespace krom {

namespace {

// The drivers written for the library's printers name their data files with one of these.
constexpr const char* kMarks[] = {"TRHDRV", "TQHDRV"};

bool carries_mark(const std::string& data_file) {
    for (const char* mark : kMarks) {
        if (data_file.find(mark) != std::string::npos) return true;
    }
    return false;
}

// The library's own context goes; a caller's is only let go of.
void drop_reference_dc() {
    if (S.ReferenceDC != nullptr && S.ReferenceDC->owner == gdi::DcOwner::Library) gdi::delete_dc(S.ReferenceDC);
    S.ReferenceDC = nullptr;
}

int search_failed() {
    drop_reference_dc();
    return report(Err::PrinterDCFailed, "On_CreatePrinterDC");
}

constexpr int kDefaultDpi = 203;

// The resolution of the printer the port was opened to: its target's dpi=N, else
// WINKROM_DPI, else 203. 0, with the cause noted, for a WINKROM_DPI that names none.
int port_printer_dpi() {
    if (const int dpi = port::target_dpi(S.PortTarget.c_str()); dpi > 0) return dpi;
    const char* env = std::getenv("WINKROM_DPI");
    if (env == nullptr || *env == '\0') return kDefaultDpi;
    int dpi = 0;
    const char* end = env + std::strlen(env);
    const auto [stop, ec] = std::from_chars(env, end, dpi);
    if (ec != std::errc() || stop != end || dpi < 1 || dpi > 2400) {
        note_cause(std::string("WINKROM_DPI=") + env + ": not a resolution (1-2400 dots per inch)");
        return 0;
    }
    return dpi;
}

// No installed printer carries the mark: the reference is the printer the port leads to.
int use_port_printer() {
    const int dpi = port_printer_dpi();
    const std::string name = S.PortTarget.empty() ? "the port's printer" : S.PortTarget;
    if (dpi < 1 || !gdi::attach_device(S.ReferenceDC, dpi, name)) return search_failed();
    return 0;
}

}  // namespace

void release_reference_dc() {
    if (S.ReferenceDC != nullptr && S.ReferenceDC->owner == gdi::DcOwner::Library) drop_reference_dc();
}

int On_CreatePrinterDC() {
    if (S.ReferenceDC != nullptr) return error_code(Err::PrinterDCPresent);
    S.DCFromCaller = 0;
    S.ReferenceDC = gdi::create_dc(gdi::DcOwner::Library);
    if (S.ReferenceDC == nullptr) return search_failed();

    try {
        std::vector<InstalledPrinter> printers;
        // A spooler that cannot be asked has no printer to offer.
        if (!spooler().list_printers(printers)) printers.clear();
        for (const InstalledPrinter& printer : printers) {
            if (gdi::has_device(S.ReferenceDC)) break;
            if (!carries_mark(printer.data_file)) continue;
            const int dpi = spooler().open_device(printer.name);
            if (dpi < 1 || !gdi::attach_device(S.ReferenceDC, dpi, printer.name)) {
                note_cause(printer.name +
                           ": the CUPS printer's device cannot be opened (no resolution in its PPD, or the queue is gone)");
                return search_failed();
            }
        }
        if (!gdi::has_device(S.ReferenceDC)) return use_port_printer();
    } catch (...) {
        // No memory for the list, or a spooler that failed in its own way: no printer found.
        return search_failed();
    }
    return 0;
}

int ensure_reference_dc() {
    if (S.ReferenceDC != nullptr) {
        if (gdi::has_device(S.ReferenceDC)) return 0;
        // Never draw without a device: a deviceless context of our own is searched again.
        if (S.ReferenceDC->owner == gdi::DcOwner::Caller) {
            note_cause("the device context given to K_Set_PrinterDC has no device");
            return report(Err::PrinterDCFailed, "On_CreatePrinterDC");
        }
        drop_reference_dc();
    }
    return On_CreatePrinterDC();
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Set_PrinterDC(void* dc) {
    KROM_SESSION_LOCK();
    // Only a context made by this library can be used; any other pointer counts as none.
    KromDC* given = gdi::is_live_dc(dc) ? static_cast<KromDC*>(dc) : nullptr;
    // The library's own context would be lost once replaced.
    if (S.ReferenceDC != given) drop_reference_dc();
    S.ReferenceDC = given;
    S.DCFromCaller = 1;
    return given != nullptr ? 1 : 0;
}

WINKROM_API void* K_Create_VirtualDC(int dpi) {
    KROM_SESSION_LOCK();
    return gdi::create_virtual_dc(dpi, gdi::DcOwner::Caller);
}

WINKROM_API void* K_Create_PrinterDC(const char* printer) {
    KROM_SESSION_LOCK();
    if (printer == nullptr) return nullptr;
    try {
        const int dpi = spooler().open_device(printer);
        if (dpi < 1) return nullptr;
        KromDC* dc = gdi::create_dc(gdi::DcOwner::Caller);
        if (dc == nullptr) return nullptr;
        if (!gdi::attach_device(dc, dpi, printer)) {
            gdi::delete_dc(dc);
            return nullptr;
        }
        return dc;
    } catch (...) {
        return nullptr;
    }
}

WINKROM_API void K_Delete_DC(void* dc) {
    KROM_SESSION_LOCK();
    if (!gdi::is_live_dc(dc)) return;
    auto* context = static_cast<KromDC*>(dc);
    // The library's own contexts are not the caller's to free.
    if (context->owner != gdi::DcOwner::Caller) return;
    if (S.ReferenceDC == context) {
        S.ReferenceDC = nullptr;
        S.DCFromCaller = 0;
    }
    gdi::delete_dc(context);
}

}  // extern "C"

/*
 * Each symbol call builds a Call, hands its arguments to the bclw32 drawing code, stores the
 * result and only then appends the Call, so the log holds completed calls in order. A draw also
 * leaves its path behind for the next delete to look up.
 */
#include "fakes/fake_bclw32.h"

#include <unistd.h>

#include "bclw32/bclw32.h"
#include "bclw32/symbol.h"

namespace fake_bcl {

void reset() { calls().clear(); }

std::vector<Call>& calls() {
    // Function-local, so the log exists by the first call, even from another file's static
    // constructor.
    static std::vector<Call> c;
    return c;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.name);
    return out;
}

namespace {
std::string& last_path() {
    static std::string p;
    return p;
}
}  // namespace

}  // namespace fake_bcl

extern "C" {

BclHandle CreateBarCodeIndirect(const intptr_t* description) {
    fake_bcl::Call c{"CreateBarCodeIndirect", {}, "", 0, false};
    // A null description leaves args empty but is still passed on.
    if (description != nullptr) c.args.assign(description, description + BCL_DESCRIPTION_SLOTS);
    c.result = bclw32::create(description);
    fake_bcl::calls().push_back(c);
    return c.result;
}

int DrawBarCodeToFile(const char* path, intptr_t reserved, intptr_t quiet_x, intptr_t quiet_y, BclHandle handle,
                      intptr_t module_x, intptr_t module_y) {
    fake_bcl::Call c{"DrawBarCodeToFile", {reserved, quiet_x, quiet_y, handle, module_x, module_y},
                     path != nullptr ? path : "<null>", 0, false};
    fake_bcl::last_path() = c.path;
    c.result = bclw32::draw(path, quiet_x, quiet_y, handle, module_x, module_y);
    fake_bcl::calls().push_back(c);
    return static_cast<int>(c.result);
}

int DeleteBarCode(BclHandle handle) {
    fake_bcl::Call c{"DeleteBarCode", {handle}, "", 0, false};
    // Tested before the symbol is removed; with no path remembered the answer is false.
    c.picture_present = !fake_bcl::last_path().empty() && ::access(fake_bcl::last_path().c_str(), F_OK) == 0;
    c.result = bclw32::remove(handle);
    fake_bcl::calls().push_back(c);
    return static_cast<int>(c.result);
}

const char* BarCodeLastError(void) { return bclw32::last_error(); }

}  // extern "C"

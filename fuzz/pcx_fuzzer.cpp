// Arbitrary bytes as a PCX file, through K_Get_Pcx: downloaded as they are and placed.
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = fuzz::set_up();
    static fuzz::InputFile file("logo.pcx");
    if (!ready) return 0;
    K_Get_Pcx(3, 5, file.write(data, size));
    fuzz::reset_label();
    return 0;
}

// Arbitrary bytes as a BMP file, through K_Get_Graphic_ColorBMP as a caller uses it: read,
// drawn at natural size, downloaded and placed.
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = fuzz::set_up();
    static fuzz::InputFile file("picture.bmp");
    if (!ready) return 0;
    K_Get_Graphic_ColorBMP(3, 5, file.write(data, size));
    fuzz::reset_label();
    return 0;
}

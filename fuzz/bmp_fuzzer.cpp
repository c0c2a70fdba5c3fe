// Arbitrary bytes through the BMP reader and the DIB drawing: read as a BMP file and, when
// that succeeds, drawn at natural size; and taken as a packed DIB of exactly that many
// bytes, drawn stretched to a small size chosen by the first two bytes.
#include <winkrom.h>

#include <cstddef>
#include <cstdint>

#include "graphics/bmp.h"
#include "session/alloc.h"
#include "session/state.h"

namespace {

bool set_up() {
    K_Set_DebugDialog(0);
    // A device of our own: the fuzzer must not depend on the installed printers.
    return K_Set_PrinterDC(K_Create_VirtualDC(203)) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = set_up();
    if (!ready) return 0;

    krom::MemorySource source(data, size);
    krom::DibBlock dib;
    if (!krom::read_bmp(source, dib)) {
        krom::On_DrawDIB(dib.data, dib.size, 0, 0);
        krom::krom_free(dib.data);
    }

    if (size >= 2) {
        const int width = data[0] % 64;
        const int height = data[1] % 64;
        krom::On_DrawDIB(data + 2, size - 2, width, height);
    }
    krom::S.GraphicBuffer.clear();
    return 0;
}

// Arbitrary bytes as a packed DIB, through K_Get_Graphic_ColorBMP_Mem as a caller uses it:
// the block handed over is exactly as long as its header says it is, in storage of exactly
// that size, so a read past what the header allows is caught by the address sanitizer.
//
// The size is worked out here from the header's fields on their own terms (the header
// sizes of real DIB formats, the colour table, the masks, the rows or a run-length
// stream's size-image): a header of any other size promises nothing beyond its 40 bytes,
// and the input is handed over as it stands. Bytes past the block choose a printed size.
#include <cstring>
#include <memory>
#include <optional>

#include "fuzz_session.h"

namespace {

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

constexpr std::uint64_t kLargest = 256u << 10;  // inputs are at most 16 KiB: the rest would be zeros

// The block's length by its header, when the header is of a real format and sane.
std::optional<std::uint64_t> implied_size(const std::uint8_t* h) {
    const std::uint32_t header = u32(h);
    if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return std::nullopt;
    const auto width = static_cast<std::int32_t>(u32(h + 4));
    const auto height = static_cast<std::int32_t>(u32(h + 8));
    const std::uint32_t planes = u16(h + 12), bits = u16(h + 14), compression = u32(h + 16);
    const std::uint32_t size_image = u32(h + 20), colours = u32(h + 32);
    if (width < 0) return std::nullopt;
    std::uint64_t entries = colours;
    if (entries == 0) entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    const std::uint64_t table = (4 * entries) & 0xFFFF;
    const std::uint64_t masks = compression == 3 && header == 40 ? 12 : 0;
    const std::uint64_t rows = height < 0 ? 0ull - static_cast<std::int64_t>(height) : static_cast<std::uint64_t>(height);
    const std::uint64_t row = ((std::uint64_t{bits} * planes * static_cast<std::uint64_t>(width) + 31) / 8) & ~3ull;
    const std::uint64_t pixels = compression == 1 || compression == 2 ? size_image : row * rows;
    return header + masks + table + pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = fuzz::set_up();
    if (!ready) return 0;
    // The library reads the 40 header bytes of any block; a shorter input is filled up.
    std::uint8_t head[40] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    const std::optional<std::uint64_t> implied = implied_size(head);
    const std::uint64_t block_size = implied ? *implied : std::max<std::uint64_t>(size, sizeof head);
    if (block_size > kLargest) return 0;

    const auto length = static_cast<std::size_t>(block_size);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length]());
    std::memcpy(block.get(), data, size < length ? size : length);
    int width = 0, height = 0;
    if (size >= length + 2) {
        width = data[length] % 96;
        height = data[length + 1] % 96;
    }
    // A large picture is drawn small: the work of natural size grows with the picture, and
    // a run-length stream of a few bytes can describe a large one.
    const std::uint64_t w = static_cast<std::uint32_t>(u32(head + 4)) & 0x7FFFFFFF;
    const auto h32 = static_cast<std::int32_t>(u32(head + 8));
    const std::uint64_t h = h32 < 0 ? 0ull - static_cast<std::int64_t>(h32) : static_cast<std::uint64_t>(h32);
    if (w * h > (1u << 18)) {
        if (width == 0) width = 64;
        if (height == 0) height = 64;
    }
    K_Get_Graphic_ColorBMP_Mem(3, 5, width, height, "fuzz", block.get());
    fuzz::reset_label();
    return 0;
}

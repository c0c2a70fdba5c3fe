// Device-independent bitmaps: where the parts of a packed DIB lie, and drawing one onto
// a monochrome bitmap (the stand-in for StretchDIBits with DIB_RGB_COLORS and SRCCOPY).
//
// A packed DIB is one block: the info header (its first field is its own size: 40, or 52,
// 56, 108 or 124 for the longer headers that begin with the same 40 bytes), for
// BI_BITFIELDS with a 40-byte header the three channel masks, the colour table of 4-byte
// entries (blue, green, red, 0), then the pixel rows. Rows are bottom-up when the height
// is positive and top-down when it is negative; each row is padded to a multiple of 4
// bytes. A run-length picture (BI_RLE8 on 8 bits, BI_RLE4 on 4 bits, always bottom-up)
// holds in place of the rows a stream of size-image bytes. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gdi/gdi.h"

namespace krom::gdi {

inline constexpr std::size_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;

// The header sizes of the DIB formats whose first 40 bytes are the info header read here
// (the 12-byte core header and the 64-byte OS/2 header lay their fields out otherwise).
inline bool known_header_size(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The fields of the 40-byte info header and where the rest of the block lies.
struct DibLayout {
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows top-down
    std::uint16_t planes = 0;
    std::uint16_t bits_per_pixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t size_image = 0;  // the stored pixel bytes; what a run-length stream takes
    std::uint32_t colors_used = 0;
    // 12 when the channel masks follow a 40-byte header (BI_BITFIELDS); 0 otherwise.
    std::uint32_t mask_bytes = 0;
    // The colour table: colours-used entries, or 2, 16, 256 for 1, 4, 8 bits per pixel
    // when colours-used is 0, none for deeper pixels; 4 bytes each, as a 16-bit count.
    std::uint32_t table_bytes = 0;
    // ((bits per pixel x planes x width + 31) / 8) with the two low bits cleared.
    std::uint32_t row_bytes = 0;
    std::uint32_t image_bytes = 0;  // row_bytes x |height|

    std::uint32_t rows() const {
        return height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
    }
    // Offset of the pixel rows from the start of the block.
    std::uint64_t bits_offset() const {
        return static_cast<std::uint64_t>(header_size) + mask_bytes + table_bytes;
    }
    // The block with its rows uncompressed.
    std::uint64_t block_size() const { return bits_offset() + image_bytes; }
    bool run_length() const { return compression == kBiRle8 || compression == kBiRle4; }
    // The block as its header describes it: a run-length stream takes size-image bytes.
    std::uint64_t packed_size() const { return run_length() ? bits_offset() + size_image : block_size(); }
};

// Reads the 40 header bytes at `header` and works out the layout. False when the header
// size is not one of known_header_size, the width is negative or the row size, the image
// size or the whole block does not fit in 32 bits; nothing else is checked here.
bool dib_layout(const std::uint8_t* header, DibLayout& out);

enum class DibStatus {
    Ok,
    Truncated,    // the block is shorter than its header says
    BadHeader,    // impossible sizes: an unknown header size, no pixels, planes not 1, overflow
    Unsupported,  // a depth or compression this layer does not draw
    BadTarget,    // no bitmap selected to draw on, or a negative destination size
    NoMemory,     // the working rows could not be allocated
};

// Checks that the block of `size` bytes at `dib` is a DIB that stretch_dib can draw and
// gives its layout.
DibStatus check_dib(const void* dib, std::size_t size, DibLayout& out);

// Draws the whole DIB onto the bitmap selected into dc, scaled into the destination
// rectangle (x, y, width, height) and clipped to the bitmap. Colours become black or white
// by luminance (is_black); a pixel whose colour index lies past the colour table is black.
// A run-length stream is decoded within the picture: runs and absolute runs, end of line,
// delta and end of picture; pixels it skips or never reaches are white, a run past the
// row's end is cut there, and the stream ends where the block (or its size-image) ends.
// Scaling is the default stretching mode of a monochrome device: when a dimension grows,
// each destination pixel takes the nearest source pixel; when it shrinks, the source
// pixels that fall together are combined and black wins. Never reads outside the block.
// A destination width or height of 0 draws nothing; a negative one is refused.
DibStatus stretch_dib(KromDC* dc, int x, int y, int width, int height, const void* dib, std::size_t size);

}  // namespace krom::gdi

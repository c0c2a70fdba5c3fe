// 1-bit PNG pictures of labels, with the printer's resolution in the pHYs chunk.
#include <png.h>

#include <cmath>
#include <csetjmp>

#include "krompreview/preview.h"

namespace krompreview {

namespace {

void write_to_vector(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// Written apart from any C++ object with a destructor, because libpng reports failure by
// longjmp.
bool write_png(const Label& label, const std::vector<png_bytep>& rows, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(label.width), static_cast<png_uint_32>(label.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    auto per_metre = static_cast<png_uint_32>(std::lround(label.dpi / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    // A 1-bit label is long runs of white and black: zlib's fastest level packs it within
    // twice the default's size at half its time (run-length matching alone is no faster and
    // three times larger), and no row filter helps at one bit a dot.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_invert_mono(png);  // the label's 1 is black, PNG grey 1 is white
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Label& label) {
    std::vector<std::uint8_t> out;
    std::size_t stride = static_cast<std::size_t>((label.width + 7) / 8);
    if (label.width <= 0 || label.height <= 0 || label.bits.size() < stride * label.height) return out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(label.height));
    for (int y = 0; y < label.height; ++y)
        rows[y] = const_cast<png_bytep>(label.bits.data() + stride * y);
    if (!write_png(label, rows, out)) out.clear();
    return out;
}

}  // namespace krompreview

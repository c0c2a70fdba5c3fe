#include "gdi/dib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace krom::gdi {
namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// One colour channel picked out by its mask and scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0;  // the mask moved down to bit 0

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            top = m >> shift;
        }
    }
    std::uint32_t of(std::uint32_t pixel) const {
        if (top == 0) return 0;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>((pixel & mask) >> shift) * 255 / top);
    }
};

// Walks a run-length stream (BI_RLE8, or BI_RLE4 with two pixels a byte) forward, one
// stored row at a time: rows must be asked for bottom-up, in the order they are stored.
// Everything it reads lies inside [p, end); everything it writes lies inside the row.
class RunLengthCursor {
public:
    RunLengthCursor(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t width, std::uint32_t rows,
                    bool four)
        : p_(p), end_(end), width_(width), rows_(rows), four_(four) {}

    // Gives the colour indices of stored row `row` (0 the bottom row) through
    // put(x, index); pixels the stream skips are not given.
    template <class Put>
    void row(std::uint32_t row, Put&& put) {
        while (!done_ && y_ <= row) {
            if (end_ - p_ < 2) {
                done_ = true;
                break;
            }
            const std::uint8_t count = p_[0], value = p_[1];
            p_ += 2;
            if (count != 0) {
                // A run: one index, or two nibbles taken in turn.
                if (y_ == row) {
                    const std::uint32_t last = std::min<std::uint32_t>(width_, x_ + count);
                    for (std::uint32_t x = x_; x < last; ++x) {
                        put(x, four_ ? ((x - x_) & 1 ? value & 0x0F : value >> 4) : value);
                    }
                }
                advance(count);
            } else if (value == 0) {  // end of line
                x_ = 0;
                ++y_;
            } else if (value == 1) {  // end of picture
                done_ = true;
            } else if (value == 2) {  // delta: right and up by the next two bytes
                if (end_ - p_ < 2) {
                    done_ = true;
                    break;
                }
                advance(p_[0]);
                y_ += p_[1];
                p_ += 2;
            } else {
                // An absolute run of `value` pixels, padded to a whole 16-bit word.
                const std::size_t bytes = four_ ? (value + 1u) / 2 : value;
                if (static_cast<std::size_t>(end_ - p_) < bytes) {
                    done_ = true;
                    break;
                }
                if (y_ == row) {
                    const std::uint32_t last = std::min<std::uint32_t>(width_, x_ + value);
                    for (std::uint32_t x = x_; x < last; ++x) {
                        const std::uint32_t i = x - x_;
                        put(x, four_ ? (i & 1 ? p_[i / 2] & 0x0F : p_[i / 2] >> 4) : p_[i]);
                    }
                }
                advance(value);
                p_ += std::min<std::size_t>((bytes + 1) & ~std::size_t{1}, static_cast<std::size_t>(end_ - p_));
            }
            if (y_ >= rows_) done_ = true;
        }
    }

private:
    // Past the row's end nothing is drawn, so the column stops there.
    void advance(std::uint32_t n) { x_ = std::min<std::uint32_t>(width_, x_ + n); }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint32_t width_, rows_;
    bool four_;
    std::uint32_t x_ = 0, y_ = 0;
    bool done_ = false;
};

// Turns the rows of one DIB into black flags, one byte per source pixel, rows counted
// from the top of the picture whichever way they are stored. A run-length picture's rows
// must be asked for from the bottom up.
class RowDecoder {
public:
    RowDecoder(const std::uint8_t* block, std::size_t size, const DibLayout& layout) : layout_(layout) {
        bits_ = block + layout.bits_offset();
        if (layout.run_length()) {
            std::size_t stream = size - static_cast<std::size_t>(layout.bits_offset());
            if (layout.size_image != 0 && layout.size_image < stream) stream = layout.size_image;
            rle_.emplace(bits_, bits_ + stream, static_cast<std::uint32_t>(layout.width), layout.rows(),
                         layout.compression == kBiRle4);
        }
        const int bpp = layout.bits_per_pixel;
        if (bpp <= 8) {
            const std::uint8_t* table = block + layout.header_size + layout.mask_bytes;
            const std::uint32_t entries = layout.table_bytes / 4;
            for (std::uint32_t i = 0; i < (1u << bpp); ++i) {
                if (i < entries) {
                    const std::uint8_t* e = table + 4 * i;
                    palette_black_[i] = is_black(static_cast<Color>(e[2]) | (static_cast<Color>(e[1]) << 8) |
                                                 (static_cast<Color>(e[0]) << 16));
                } else {
                    palette_black_[i] = true;
                }
            }
        } else if (layout.compression == kBiBitfields) {
            const std::uint8_t* masks = block + kInfoHeaderSize;
            red_ = Channel(u32(masks));
            green_ = Channel(u32(masks + 4));
            blue_ = Channel(u32(masks + 8));
        } else if (bpp == 16) {
            red_ = Channel(0x7C00);
            green_ = Channel(0x03E0);
            blue_ = Channel(0x001F);
        }
    }

    // Adds the black pixels of one row to `black`; scratch is room for one row. A
    // run-length row is added straight from its stream, so the work it costs is what the
    // stream draws, not the width of the picture.
    void add(std::uint32_t top_row, std::uint8_t* black, std::uint8_t* scratch) {
        if (rle_) {
            rle_->row(layout_.rows() - 1 - top_row,
                      [&](std::uint32_t x, std::uint8_t index) { black[x] |= palette_black_[index]; });
            return;
        }
        decode(top_row, scratch);
        for (std::size_t k = 0, n = static_cast<std::size_t>(layout_.width); k < n; ++k) black[k] |= scratch[k];
    }

private:
    void decode(std::uint32_t top_row, std::uint8_t* black) const {
        const std::uint32_t rows = layout_.rows();
        const std::uint32_t stored = layout_.height < 0 ? top_row : rows - 1 - top_row;
        const std::uint8_t* p = bits_ + static_cast<std::size_t>(stored) * layout_.row_bytes;
        const auto width = static_cast<std::size_t>(layout_.width);
        switch (layout_.bits_per_pixel) {
            case 1:
                for (std::size_t x = 0; x < width; ++x) black[x] = palette_black_[(p[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                for (std::size_t x = 0; x < width; ++x) {
                    black[x] = palette_black_[(x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4)];
                }
                break;
            case 8:
                for (std::size_t x = 0; x < width; ++x) black[x] = palette_black_[p[x]];
                break;
            case 16:
                for (std::size_t x = 0; x < width; ++x) black[x] = masked_black(u16(p + 2 * x));
                break;
            case 24:
                for (std::size_t x = 0; x < width; ++x, p += 3) black[x] = rgb_black(p[2], p[1], p[0]);
                break;
            case 32:
                if (layout_.compression == kBiBitfields) {
                    for (std::size_t x = 0; x < width; ++x) black[x] = masked_black(u32(p + 4 * x));
                } else {
                    for (std::size_t x = 0; x < width; ++x, p += 4) black[x] = rgb_black(p[2], p[1], p[0]);
                }
                break;
            default:
                break;
        }
    }

    static bool rgb_black(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return is_black(r | (g << 8) | (b << 16));
    }
    bool masked_black(std::uint32_t pixel) const {
        return rgb_black(red_.of(pixel), green_.of(pixel), blue_.of(pixel));
    }

    const DibLayout& layout_;
    const std::uint8_t* bits_ = nullptr;
    std::array<bool, 256> palette_black_{};
    Channel red_, green_, blue_;
    std::optional<RunLengthCursor> rle_;
};

// The source span [first, last) that destination index i of n covers, out of m source
// pixels: nearest pixel when growing, every pixel that falls on i when shrinking.
struct Span {
    std::uint32_t first, last;
};
Span source_span(std::uint64_t i, std::uint64_t n, std::uint64_t m) {
    const std::uint64_t first = i * m / n;
    const std::uint64_t last = std::max(first + 1, (i + 1) * m / n);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(std::min(last, m))};
}

}  // namespace

bool dib_layout(const std::uint8_t* header, DibLayout& out) {
    DibLayout l;
    l.header_size = u32(header);
    l.width = static_cast<std::int32_t>(u32(header + 4));
    l.height = static_cast<std::int32_t>(u32(header + 8));
    l.planes = u16(header + 12);
    l.bits_per_pixel = u16(header + 14);
    l.compression = u32(header + 16);
    l.size_image = u32(header + 20);
    l.colors_used = u32(header + 32);
    if (!known_header_size(l.header_size) || l.width < 0) return false;

    std::uint32_t entries = l.colors_used;
    if (entries == 0) {
        switch (l.bits_per_pixel) {
            case 1: entries = 2; break;
            case 4: entries = 16; break;
            case 8: entries = 256; break;
            default: entries = 0; break;
        }
    }
    l.table_bytes = (4u * entries) & 0xFFFFu;
    // A 40-byte header has no room for the masks: they come right after it. Longer headers
    // carry them inside.
    l.mask_bytes = (l.compression == kBiBitfields && l.header_size < 52) ? 12 : 0;

    const std::uint64_t bits = static_cast<std::uint64_t>(l.bits_per_pixel) * l.planes * static_cast<std::uint64_t>(l.width);
    const std::uint64_t row = ((bits + 31) / 8) & ~std::uint64_t{3};
    if (row > kMax32) return false;
    const std::uint64_t image = row * l.rows();
    if (image > kMax32) return false;
    l.row_bytes = static_cast<std::uint32_t>(row);
    l.image_bytes = static_cast<std::uint32_t>(image);
    if (l.block_size() > kMax32) return false;
    out = l;
    return true;
}

DibStatus check_dib(const void* dib, std::size_t size, DibLayout& out) {
    if (dib == nullptr) return DibStatus::BadHeader;
    const auto* block = static_cast<const std::uint8_t*>(dib);
    if (size < 4) return DibStatus::Truncated;
    if (!known_header_size(u32(block))) return DibStatus::BadHeader;
    if (size < kInfoHeaderSize) return DibStatus::Truncated;
    DibLayout l;
    if (!dib_layout(block, l)) return DibStatus::BadHeader;
    if (l.width < 1 || l.height == 0 || l.planes != 1) return DibStatus::BadHeader;
    switch (l.bits_per_pixel) {
        case 4: case 8:
            if (l.compression == (l.bits_per_pixel == 8 ? kBiRle8 : kBiRle4)) {
                // Run-length pictures are stored bottom-up only; the stream is what follows.
                if (l.height < 0) return DibStatus::Unsupported;
                if (l.bits_offset() > size) return DibStatus::Truncated;
                out = l;
                return DibStatus::Ok;
            }
            if (l.compression != kBiRgb) return DibStatus::Unsupported;
            break;
        case 1: case 24:
            if (l.compression != kBiRgb) return DibStatus::Unsupported;
            break;
        case 16: case 32:
            if (l.compression != kBiRgb && l.compression != kBiBitfields) return DibStatus::Unsupported;
            break;
        default:
            return DibStatus::Unsupported;
    }
    if (l.block_size() > size) return DibStatus::Truncated;
    out = l;
    return DibStatus::Ok;
}

DibStatus stretch_dib(KromDC* dc, int x, int y, int width, int height, const void* dib, std::size_t size) {
    DibLayout layout;
    const DibStatus status = check_dib(dib, size, layout);
    if (status != DibStatus::Ok) return status;
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->is_stock() || width < 0 || height < 0) {
        return DibStatus::BadTarget;
    }
    MonoBitmap& target = *dc->bitmap;

    // Only the destination pixels that land on the bitmap are worked out.
    const long long col_from = std::max<long long>(0, -static_cast<long long>(x));
    const long long col_to = std::min<long long>(width, static_cast<long long>(target.width()) - x);
    const long long row_from = std::max<long long>(0, -static_cast<long long>(y));
    const long long row_to = std::min<long long>(height, static_cast<long long>(target.height()) - y);
    if (col_from >= col_to || row_from >= row_to) return DibStatus::Ok;

    const std::uint64_t src_w = static_cast<std::uint64_t>(layout.width);
    const std::uint64_t src_h = layout.rows();
    RowDecoder decoder(static_cast<const std::uint8_t*>(dib), size, layout);

    std::vector<std::uint8_t> row_black, combined;
    std::vector<Span> columns;
    try {
        row_black.resize(src_w);
        combined.resize(src_w);
        columns.resize(static_cast<std::size_t>(col_to - col_from));
    } catch (const std::bad_alloc&) {
        return DibStatus::NoMemory;
    } catch (const std::length_error&) {
        return DibStatus::NoMemory;
    }
    for (long long j = col_from; j < col_to; ++j) {
        columns[static_cast<std::size_t>(j - col_from)] =
            source_span(static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(width), src_w);
    }

    // Bottom row first, each source row decoded once and from the bottom up, the order in
    // which a run-length stream holds them.
    Span previous{1, 0};  // matches no span, so the first row is decoded
    for (long long i = row_to; i-- > row_from;) {
        const Span rows = source_span(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(height), src_h);
        if (rows.first != previous.first || rows.last != previous.last) {
            std::fill(combined.begin(), combined.end(), std::uint8_t{0});
            for (std::uint32_t r = rows.last; r-- > rows.first;) decoder.add(r, combined.data(), row_black.data());
            previous = rows;
        }
        const int ty = static_cast<int>(y + i);
        for (long long j = col_from; j < col_to; ++j) {
            const Span cols = columns[static_cast<std::size_t>(j - col_from)];
            bool black = false;
            for (std::uint32_t c = cols.first; c < cols.last && !black; ++c) black = combined[c] != 0;
            target.put(static_cast<int>(x + j), ty, black);
        }
    }
    return DibStatus::Ok;
}

}  // namespace krom::gdi

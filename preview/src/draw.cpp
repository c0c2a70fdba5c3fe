// Drawing into the 1-bit label picture.
#include <algorithm>

#include "internal.h"

namespace krompreview::detail {

namespace {

// Changes dots in packed 1-bit pictures and makes scaled or turned copies of them. put() changes a
// single dot and does no bounds check, so fill() and place() clip to the picture before calling
// it. Both work on whole bytes where they can and fall back to put() at the edges, and the two
// ways must give the same dots. printable() stands apart and makes raw bytes readable in messages.
inline void put(Bitmap& dst, int x, int y, Ink ink) {
    std::uint8_t& b = dst.bits[static_cast<std::size_t>(y) * dst.stride() + x / 8];
    // Bit 7 is the leftmost dot: x 10 is in byte 1 with mask 0x20.
    std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x % 8));
    switch (ink) {
        case Ink::Black: b |= m; break;
        case Ink::White: b &= static_cast<std::uint8_t>(~m); break;
        case Ink::Xor: b ^= m; break;
    }
}

}  // namespace

void fill(Bitmap& dst, long long x, long long y, long long w, long long h, Ink ink) {
    long long x0 = std::max(0LL, x), y0 = std::max(0LL, y);
    long long x1 = std::min<long long>(dst.width, x + w), y1 = std::min<long long>(dst.height, y + h);
    // A zero or negative size, or a rectangle wholly outside, ends here.
    if (x0 >= x1 || y0 >= y1) return;
    for (long long yy = y0; yy < y1; ++yy) {
        std::uint8_t* row = dst.bits.data() + static_cast<std::size_t>(yy) * dst.stride();
        long long xx = x0;
        // Whole bytes at a time where the run covers them.
        while (xx < x1) {
            // A run from 5 up to 20 sets 5 to 7 singly, 8 to 15 as one byte, and 16 to 19 singly.
            if (xx % 8 == 0 && xx + 8 <= x1) {
                std::uint8_t& b = row[xx / 8];
                b = ink == Ink::Black ? 0xFF : ink == Ink::White ? 0x00 : static_cast<std::uint8_t>(~b);
                xx += 8;
            } else {
                put(dst, static_cast<int>(xx), static_cast<int>(yy), ink);
                ++xx;
            }
        }
    }
}

// Gives the covered rectangle before clipping, so it may start at negative coordinates. A 30 x 10
// picture at (100, 50) with r 1 covers x 90, y 50, width 10, height 30; with r 3 it covers x 100,
// y 20 in the same size. It must agree with the dot mapping in place().
void placed_area(const Bitmap& src, long long x, long long y, int r, long long out[4]) {
    long long w = src.width, h = src.height;
    switch (r & 3) {
        case 0: out[0] = x; out[1] = y; out[2] = w; out[3] = h; break;
        case 1: out[0] = x - h; out[1] = y; out[2] = h; out[3] = w; break;
        case 2: out[0] = x - w; out[1] = y - h; out[2] = w; out[3] = h; break;
        default: out[0] = x; out[1] = y - w; out[2] = h; out[3] = w; break;
    }
}

void place(Bitmap& dst, const Bitmap& src, long long x, long long y, int r, Ink ink) {
    long long a[4];
    placed_area(src, x, y, r, a);
    if (a[0] >= dst.width || a[1] >= dst.height || a[0] + a[2] <= 0 || a[1] + a[3] <= 0) return;
    // The byte path knows just OR and XOR, so white ink takes the dot loop below.
    if ((r & 3) == 0 && ink != Ink::White) {
        // Upright: eight dots at a time, shifted into place.
        int shift = static_cast<int>(((x % 8) + 8) % 8);
        for (int j = 0; j < src.height; ++j) {
            long long dy = y + j;
            if (dy < 0 || dy >= dst.height) continue;
            const std::uint8_t* row = src.bits.data() + static_cast<std::size_t>(j) * src.stride();
            std::uint8_t* out = dst.bits.data() + static_cast<std::size_t>(dy) * dst.stride();
            for (int k = 0; k < src.stride(); ++k) {
                std::uint8_t b = row[k];
                // Unused bits at the row's end must not be drawn: at width 10 the mask is 0xC0,
                // which keeps two dots.
                if (k == src.stride() - 1 && src.width % 8) b &= static_cast<std::uint8_t>(0xFF << (8 - src.width % 8));
                if (!b) continue;
                long long dx = x + 8LL * k;
                // All eight dots must lie inside the label. At dx 13 the shift is 5, and the byte
                // is split between bytes 1 and 2 of the row.
                if (dx >= 0 && dx + 8 <= dst.width) {
                    std::size_t at = static_cast<std::size_t>(dx / 8);
                    std::uint8_t lo = static_cast<std::uint8_t>(b >> shift);
                    // When shift is 0 the byte fits in out[at] alone; out[at + 1] may then lie
                    // past the row, so hi has to be 0.
                    std::uint8_t hi = shift ? static_cast<std::uint8_t>(b << (8 - shift)) : 0;
                    if (ink == Ink::Black) {
                        out[at] |= lo;
                        if (hi) out[at + 1] |= hi;
                    } else {
                        out[at] ^= lo;
                        if (hi) out[at + 1] ^= hi;
                    }
                } else {
                    // A byte that straddles the label's left or right edge is drawn dot by dot,
                    // leaving out what falls outside.
                    for (int i = 0; i < 8; ++i)
                        if ((b >> (7 - i)) & 1 && dx + i >= 0 && dx + i < dst.width)
                            put(dst, static_cast<int>(dx + i), static_cast<int>(dy), ink);
                }
            }
        }
        return;
    }
    for (int j = 0; j < src.height; ++j) {
        const std::uint8_t* row = src.bits.data() + static_cast<std::size_t>(j) * src.stride();
        for (int i = 0; i < src.width; ++i) {
            if (!((row[i / 8] >> (7 - i % 8)) & 1)) continue;
            long long dx, dy;
            switch (r & 3) {
                case 0: dx = x + i; dy = y + j; break;
                // The extra 1 makes the picture end just left of x: at (100, 50) source dot (0, 0)
                // lands on (99, 50), and i 2, j 3 on (96, 52).
                case 1: dx = x - 1 - j; dy = y + i; break;
                case 2: dx = x - 1 - i; dy = y - 1 - j; break;
                default: dx = x + j; dy = y - 1 - i; break;
            }
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            put(dst, static_cast<int>(dx), static_cast<int>(dy), ink);
        }
    }
}

Bitmap magnify(const Bitmap& src, int h, int v) {
    if (h <= 1 && v <= 1) return src;
    h = std::max(h, 1);
    v = std::max(v, 1);
    Bitmap out(src.width * h, src.height * v);
    for (int j = 0; j < src.height; ++j) {
        // Only the first of the v output rows is built from dots; the others are copied from it.
        // With h 3, source dot 2 becomes dots 6 to 8 and so crosses a byte boundary.
        std::uint8_t* row = out.bits.data() + static_cast<std::size_t>(j) * v * out.stride();
        for (int i = 0; i < src.width; ++i)
            if (src.get(i, j))
                for (int k = 0; k < h; ++k) row[(i * h + k) / 8] |= 0x80 >> ((i * h + k) % 8);
        for (int k = 1; k < v; ++k)
            std::copy(row, row + out.stride(), row + static_cast<std::size_t>(k) * out.stride());
    }
    return out;
}

// Dot (0, 0) moves to (width - 1, height - 1), so the size stays the same.
Bitmap turn_half(const Bitmap& src) {
    Bitmap out(src.width, src.height);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            if (src.get(x, y)) out.set(src.width - 1 - x, src.height - 1 - y);
    return out;
}

std::string printable(std::string_view line, std::size_t max) {
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    // An unsigned c keeps bytes from 0x80 up positive, so they index hex correctly.
    for (unsigned char c : line) {
        // The length is tested before each character, so an escape is never cut in half, though
        // the result can run slightly past max.
        if (out.size() >= max) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else if (c == '\\') {
            // Doubling the backslash keeps a literal \x in the line distinct from an escape made
            // here.
            out += "\\\\";
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace krompreview::detail

// Reading the PCX pictures that GM stores: the counterpart of the label library's encoder,
// and general enough for the files a program downloads unchanged.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace krompreview::detail {

namespace {

// The low byte comes first: the bytes 20 03 give 0x0320, which is 800.
unsigned le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// The weights add up to 1000, so the weighted brightness is compared with 128 without fractions. A
// grey of 127 gives 127000 and is dark, 128 gives 128000 and is not; full red (76245) counts as
// dark, full green (149685) as light.
bool dark(int r, int g, int b) { return r * 299 + g * 587 + b * 114 < 128 * 1000; }

}  // namespace

// Every check that can fail comes before out is assigned, so on false the caller's bitmap is
// untouched and error says why.
bool decode_pcx(const std::uint8_t* data, std::size_t size, std::size_t max_bytes, Bitmap& out,
                std::string& error) {
    // The header's fixed offsets below, and size - 128 further down, rely on these 128 bytes being
    // there.
    if (size < 128 || data[0] != 0x0A) {
        error = "not a PCX picture";
        return false;
    }
    int encoding = data[2], bpp = data[3], planes = data[65];
    // Both corners belong to the picture, hence the + 1 below: 0 to 799 is 800 dots wide. The
    // signed type lets swapped corners come out as zero or less and be refused.
    long long xmin = le16(data + 4), ymin = le16(data + 6), xmax = le16(data + 8), ymax = le16(data + 10);
    long long bpl = le16(data + 66);
    long long w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (w <= 0 || h <= 0) {
        error = "PCX picture with no size";
        return false;
    }
    bool supported = (bpp == 1 && planes >= 1 && planes <= 4) || (bpp == 8 && (planes == 1 || planes == 3)) ||
                     ((bpp == 2 || bpp == 4) && planes == 1);
    if (!supported) {
        error = "PCX picture of " + std::to_string(bpp) + " bits in " + std::to_string(planes) +
                " planes is not supported";
        return false;
    }
    // This keeps every dot's byte inside its plane's line, and makes the line at least one byte
    // long, so the division by line below is never by zero.
    if (bpl * 8 < w * bpp) {
        error = "PCX bytes per line too small for its width";
        return false;
    }
    // The first limit is for the finished picture at one bit a dot, the second for the unpacked
    // planes, which may take four times as much.
    if (static_cast<unsigned long long>((w + 7) / 8) * h > max_bytes ||
        static_cast<unsigned long long>(bpl) * planes * h > 4 * max_bytes) {
        error = "PCX picture of " + std::to_string(w) + " x " + std::to_string(h) + " dots is too large";
        return false;
    }
    // Decode every scan line of every plane; runs may run on from one line into the next.
    std::size_t line = static_cast<std::size_t>(bpl) * planes;
    // Each two encoded bytes give at most 63: a picture that cannot be in its bytes is refused
    // before room is made for it.
    if (line * static_cast<unsigned long long>(h) > (size - 128) * 63ULL) {
        error = "PCX picture ends before its " + std::to_string(h) + " lines";
        return false;
    }
    std::vector<std::uint8_t> raw(line * static_cast<std::size_t>(h), 0xFF);
    std::size_t pos = 128, n = 0;
    if (encoding == 0) {
        std::size_t take = std::min(raw.size(), size - pos);
        std::memcpy(raw.data(), data + pos, take);
        pos += take;
        n = take;
    } else {
        while (n < raw.size() && pos < size) {
            std::uint8_t b = data[pos++];
            std::size_t count = 1;
            // Two set top bits mark a run whose length is the low six bits: C5 00 is five zero
            // bytes. A single byte of C0 or more therefore has to be written as a run of one, such
            // as C1 FF.
            if ((b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                if (pos >= size) break;
                b = data[pos++];
            }
            // A run that goes past the last line is cut there.
            std::size_t take = std::min(count, raw.size() - n);
            std::memset(raw.data() + n, b, take);
            n += take;
        }
    }
    if (n < raw.size()) {
        error = "PCX picture ends after " + std::to_string(n / line) + " of " + std::to_string(h) + " lines";
        return false;
    }
    // Colours: 8-bit pictures carry their palette behind a 0x0C byte at the end.
    std::uint8_t palette[768];
    bool have_palette = false;
    // The marker must lie behind the bytes the picture used, so that a 0x0C among the dots is not
    // taken for a palette.
    if (bpp == 8 && planes == 1 && size >= 769 && data[size - 769] == 0x0C && size - 769 >= pos) {
        std::memcpy(palette, data + size - 768, 768);
        have_palette = true;
    }
    out = Bitmap(static_cast<int>(w), static_cast<int>(h));
    for (long long y = 0; y < h; ++y) {
        const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * line;
        for (long long x = 0; x < w; ++x) {
            bool black;
            if (bpp == 1 && planes == 1) {
                black = !((row[x / 8] >> (7 - x % 8)) & 1);  // 1 is white
            } else if (bpp == 1) {
                int index = 0;
                // Each plane gives one bit of the colour number, the first plane the lowest. Dots
                // set in planes 0 and 2 give 5, whose colour starts at header byte 16 + 15 = 31;
                // the highest, 15, still ends inside the header.
                for (int p = 0; p < planes; ++p) index |= ((row[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p;
                const std::uint8_t* c = data + 16 + 3 * index;
                black = dark(c[0], c[1], c[2]);
            } else if (bpp == 8 && planes == 3) {
                black = dark(row[x], row[bpl + x], row[2 * bpl + x]);
            } else if (bpp == 8) {
                int v = row[x];
                black = have_palette ? dark(palette[3 * v], palette[3 * v + 1], palette[3 * v + 2]) : v < 128;
            } else {
                int per = 8 / bpp;
                // The leftmost dot sits in the highest bits. With 2 bits a dot, x = 5 is in byte
                // 1, shifted right by (4 - 1 - 1) * 2 = 4 and masked with 3.
                int v = (row[x / per] >> ((per - 1 - x % per) * bpp)) & ((1 << bpp) - 1);
                const std::uint8_t* c = data + 16 + 3 * v;
                black = dark(c[0], c[1], c[2]);
            }
            if (black) out.set(static_cast<int>(x), static_cast<int>(y));
        }
    }
    return true;
}

}  // namespace krompreview::detail

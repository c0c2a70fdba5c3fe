// The PCX reader on the kinds of picture a program may download unchanged.
#include <gtest/gtest.h>

#include "internal.h"

namespace {

using krompreview::detail::Bitmap;
using krompreview::detail::decode_pcx;

// Builds a 128-byte PCX header around the few fields the reader needs. Offsets 8 and 10 hold the
// last column and row, not the size, so 4 x 2 dots is stored as 3 and 1. Only the low byte of each
// 16-bit field is set, so w and h must lie in 1 to 256 and bpl in 0 to 255.
std::string header(int w, int h, int bpp, int planes, int bpl) {
    std::string out(128, '\0');
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = static_cast<char>(bpp);
    out[8] = static_cast<char>(w - 1), out[10] = static_cast<char>(h - 1);
    out[65] = static_cast<char>(planes), out[66] = static_cast<char>(bpl), out[68] = 1;
    return out;
}

// The top two bits mark a run and the low six hold its length, so count must stay within 1 to 63;
// 64 would vanish into the marker bits and give a length of zero.
std::string run(int count, unsigned char b) { return std::string(1, static_cast<char>(0xC0 | count)) + static_cast<char>(b); }

// Which dots came out black, row by row.
std::vector<std::string> dots(const Bitmap& bm) {
    std::vector<std::string> rows;
    for (int y = 0; y < bm.height; ++y) {
        std::string r;
        for (int x = 0; x < bm.width; ++x) r += bm.get(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

TEST(Pcx, PicturesOfEachDepthComeOutBlackWhereDark) {
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> expected;
    };
    // 1 bit, rows padded to four bytes as the label library writes them, runs across the pad
    std::string mono = header(4, 2, 1, 1, 4) + "\x5F" + run(3, 0xFF) + run(1, 0xAF) + run(3, 0xFF);
    // 8 bits with the palette at the end: index 1 black, 2 white, 3 mid-dark grey
    std::string indexed = header(3, 1, 8, 1, 4) + run(1, 1) + run(1, 2) + run(1, 3) + run(1, 0);
    // A palette is 256 entries of three bytes, so index i starts at 3 * i: bytes 3 to 5 are index
    // 1 and bytes 9 to 11 index 3. The rest stay white, among them index 0, which fills the pad
    // byte.
    std::string palette(768, '\xFF');
    palette[3] = palette[4] = palette[5] = 0;
    palette[9] = palette[10] = palette[11] = 100;
    indexed += '\x0C' + palette;
    // 24 bits in three planes: red, white, black
    std::string rgb = header(3, 1, 8, 3, 4) + run(1, 200) + run(1, 255) + run(1, 0) + run(1, 0) +
                      run(1, 0) + run(1, 255) + run(1, 0) + run(1, 0) + run(1, 0) + run(1, 255) + run(1, 0) +
                      run(1, 0);
    // In the 1-bit picture a 0 bit is black: 0x5F starts 0101, which gives "#.#.", and 0xAF starts
    // 1010, which gives ".#.#". The 24-bit row stores four red, four green and four blue bytes, so
    // its first dot is (200, 0, 0), dark enough to print.
    const Row rows[] = {
        {"1 bit", mono, {"#.#.", ".#.#"}},
        {"8 bits with a palette", indexed, {"#.#"}},
        {"24 bits", rgb, {"#.#"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bitmap bm;
        std::string error;
        ASSERT_TRUE(decode_pcx(reinterpret_cast<const std::uint8_t*>(r.file.data()), r.file.size(), 1 << 20, bm, error))
            << error;
        // The rows are built from the bitmap's own width and height, so this also fails when the
        // pad bytes are taken for dots.
        EXPECT_EQ(dots(bm), r.expected);
    }
}

TEST(Pcx, BrokenPicturesAreRefusedWithTheReason) {
    struct Row {
        const char* name;
        std::string file;
        const char* error;
    };
    // Both last coordinates become 65535, a picture of 65536 x 65536 dots. Bytes per line is
    // 0x2000 = 8192, just what 65536 one-bit dots need, so the size is the only reason left to
    // refuse it.
    std::string huge = header(4, 2, 1, 1, 4);
    huge[8] = huge[9] = huge[10] = huge[11] = '\xFF';
    huge[66] = '\x00', huge[67] = '\x20';
    // Five unpacked bytes fill one row of four and leave the second short, hence 1 of 2 lines. The
    // 200-line picture needs 800 bytes, while two packed bytes unpack to 63 at the most. In the
    // last row 40 dots need five bytes and the header grants two.
    const Row rows[] = {
        {"too short", "\x0A\x05", "not a PCX picture"},
        {"cut short", header(4, 2, 1, 1, 4) + run(5, 0xFF), "ends after 1 of 2 lines"},
        {"no room in its bytes", header(8, 200, 1, 1, 4) + run(5, 0xFF), "ends before its 200 lines"},
        {"too large", huge + run(63, 0), "too large"},
        {"unsupported depth", header(4, 1, 16, 1, 8) + run(8, 0), "16 bits in 1 planes is not supported"},
        {"bytes per line too small", header(40, 1, 1, 1, 2) + run(2, 0), "bytes per line too small"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bitmap bm;
        std::string error;
        EXPECT_FALSE(decode_pcx(reinterpret_cast<const std::uint8_t*>(r.file.data()), r.file.size(), 1 << 20, bm, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

}  // namespace

// The barcode drawing library reads zint's raster as one character a pixel. The picture it
// writes must be the one zint's red, green and blue raster gives (black where red is below
// 128), for symbols of bars, of squares, of hexagons, with human-readable text and turned.
#include <gtest/gtest.h>
#include <zint.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bclw32/bclw32.h"
#include "bclw32/symbol.h"

namespace {

// Reads four bytes, lowest first, as BMP stores its numbers: 10 01 00 00 in hex gives 0x0110, or
// 272. The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
// higher bytes. The caller must make sure that at + 3 lies inside b.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// zint's own picture of the symbol, at the drawing library's scale for a module of 2 dots,
// as rows of '#' and '.'.
std::vector<std::string> zint_picture(int symbology, const char* data, int option_1, int rotation) {
    zint_symbol* zs = ZBarcode_Create();
    zs->symbology = symbology;
    zs->option_1 = option_1;
    zs->scale = symbology == BARCODE_MAXICODE ? 0.2f : 1.0f;
    std::vector<std::string> rows;
    // Results below ZINT_ERROR are success or warnings, so a symbol made with a warning still
    // counts. On an error rows stays empty, which the test's ASSERT_FALSE catches.
    if (ZBarcode_Encode(zs, reinterpret_cast<const unsigned char*>(data), static_cast<int>(std::strlen(data))) <
            ZINT_ERROR &&
        ZBarcode_Buffer(zs, rotation) < ZINT_ERROR) {
        for (int y = 0; y < zs->bitmap_height; ++y) {
            std::string row;
            for (int x = 0; x < zs->bitmap_width; ++x) {
                // The raster has three bytes a pixel with red first, so the index times 3 lands on
                // red.
                row += zs->bitmap[(static_cast<std::size_t>(y) * zs->bitmap_width + x) * 3] < 128 ? '#' : '.';
            }
            rows.push_back(row);
        }
    }
    ZBarcode_Delete(zs);
    return rows;
}

std::vector<std::string> library_picture(int symbology, const char* data, int option_1, int rotation) {
    // Slots not set below stay 0. The description is an array of integers, so the data travels as
    // a pointer value.
    std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
    d[BCL_SYMBOLOGY] = symbology;
    d[BCL_DATA] = reinterpret_cast<intptr_t>(data);
    d[BCL_OPTION_1] = option_1;
    d[BCL_ROTATION] = rotation;
    const BclHandle h = bclw32::create(d.data());
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_NE(h, 0) << bclw32::last_error();
    // The process id keeps test processes that run at the same time from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("krom-raster-" + std::to_string(::getpid()) + ".bmp")).string();
    EXPECT_EQ(bclw32::draw(path.c_str(), 0, 0, h, 2, 2), BCL_OK) << bclw32::last_error();
    bclw32::remove(h);
    std::ifstream in(path, std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::vector<std::string> rows;
    // The 62 bytes are the file header (14), the info header (40) and a table of two colours (8).
    // A shorter file gives no rows, and the comparison with zint's non-empty picture then fails.
    if (bmp.size() < 62) return rows;
    // Rows of one bit a pixel are padded to 4 bytes: a width of 33 gives (33 + 31) / 32 * 4 = 8.
    const std::uint32_t w = u32(bmp, 18), h_rows = u32(bmp, 22), stride = (w + 31) / 32 * 4;
    for (std::uint32_t r = 0; r < h_rows; ++r) {
        // The file holds the bottom row first, so picture row 0 is the last one stored.
        const std::size_t at = 62 + static_cast<std::size_t>(h_rows - 1 - r) * stride;
        std::string row;
        // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1. A set bit
        // is white.
        for (std::uint32_t x = 0; x < w; ++x) row += (static_cast<std::uint8_t>(bmp[at + x / 8]) >> (7 - x % 8)) & 1 ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

TEST(DrawingLibraryRaster, TheSameAsZintsColourRaster) {
    struct Case {
        const char* what;
        int symbology;
        const char* data;
        int option_1;
    };
    const Case cases[] = {
        {"PDF417", BARCODE_PDF417, "PARCEL 000001 NW/INV/7919; PARCEL 000002", 0},
        {"QR Code", BARCODE_QRCODE, "https://northwind.example/t/JD0142330000", 0},
        {"Data Matrix", BARCODE_DATAMATRIX, "JD0142330000", 0},
        {"MaxiCode, hexagons and rings", BARCODE_MAXICODE, "JD0142330000 LS10 1RJ", 4},
        {"Code 128 with its text", BARCODE_CODE128, "JD0142330000", 0},
        {"Ultracode in colour", BARCODE_ULTRA, "JD0142330000", 0},
    };
    for (const Case& c : cases) {
        for (int rotation : {0, 90}) {
            SCOPED_TRACE(std::string(c.what) + " turned " + std::to_string(rotation));
            const auto want = zint_picture(c.symbology, c.data, c.option_1, rotation);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(library_picture(c.symbology, c.data, c.option_1, rotation), want);
        }
    }
}

}  // namespace

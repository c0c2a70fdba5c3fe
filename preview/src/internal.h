// Shared pieces of the virtual printer: the 1-bit picture, drawing, fonts, barcodes, PCX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krompreview::detail {

// A 1-bit picture: rows top-down, (width + 7) / 8 bytes a row, bit 7 leftmost, 1 = black.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits;

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(stride()) * h, 0) {}
    int stride() const { return (width + 7) / 8; }
    bool get(int x, int y) const {
        return (bits[static_cast<std::size_t>(y) * stride() + x / 8] >> (7 - x % 8)) & 1;
    }
    void set(int x, int y) { bits[static_cast<std::size_t>(y) * stride() + x / 8] |= 0x80 >> (x % 8); }
};

// How a shape's black dots change the label: black, white (cleared) or exclusive or.
enum class Ink { Black, White, Xor };

// A rectangle of dots, clipped to the picture.
void fill(Bitmap& dst, long long x, long long y, long long w, long long h, Ink ink);

// Draws the black dots of src into dst with its top-left corner at (x, y) before turning it
// r quarter turns clockwise about (x, y): r 1 covers x-h..x-1 across and y..y+w-1 down.
void place(Bitmap& dst, const Bitmap& src, long long x, long long y, int r, Ink ink);

// The area place() covers, as x, y, w, h.
void placed_area(const Bitmap& src, long long x, long long y, int r, long long out[4]);

// Doubles each dot h times across and v times down.
Bitmap magnify(const Bitmap& src, int h, int v);

Bitmap turn_half(const Bitmap& src);

// Whether a picture of w x h dots stays within max_bytes.
inline bool fits(long long w, long long h, std::size_t max_bytes) {
    return w >= 0 && h >= 0 && static_cast<unsigned long long>((w + 7) / 8) * static_cast<unsigned long long>(h) <= max_bytes;
}

// ---- character sets ---------------------------------------------------------------------------

// What each byte of a text field stands for: a Unicode code point, 0 where the set has none.
struct CodePage {
    const char* name = "";
    char32_t map[256] = {};
};
// Windows-1252: the set the printer uses until an I line selects another.
const CodePage& default_code_page();
// The set an I line selects (bits 7 or 8, the symbol set as written); null for none known.
const CodePage* code_page(int bits, std::string_view symbol);
// The bytes as UTF-8 text, read in the given set (U+FFFD for a byte without a character).
std::string to_utf8(std::string_view bytes, const CodePage& page);

// ---- resident fonts (a monospace face scaled to the printer's cells) -----------------------

struct Cell {
    int width, height;
};
// Font 1-5 at 152, 203, 300 or 600 dpi; {0, 0} for another number.
Cell resident_cell(int font, int dpi);

// The text (8-bit bytes, read in the character set) drawn in one cell a character; empty on
// failure, with why.
Bitmap render_resident(std::string_view text, Cell cell, const CodePage& page, std::string& error);

// ---- soft fonts -------------------------------------------------------------------------------

struct SoftGlyph {
    int width = 0;
    Bitmap bitmap;  // width x font height
};
struct SoftFont {
    int height = 0;
    SoftGlyph glyphs[256];
    bool present[256] = {};
};
// Characters past max_width dots are left out.
Bitmap render_soft(std::string_view text, const SoftFont& font, long long max_width, std::string& missing);

// ---- barcodes ---------------------------------------------------------------------------------

struct BarcodeRequest {
    std::string selector;
    int narrow = 1, wide = 2, height = 1;
    bool human = false;
    std::string data;
    int dpi = 203;
    std::size_t max_bytes = 64u << 20;  // a larger picture is refused before it is made
    const CodePage* page = nullptr;     // the human-readable line's character set (null: the default)
};
// The unrotated symbol with its human-readable line; empty with the reason on failure.
Bitmap render_barcode(const BarcodeRequest& req, std::string& error, std::string& shown);

struct MaxiRequest {
    int service_class = 0, country = 0;
    std::string postal, data;
    int dpi = 203;
};
Bitmap render_maxicode(const MaxiRequest& req, std::string& error);

struct Pdf417Request {
    int ecc = 0, module_width = 2, row_height = 4, rows = 0, columns = 0;
    bool truncate = false;
    std::string data;
    std::size_t max_bytes = 64u << 20;
};
Bitmap render_pdf417(const Pdf417Request& req, std::string& error);

// ---- PCX -------------------------------------------------------------------------------------

// Decodes a ZSoft PCX image (1, 2, 4 or 8 bits, 1 to 4 planes) into black and white; dots
// darker than mid-grey are black. Refuses pictures above max_bytes of 1-bit picture.
bool decode_pcx(const std::uint8_t* data, std::size_t size, std::size_t max_bytes, Bitmap& out,
                std::string& error);

// Printable form of a line for messages: control and 8-bit bytes as \xNN, cut to max characters.
std::string printable(std::string_view line, std::size_t max = 80);

}  // namespace krompreview::detail

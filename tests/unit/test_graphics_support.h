// What the picture tests share: a session with a reference printer installed, a BMP
// builder, a PCX decoder and a reader of the graphic downloads in SendBuffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_spooler.h"
#include "support.h"

namespace gfx {

// A session whose spooler offers one printer carrying the library's mark, at 203 dpi.
class GraphicsSession : public test::Session {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh temporary path for a file of this test.
    std::string temp_path(const std::string& name) const;
    fake_spooler::FakeSpooler spooler;
};

// A picture as black (true) and white pixels, rows top-down.
using Pixels = std::vector<std::vector<bool>>;
Pixels pixels_from(const std::vector<std::string>& rows);  // '#' black, anything else white
std::string show(const Pixels& p);                          // the same, back as text
// A picture as text rows, '#' black and '.' white, and the same turned upside down.
std::vector<std::string> rows_of(const Pixels& p);
std::vector<std::string> turn_180(const std::vector<std::string>& rows);

// A BMP file of the given depth. For depths up to 8 `index(x, y)` gives the colour index
// (y counted from the top); for deeper pictures `color(x, y)` gives 0x00BBGGRR.
struct BmpSpec {
    int width = 0;
    int height = 0;
    int bits = 24;
    std::vector<std::uint32_t> palette;              // 0x00BBGGRR entries
    std::function<unsigned(int, int)> index;          // depths up to 8
    std::function<std::uint32_t(int, int)> color;     // 16, 24, 32
    bool top_down = false;                           // a negative height field
    bool bitfields = false;                          // 16: 5-6-5 masks; 32: 0xFF0000, 0xFF00, 0xFF
    bool zero_offset = false;                        // pixel-data offset field 0
    std::uint32_t colors_used = 0;                   // 0: the depth's full table
    std::uint32_t header_size = 40;                  // longer: zero-filled, masks inside it
    // 4 or 8 bits, run-length: `rle` is stored in place of the rows (size-image its length);
    // with run_length and no `rle` the rows of `index` are encoded as runs, a row a line.
    bool run_length = false;
    std::string rle;
    bool rle_padded = true;                          // zeros up to the rows' uncompressed size
};
std::string make_bmp(const BmpSpec& spec);
// The packed DIB inside a BMP file: everything after the 14-byte file header.
inline std::string dib_of(const std::string& bmp) { return bmp.substr(14); }

// A PCX image decoded independently of the encoder, with its header fields.
struct Pcx {
    int xmax = -1, ymax = -1, bytes_per_line = 0;
    Pixels pixels;       // (xmax + 1) x (ymax + 1)
    std::string error;   // empty when the image is well formed
};
Pcx decode_pcx(const std::string& image);

// One "GM" download: its name and image bytes.
struct Download {
    std::string name, image;
};
// Every download in the bytes, in order; fails the test on a malformed store line.
std::vector<Download> downloads(const std::string& send);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace gfx

/*
 * Builds BMP files byte by byte from a BmpSpec and takes the library's picture output apart again,
 * so that tests can compare pixels rather than raw bytes. downloads cuts a send stream into named
 * images, decode_pcx turns such an image into Pixels, and show or rows_of turn those into readable
 * text. Multi-byte fields go through put16, put32 and get16, low byte first. The fixture runs the
 * base set-up before it adds its printer, and clears the printer DC in the library's shared state
 * afterwards. Files made under temp_path live in one folder per process, removed at exit.
 */
#include "test_graphics_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/state.h"

namespace gfx {

namespace {

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so a negative height cast to unsigned is stored in two's complement: -2 becomes
// FE FF FF FF.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The casts matter where char is signed: a byte such as 0xC0 would turn negative and spoil the OR.
// There is no bounds check, so at + 1 must lie inside s.
unsigned get16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

void GraphicsSession::SetUp() {
    test::Session::SetUp();
    spooler.add("label", "/usr/share/ppd/winkrom/TRHDRV.PPD", 203);
}

void GraphicsSession::TearDown() {
    test::Session::TearDown();
    // Whatever the test handed the library is let go of, so the next test starts with none.
    K_Set_PrinterDC(nullptr);
    krom::S.DCFromCaller = 0;
}

// The folders of one run of the tests, under a folder of this process alone (other runs
// of the same tests may share the machine), removed when the tests end.
static const std::string& run_folder() {
    // The initialiser runs once, on the first call, so the tests of a process share one folder and
    // none is made when no path is asked for.
    static const std::string folder = [] {
        std::string templ = ::testing::TempDir() + "krom_tests_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, hence the writable copy. If it fails, the files go
        // straight into TempDir and no removal is registered.
        if (::mkdtemp(templ.data()) == nullptr) return ::testing::TempDir();
        // atexit takes a plain function, so the lambda can capture nothing and needs a static.
        // Being constructed before the registration, it is also still alive when the handler runs.
        static const std::string made = templ;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return templ + "/";
    }();
    return folder;
}

// Only the folder is created, not the file. The same name in two tests gives two paths, while
// repeated calls in one test give the same one. It needs a running test, as current_test_info is
// null outside one.
std::string GraphicsSession::temp_path(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = run_folder() + "krom_" + info->test_suite_name() + "_" + info->name();
    ::mkdir(dir.c_str(), 0700);
    return dir + "/" + name;
}

std::vector<std::string> rows_of(const Pixels& p) {
    std::vector<std::string> rows;
    for (const auto& r : p) {
        std::string s;
        for (bool black : r) s += black ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

// Both the row order and each row are reversed, which is a rotation, not a mirror image: {"#..",
// ".#."} becomes {".#.", "..#"}.
std::vector<std::string> turn_180(const std::vector<std::string>& rows) {
    std::vector<std::string> out(rows.rbegin(), rows.rend());
    for (std::string& r : out) std::reverse(r.begin(), r.end());
    return out;
}

Pixels pixels_from(const std::vector<std::string>& rows) {
    Pixels p;
    for (const std::string& r : rows) {
        std::vector<bool> row;
        for (char c : r) row.push_back(c == '#');
        p.push_back(row);
    }
    return p;
}

std::string show(const Pixels& p) {
    std::string out;
    for (const auto& row : p) {
        for (bool black : row) out += black ? '#' : '.';
        out += '\n';
    }
    return out;
}

// The parts are file header, info header, masks, colour table and pixel data; their sizes are
// worked out first because the header fields need them. Unless `rle` supplies the data, index or
// color must be set to suit the depth, since calling an empty std::function throws.
std::string make_bmp(const BmpSpec& spec) {
    const int w = spec.width, h = spec.height, bits = spec.bits;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits need 9 bytes, and (72 + 31) /
    // 32 * 4 gives 12.
    const std::size_t row_bytes = (static_cast<std::size_t>(bits) * w + 31) / 32 * 4;
    std::size_t entries = 0;
    if (bits <= 8) entries = spec.colors_used != 0 ? spec.colors_used : (1u << bits);
    else entries = spec.colors_used;
    // Behind a 40-byte header the masks take 12 bytes of their own, so 16-bit data without a table
    // starts at 14 + 40 + 12 = 66. A longer header already contains them.
    const std::size_t masks = spec.bitfields && spec.header_size == 40 ? 12 : 0;
    const std::size_t offset = 14 + spec.header_size + masks + 4 * entries;
    const std::size_t image = row_bytes * h;
    const bool rle = spec.run_length || !spec.rle.empty();
    std::string stream = spec.rle;
    if (spec.run_length && stream.empty()) {
        for (int s = 0; s < h; ++s) {
            const int y = h - 1 - s;
            for (int x = 0; x < w;) {
                const unsigned v = spec.index(x, y);
                // A run's length is one byte, so 300 equal pixels become runs of 255 and 45.
                int n = 1;
                while (x + n < w && n < 255 && spec.index(x + n, y) == v) ++n;
                stream += static_cast<char>(n);
                // At 4 bits the byte holds two pixels, so the index fills both halves: 5 becomes
                // 0x55.
                stream += static_cast<char>(bits == 4 ? (v << 4) | v : v);
                x += n;
            }
            // Zero, zero ends a line and zero, one ends the picture. The length must be given, or
            // the string would stop at the first zero byte.
            stream += std::string("\0\0", 2);
        }
        stream += std::string("\0\1", 2);
    }
    const std::size_t stored = rle ? (spec.rle_padded ? std::max(image, stream.size()) : stream.size()) : image;

    std::string f = "BM";
    put32(f, static_cast<std::uint32_t>(offset + stored));
    put32(f, 0);
    put32(f, spec.zero_offset ? 0 : static_cast<std::uint32_t>(offset));
    put32(f, spec.header_size);
    put32(f, static_cast<std::uint32_t>(w));
    put32(f, static_cast<std::uint32_t>(spec.top_down ? -h : h));
    put16(f, 1);
    put16(f, static_cast<std::uint32_t>(bits));
    put32(f, spec.bitfields ? 3 : rle ? (bits == 8 ? 1 : 2) : 0);
    // The size-image field leaves out the padding that the file size above includes.
    put32(f, static_cast<std::uint32_t>(rle ? stream.size() : image));
    put32(f, 2835);
    put32(f, 2835);
    put32(f, spec.colors_used);
    put32(f, 0);
    if (spec.bitfields) {
        if (bits == 16) {
            put32(f, 0xF800), put32(f, 0x07E0), put32(f, 0x001F);
        } else {
            // Red in the low byte: the opposite of the plain 32-bit order.
            put32(f, 0x000000FF), put32(f, 0x0000FF00), put32(f, 0x00FF0000);
        }
    }
    // Zero-fills a longer header: with 108 bytes and masks, f grows from 66 to 122. Such a header
    // must have at least 52 bytes when it carries masks, or they would be cut off.
    f.resize(14 + spec.header_size + masks, '\0');
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t c = i < spec.palette.size() ? spec.palette[i] : 0;
        f += static_cast<char>((c >> 16) & 0xFF);  // blue
        f += static_cast<char>((c >> 8) & 0xFF);   // green
        f += static_cast<char>(c & 0xFF);          // red
        f += '\0';
    }
    if (rle) {
        stream.resize(stored, '\0');
        return f + stream;
    }
    for (int s = 0; s < h; ++s) {
        const int y = spec.top_down ? s : h - 1 - s;
        std::string row(row_bytes, '\0');
        for (int x = 0; x < w; ++x) {
            auto* p = reinterpret_cast<unsigned char*>(row.data());
            if (bits <= 8) {
                const unsigned v = spec.index(x, y);
                const int at = x * bits;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 3 gives at = 12, byte
                // 1, shift 0. An index too large for the depth would spill into its neighbour.
                p[at / 8] = static_cast<unsigned char>(p[at / 8] | (v << (8 - bits - at % 8)));
                continue;
            }
            const std::uint32_t c = spec.color(x, y);
            const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            if (bits == 16) {
                // Pure red is 0xF800 with the masks and 0x7C00 in the plain 5-5-5 order. The low
                // bits of each colour are lost.
                const unsigned v = spec.bitfields ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                  : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                p[2 * x] = static_cast<unsigned char>(v);
                p[2 * x + 1] = static_cast<unsigned char>(v >> 8);
            } else if (bits == 24) {
                p[3 * x] = static_cast<unsigned char>(b);
                p[3 * x + 1] = static_cast<unsigned char>(g);
                p[3 * x + 2] = static_cast<unsigned char>(r);
            } else if (spec.bitfields) {
                p[4 * x] = static_cast<unsigned char>(r);
                p[4 * x + 1] = static_cast<unsigned char>(g);
                p[4 * x + 2] = static_cast<unsigned char>(b);
            } else {
                p[4 * x] = static_cast<unsigned char>(b);
                p[4 * x + 1] = static_cast<unsigned char>(g);
                p[4 * x + 2] = static_cast<unsigned char>(r);
            }
        }
        f += row;
    }
    return f;
}

// Stops at the first problem, so pixels may hold just the rows before it; look at error first.
Pcx decode_pcx(const std::string& image) {
    Pcx pcx;
    if (image.size() < 128) {
        pcx.error = "shorter than the header";
        return pcx;
    }
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(image[at]); };
    if (byte(0) != 0x0A || byte(1) != 5 || byte(2) != 1 || byte(3) != 1 || get16(image, 4) != 0 ||
        get16(image, 6) != 0 || byte(65) != 1 || get16(image, 68) != 1 || get16(image, 12) != 3 ||
        get16(image, 14) != 3) {
        pcx.error = "unexpected header field";
        return pcx;
    }
    // Bytes 65 and 68 were checked above, and 66 and 67 hold the line length read below.
    for (std::size_t i = 16; i < 128; ++i) {
        if (i != 65 && i != 66 && i != 67 && i != 68 && byte(i) != 0) {
            pcx.error = "palette or filler not zero at " + std::to_string(i);
            return pcx;
        }
    }
    pcx.xmax = static_cast<int>(get16(image, 8));
    pcx.ymax = static_cast<int>(get16(image, 10));
    pcx.bytes_per_line = static_cast<int>(get16(image, 66));
    std::size_t at = 128;
    for (int y = 0; y <= pcx.ymax; ++y) {
        std::string line;
        while (line.size() < static_cast<std::size_t>(pcx.bytes_per_line)) {
            if (at >= image.size()) {
                pcx.error = "image ends in line " + std::to_string(y);
                return pcx;
            }
            const unsigned char b = byte(at++);
            // The two top bits mark a run and the other six its length: C5 FF is five bytes of FF.
            // A single byte of C0 or more must therefore be written as a run of one.
            if (b >= 0xC0) {
                if (at >= image.size()) {
                    pcx.error = "run without its byte";
                    return pcx;
                }
                line.append(b & 0x3F, static_cast<char>(byte(at++)));
            } else {
                line += static_cast<char>(b);
            }
        }
        if (line.size() != static_cast<std::size_t>(pcx.bytes_per_line)) {
            pcx.error = "a run crosses the end of line " + std::to_string(y);
            return pcx;
        }
        std::vector<bool> row;
        for (int x = 0; x <= pcx.xmax; ++x) {
            // A zero bit is black. For x = 10 this reads byte 1, shifted by 5; padding bits past
            // xmax are ignored.
            row.push_back(((static_cast<unsigned char>(line[x / 8]) >> (7 - x % 8)) & 1) == 0);
        }
        pcx.pixels.push_back(row);
    }
    if (at != image.size()) pcx.error = "bytes after the last line";
    return pcx;
}

// A record is GM"name"length, a line feed, then that many bytes. The length alone ends an image,
// so it may contain quotes and line feeds. With GM"LOGO"3 and three bytes, the next record starts
// at 13. On a malformed line the downloads read so far are returned.
std::vector<Download> downloads(const std::string& send) {
    std::vector<Download> out;
    std::size_t at = 0;
    while (at < send.size()) {
        if (send.compare(at, 3, "GM\"") != 0) {
            ADD_FAILURE() << "no store line at byte " << at << ": " << test::escape(send.substr(at, 20));
            return out;
        }
        const std::size_t quote = send.find('"', at + 3);
        const std::size_t lf = send.find('\n', at);
        if (quote == std::string::npos || lf == std::string::npos || lf < quote) {
            ADD_FAILURE() << "malformed store line";
            return out;
        }
        Download d;
        d.name = send.substr(at + 3, quote - at - 3);
        const std::string count = send.substr(quote + 1, lf - quote - 1);
        const std::size_t len = std::stoul(count);
        if (lf + 1 + len > send.size()) {
            ADD_FAILURE() << "store line promises " << len << " bytes, only " << send.size() - lf - 1 << " follow";
            return out;
        }
        d.image = send.substr(lf + 1, len);
        out.push_back(d);
        at = lf + 1 + len;
    }
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace gfx

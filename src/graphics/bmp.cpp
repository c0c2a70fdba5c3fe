// BMP pictures, from a file or from a packed DIB in the caller's memory.
#include "graphics/bmp.h"

#include <winkrom.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gdi/dib.h"
#include "graphics/graphic.h"
#include "graphics/reference_dc.h"
#include "session/alloc.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::size_t kFileHeaderSize = 14;

// A picture wider or taller than a printer graphic can be is refused from its header,
// before room is made for its pixels or any of them is read.
bool too_large(const gdi::DibLayout& layout) {
    return layout.width > kMaxPictureSide || layout.rows() > static_cast<std::uint32_t>(kMaxPictureSide);
}

std::array<char, 20> name_field(const char* start, std::size_t length) {
    std::array<char, 20> name{};
    std::memcpy(name.data(), start, length < name.size() ? length : name.size() - 1);
    return name;
}

}  // namespace

bool MemorySource::read(void* out, std::size_t n) {
    if (n > size_ - pos_) return false;
    if (n != 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool MemorySource::seek(std::uint64_t offset) {
    if (offset > size_) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
}

bool FileSource::open(const char* path) {
    close();
    if (path == nullptr) return false;
    // Non-blocking so that a FIFO cannot hang the call; it is refused below anyway.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        note_file_cause(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        note_file_cause(path, "not a regular file");
        close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void FileSource::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileSource::read(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::read(fd_, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::seek(std::uint64_t offset) {
    if (offset > size_) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<Err> read_bmp(ByteSource& source, DibBlock& out) {
    std::uint8_t file_header[kFileHeaderSize];
    if (!source.read(file_header, sizeof file_header)) return Err::BMPReadFileHeader;
    if (u16(file_header) != 0x4D42 || u16(file_header + 6) != 0 || u16(file_header + 8) != 0) return Err::BMPNotBMP;

    auto* block = static_cast<std::uint8_t*>(krom_malloc(gdi::kInfoHeaderSize));
    if (block == nullptr) return Err::BMPAllocHeader;
    auto failed = [&block](Err e) {
        krom_free(block);
        return e;
    };
    if (!source.read(block, gdi::kInfoHeaderSize)) return failed(Err::BMPReadInfoHeader);
    if (u32(block) != gdi::kInfoHeaderSize) return failed(Err::BMPOS2);

    gdi::DibLayout layout;
    // Sizes that do not fit in 32 bits cannot be held.
    if (!gdi::dib_layout(block, layout)) return failed(Err::BMPAllocDIB);
    if (too_large(layout)) return failed(Err::BMPNotBMP);
    const std::uint64_t tables = std::uint64_t{layout.mask_bytes} + layout.table_bytes;
    const std::uint64_t offset = u32(file_header + 10);
    const std::uint64_t after_header = kFileHeaderSize + gdi::kInfoHeaderSize;
    // The header was read, so the source holds at least that much.
    const std::uint64_t size = std::max(source.size(), after_header);

    // What the reads below would find missing is known from the size: a short file is
    // refused before its header's sizes are allocated.
    if (tables > size - after_header) return failed(Err::BMPReadColours);
    // An offset past the end can be moved to, but nothing can be read there.
    if (offset > size) return failed(Err::BMPReadPixels);
    const std::uint64_t pixels_at = offset != 0 ? offset : after_header + tables;
    if (layout.image_bytes > size - pixels_at) return failed(Err::BMPReadPixels);
    // A run-length stream longer than its rows would be uncompressed is read whole when
    // the file holds it.
    std::uint64_t pixel_bytes = layout.image_bytes;
    if (layout.run_length() && layout.size_image > pixel_bytes) {
        pixel_bytes = std::min<std::uint64_t>(layout.size_image, size - pixels_at);
    }

    const auto total = static_cast<std::size_t>(gdi::kInfoHeaderSize + tables + pixel_bytes);
    auto* grown = static_cast<std::uint8_t*>(krom_realloc(block, total));
    if (grown == nullptr) return failed(Err::BMPAllocDIB);
    block = grown;

    if (tables != 0 && !source.read(block + gdi::kInfoHeaderSize, static_cast<std::size_t>(tables))) {
        return failed(Err::BMPReadColours);
    }
    if (offset != 0 && !source.seek(offset)) return failed(Err::BMPSeek);
    if (!source.read(block + gdi::kInfoHeaderSize + tables, static_cast<std::size_t>(pixel_bytes))) {
        return failed(Err::BMPReadPixels);
    }

    out.data = block;
    out.size = total;
    return std::nullopt;
}

namespace {

// What is wrong with a BMP file that opened, for the cause of a failed read.
const char* bmp_problem(Err e) {
    switch (e) {
        case Err::BMPNotBMP: return "not a BMP file the library reads (no \"BM\" signature, or sizes out of range)";
        case Err::BMPOS2: return "an OS/2 BMP header (only the 40-byte Windows header is read)";
        case Err::BMPAllocHeader:
        case Err::BMPAllocDIB: return "no memory for the picture";
        default: return "the file is shorter than its header says";
    }
}

// ---- Pictures at their own size, straight from the file ---------------------------
//
// A BMP file of 1, 24 or 32 bits a pixel without compression, printed at its own size,
// needs no drawing surface: each stored row becomes a row of the 1-bit picture at once,
// and the file's rows are stored bottom-up as the picture's are. The rows are read in
// bands, so memory holds the 1-bit picture and one band, never the whole file. The dots
// are those the drawing surface would get: black by luminance (is_black), for 1 bit a
// pixel by the colour of each of the two indices (an index past the table is black), and
// the columns up to the next multiple of 8 white.

constexpr std::size_t kBandBytes = std::size_t{1} << 18;

// A pixel of 24 or 32 bits (blue, green, red): 1 when it lands white.
inline unsigned white_pixel(const std::uint8_t* p) { return 299u * p[2] + 587u * p[1] + 114u * p[0] >= 128000u; }

// A row of 24 or 32-bit pixels as bytes of the picture, eight pixels a byte, 1 = white;
// the bits past the width white too.
template <std::size_t kStep>
void pack_colour_row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
    const std::size_t whole = width / 8;
    for (std::size_t i = 0; i < whole; ++i, src += 8 * kStep) {
        dst[i] = static_cast<std::uint8_t>(
            white_pixel(src) << 7 | white_pixel(src + kStep) << 6 | white_pixel(src + 2 * kStep) << 5 |
            white_pixel(src + 3 * kStep) << 4 | white_pixel(src + 4 * kStep) << 3 | white_pixel(src + 5 * kStep) << 2 |
            white_pixel(src + 6 * kStep) << 1 | white_pixel(src + 7 * kStep));
    }
    if (const std::size_t rest = width % 8; rest != 0) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8; ++k, src += kStep) byte = (byte << 1) | (k < rest ? white_pixel(src) : 1u);
        dst[whole] = static_cast<std::uint8_t>(byte);
    }
}

// The header of a picture the natural path takes, checked as the general path checks it:
// where that would refuse the file or draw it otherwise, the general path runs instead.
struct NaturalPicture {
    gdi::DibLayout layout;
    std::uint64_t pixels_at = 0;
};

std::optional<NaturalPicture> natural_picture(ByteSource& source) {
    std::uint8_t head[kFileHeaderSize + gdi::kInfoHeaderSize];
    if (!source.read(head, sizeof head)) return std::nullopt;
    const std::uint8_t* info = head + kFileHeaderSize;
    if (u16(head) != 0x4D42 || u16(head + 6) != 0 || u16(head + 8) != 0 || u32(info) != gdi::kInfoHeaderSize) {
        return std::nullopt;
    }
    NaturalPicture pic;
    gdi::DibLayout& l = pic.layout;
    if (!gdi::dib_layout(info, l) || too_large(l) || l.width < 1 || l.height == 0 || l.planes != 1 ||
        l.compression != gdi::kBiRgb || (l.bits_per_pixel != 1 && l.bits_per_pixel != 24 && l.bits_per_pixel != 32)) {
        return std::nullopt;
    }
    const std::uint64_t size = source.size();
    const std::uint64_t after_header = sizeof head;
    const std::uint64_t tables = l.table_bytes;
    const std::uint64_t offset = u32(head + 10);
    if (tables > size - after_header || offset > size) return std::nullopt;
    pic.pixels_at = offset != 0 ? offset : after_header + tables;
    if (l.image_bytes > size - pic.pixels_at) return std::nullopt;
    return pic;
}

// Which of the two colours of a 1-bit picture land white.
std::array<bool, 2> one_bit_whites(ByteSource& source, const gdi::DibLayout& l) {
    std::array<bool, 2> white{false, false};
    std::uint8_t table[8] = {};
    const std::uint32_t entries = std::min<std::uint32_t>(l.table_bytes / 4, 2);
    if (entries == 0 || !source.read(table, 4 * entries)) return white;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = table + 4 * i;
        white[i] = !gdi::is_black(static_cast<gdi::Color>(e[2]) | (static_cast<gdi::Color>(e[1]) << 8) |
                                  (static_cast<gdi::Color>(e[0]) << 16));
    }
    return white;
}

int draw_natural(ByteSource& source, const NaturalPicture& pic, const char* filename) {
    const gdi::DibLayout& l = pic.layout;
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;
    const auto width = static_cast<std::size_t>(l.width);
    const std::uint32_t height = l.rows();
    const int w8 = static_cast<int>(round_up_8(l.width));
    const std::size_t stride = mono_stride(w8);
    const std::size_t used = mono_row_bytes(l.width);
    const std::array<bool, 2> white = l.bits_per_pixel == 1 ? one_bit_whites(source, l) : std::array<bool, 2>{};

    const std::size_t band_rows = std::max<std::size_t>(1, std::min<std::size_t>(height, kBandBytes / l.row_bytes));
    auto* rows = static_cast<std::uint8_t*>(krom_malloc(stride * height));
    auto* band = static_cast<std::uint8_t*>(krom_malloc(band_rows * l.row_bytes));
    auto failed = [&](int rc) {
        krom_free(rows);
        krom_free(band);
        return rc;
    };
    if (rows == nullptr || band == nullptr) {
        S.GraphicBuffer.clear();
        return failed(report(Err::MemoryAlloc, "On_BitmapToGraphic"));
    }
    auto unread = [&](Err e) {
        note_file_cause(filename, bmp_problem(e));
        return failed(report(e, "On_ReadBMPFile"));
    };
    if (!source.seek(pic.pixels_at)) return unread(Err::BMPSeek);

    const std::uint8_t keep = white[1] ? 0xFF : 0x00, invert = white[0] ? 0xFF : 0x00;
    // The bits of the last used byte past the picture's width, white.
    const auto tail = static_cast<std::uint8_t>(width % 8 == 0 ? 0 : 0xFFu >> (width % 8));
    for (std::uint32_t first = 0; first < height; first += static_cast<std::uint32_t>(band_rows)) {
        const std::size_t n = std::min<std::size_t>(band_rows, height - first);
        if (!source.read(band, n * l.row_bytes)) return unread(Err::BMPReadPixels);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t stored = first + static_cast<std::uint32_t>(k);
            // Stored bottom-up as the picture is, unless the height says top-down.
            const std::size_t at = l.height > 0 ? stored : height - 1 - stored;
            std::uint8_t* dst = rows + at * stride;
            const std::uint8_t* src = band + k * l.row_bytes;
            switch (l.bits_per_pixel) {
                case 1:
                    for (std::size_t i = 0; i < used; ++i) {
                        dst[i] = static_cast<std::uint8_t>((src[i] & keep) | (~src[i] & invert));
                    }
                    dst[used - 1] |= tail;
                    break;
                case 24: pack_colour_row<3>(src, dst, width); break;
                default: pack_colour_row<4>(src, dst, width); break;
            }
            std::memset(dst + used, 0xFF, stride - used);
        }
    }
    krom_free(band);
    band = nullptr;
    return failed(On_StoredRowsToGraphic(w8, static_cast<int>(height), rows));
}

// The BMP file's bytes from `source`, rendered at their natural size into GraphicBuffer.
int read_bmp_source(ByteSource& source, const char* filename) {
    if (const auto pic = natural_picture(source)) return draw_natural(source, *pic, filename);
    DibBlock dib;
    if (!source.seek(0)) {
        note_file_cause(filename, bmp_problem(Err::BMPSeek));
        return report(Err::BMPSeek, "On_ReadBMPFile");
    }
    if (const auto e = read_bmp(source, dib)) {
        note_file_cause(filename, bmp_problem(*e));
        return report(*e, "On_ReadBMPFile");
    }
    const int rc = On_DrawDIB(dib.data, dib.size, 0, 0);
    krom_free(dib.data);
    if (rc == kDibRefused) {
        note_file_cause(filename, bmp_problem(Err::BMPNotBMP));
        return report(Err::BMPNotBMP, "On_ReadBMPFile");
    }
    return rc;
}

}  // namespace

int On_ReadBMPFile(const char* filename) {
    FileSource file;
    if (!file.open(filename)) {
        if (filename == nullptr) note_file_cause(filename, "no file named");
        return report(Err::BMPOpen, __func__);
    }
    return read_bmp_source(file, filename);
}

int print_bmp_file_bytes(int x, int y, const char* filename, const void* bytes, std::size_t size) {
    if (x < 0 || y < 0 || filename == nullptr) return report(Err::ColorBMPVariable, "K_Get_Graphic_ColorBMP");
    const std::array<char, 20> name = bmp_graphic_name(filename);
    if (bad_graphic_name(name.data())) return report(Err::ColorBMPVariable, "K_Get_Graphic_ColorBMP");
    MemorySource source(bytes, size);
    if (const int rc = read_bmp_source(source, filename); rc != 0) return rc;
    return download_and_place(name.data(), x, y);
}

int On_DrawDIB(const std::uint8_t* dib, std::size_t size, int width, int height) {
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;
    gdi::DibLayout layout;
    if (gdi::check_dib(dib, size, layout) != gdi::DibStatus::Ok || width < 0 || height < 0) return kDibRefused;

    long long w = width, h = height;
    const long long natural_w = layout.width, natural_h = layout.rows();
    if (w == 0 && h == 0) {
        w = natural_w;
        h = natural_h;
    } else if (w == 0) {
        w = (h * natural_w + natural_h / 2) / natural_h;
    } else if (h == 0) {
        h = (w * natural_h + natural_w / 2) / natural_w;
    }
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (round_up_8(w) > kMaxPictureSide || h > kMaxPictureSide) return kDibRefused;

    Surface surface;
    if (const int rc = surface.create(static_cast<int>(w), static_cast<int>(h), __func__); rc != 0) return rc;
    const gdi::DibStatus drawn =
        gdi::stretch_dib(surface.dc(), 0, 0, static_cast<int>(w), static_cast<int>(h), dib, size);
    if (drawn == gdi::DibStatus::NoMemory) return report(Err::MemoryAlloc, __func__);
    if (drawn != gdi::DibStatus::Ok) return kDibRefused;
    return surface.finish();
}

std::array<char, 20> bmp_graphic_name(const char* filename) {
    const char* sep = std::strrchr(filename, '/');
    if (const char* back = std::strrchr(filename, '\\'); back != nullptr && (sep == nullptr || back > sep)) sep = back;
    if (sep != nullptr) {
        const char* start = sep + 1;
        const char* dot = std::strrchr(start, '.');
        return name_field(start, dot != nullptr ? static_cast<std::size_t>(dot - start) : std::strlen(start));
    }
    const char* dot = std::strchr(filename, '.');
    return name_field(filename, dot != nullptr ? static_cast<std::size_t>(dot - filename) : std::strlen(filename));
}

std::array<char, 20> pcx_graphic_name(const char* filename) {
    const char* start = filename;
    for (const char* p = filename; *p != 0; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    }
    const char* dot = std::strchr(start, '.');
    return name_field(start, dot != nullptr ? static_cast<std::size_t>(dot - start) : std::strlen(start));
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Get_Graphic_ColorBMP(int x, int y, const char* filename) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || filename == nullptr) return report(Err::ColorBMPVariable, __func__);
    const std::array<char, 20> name = bmp_graphic_name(filename);
    if (bad_graphic_name(name.data())) return report(Err::ColorBMPVariable, __func__);
    if (const int rc = On_ReadBMPFile(filename); rc != 0) return rc;
    return download_and_place(name.data(), x, y);
}

WINKROM_API int K_Get_Graphic_ColorBMP_Mem(int x, int y, int width, int height, const char* name, const void* dib) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || name == nullptr || dib == nullptr || width < 0 || height < 0 || bad_graphic_name(name)) {
        return report(Err::ColorBMPMemVariable, __func__);
    }
    // Like every picture call, a call without a reference printer fails as such before
    // the picture itself is looked at.
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;
    // The block comes without its size: its own header says how long it is, so only the
    // header sizes of real DIB formats are believed. The size field is looked at first,
    // so a header too short to hold the rest is not read past. A run-length picture is as
    // long as its size-image says; without one its end is unknown.
    const auto* block = static_cast<const std::uint8_t*>(dib);
    gdi::DibLayout layout;
    if (!gdi::known_header_size(u32(block)) || !gdi::dib_layout(block, layout) || too_large(layout) ||
        (layout.run_length() && layout.size_image == 0)) {
        return report(Err::ColorBMPMemVariable, __func__);
    }
    const int rc = On_DrawDIB(block, static_cast<std::size_t>(layout.packed_size()), width, height);
    if (rc == kDibRefused) return report(Err::ColorBMPMemVariable, __func__);
    if (rc != 0) return rc;
    return download_and_place(name, x, y);
}

}  // extern "C"

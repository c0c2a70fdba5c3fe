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

}  // namespace

int On_ReadBMPFile(const char* filename) {
    DibBlock dib;
    {
        FileSource file;
        if (!file.open(filename)) {
            if (filename == nullptr) note_file_cause(filename, "no file named");
            return report(Err::BMPOpen, __func__);
        }
        if (const auto e = read_bmp(file, dib)) {
            note_file_cause(filename, bmp_problem(*e));
            return report(*e, __func__);
        }
    }
    const int rc = On_DrawDIB(dib.data, dib.size, 0, 0);
    krom_free(dib.data);
    if (rc == kDibRefused) {
        note_file_cause(filename, bmp_problem(Err::BMPNotBMP));
        return report(Err::BMPNotBMP, __func__);
    }
    return rc;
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

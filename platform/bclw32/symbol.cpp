// Symbols encoded by zint, kept in a table under numbers that are never reused, and
// drawn as 1-bit BMP pictures at one dot per pixel.
#include "symbol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "options.h"

namespace bclw32 {
namespace {

// Every text the library gives through BarCodeLastError, apart from zint's own.
constexpr const char* kNoDescription = "No description given.";
constexpr const char* kNoData = "No data given.";
constexpr const char* kBadSymbology = "No such symbology.";
constexpr const char* kBadLength = "The data's length is negative or too large.";
constexpr const char* kBadNumber = "A number of the description does not fit in an int.";
constexpr const char* kLongPrimary = "The primary message is longer than 127 bytes.";
constexpr const char* kBadRotation = "The rotation must be 0, 90, 180 or 270 degrees.";
constexpr const char* kUnknownHandle = "Unknown barcode handle.";
constexpr const char* kNoPath = "No file name given.";
constexpr const char* kNoPicture = "No place for the picture given.";
constexpr const char* kBadQuiet = "The quiet zone must be 0 or more dots, and at most 8192.";
constexpr const char* kBadModule = "The module size must be 1 or more dots.";
constexpr const char* kTooLarge = "The picture would be larger than 8192 dots on a side.";
constexpr const char* kNoMemory = "Out of memory.";

thread_local std::string t_error;

// A failing call: its text for BarCodeLastError, then its result.
BclHandle no_symbol(const char* text) {
    t_error = text;
    return 0;
}
int failed(int code, const char* text) {
    t_error = text;
    return code;
}

struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// One symbol: encoded once, drawn as often as asked. Drawing writes into zint's
// bitmap, so it is done under the symbol's own lock.
struct Symbol {
    std::unique_ptr<zint_symbol, ZintDeleter> zs;
    int rotation = 0;
    std::mutex lock;
};

struct Table {
    std::mutex lock;
    std::unordered_map<BclHandle, std::shared_ptr<Symbol>> symbols;
    BclHandle next = 1;
};

Table& table() {
    static Table t;
    return t;
}

std::shared_ptr<Symbol> find(BclHandle h) {
    Table& t = table();
    const std::lock_guard<std::mutex> g(t.lock);
    const auto it = t.symbols.find(h);
    return it != t.symbols.end() ? it->second : nullptr;
}

bool fits_int(intptr_t v) { return v >= INT_MIN && v <= INT_MAX; }

bool is_pdf417(int symbology) {
    return symbology == BARCODE_PDF417 || symbology == BARCODE_PDF417COMP || symbology == BARCODE_HIBC_PDF;
}
bool is_micro_pdf417(int symbology) {
    return symbology == BARCODE_MICROPDF417 || symbology == BARCODE_HIBC_MICPDF;
}

// zint's raster scale for a module of `dots`: most symbologies draw 2 pixels per module at
// scale 1, MaxiCode about 10 per hexagon.
float zint_scale(int symbology, intptr_t dots) {
    return symbology == BARCODE_MAXICODE ? static_cast<float>(dots) / 10.0f : static_cast<float>(dots) / 2.0f;
}

// The picture's size before it is drawn, in dots (text and zint's own margins aside),
// so that a request for a picture far too large is refused before memory is taken.
bool small_enough(const zint_symbol& zs, intptr_t module_x, intptr_t module_y) {
    const double w = zs.symbology == BARCODE_MAXICODE ? 30.0 : zs.width;
    const double h = zs.symbology == BARCODE_MAXICODE ? 30.0 : zs.height;
    return w * static_cast<double>(module_x) <= BCL_MAX_SIDE && h * static_cast<double>(module_y) <= BCL_MAX_SIDE;
}

void put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

constexpr std::size_t kBmpHeaders = 14 + 40 + 8;

// zint's raster is asked for as one character a pixel (OUT_BUFFER_INTERMEDIATE) rather
// than as red, green and blue: a third of the memory to fill. '0' is the paper and '1'
// the ink; the colours of Ultracode are their initials (White, Cyan, Blue, Magenta, Red,
// Yellow, Green, blacK). A pixel is black where its colour's red is below 128, as zint's
// default colours (black ink on white) give it in the red, green and blue raster.
constexpr auto kInkIsBlack = [] {
    std::array<bool, 256> black{};
    for (unsigned char c : {'1', 'C', 'B', 'G', 'K'}) black[c] = true;
    return black;
}();

// The picture as a 1-bit BMP: file header, info header, black (index 0) and white
// (index 1), then the rows bottom-up, each padded to 4 bytes with white. The rows are
// zint's raster thresholded, stretched vertically from module_x to module_y dots per
// module, and framed by the quiet zones. False when it would exceed BCL_MAX_SIDE.
bool bmp_of(const zint_symbol& zs, intptr_t quiet_x, intptr_t quiet_y, intptr_t module_x, intptr_t module_y,
            std::vector<uint8_t>& out) {
    const int bw = zs.bitmap_width, bh = zs.bitmap_height;
    const long long sh = module_x == module_y ? bh : std::llround(static_cast<double>(bh) * module_y / module_x);
    const long long w = bw + 2LL * quiet_x, h = sh + 2LL * quiet_y;
    if (w > BCL_MAX_SIDE || h > BCL_MAX_SIDE || w < 1 || h < 1) return false;
    const std::size_t stride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    const std::size_t image = stride * static_cast<std::size_t>(h);
    out.assign(kBmpHeaders + image, 0xFF);
    std::fill(out.begin(), out.begin() + kBmpHeaders, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(kBmpHeaders + image));
    put32(out, 10, static_cast<uint32_t>(kBmpHeaders));
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(w));
    put32(out, 22, static_cast<uint32_t>(h));
    put16(out, 26, 1);
    put16(out, 28, 1);
    put32(out, 34, static_cast<uint32_t>(image));
    put32(out, 46, 2);
    out[58] = out[59] = out[60] = 0xFF;  // index 1 white; index 0 black is all zero

    uint8_t* const pixels = out.data() + kBmpHeaders;
    long long last_src = -1;
    uint8_t* last_row = nullptr;
    for (long long y = 0; y < sh; ++y) {
        uint8_t* row = pixels + static_cast<std::size_t>(h - 1 - (y + quiet_y)) * stride;
        const long long src_y = module_x == module_y ? y : std::min<long long>(bh - 1, y * module_x / module_y);
        if (src_y == last_src) {  // a stretched row repeats the one before
            std::memcpy(row, last_row, stride);
            continue;
        }
        const unsigned char* src = zs.bitmap + static_cast<std::size_t>(src_y) * bw;
        // zint draws a row of modules as many pixel rows alike: each packs as the one before.
        if (last_row != nullptr && std::memcmp(src, src - bw, static_cast<std::size_t>(bw)) == 0 &&
            src_y == last_src + 1) {
            std::memcpy(row, last_row, stride);
            last_src = src_y;
            last_row = row;
            continue;
        }
        // Pixel by pixel up to a whole byte of the row, then eight pixels a byte (every bit
        // of such a byte comes from zint's raster), then the rest pixel by pixel.
        int x = 0;
        long long at = quiet_x;
        for (; x < bw && (at & 7) != 0; ++x, ++at) {
            if (kInkIsBlack[src[x]]) row[at >> 3] &= static_cast<uint8_t>(~(0x80u >> (at & 7)));
        }
        for (; x + 8 <= bw; x += 8, at += 8) {
            const unsigned char* p = src + x;
            uint64_t eight;
            std::memcpy(&eight, p, 8);
            unsigned white = 0;
            if (std::endian::native == std::endian::little && (eight | 0x0101010101010101u) == 0x3131313131313131u) {
                // All paper and ink ('0' and '1'): bit 0 of each is the ink. The multiply
                // gathers those eight bits, the first pixel's into the top bit (the eight
                // pixels are read as one little-endian word).
                const uint64_t ink = eight & 0x0101010101010101u;
                white = ~static_cast<unsigned>((ink * 0x8040201008040201u) >> 56) & 0xFFu;
            } else {
                for (int k = 0; k < 8; ++k) white = (white << 1) | (kInkIsBlack[p[k]] ? 0u : 1u);
            }
            row[at >> 3] = static_cast<uint8_t>(white);
        }
        for (; x < bw; ++x, ++at) {
            if (kInkIsBlack[src[x]]) row[at >> 3] &= static_cast<uint8_t>(~(0x80u >> (at & 7)));
        }
        last_src = src_y;
        last_row = row;
    }
    return true;
}

// Opens the picture's path for writing: a regular file it creates, or an existing regular
// file it truncates. A final symlink is not followed, and anything else (a device, a FIFO,
// a folder) is refused before a byte is written, without blocking on a FIFO that no one
// reads. -1 with t_error set when refused.
int open_picture(const char* path) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(path, flags);
    if (fd < 0) {
        const int e = errno;
        t_error = std::string("Cannot create ") + path + ": " +
                  (e == ELOOP ? "it is a symbolic link" : e == ENXIO ? "it is not a regular file" : std::strerror(e));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        t_error = std::string("Cannot create ") + path + ": it is not a regular file";
        return -1;
    }
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        t_error = std::string("Cannot create ") + path + ": " + std::strerror(e);
        return -1;
    }
    return fd;
}

int write_file(const char* path, const std::vector<uint8_t>& bytes) {
    const int fd = open_picture(path);
    if (fd < 0) return BCL_ERR_FILE;
    const uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    struct stat written {};
    const bool known = ::fstat(fd, &written) == 0;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        // A half-written picture must not pass for the symbol. Only the regular file this
        // call created or emptied goes: not whatever the path names by now.
        struct stat now {};
        if (known && ::lstat(path, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == written.st_dev &&
            now.st_ino == written.st_ino) {
            ::unlink(path);
        }
        t_error = std::string("Cannot write ") + path + ": " + std::strerror(err);
        return BCL_ERR_FILE;
    }
    return BCL_OK;
}

}  // namespace

BclHandle create(const intptr_t* d) {
    if (d == nullptr) return no_symbol(kNoDescription);
    const auto* data = reinterpret_cast<const unsigned char*>(d[BCL_DATA]);
    if (data == nullptr) return no_symbol(kNoData);
    intptr_t length = d[BCL_LENGTH];
    if (length == 0) length = static_cast<intptr_t>(std::strlen(reinterpret_cast<const char*>(data)));
    if (length < 0 || length > INT_MAX) return no_symbol(kBadLength);
    for (int slot : {BCL_SYMBOLOGY, BCL_OPTION_1, BCL_OPTION_2, BCL_OPTION_3, BCL_INPUT_MODE}) {
        if (!fits_int(d[slot])) return no_symbol(kBadNumber);
    }
    const int symbology = static_cast<int>(d[BCL_SYMBOLOGY]);
    const bool columns = is_pdf417(symbology) || is_micro_pdf417(symbology), rows = is_pdf417(symbology);
    if ((columns && !fits_int(d[BCL_COLUMNS])) || (rows && !fits_int(d[BCL_ROWS]))) return no_symbol(kBadNumber);
    // zint would draw a Code 128 in place of a symbology it does not know.
    if (ZBarcode_ValidID(symbology) == 0) return no_symbol(kBadSymbology);
    const int option_1 = static_cast<int>(d[BCL_OPTION_1]);
    const int option_2 = static_cast<int>(columns && d[BCL_COLUMNS] != 0 ? d[BCL_COLUMNS] : d[BCL_OPTION_2]);
    const int option_3 = static_cast<int>(rows && d[BCL_ROWS] != 0 ? d[BCL_ROWS] : d[BCL_OPTION_3]);
    const int input_mode = static_cast<int>(d[BCL_INPUT_MODE]);
    if (const std::string why = refused_options(symbology, option_1, option_2, option_3, input_mode);
        !why.empty()) {
        t_error = why;
        return 0;
    }
    const intptr_t rotation = d[BCL_ROTATION];
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return no_symbol(kBadRotation);
    const auto* primary = reinterpret_cast<const char*>(d[BCL_PRIMARY]);
    if (primary != nullptr && std::strlen(primary) >= sizeof(zint_symbol::primary)) return no_symbol(kLongPrimary);

    auto sym = std::make_shared<Symbol>();
    sym->zs.reset(ZBarcode_Create());
    if (!sym->zs) return no_symbol(kNoMemory);
    zint_symbol& zs = *sym->zs;
    zs.symbology = symbology;
    zs.option_1 = option_1;
    zs.option_2 = option_2;
    zs.option_3 = option_3;
    zs.input_mode = input_mode;
    if (primary != nullptr) std::strcpy(zs.primary, primary);
    sym->rotation = static_cast<int>(rotation);

    if (ZBarcode_Encode(&zs, data, static_cast<int>(length)) >= ZINT_ERROR) {
        t_error = zs.errtxt;
        return 0;
    }

    Table& t = table();
    const std::lock_guard<std::mutex> g(t.lock);
    const BclHandle h = t.next++;
    t.symbols.emplace(h, std::move(sym));
    t_error.clear();
    return h;
}

namespace {

// The picture of a symbol as the bytes of its BMP file: BCL_OK or a BCL_ERR_ code with
// t_error set.
int render(intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x, intptr_t module_y,
           std::vector<uint8_t>& bmp) {
    const std::shared_ptr<Symbol> sym = find(handle);
    if (!sym) return failed(BCL_ERR_HANDLE, kUnknownHandle);
    if (quiet_x < 0 || quiet_y < 0 || quiet_x > BCL_MAX_SIDE || quiet_y > BCL_MAX_SIDE) {
        return failed(BCL_ERR_ARGUMENT, kBadQuiet);
    }
    if (module_x < 1 || module_y < 1) return failed(BCL_ERR_ARGUMENT, kBadModule);
    const std::lock_guard<std::mutex> g(sym->lock);
    zint_symbol& zs = *sym->zs;
    if (!small_enough(zs, module_x, module_y)) return failed(BCL_ERR_ARGUMENT, kTooLarge);
    zs.scale = zint_scale(zs.symbology, module_x);
    zs.output_options |= OUT_BUFFER_INTERMEDIATE;
    const int rc = ZBarcode_Buffer(&zs, sym->rotation);
    if (rc >= ZINT_ERROR) {
        t_error = zs.errtxt;
        return rc == ZINT_ERROR_MEMORY ? BCL_ERR_MEMORY : BCL_ERR_SYMBOL;
    }
    if (!bmp_of(zs, quiet_x, quiet_y, module_x, module_y, bmp)) return failed(BCL_ERR_ARGUMENT, kTooLarge);
    return BCL_OK;
}

// The picture of this thread's last DrawBarCodeToMemory.
thread_local std::vector<uint8_t> t_picture;

}  // namespace

int draw(const char* path, intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x,
         intptr_t module_y) {
    // The handle first, then the path, as the calls have always been checked.
    if (!find(handle)) return failed(BCL_ERR_HANDLE, kUnknownHandle);
    if (path == nullptr || *path == 0) return failed(BCL_ERR_ARGUMENT, kNoPath);
    std::vector<uint8_t> bmp;
    if (const int rc = render(quiet_x, quiet_y, handle, module_x, module_y, bmp); rc != BCL_OK) return rc;
    const int rc = write_file(path, bmp);
    if (rc == BCL_OK) t_error.clear();
    return rc;
}

int draw_to_memory(intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x, intptr_t module_y,
                   const void** picture, size_t* size) {
    if (picture == nullptr || size == nullptr) return failed(BCL_ERR_ARGUMENT, kNoPicture);
    *picture = nullptr;
    *size = 0;
    t_picture.clear();
    if (const int rc = render(quiet_x, quiet_y, handle, module_x, module_y, t_picture); rc != BCL_OK) return rc;
    *picture = t_picture.data();
    *size = t_picture.size();
    t_error.clear();
    return BCL_OK;
}

int remove(BclHandle handle) {
    std::shared_ptr<Symbol> gone;
    {
        Table& t = table();
        const std::lock_guard<std::mutex> g(t.lock);
        const auto it = t.symbols.find(handle);
        if (it == t.symbols.end()) return failed(BCL_ERR_HANDLE, kUnknownHandle);
        gone = std::move(it->second);
        t.symbols.erase(it);
    }
    t_error.clear();
    return BCL_OK;
}

const char* last_error() { return t_error.c_str(); }

void out_of_memory() {
    try {
        t_error = kNoMemory;
    } catch (...) {
        t_error.clear();
    }
}

}  // namespace bclw32

// Two-dimensional barcodes: MaxiCode and PDF417 drawn by the printer from a "b" line, and
// symbols of any kind drawn by the barcode drawing library and printed as a picture.
#include <winkrom.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands/fields.h"
#include "commands/symbol_library.h"
#include "graphics/bmp.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

using namespace krom;

namespace {

// The picture's name becomes a file name and the graphic's name in quotes: it must name
// a file inside the private folder and stay on one line. 92 characters is the longest
// name the printer library has ever taken here.
constexpr std::size_t kMaxPictureName = 92;

bool picture_name_ok(const char* name) {
    if (name == nullptr || *name == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (std::strlen(name) > kMaxPictureName) return false;
    return std::strpbrk(name, "/\\\"\r\n") == nullptr;
}

// d21 x d22 as the true product, however large the values.
bool product_at_least(intptr_t a, intptr_t b, intptr_t limit) {
    intptr_t p;
    if (__builtin_mul_overflow(a, b, &p)) return (a < 0) == (b < 0);
    return p >= limit;
}

// Where the private folder may go, cheapest first. $TMPDIR, when it is set, is the caller's
// choice and the only place. Otherwise the user's runtime folder ($XDG_RUNTIME_DIR: a
// memory file system of the user's own, mode 0700) or /dev/shm when it is a memory file
// system that anyone may make a folder in, else /tmp: a folder on a memory file system
// costs a fraction of one on disk to make and remove.
std::vector<std::string> folder_bases() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != 0) return {tmpdir};
    std::vector<std::string> bases;
    struct stat st {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        bases.emplace_back(runtime);
    }
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::stat("/dev/shm", &st) == 0 &&
        S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && ::access("/dev/shm", W_OK | X_OK) == 0) {
        bases.emplace_back("/dev/shm");
    }
    bases.emplace_back("/tmp");
    return bases;
}

// A folder of this call alone (mode 0700, made by mkdtemp in the first of folder_bases()
// where it can be made), so that no other user can plant or read the picture; it and the
// picture go when the call ends, however it ends.
class PictureFolder {
public:
    PictureFolder() = default;
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    ~PictureFolder() { remove(); }

    // False with errno set (by the last place tried) when the folder cannot be made.
    bool make(const char* name) {
        int e = 0;
        for (const std::string& base : folder_bases()) {
            folder_ = base + "/krom-XXXXXX";
            if (::mkdtemp(folder_.data()) != nullptr) {
                file_ = folder_ + "/" + name + ".bmp";
                return true;
            }
            e = errno;
        }
        folder_.clear();
        errno = e;
        return false;
    }
    const char* file() const { return file_.c_str(); }
    void remove_file() {
        if (!file_.empty()) ::unlink(file_.c_str());
    }
    void remove() {
        if (folder_.empty()) return;
        remove_file();
        ::rmdir(folder_.c_str());
        folder_.clear();
    }

private:
    std::string folder_, file_;
};

// What sets the two library-drawn calls apart: their codes, and the PDF417 call's check of
// columns and rows.
struct TVexCodes {
    Err variable, symbol, folder, picture;
    bool check_columns_rows;
};

int library_symbol(const TVexCodes& codes, const char* caller, int x, int y, const intptr_t* d) {
    if (x < 0 || y < 0) return report(codes.variable, caller);
    if (codes.check_columns_rows && product_at_least(d[20], d[21], 928)) {
        return report(Err::PDF417TVexColumnsRows, caller);
    }
    const char* name = reinterpret_cast<const char*>(d[27]);
    if (!picture_name_ok(name)) return report(codes.variable, caller);

    // A drawing library that hands the picture over in memory needs no file of it.
    if (symbols::draws_to_memory()) {
        const symbols::Handle h = symbols::create(d);
        if (h == 0) return report_fmt(codes.symbol, caller, symbols::last_error());
        const void* picture = nullptr;
        std::size_t size = 0;
        if (symbols::draw_to_memory(d[23], d[24], h, d[25], d[25], &picture, &size) != 0) {
            const std::string why = symbols::last_error();
            symbols::release(h);
            return report_fmt(codes.symbol, caller, why.c_str());
        }
        // Named as the file would be: the picture's name up to its last dot.
        const std::string file = std::string("/") + name + ".bmp";
        const int printed = print_bmp_file_bytes(x, y, file.c_str(), picture, size);
        symbols::release(h);
        if (printed != 0) return report_fmt(codes.picture, caller, std::to_string(printed).c_str());
        return 0;
    }
    PictureFolder folder;
    if (!folder.make(name)) {
        const char* why = std::strerror(errno);
        note_cause(why);
        return report_fmt(codes.folder, caller, why);
    }
    const symbols::Handle h = symbols::create(d);
    if (h == 0) {
        note_cause(symbols::last_error());
        return report_fmt(codes.symbol, caller, symbols::last_error());
    }
    if (symbols::draw(folder.file(), d[23], d[24], h, d[25], d[25]) != 0) {
        const std::string why = symbols::last_error();
        folder.remove();
        symbols::release(h);
        note_cause(why);
        return report_fmt(codes.symbol, caller, why.c_str());
    }
    const int printed = K_Get_Graphic_ColorBMP(x, y, folder.file());
    folder.remove();
    symbols::release(h);
    if (printed != 0) return report_fmt(codes.picture, caller, std::to_string(printed).c_str());
    return 0;
}

int guarded_library_symbol(const TVexCodes& codes, const char* caller, int x, int y, const intptr_t* d) {
    try {
        return library_symbol(codes, caller, x, y, d);
    } catch (const std::bad_alloc&) {
        return report(Err::MemoryAlloc, caller);
    } catch (...) {
        return fail(codes.variable);
    }
}

// The data closes the quoted field: a line break in it would let the rest be read as
// printer commands.
bool data_ok(const char* data) { return data != nullptr && !holds_line_break(data); }

}  // namespace

extern "C" {

WINKROM_API int K_Bar2d_Maxi(int x, int y, int service_class, int country_code, int postal_code,
                             const char* data) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || service_class < 0 || country_code < 0 || postal_code < 0 || !data_ok(data)) {
        return report(Err::MaxiVariable, __func__);
    }
    // The three numbers and the data share one pair of quotes.
    return S.LineBuffer.cmd("b").num(x).comma().num(y).raw(",M,\"").num(service_class).comma().num(country_code)
        .comma().num(postal_code).comma().text(data).raw("\"").crlf().append_to(S.CommandBuffer);
}

WINKROM_API int K_Bar2d_PDF417(int x, int y, int max_width, int max_height, int ecc_level, int compression,
                               int module_width, int bar_height, int max_rows, int max_columns, int truncate,
                               int rotation, const char* data) {
    KROM_SESSION_LOCK();
    const bool ok = x >= 0 && y >= 0 && max_width >= 0 && max_height >= 0 && ecc_level >= 0 && ecc_level <= 8 &&
                    compression >= 0 && compression <= 1 && module_width >= 2 && module_width <= 9 &&
                    bar_height >= 4 && bar_height <= 99 && max_rows >= 0 && max_columns >= 0 && truncate >= 0 &&
                    truncate <= 1 && rotation >= 0 && rotation <= 3;
    if (!ok || !data_ok(data)) return report(Err::PDF417Variable, __func__);
    Line& line = S.LineBuffer.cmd("b").num(x).comma().num(y).raw(",P,");
    for (int v : {max_width, max_height, ecc_level, compression, module_width, bar_height, max_rows, max_columns,
                  truncate, rotation}) {
        line.num(v).comma();
    }
    return line.quoted(data).crlf().append_to(S.CommandBuffer);
}

WINKROM_API int K_Bar2d_Maxi_TVex(int x, int y, intptr_t d1, intptr_t d2, intptr_t d3, intptr_t d4, intptr_t d5,
                                  intptr_t d6, intptr_t d7, intptr_t d8, intptr_t d9, intptr_t d10, intptr_t d11,
                                  intptr_t d12, intptr_t d13, intptr_t d14, intptr_t d15, intptr_t d16,
                                  intptr_t d17, intptr_t d18, intptr_t d19, intptr_t d20, intptr_t d21,
                                  intptr_t d22, intptr_t d23, intptr_t d24, intptr_t d25, intptr_t d26,
                                  intptr_t d27, intptr_t d28) {
    KROM_SESSION_LOCK();
    const intptr_t d[28] = {d1,  d2,  d3,  d4,  d5,  d6,  d7,  d8,  d9,  d10, d11, d12, d13, d14,
                            d15, d16, d17, d18, d19, d20, d21, d22, d23, d24, d25, d26, d27, d28};
    static constexpr TVexCodes codes{Err::MaxiTVexVariable, Err::MaxiTVexSymbol, Err::MaxiTVexFolder,
                                     Err::MaxiTVexPicture, false};
    return guarded_library_symbol(codes, __func__, x, y, d);
}

WINKROM_API int K_Bar2d_PDF417_TVex(int x, int y, intptr_t d1, intptr_t d2, intptr_t d3, intptr_t d4, intptr_t d5,
                                    intptr_t d6, intptr_t d7, intptr_t d8, intptr_t d9, intptr_t d10, intptr_t d11,
                                    intptr_t d12, intptr_t d13, intptr_t d14, intptr_t d15, intptr_t d16,
                                    intptr_t d17, intptr_t d18, intptr_t d19, intptr_t d20, intptr_t d21,
                                    intptr_t d22, intptr_t d23, intptr_t d24, intptr_t d25, intptr_t d26,
                                    intptr_t d27, intptr_t d28) {
    KROM_SESSION_LOCK();
    const intptr_t d[28] = {d1,  d2,  d3,  d4,  d5,  d6,  d7,  d8,  d9,  d10, d11, d12, d13, d14,
                            d15, d16, d17, d18, d19, d20, d21, d22, d23, d24, d25, d26, d27, d28};
    static constexpr TVexCodes codes{Err::PDF417TVexVariable, Err::PDF417TVexSymbol, Err::PDF417TVexFolder,
                                     Err::PDF417TVexPicture, true};
    return guarded_library_symbol(codes, __func__, x, y, d);
}

}  // extern "C"

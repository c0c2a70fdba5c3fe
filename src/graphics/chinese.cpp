// Traditional-Chinese text from Big5 bitmap font files, in two sizes: 15 dots high in
// 16-dot cells and 24 dots high in 24-dot cells. The seven files of a font directory stay
// open from K_Open_ChineseFont to K_ClosePrn; each character's glyph record is read from
// them as the text is drawn.
#include "graphics/chinese.h"

#include <winkrom.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>

#include "gdi/gdi.h"
#include "graphics/graphic.h"
#include "graphics/reference_dc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

struct FontFile {
    std::FILE* SessionState::*handle;
    Err open_failed;
};

// In the order the files are opened, the same as kBig5Files.
constexpr FontFile kHandles[] = {
    {&SessionState::FontStd1_15, Err::ChineseFontOpen1},    {&SessionState::FontStdS_15, Err::ChineseFontOpen2},
    {&SessionState::FontSpc_15, Err::ChineseFontOpen3},     {&SessionState::FontSpcSupp_15, Err::ChineseFontOpen4},
    {&SessionState::FontStd_24, Err::ChineseFontOpen5},     {&SessionState::FontSpc_24, Err::ChineseFontOpen6},
    {&SessionState::FontSpcSupp_24, Err::ChineseFontOpen7},
};
static_assert(std::size(kHandles) == std::size(kBig5Files));

// A regular file opened for reading; never blocks on a FIFO, and a directory of the
// font's name does not count as the font.
std::FILE* open_regular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

// The file of that name in the directory, its name spelt in any case: font files copied
// from other systems are often lower case. The exact spelling is tried first.
std::FILE* open_font_file(const std::string& dir, const char* name) {
    if (std::FILE* f = open_regular(dir + "/" + name)) return f;
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr) return nullptr;
    std::FILE* found = nullptr;
    while (const dirent* entry = ::readdir(d)) {
        if (::strcasecmp(entry->d_name, name) == 0 && std::strcmp(entry->d_name, name) != 0) {
            found = open_regular(dir + "/" + entry->d_name);
            if (found != nullptr) break;
        }
    }
    ::closedir(d);
    return found;
}

// The picture's width for a text of n bytes: 8 dots a byte in the 15-dot size (16 a
// character), 24 a whole character in the 24-dot size.
long long text_width(std::size_t n, int fonttype) {
    return fonttype == 0 ? static_cast<long long>(n) * 8 : static_cast<long long>(n / 2) * 24;
}

bool all_fonts_open() {
    return std::all_of(std::begin(kHandles), std::end(kHandles),
                       [](const FontFile& f) { return S.*f.handle != nullptr; });
}

// Reads the glyph record of a character index in the given size into glyph. False, with
// glyph left as it was, when no file of that size serves the index or its record cannot
// be read whole.
bool fetch_glyph(int index, int fonttype, std::uint8_t* glyph) {
    for (std::size_t i = 0; i < std::size(kBig5Files); ++i) {
        const Big5File& file = kBig5Files[i];
        if (file.fonttype != fonttype || index < file.first || index > file.last) continue;
        std::FILE* f = S.*kHandles[i].handle;
        const std::size_t size = big5_record_size(fonttype);
        const auto offset = static_cast<off_t>(index - file.first) * static_cast<off_t>(size);
        return ::fseeko(f, offset, SEEK_SET) == 0 && std::fread(glyph, 1, size, f) == size;
    }
    return false;
}

}  // namespace

int On_DrawEtFont(const char* data, int fonttype) {
    if (!all_fonts_open()) {
        note_cause("the Big5 font files are not open (K_Open_ChineseFont)");
        return report(Err::EtFontFile, __func__);
    }
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;
    const std::size_t n = std::strlen(data);
    const long long width = text_width(n, fonttype);
    const int height = fonttype == 0 ? 15 : 24;
    const int cell = fonttype == 0 ? 16 : 24;
    Surface surface;
    if (const int rc = surface.create(static_cast<int>(std::min<long long>(width, INT_MAX)), height, __func__); rc != 0) {
        return rc;
    }
    const int row_bytes = fonttype == 0 ? 2 : 3;
    std::uint8_t glyph[kBig5Record24];
    long long cx = 0;
    // An odd last byte pairs with the terminating NUL, which selects no glyph.
    for (std::size_t i = 0; i < n && cx < width; i += 2, cx += cell) {
        const auto hi = static_cast<std::uint8_t>(data[i]), lo = static_cast<std::uint8_t>(data[i + 1]);
        // A character the files do not hold stays a blank cell, never a copy of the last glyph.
        if (!fetch_glyph(big5_index(hi, lo), fonttype, glyph)) continue;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < row_bytes * 8; ++x) {
                if ((glyph[static_cast<std::size_t>(y * row_bytes + x / 8)] >> (7 - x % 8)) & 1) {
                    gdi::set_pixel(surface.dc(), static_cast<int>(cx + x), y, gdi::kBlack);
                }
            }
        }
    }
    return surface.finish();
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Open_ChineseFont(const char* path) {
    KROM_SESSION_LOCK();
    if (path == nullptr) return report(Err::ChineseFontVariable, __func__);
    // Opening again replaces the fonts: the files opened before are not left behind.
    close_font_files();
    std::string dir;
    try {
        dir = path;
    } catch (...) {
        return report(Err::MemoryAlloc, __func__);
    }
    for (std::size_t i = 0; i < std::size(kHandles); ++i) {
        std::FILE* f = nullptr;
        errno = 0;
        try {
            f = open_font_file(dir, kBig5Files[i].name);
        } catch (...) {
            f = nullptr;
        }
        // The files opened so far stay open; the later ones are not tried.
        if (f == nullptr) {
            const int err = errno;
            try {
                note_file_cause((dir + "/" + kBig5Files[i].name).c_str(), err != 0 ? std::strerror(err) : "not a regular file");
            } catch (...) {
            }
            return report(kHandles[i].open_failed, __func__);
        }
        S.*kHandles[i].handle = f;
    }
    return 0;
}

WINKROM_API int K_Prn_Text_Chinese(int x, int y, int fonttype, const char* name, const char* data) {
    KROM_SESSION_LOCK();
    // A text that fills no cell would make an empty picture, and one longer than a PCX
    // image can be wide cannot be printed.
    if (x < 0 || y < 0 || (fonttype != 0 && fonttype != 1) || name == nullptr || data == nullptr ||
        bad_graphic_name(name) || data[0] == 0 || (fonttype == 1 && data[1] == 0) ||
        text_width(std::strlen(data), fonttype) > kMaxPictureSide) {
        return report(Err::ChineseTextVariable, __func__);
    }
    if (const int rc = On_DrawEtFont(data, fonttype); rc != 0) return rc;
    return download_and_place(name, x, y);
}

}  // extern "C"

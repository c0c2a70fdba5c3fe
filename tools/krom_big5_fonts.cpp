// krom-big5-fonts: builds the seven Big5 bitmap font files that K_Open_ChineseFont reads,
// from an installed scalable CJK font.
//
//     krom-big5-fonts [--font FILE] --out DIR      (also --font=FILE, --out=DIR)
//     krom-big5-fonts --version | --help
//
// Every character of the files' ranges is rendered from the font (by default the first
// face fontconfig finds for Traditional Chinese) 15 dots high into the 16-dot records and
// 24 dots high into the 24-dot records. A character the font has no glyph for, or that
// names no character, stays a blank record, so the files always have their full size.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/codepage.h"
#include "gdi/font.h"
#include "gdi/gdi.h"
#include "graphics/chinese.h"
#include "session/state.h"

namespace {

using namespace krom::gdi;

constexpr int kBig5Charset = 136;

void usage(std::FILE* out) {
    std::fputs("usage: krom-big5-fonts [--font FILE] --out DIR\n"
               "Builds STDFONT1.15, STDFONTS.15, SPCFONT.15, SPCFSUPP.15, STDFONT.24, SPCFONT.24 and\n"
               "SPCFSUPP.24 in DIR from a scalable CJK font (default: the first font fontconfig\n"
               "finds for Traditional Chinese). --font=FILE and --out=DIR work as well;\n"
               "--version prints the version, --help this text.\n",
               out);
}

// The byte pair of every character index, so each record knows its character.
std::vector<std::uint16_t> pairs_by_index() {
    std::vector<std::uint16_t> pairs(0x10000, 0);
    for (unsigned hi = 0x81; hi <= 0xFE; ++hi) {
        for (unsigned lo = 0x40; lo <= 0xFE; ++lo) {
            const int index = krom::big5_index(static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo));
            if (index > 0 && pairs[static_cast<std::size_t>(index)] == 0) {
                pairs[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(hi << 8 | lo);
            }
        }
    }
    return pairs;
}

// The character of a Big5 pair. The common code page puts the extension rows (circled
// numbers, kana, Cyrillic ...) in the private-use area, where fonts have no glyphs; the
// Hong Kong variant of the code page reads them as the characters they are.
class Big5Decoder {
public:
    Big5Decoder() : hk_(::iconv_open("UTF-32LE", "BIG5-HKSCS")) {}
    ~Big5Decoder() {
        if (hk_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(hk_);
    }
    Big5Decoder(const Big5Decoder&) = delete;
    Big5Decoder& operator=(const Big5Decoder&) = delete;

    char32_t operator()(std::uint16_t pair) {
        const char bytes[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
        std::u32string text;
        char32_t c = kUnmapped;
        if (decode_text(kBig5Charset, bytes, 2, text) && text.size() == 1) c = text[0];
        if ((c == kUnmapped || (c >= 0xE000 && c <= 0xF8FF)) && hk_ != reinterpret_cast<iconv_t>(-1)) {
            char in[2] = {bytes[0], bytes[1]};
            char out[8];
            char* ip = in;
            char* op = out;
            std::size_t il = 2, ol = sizeof out;
            ::iconv(hk_, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(hk_, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0 && ol == 4) {
                char32_t u = 0;
                std::memcpy(&u, out, 4);
                if (!(u >= 0xE000 && u <= 0xF8FF)) c = u;
            }
        }
        return c;
    }

private:
    iconv_t hk_;
};

// One glyph size: a memory context with a cell-sized bitmap and the font selected.
class Renderer {
public:
    Renderer(const std::string& font_file, int fonttype)
        : rows_(fonttype == 0 ? 15 : 24), width_(fonttype == 0 ? 16 : 24), row_bytes_(width_ / 8) {
        device_ = create_virtual_dc(203, DcOwner::Library);
        dc_ = create_compatible_dc(device_);
        bitmap_ = create_compatible_bitmap(device_, width_, rows_);
        if (dc_ == nullptr || bitmap_ == nullptr) return;
        old_bitmap_ = select_object(dc_, bitmap_);
        old_brush_ = select_object(dc_, stock_object(StockObject::WhiteBrush));
        LogicalFont request;
        request.height = -rows_;  // an em as high as the glyph
        request.char_set = kBig5Charset;
        font_ = font_file.empty() ? create_font(request) : create_font_from_file(font_file, request);
        if (font_ == nullptr) return;
        old_font_ = select_object(dc_, font_);
        TextMetrics m;
        if (!get_text_metrics(dc_, m) || m.height < 1) return;
        // The cell's baseline lands in the record at the same share of its height.
        const int baseline = (2 * rows_ * m.ascent + m.height) / (2 * m.height);
        top_ = baseline - m.ascent;
        set_background_mode(dc_, BackgroundMode::Transparent);
        ok_ = true;
        // Faces place their ideographs differently within the cell: a character that fills
        // its square is centred in the record, and every other glyph moves with it.
        std::uint8_t probe[krom::kBig5Record24];
        render(U'\u570B', probe);
        int first = -1, last = -1;
        for (int y = 0; y < rows_; ++y) {
            for (int b = 0; b < row_bytes_; ++b) {
                if (probe[y * row_bytes_ + b] != 0) {
                    if (first < 0) first = y;
                    last = y;
                }
            }
        }
        if (first >= 0) top_ += ((rows_ - 1 - last) - first) / 2;
    }
    ~Renderer() {
        if (old_font_ != nullptr) select_object(dc_, old_font_);
        if (font_ != nullptr) delete_object(font_);
        if (old_brush_ != nullptr) select_object(dc_, old_brush_);
        if (old_bitmap_ != nullptr) select_object(dc_, old_bitmap_);
        if (bitmap_ != nullptr) delete_object(bitmap_);
        if (dc_ != nullptr) delete_dc(dc_);
        if (device_ != nullptr) delete_dc(device_);
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool ok() const { return ok_; }
    std::string file() { return face_file(dc_); }
    bool covers(char32_t c) { return has_glyph(dc_, c); }

    // The record of character c: blank when the font has no glyph for it.
    void render(char32_t c, std::uint8_t* record) {
        std::memset(record, 0, static_cast<std::size_t>(rows_ * row_bytes_));
        if (c == kUnmapped || !has_glyph(dc_, c)) return;
        pat_blt(dc_, 0, 0, width_, rows_);
        TextSize size;
        const int x = get_text_extent_unicode(dc_, &c, 1, size) && size.cx < width_ ? (width_ - size.cx) / 2 : 0;
        text_out_unicode(dc_, x, top_, &c, 1);
        for (int y = 0; y < rows_; ++y) {
            for (int px = 0; px < width_; ++px) {
                if (!bitmap_->white_at(px, y)) record[y * row_bytes_ + px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
            }
        }
    }

private:
    int rows_, width_, row_bytes_;
    int top_ = 0;
    bool ok_ = false;
    KromDC* device_ = nullptr;
    KromDC* dc_ = nullptr;
    MonoBitmap* bitmap_ = nullptr;
    Font* font_ = nullptr;
    GdiObject* old_bitmap_ = nullptr;
    GdiObject* old_brush_ = nullptr;
    GdiObject* old_font_ = nullptr;
};

// Progress only for someone watching: a line rewritten in place on a terminal.
class Progress {
public:
    Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
    void update(const char* name, int done, int total) {
        if (!shown_ || (done % 256 != 0 && done != total)) return;
        std::fprintf(stderr, "\r%-12s %5d / %5d", name, done, total);
        if (done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    bool shown_;
};

int build(const std::string& font_file, const std::string& out_dir) {
    if (::mkdir(out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "krom-big5-fonts: cannot create %s: %s\n", out_dir.c_str(), std::strerror(errno));
        return 1;
    }
    Renderer small(font_file, 0), large(font_file, 1);
    if (!small.ok() || !large.ok()) {
        if (font_file.empty()) {
            std::fputs("krom-big5-fonts: no Traditional Chinese font found; name one with --font FILE\n", stderr);
        } else {
            std::fprintf(stderr, "krom-big5-fonts: %s cannot be opened as a scalable font\n", font_file.c_str());
        }
        return 1;
    }
    // fontconfig always answers with some face; one without the common characters is no
    // Traditional Chinese font.
    if (font_file.empty() && !small.covers(U'\u4E00')) {
        std::fprintf(stderr, "krom-big5-fonts: no Traditional Chinese font found (%s has no Chinese); name one with --font FILE\n",
                     small.file().c_str());
        return 1;
    }
    if (::isatty(STDERR_FILENO) == 1) std::fprintf(stderr, "Font: %s\n", small.file().c_str());
    const std::vector<std::uint16_t> pairs = pairs_by_index();
    Big5Decoder decode;
    Progress progress;
    for (const krom::Big5File& file : krom::kBig5Files) {
        Renderer& renderer = file.fonttype == 0 ? small : large;
        const std::string path = out_dir + "/" + file.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "krom-big5-fonts: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        const int total = file.last - file.first + 1;
        std::uint8_t record[krom::kBig5Record24];
        const std::size_t size = krom::big5_record_size(file.fonttype);
        bool written = true;
        for (int k = 0; k < total && written; ++k) {
            const std::uint16_t pair = pairs[static_cast<std::size_t>(file.first + k)];
            if (pair != 0) {
                renderer.render(decode(pair), record);
            } else {
                std::memset(record, 0, size);
            }
            written = std::fwrite(record, 1, size, out) == size;
            progress.update(file.name, k + 1, total);
        }
        if (std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "krom-big5-fonts: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// A usage error: what was wrong, then the usage; exit status 2.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "krom-big5-fonts: %s\n", what.c_str());
    usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string font_file, out_dir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("krom-big5-fonts %d.%02d\n", krom::LibraryVersion / 100, krom::LibraryVersion % 100);
            return 0;
        }
        // --opt value or --opt=value
        std::string value;
        bool has_value = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        if (arg != "--font" && arg != "--out") return usage_error("unknown option " + arg);
        if (!has_value) {
            if (i + 1 >= argc) return usage_error(arg + " needs a value");
            value = argv[++i];
        }
        if (value.empty()) return usage_error(arg + " needs a value");
        (arg == "--font" ? font_file : out_dir) = value;
    }
    if (out_dir.empty()) return usage_error("--out DIR is missing");
    return build(font_file, out_dir);
}

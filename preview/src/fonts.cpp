// The printer's resident fonts, drawn from a monospace face scaled to each font's cell, and
// the soft fonts downloaded with ES.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "internal.h"

namespace krompreview::detail {

namespace {

// One face for the process, found through fontconfig; glyph pictures are kept per cell size,
// so a label printed again costs no rasterising.
class ResidentFace {
public:
    // Draws text in fixed cells from one shared scalable face, or from downloaded glyph pictures.
    // render_resident() maps each byte through the character set and asks the face for a glyph,
    // which is rasterised once per cell size and code point and then kept. render_soft() needs no
    // face and takes its glyphs from the font passed in. Both build one row of characters from
    // left to right with copy_into().
    static ResidentFace& get() {
        static ResidentFace face;
        return face;
    }

    // The glyph of code point cp in a cell; null when there is no face.
    const Bitmap* glyph(unsigned cp, Cell cell, std::string& error) {
        // The lock covers the cache and the FreeType face, whose size and glyph slot change with
        // each rasterising. The pointer returned stays good after unlocking, because map entries
        // do not move and none are removed.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!face_) {
            error = error_;
            return nullptr;
        }
        // Width, height and code point occupy separate bits, so different cells cannot share a
        // key; the cell sizes are far below the 16 bits each has.
        auto key = (static_cast<unsigned long long>(cell.width) << 48) |
                   (static_cast<unsigned long long>(cell.height) << 32) | cp;
        auto it = cache_.find(key);
        if (it != cache_.end()) return &it->second;
        return &cache_.emplace(key, rasterise(cp, cell)).first->second;
    }

private:
    // Runs once for the process. A failure leaves face_ null and its reason in error_, which
    // glyph() passes on at each call without trying again.
    ResidentFace() {
        if (FT_Init_FreeType(&library_)) {
            error_ = "the font engine cannot start";
            return;
        }
        std::string path = find_face();
        if (path.empty() || FT_New_Face(library_, path.c_str(), 0, &face_)) {
            face_ = nullptr;
            error_ = "no monospace face is installed (fonts-dejavu-core)";
        }
    }
    ~ResidentFace() {
        // The face belongs to the library, so it is released first.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    static std::string find_face() {
        std::string path;
        // A configuration of our own, released at once: nothing of fontconfig stays behind.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return path;
        // FcFontMatch() returns the closest font it has, so the first name may already yield
        // another face; the second is tried only if no file came back.
        for (const char* name : {"DejaVu Sans Mono", "monospace"}) {
            FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(name));
            if (!pat) continue;
            FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
            // fontconfig expects both substitutions on a pattern before it is matched.
            FcConfigSubstitute(config, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            FcPattern* match = FcFontMatch(config, pat, &result);
            FcChar8* file = nullptr;
            // The file name belongs to match, so it is copied into path before match is destroyed.
            if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                path = reinterpret_cast<const char*>(file);
            if (match) FcPatternDestroy(match);
            FcPatternDestroy(pat);
            if (!path.empty()) break;
        }
        FcConfigDestroy(config);
        return path;
    }

    // Any failure gives a blank or partly filled cell instead of an error, and glyph() caches that
    // result like any other.
    Bitmap rasterise(unsigned cp, Cell cell) {
        Bitmap out(cell.width, cell.height);
        // Measures are taken as fractions of the em. With advance 0.6 and extent 1.2, a 12 x 20
        // cell asks for 20 pixels across and 17 down.
        double units = face_->units_per_EM ? face_->units_per_EM : 2048;
        double advance = face_->max_advance_width > 0 ? face_->max_advance_width / units : 0.6;
        double extent = (face_->ascender - face_->descender) / units;
        if (extent <= 0) extent = 1.2;
        // The cell holds the face's advance across and its ascender to descender down.
        FT_UInt sx = static_cast<FT_UInt>(std::lround(cell.width / advance));
        FT_UInt sy = static_cast<FT_UInt>(std::lround(cell.height / extent));
        // FreeType takes a size of 0 to mean the same as the other direction, which would distort
        // tiny cells.
        if (sx < 1) sx = 1;
        if (sy < 1) sy = 1;
        if (FT_Set_Pixel_Sizes(face_, sx, sy)) return out;
        FT_UInt index = FT_Get_Char_Index(face_, cp);
        // Index 0 means the face lacks the character; the cell is left blank rather than showing
        // the face's placeholder box.
        if (!index || FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return out;
        FT_GlyphSlot g = face_->glyph;
        if (g->format != FT_GLYPH_FORMAT_BITMAP || g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return out;
        // bitmap_top counts upwards from the baseline while rows count downwards: baseline 16 and
        // bitmap_top 12 put the first row at 4.
        int baseline = static_cast<int>(std::lround(face_->ascender / units * sy));
        int left = g->bitmap_left, top = baseline - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r) {
            // The pitch is signed, so r is made signed too before multiplying.
            const unsigned char* row = g->bitmap.buffer + static_cast<long>(r) * g->bitmap.pitch;
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                if (!((row[c / 8] >> (7 - c % 8)) & 1)) continue;
                int x = left + static_cast<int>(c), y = top + static_cast<int>(r);
                // Strokes that reach beyond the cell are cut, as set() does not check bounds.
                if (x >= 0 && y >= 0 && x < cell.width && y < cell.height) out.set(x, y);
            }
        }
        return out;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::string error_;
    std::map<unsigned long long, Bitmap> cache_;
};

// Adds black dots and leaves the rest of dst alone. Right and bottom are clipped, but x0 must not
// be negative.
void copy_into(Bitmap& dst, const Bitmap& src, int x0) {
    for (int y = 0; y < src.height && y < dst.height; ++y)
        for (int x = 0; x < src.width; ++x)
            if (src.get(x, y) && x0 + x < dst.width) dst.set(x0 + x, y);
}

}  // namespace

Cell resident_cell(int font, int dpi) {
    // 152 dpi: three quarters of the 203 dpi cells; 600 dpi: twice the 300 dpi cells.
    static const Cell at152[] = {{6, 9}, {8, 12}, {9, 15}, {11, 18}, {24, 36}};
    static const Cell at203[] = {{8, 12}, {10, 16}, {12, 20}, {14, 24}, {32, 48}};
    static const Cell at300[] = {{12, 20}, {16, 28}, {20, 36}, {24, 44}, {48, 80}};
    static const Cell at600[] = {{24, 40}, {32, 56}, {40, 72}, {48, 88}, {96, 160}};
    // This guards the table index below; the zero width is what text() tests for.
    if (font < 1 || font > 5) return {0, 0};
    switch (dpi) {
        case 152: return at152[font - 1];
        case 300: return at300[font - 1];
        case 600: return at600[font - 1];
        // Any other resolution gets the 203 dpi cells.
        default: return at203[font - 1];
    }
}

Bitmap render_resident(std::string_view text, Cell cell, const CodePage& page, std::string& error) {
    Bitmap out(static_cast<int>(text.size()) * cell.width, cell.height);
    int x = 0;
    for (unsigned char c : text) {
        char32_t cp = page.map[c];
        // Blanks and bytes without a character just advance, so a text made of these needs no
        // face.
        if (cp != ' ' && cp != 0) {
            const Bitmap* g = ResidentFace::get().glyph(cp, cell, error);
            if (!g) return Bitmap();
            copy_into(out, *g, x);
        }
        x += cell.width;
    }
    return out;
}

// Measures first and draws second, since the picture's width must be known before it is made.
Bitmap render_soft(std::string_view text, const SoftFont& font, long long max_width, std::string& missing) {
    int width = 0;
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Tested before adding, so the glyph that crosses the limit is still included: with limit
        // 100 and glyphs 40 wide, three are taken and the width is 120.
        if (width > max_width) break;
        ++count;
        // A character without a glyph takes no width and is listed once in missing, however often
        // it occurs.
        if (font.present[c]) width += font.glyphs[c].width;
        else if (missing.find(static_cast<char>(c)) == std::string::npos) missing += static_cast<char>(c);
    }
    // Both loops must see the same characters, or the glyphs would not match the measured width.
    text = text.substr(0, count);
    Bitmap out(width, font.height);
    int x = 0;
    for (unsigned char c : text) {
        if (!font.present[c]) continue;
        copy_into(out, font.glyphs[c].bitmap, x);
        x += font.glyphs[c].width;
    }
    return out;
}

}  // namespace krompreview::detail

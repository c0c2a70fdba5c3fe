#include "gdi/font.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "gdi/codepage.h"
#include "gdi/font_api.h"

namespace krom::gdi {
namespace {

// The table of FreeType and fontconfig functions; only once font_api::load() said yes.
const font_api::Api& ft() { return font_api::lib(); }

// Every entry point below holds this lock while it touches FreeType or fontconfig: the
// one FreeType library and the library's fontconfig configuration serve every session
// of the process, and the stock font's face is shared by all of them.
std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex m;
    return m;
}
using EngineLock = std::lock_guard<std::recursive_mutex>;

// nullptr when FreeType cannot be loaded or started.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (!font_api::load() || ft().FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Where a face comes from and what it lacks of the request.
struct FaceChoice {
    std::string file;
    int index = 0;
    bool embolden = false;
    bool slant = false;
};

const char* language_of(int char_set) {
    switch (char_set) {
        case 128: return "ja";
        case 129: return "ko";
        case 134: return "zh-cn";
        case 136: return "zh-tw";
        case 161: return "el";
        case 162: return "tr";
        case 163: return "vi";
        case 177: return "he";
        case 178: return "ar";
        case 186: return "lt";
        case 204: return "ru";
        case 222: return "th";
        case 238: return "cs";
        default: return nullptr;
    }
}

int requested_weight(const LogicalFont& r) { return r.weight <= 0 ? 400 : std::min(r.weight, 1000); }

// The library's own fontconfig configuration, loaded the first time a face is looked up
// and freed at exit: the program's own use of fontconfig is left alone.
class FontConfig {
public:
    FontConfig() = default;
    FontConfig(const FontConfig&) = delete;
    FontConfig& operator=(const FontConfig&) = delete;
    ~FontConfig() {
        if (config_ != nullptr) ft().FcConfigDestroy(config_);
    }
    FcConfig* get() {
        if (!loaded_) {
            loaded_ = true;
            if (font_api::load()) config_ = ft().FcInitLoadConfigAndFonts();
        }
        return config_;
    }

private:
    bool loaded_ = false;
    FcConfig* config_ = nullptr;
};

FcConfig* font_config() {
    static FontConfig config;
    return config.get();
}

// The best face fontconfig has for the family (none: any family), weight, slant and
// language; nullptr when there is none. The caller destroys the match.
FcPattern* match_face(FcConfig* config, const std::string& family, int weight, bool italic, const char* lang) {
    FcPattern* pattern = ft().FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (!family.empty()) ft().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    ft().FcPatternAddInteger(pattern, FC_WEIGHT, ft().FcWeightFromOpenType(weight));
    ft().FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    ft().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (lang != nullptr) ft().FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    ft().FcConfigSubstitute(config, pattern, FcMatchPattern);
    ft().FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = ft().FcFontMatch(config, pattern, &result);
    ft().FcPatternDestroy(pattern);
    return match;
}

bool covers(FcPattern* match, const char* lang) {
    FcLangSet* langs = nullptr;
    if (ft().FcPatternGetLangSet(match, FC_LANG, 0, &langs) != FcResultMatch || langs == nullptr) return false;
    return ft().FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang;
}

bool find_face(const LogicalFont& request, FaceChoice& out) {
    FcConfig* config = font_config();
    if (config == nullptr) return false;
    // The request's face-name field holds 31 characters and its terminator.
    std::string face = request.face_name.substr(0, request.face_name.find('\0'));
    if (face.size() > 31) face.resize(31);
    const int weight = requested_weight(request);
    const char* lang = language_of(request.char_set);
    FcPattern* match = match_face(config, face, weight, request.italic != 0, lang);
    // As on the desktop, the character set outweighs the face name: a face without the
    // set's script gives way to the best face that has it (a Big5 text asked for in a
    // Latin face is drawn in a Traditional Chinese one, not as missing glyphs).
    if (match != nullptr && lang != nullptr && !face.empty() && !covers(match, lang)) {
        if (FcPattern* other = match_face(config, std::string(), weight, request.italic != 0, lang)) {
            if (covers(other, lang)) {
                ft().FcPatternDestroy(match);
                match = other;
            } else {
                ft().FcPatternDestroy(other);
            }
        }
    }
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    bool ok = ft().FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
    if (ok) {
        try {
            out.file = reinterpret_cast<const char*>(file);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        int index = 0, found_weight = FC_WEIGHT_REGULAR, found_slant = FC_SLANT_ROMAN;
        ft().FcPatternGetInteger(match, FC_INDEX, 0, &index);
        ft().FcPatternGetInteger(match, FC_WEIGHT, 0, &found_weight);
        ft().FcPatternGetInteger(match, FC_SLANT, 0, &found_slant);
        out.index = index;
        out.embolden = weight >= 700 && found_weight < FC_WEIGHT_DEMIBOLD;
        out.slant = request.italic != 0 && found_slant == FC_SLANT_ROMAN;
    }
    ft().FcPatternDestroy(match);
    return ok;
}

// One character, rasterised: its black dots relative to the pen on the baseline.
struct Glyph {
    int left = 0, top = 0;  // first column from the pen; first row above the baseline
    int width = 0, rows = 0;
    int advance = 0;
    int ink_first = 0, ink_last = -1;  // the first and last columns holding a black dot; none when last < first
    bool rasterised = false;           // false: only the advance is known yet
    std::vector<std::uint8_t> bits;  // rows of (width + 7) / 8 bytes, bit 7 leftmost, 1 = black, bits past width 0

    bool black(int x, int y) const { return (bits[static_cast<std::size_t>(y) * stride() + (x >> 3)] >> (7 - (x & 7))) & 1; }
    std::size_t stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
};

// One face opened at the request's size, with the cell's metrics in dots.
struct FtFont final : FontRealisation {
    FT_Face face = nullptr;
    std::string file;
    bool embolden = false;
    bool slant = false;
    FT_Pos bold_strength = 0;  // 26.6, whole dots
    int bold_extra = 0;        // dots each advance grows by
    double scale_x = 0, scale_y = 0;  // dots per font unit
    int em = 0;
    int ascent = 0, descent = 0;
    int external_leading = 0;
    int ave_char_width = 0, max_char_width = 0;
    int underline_top = 0, underline_size = 1;  // rows below the baseline
    int strike_top = 0, strike_size = 1;        // rows above the baseline
    FT_CharMap unicode_map = nullptr;
    FT_CharMap symbol_map = nullptr;
    // Each glyph is measured once and rasterised at most once: a text is measured before
    // it is drawn, and a soft font asks for each character's extent, overhangs and dots.
    std::unordered_map<char32_t, Glyph> glyphs;

    ~FtFont() override {
        EngineLock lock(engine_mutex());
        if (face != nullptr) ft().FT_Done_Face(face);
    }

    int cell() const { return ascent + descent; }

    FT_UInt glyph_index(char32_t c) {
        if (c == kUnmapped) return 0;
        if (c >= kSymbolBase && c <= kSymbolBase + 0xFF) {
            if (symbol_map != nullptr && ft().FT_Set_Charmap(face, symbol_map) == 0) {
                if (FT_UInt g = ft().FT_Get_Char_Index(face, c)) return g;
            }
            c -= kSymbolBase;
        }
        if (unicode_map != nullptr && ft().FT_Set_Charmap(face, unicode_map) == 0) {
            if (FT_UInt g = ft().FT_Get_Char_Index(face, c)) return g;
        }
        // A symbol face answers for the low bytes in its own range.
        if (symbol_map != nullptr && c <= 0xFF && ft().FT_Set_Charmap(face, symbol_map) == 0) {
            if (FT_UInt g = ft().FT_Get_Char_Index(face, kSymbolBase + c)) return g;
            return ft().FT_Get_Char_Index(face, c);
        }
        return 0;
    }
};

// What a request asks in dots, from the face's own metrics.
bool size_face(FtFont& f, const LogicalFont& r, int dpi) {
    FT_Face face = f.face;
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<TT_OS2*>(ft().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(ft().FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double asc_u = face->ascender, desc_u = -face->descender;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc_u = os2->usWinAscent;
        desc_u = os2->usWinDescent;
    }
    if (asc_u + desc_u <= 0) {
        asc_u = face->bbox.yMax;
        desc_u = -face->bbox.yMin;
    }
    if (asc_u + desc_u <= 0) {
        asc_u = upem * 0.8;
        desc_u = upem * 0.2;
    }
    double em;
    if (r.height > 0) {
        em = r.height * upem / (asc_u + desc_u);
    } else if (r.height < 0) {
        em = -static_cast<double>(r.height);
    } else {
        em = 12.0 * (dpi > 0 ? dpi : 96) / 72.0;
    }
    if (!(em >= 1.0)) em = 1.0;
    if (em > 60000) return false;
    double em_x = em;
    const double avg_u = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                             ? os2->xAvgCharWidth
                             : upem / 2;
    if (r.width != 0) em_x = std::abs(static_cast<double>(r.width)) * upem / avg_u;
    if (!(em_x >= 1.0)) em_x = 1.0;
    if (em_x > 60000) return false;
    if (ft().FT_Set_Char_Size(face, std::lround(em_x * 64), std::lround(em * 64), 72, 72) != 0) return false;

    f.scale_y = em / upem;
    f.scale_x = em_x / upem;
    f.em = static_cast<int>(std::lround(em));
    f.ascent = static_cast<int>(std::lround(asc_u * f.scale_y));
    if (r.height > 0) {
        f.ascent = std::min(f.ascent, r.height);
        f.descent = r.height - f.ascent;
    } else {
        f.descent = static_cast<int>(std::lround(desc_u * f.scale_y));
    }
    if (f.cell() < 1) f.descent = 1 - f.ascent;
    if (hhea != nullptr) {
        const double gap = hhea->Line_Gap - ((asc_u + desc_u) - (hhea->Ascender - hhea->Descender));
        f.external_leading = std::max(0, static_cast<int>(std::lround(gap * f.scale_y)));
    }
    f.ave_char_width = r.width != 0 ? std::abs(r.width) : std::max(1, static_cast<int>(std::lround(avg_u * f.scale_x)));
    f.max_char_width = std::max(1, static_cast<int>(std::lround(face->max_advance_width * f.scale_x)));

    if (f.embolden) {
        const int dots = std::max(1, static_cast<int>(std::lround(em / 24.0)));
        f.bold_strength = dots * 64;
        f.bold_extra = dots;
    }
    // Underline: the face gives the centre of the stroke below the baseline.
    f.underline_size = std::max(1, static_cast<int>(std::lround(face->underline_thickness * f.scale_y)));
    if (face->underline_thickness > 0) {
        f.underline_top = static_cast<int>(std::lround(-face->underline_position * f.scale_y - f.underline_size / 2.0));
    } else {
        f.underline_size = std::max(1, f.em / 14);
        f.underline_top = std::max(1, f.descent / 2);
    }
    f.underline_top = std::max(1, f.underline_top);
    // Strike-out: the face gives the top of the stroke above the baseline.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        f.strike_size = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * f.scale_y)));
        f.strike_top = static_cast<int>(std::lround(os2->yStrikeoutPosition * f.scale_y));
    } else {
        f.strike_size = f.underline_size;
        f.strike_top = static_cast<int>(std::lround(em * 0.3)) + f.strike_size / 2;
    }
    return true;
}

FtFont* open_face(const FaceChoice& choice, const LogicalFont& request, int dpi) {
    FT_Library lib = library();
    if (lib == nullptr) return nullptr;
    FtFont* f = new (std::nothrow) FtFont;
    if (f == nullptr) return nullptr;
    try {
        f->file = choice.file;
    } catch (const std::bad_alloc&) {
        delete f;
        return nullptr;
    }
    if (ft().FT_New_Face(lib, choice.file.c_str(), choice.index, &f->face) != 0) {
        f->face = nullptr;
        delete f;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(f->face)) {
        delete f;
        return nullptr;
    }
    for (int i = 0; i < f->face->num_charmaps; ++i) {
        FT_CharMap map = f->face->charmaps[i];
        if (map->encoding == FT_ENCODING_UNICODE && f->unicode_map == nullptr) f->unicode_map = map;
        if (map->encoding == FT_ENCODING_MS_SYMBOL && f->symbol_map == nullptr) f->symbol_map = map;
    }
    f->embolden = choice.embolden;
    f->slant = choice.slant;
    if (!size_face(*f, request, dpi)) {
        delete f;
        return nullptr;
    }
    return f;
}

FtFont* realisation_of(Font* font, int dpi) {
    if (font == nullptr) return nullptr;
    if (font->realisation) return static_cast<FtFont*>(font->realisation.get());
    FaceChoice choice;
    if (!find_face(font->request, choice)) return nullptr;
    FtFont* f = open_face(choice, font->request, dpi);
    font->realisation.reset(f);
    return f;
}

FtFont* font_of(KromDC* dc) { return dc == nullptr ? nullptr : realisation_of(dc->font, dc->dpi); }

bool render(FtFont& f, char32_t c, Glyph& out, bool with_bits) {
    FT_Face face = f.face;
    const FT_UInt index = f.glyph_index(c);
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;
    if (ft().FT_Load_Glyph(face, index, flags) != 0) {
        // A glyph the face cannot load draws nothing but still takes the missing glyph's room.
        if (index == 0 || ft().FT_Load_Glyph(face, 0, flags) != 0) return false;
    }
    FT_GlyphSlot slot = face->glyph;
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (f.embolden) {
            ft().FT_Outline_EmboldenXY(&slot->outline, f.bold_strength, f.bold_strength);
            out.advance += f.bold_extra;
        }
        if (f.slant) {
            // The shear a slanted upright face takes: about 12 degrees.
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
            ft().FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    if (!with_bits) return true;
    out.rasterised = true;
    if (ft().FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int>(bm.width);
    out.rows = static_cast<int>(bm.rows);
    if (out.width == 0 || out.rows == 0) return true;
    const std::size_t stride = out.stride();
    try {
        out.bits.assign(stride * static_cast<std::size_t>(out.rows), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < out.rows; ++y) {
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::memcpy(out.bits.data() + static_cast<std::size_t>(y) * stride, src, stride);
        } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (int x = 0; x < out.width; ++x) {
                if (src[x] >= 128) out.bits[static_cast<std::size_t>(y) * stride + (x >> 3)] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
            }
        }
    }
    // Which byte columns hold ink, then which bits of the outermost ones.
    const std::uint8_t spare = (out.width % 8) == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - out.width % 8));
    std::vector<std::uint8_t> columns(stride, 0);
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* row = out.bits.data() + static_cast<std::size_t>(y) * stride;
        row[stride - 1] &= spare;
        for (std::size_t i = 0; i < stride; ++i) columns[i] |= row[i];
    }
    for (std::size_t i = 0; i < stride; ++i) {
        if (columns[i] == 0) continue;
        if (out.ink_last < 0) out.ink_first = static_cast<int>(i * 8) + __builtin_clz(columns[i]) - 24;
        out.ink_last = static_cast<int>(i * 8) + 7 - __builtin_ctz(columns[i]);
    }
    return true;
}

// The character's glyph from the font's cache, loaded on first use and rasterised the
// first time its dots are asked for; nullptr when it cannot be made.
const Glyph* glyph_of(FtFont& f, char32_t c, bool with_bits) {
    auto it = f.glyphs.find(c);
    if (it != f.glyphs.end() && (it->second.rasterised || !with_bits)) return &it->second;
    Glyph g;
    if (!render(f, c, g, with_bits)) return nullptr;
    try {
        if (it != f.glyphs.end()) {
            it->second = std::move(g);
            return &it->second;
        }
        return &f.glyphs.emplace(c, std::move(g)).first->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool decode(KromDC* dc, const char* text, std::size_t n, std::u32string& out) {
    if (text == nullptr && n != 0) return false;
    const int char_set = dc != nullptr && dc->font != nullptr ? dc->font->request.char_set : 1;
    return decode_text(char_set, text, n, out);
}

// Up to this em a glyph is rasterised already when it is measured, so that a text drawn
// after measuring is hinted once; above it, measuring loads the outline only, so that a
// text too large to draw is refused before any of its huge glyphs is rasterised.
constexpr int kRasteriseWhenMeasured = 512;

bool extent(FtFont& f, const char32_t* text, std::size_t n, TextSize& out) {
    long long cx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Glyph* g = glyph_of(f, text[i], f.em <= kRasteriseWhenMeasured);
        if (g == nullptr) return false;
        cx += g->advance;
        if (cx > std::numeric_limits<int>::max()) return false;
    }
    out.cx = static_cast<int>(cx);
    out.cy = f.cell();
    return true;
}

// Where a dot of the unturned text, u columns along it and v rows down from its cell's
// top, lands on the bitmap when the text is turned about (x, y).
struct Turn {
    int quadrant;  // 0, 1 (900), 2 (1800), 3 (2700)
    long long x, y;
    void map(long long u, long long v, long long& px, long long& py) const {
        switch (quadrant) {
            case 1: px = x + v; py = y - u - 1; break;
            case 2: px = x - u - 1; py = y - v - 1; break;
            case 3: px = x - v - 1; py = y + u; break;
            default: px = x + u; py = y + v; break;
        }
    }
};

int quadrant_of(int escapement) {
    long long e = escapement % 3600;
    if (e < 0) e += 3600;
    return static_cast<int>(((e + 450) / 900) % 4);
}

// Dots x0 up to x1 (exclusive) of one row, whole bytes at a time where it can.
void fill_row(MonoBitmap& bm, int y, int x0, int x1, bool black) {
    std::uint8_t* row = bm.row(y);
    while (x0 < x1 && (x0 & 7) != 0) bm.put(x0++, y, black);
    while (x1 > x0 && (x1 & 7) != 0) bm.put(--x1, y, black);
    if (x0 < x1) std::memset(row + (x0 >> 3), black ? 0x00 : 0xFF, static_cast<std::size_t>((x1 - x0) >> 3));
}

// Fills the rectangle of text dots [u0, u1) x [v0, v1), turned, clipped to the bitmap.
void fill_text_rect(MonoBitmap& bm, const Turn& t, long long u0, long long v0, long long u1, long long v1, bool black) {
    if (u0 >= u1 || v0 >= v1) return;
    long long ax, ay, bx, by;
    t.map(u0, v0, ax, ay);
    t.map(u1 - 1, v1 - 1, bx, by);
    const long long x0 = std::max<long long>(0, std::min(ax, bx)), x1 = std::min<long long>(bm.width(), std::max(ax, bx) + 1);
    const long long y0 = std::max<long long>(0, std::min(ay, by)), y1 = std::min<long long>(bm.height(), std::max(ay, by) + 1);
    for (long long y = y0; y < y1; ++y) fill_row(bm, static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1), black);
}

// An unturned glyph whose top-left dot lands at (x0, y0), clipped to the bitmap: whole
// glyph bytes shifted into place where the glyph lies inside, dot by dot at the edges.
void blit_upright(MonoBitmap& bm, const Glyph& g, long long x0, long long y0, bool black) {
    const long long first_row = std::max<long long>(0, -y0), last_row = std::min<long long>(g.rows, bm.height() - y0);
    const bool inside = x0 >= 0 && x0 + g.width <= bm.width();
    const std::size_t stride = g.stride();
    const int shift = static_cast<int>(x0 & 7);
    for (long long row = first_row; row < last_row; ++row) {
        std::uint8_t* out = bm.row(static_cast<int>(y0 + row));
        const std::uint8_t* in = g.bits.data() + static_cast<std::size_t>(row) * stride;
        if (inside) {
            std::uint8_t* dst = out + (x0 >> 3);
            const std::size_t room = bm.width_bytes() - static_cast<std::size_t>(x0 >> 3);
            for (std::size_t i = 0; i < stride; ++i) {
                if (in[i] == 0) continue;
                const auto hi = static_cast<std::uint8_t>(in[i] >> shift);
                const auto lo = static_cast<std::uint8_t>(shift == 0 ? 0 : in[i] << (8 - shift));
                if (black) {
                    dst[i] = static_cast<std::uint8_t>(dst[i] & ~hi);
                    if (lo != 0 && i + 1 < room) dst[i + 1] = static_cast<std::uint8_t>(dst[i + 1] & ~lo);
                } else {
                    dst[i] |= hi;
                    if (lo != 0 && i + 1 < room) dst[i + 1] |= lo;
                }
            }
            continue;
        }
        const long long first_col = std::max<long long>(0, -x0), last_col = std::min<long long>(g.width, bm.width() - x0);
        for (long long col = first_col; col < last_col; ++col) {
            if (!((in[col >> 3] >> (7 - (col & 7))) & 1)) continue;
            bm.put(static_cast<int>(x0 + col), static_cast<int>(y0 + row), black);
        }
    }
}

bool draw(KromDC* dc, int x, int y, const char32_t* text, std::size_t n) {
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->is_stock()) return false;
    FtFont* f = font_of(dc);
    if (f == nullptr) return false;
    MonoBitmap& bm = *dc->bitmap;
    std::vector<const Glyph*> glyphs;
    try {
        glyphs.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    long long cx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        glyphs[i] = glyph_of(*f, text[i], true);
        if (glyphs[i] == nullptr) return false;
        cx += glyphs[i]->advance;
    }
    const Turn turn{quadrant_of(dc->font->request.escapement), x, y};
    const bool ink = is_black(dc->text_color);
    if (dc->background_mode == BackgroundMode::Opaque) {
        fill_text_rect(bm, turn, 0, 0, cx, f->cell(), is_black(dc->background_color));
    }
    long long pen = 0;
    const long long baseline = f->ascent;
    for (const Glyph* gp : glyphs) {
        const Glyph& g = *gp;
        if (turn.quadrant == 0) {
            blit_upright(bm, g, x + pen + g.left, y + baseline - g.top, ink);
            pen += g.advance;
            continue;
        }
        for (int row = 0; row < g.rows; ++row) {
            const long long v = baseline - g.top + row;
            for (int col = 0; col < g.width; ++col) {
                if (!g.black(col, row)) continue;
                long long px, py;
                turn.map(pen + g.left + col, v, px, py);
                if (px < 0 || py < 0 || px >= bm.width() || py >= bm.height()) continue;
                bm.put(static_cast<int>(px), static_cast<int>(py), ink);
            }
        }
        pen += g.advance;
    }
    // The lines stay inside the cell so that a picture cut to the cell still shows them.
    const LogicalFont& r = dc->font->request;
    if (r.underline) {
        const long long size = std::min<long long>(f->underline_size, f->cell());
        const long long top = std::clamp<long long>(baseline + f->underline_top, 0, f->cell() - size);
        fill_text_rect(bm, turn, 0, top, cx, top + size, ink);
    }
    if (r.strike_out) {
        const long long size = std::min<long long>(f->strike_size, f->cell());
        const long long top = std::clamp<long long>(baseline - f->strike_top, 0, f->cell() - size);
        fill_text_rect(bm, turn, 0, top, cx, top + size, ink);
    }
    return true;
}

bool abc_of(FtFont& f, char32_t c, AbcWidths& out) {
    const Glyph* gp = glyph_of(f, c, true);
    if (gp == nullptr) return false;
    const Glyph& g = *gp;
    // The rasteriser's box may hold white columns at its sides: B counts black ones.
    const int first = g.ink_first, last = g.ink_last;
    if (last < 0) {
        out = AbcWidths{0, 0, g.advance};
    } else {
        out.a = g.left + first;
        out.b = static_cast<unsigned>(last - first + 1);
        out.c = g.advance - out.a - static_cast<int>(out.b);
    }
    return true;
}

}  // namespace

Font* create_font_from_file(const std::string& path, const LogicalFont& request, int face_index) {
    EngineLock lock(engine_mutex());
    Font* font = create_font(request);
    if (font == nullptr) return nullptr;
    FaceChoice choice;
    try {
        choice.file = path;
    } catch (const std::bad_alloc&) {
        delete_object(font);
        return nullptr;
    }
    choice.index = face_index;
    FtFont* probe = nullptr;
    {
        // Which styles the file's own face carries decides what is synthesised.
        FT_Library lib = library();
        FT_Face face = nullptr;
        if (lib == nullptr || ft().FT_New_Face(lib, path.c_str(), face_index, &face) != 0) {
            delete_object(font);
            return nullptr;
        }
        choice.embolden = requested_weight(request) >= 700 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
        choice.slant = request.italic != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        ft().FT_Done_Face(face);
    }
    // The size is fixed now; a height of 0 takes the common 203-dpi default.
    probe = open_face(choice, request, 203);
    if (probe == nullptr) {
        delete_object(font);
        return nullptr;
    }
    font->realisation.reset(probe);
    return font;
}

bool get_text_extent(KromDC* dc, const char* text, std::size_t n, TextSize& out) {
    std::u32string chars;
    if (!decode(dc, text, n, chars)) return false;
    return get_text_extent_unicode(dc, chars.data(), chars.size(), out);
}

bool get_text_extent_unicode(KromDC* dc, const char32_t* text, std::size_t n, TextSize& out) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    if (f == nullptr || (text == nullptr && n != 0)) return false;
    return extent(*f, text, n, out);
}

bool get_text_metrics(KromDC* dc, TextMetrics& out) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    if (f == nullptr) return false;
    const LogicalFont& r = dc->font->request;
    out.height = f->cell();
    out.ascent = f->ascent;
    out.descent = f->descent;
    out.internal_leading = f->cell() - f->em;
    out.external_leading = f->external_leading;
    out.ave_char_width = f->ave_char_width;
    out.max_char_width = f->max_char_width + f->bold_extra;
    out.weight = requested_weight(r);
    out.italic = r.italic;
    out.underlined = r.underline;
    out.struck_out = r.strike_out;
    out.char_set = r.char_set;
    return true;
}

bool get_char_abc_widths(KromDC* dc, unsigned first, unsigned last, AbcWidths* out) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    if (f == nullptr || out == nullptr || last < first) return false;
    for (unsigned code = first; code <= last; ++code) {
        char bytes[2];
        std::size_t n = 0;
        if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
        bytes[n++] = static_cast<char>(code & 0xFF);
        std::u32string chars;
        if (!decode(dc, bytes, n, chars)) return false;
        if (!abc_of(*f, chars.empty() ? kUnmapped : chars[0], out[code - first])) return false;
        if (code == std::numeric_limits<unsigned>::max()) break;
    }
    return true;
}

bool get_char_abc_widths_unicode(KromDC* dc, char32_t c, AbcWidths& out) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    return f != nullptr && abc_of(*f, c, out);
}

bool text_out(KromDC* dc, int x, int y, const char* text, std::size_t n) {
    EngineLock lock(engine_mutex());
    std::u32string chars;
    if (!decode(dc, text, n, chars)) return false;
    return draw(dc, x, y, chars.data(), chars.size());
}

bool text_out_unicode(KromDC* dc, int x, int y, const char32_t* text, std::size_t n) {
    EngineLock lock(engine_mutex());
    if (text == nullptr && n != 0) return false;
    return draw(dc, x, y, text, n);
}

bool has_glyph(KromDC* dc, char32_t c) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    return f != nullptr && f->glyph_index(c) != 0;
}

std::string face_file(KromDC* dc) {
    EngineLock lock(engine_mutex());
    FtFont* f = font_of(dc);
    return f == nullptr ? std::string() : f->file;
}

int mul_div(int a, int b, int c) {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    const long long rem = p % c;
    // Halves go away from zero.
    if (2 * std::llabs(rem) >= std::llabs(static_cast<long long>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(q);
}

const char* missing_font_library() { return font_api::load() ? nullptr : font_api::missing_library(); }

}  // namespace krom::gdi

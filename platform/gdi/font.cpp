#include "gdi/font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "gdi/codepage.h"
#include "gdi/font_api.h"

namespace krom::gdi {
namespace {

// The table of FreeType, fontconfig, HarfBuzz and FriBidi functions; only once
// font_api::load() said yes.
const font_api::Api& ft() { return font_api::lib(); }

// The engine is in two parts. Fontconfig, its configuration and what it found for a
// request are shared by every thread and taken under one short lock (matcher() below).
// FreeType and HarfBuzz work in engines (struct Engine): each thread draws with one of its
// own, its FreeType library with the faces it opened at their sizes, their glyphs and the
// shaper's fonts and buffer, so that threads drawing at once wait for nothing. An engine has
// its own lock all the same: a font object keeps the face it was first drawn with, and
// when it is then drawn on another thread (a session moved from thread to thread), it is
// drawn in the engine it came from, under that engine's lock, and never shares a face
// between two threads at once.
struct Engine;
FT_Library library_of(Engine& engine);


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

// HarfBuzz's languages and Unicode functions, made once before any thread shapes: HarfBuzz
// makes them on first use and publishes them with atomics of its own, which a thread
// checker cannot see from outside; made under the initialisation's guard, every thread
// finds them made.
struct ShaperTables {
    // The character sets language_of names a language for.
    static constexpr int kCharSets[] = {128, 129, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238};
    hb_language_t languages[std::size(kCharSets)];
    hb_language_t default_language;
    hb_unicode_funcs_t* unicode;

    ShaperTables() {
        for (std::size_t i = 0; i < std::size(kCharSets); ++i) {
            languages[i] = ft().hb_language_from_string(language_of(kCharSets[i]), -1);
        }
        default_language = ft().hb_language_get_default();
        unicode = ft().hb_unicode_funcs_get_default();
    }
    // The language the shaper is told for a character set.
    hb_language_t language(int char_set) const {
        for (std::size_t i = 0; i < std::size(kCharSets); ++i) {
            if (kCharSets[i] == char_set) return languages[i];
        }
        return default_language;
    }
};

const ShaperTables& shaper_tables() {
    static const ShaperTables tables;
    return tables;
}

int requested_weight(const LogicalFont& r) { return r.weight <= 0 ? 400 : std::min(r.weight, 1000); }

// The library's own fontconfig configuration, loaded the first time a face is looked up
// and freed at exit: the program's own use of fontconfig is left alone. At most once a
// second it asks fontconfig whether the configuration or a font folder changed since it
// was loaded (a font installed or removed) and then loads it again; generation() counts
// the loads, so that what was looked up in an older one is looked up anew.
class FontConfig {
public:
    FontConfig() = default;
    FontConfig(const FontConfig&) = delete;
    FontConfig& operator=(const FontConfig&) = delete;
    ~FontConfig() {
        if (config_ != nullptr) ft().FcConfigDestroy(config_);
    }
    FcConfig* get() {
        const auto now = std::chrono::steady_clock::now();
        if (!loaded_) {
            loaded_ = true;
            checked_ = now;
            if (font_api::load()) config_ = ft().FcInitLoadConfigAndFonts();
            ++generation_;
        } else if (config_ != nullptr && now - checked_ >= std::chrono::seconds(1)) {
            checked_ = now;
            if (ft().FcConfigUptoDate(config_) == FcFalse) reload();
        }
        return config_;
    }
    void reload() {
        if (!font_api::load()) return;
        if (FcConfig* fresh = ft().FcInitLoadConfigAndFonts()) {
            if (config_ != nullptr) ft().FcConfigDestroy(config_);
            config_ = fresh;
            loaded_ = true;
            checked_ = std::chrono::steady_clock::now();
            ++generation_;
        }
    }
    unsigned generation() const { return generation_; }

private:
    bool loaded_ = false;
    FcConfig* config_ = nullptr;
    std::chrono::steady_clock::time_point checked_{};
    unsigned generation_ = 0;
};

FontConfig& font_configuration() {
    static FontConfig config;
    return config;
}

FcConfig* font_config() { return font_configuration().get(); }

// The best face fontconfig has for the family (none: any family), weight, slant and
// language, and that holds the character c when it is not 0; nullptr when there is none.
// The caller destroys the match.
FcPattern* match_face(FcConfig* config, const std::string& family, int weight, bool italic, const char* lang,
                      char32_t c = 0) {
    FcPattern* pattern = ft().FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (!family.empty()) ft().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    ft().FcPatternAddInteger(pattern, FC_WEIGHT, ft().FcWeightFromOpenType(weight));
    ft().FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    ft().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (lang != nullptr) ft().FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (c != 0) {
        // The character set outranks the family in fontconfig's matching.
        FcCharSet* chars = ft().FcCharSetCreate();
        if (chars == nullptr) {
            ft().FcPatternDestroy(pattern);
            return nullptr;
        }
        ft().FcCharSetAddChar(chars, c);
        ft().FcPatternAddCharSet(pattern, FC_CHARSET, chars);
        ft().FcCharSetDestroy(chars);
    }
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

bool holds_char(FcPattern* match, char32_t c) {
    FcCharSet* chars = nullptr;
    return ft().FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch && chars != nullptr &&
           ft().FcCharSetHasChar(chars, c) == FcTrue;
}

// The face a match names, with what is to be synthesised for the weight and slant asked.
bool choice_of(FcPattern* match, int weight, bool italic, FaceChoice& out) {
    FcChar8* file = nullptr;
    if (ft().FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return false;
    try {
        out.file = reinterpret_cast<const char*>(file);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int index = 0, found_weight = FC_WEIGHT_REGULAR, found_slant = FC_SLANT_ROMAN;
    ft().FcPatternGetInteger(match, FC_INDEX, 0, &index);
    ft().FcPatternGetInteger(match, FC_WEIGHT, 0, &found_weight);
    ft().FcPatternGetInteger(match, FC_SLANT, 0, &found_slant);
    out.index = index;
    out.embolden = weight >= 700 && found_weight < FC_WEIGHT_DEMIBOLD;
    out.slant = italic && found_slant == FC_SLANT_ROMAN;
    return true;
}

// The request's face-name field holds 31 characters and its terminator.
std::string face_name_of(const LogicalFont& request) {
    std::string face = request.face_name.substr(0, request.face_name.find('\0'));
    if (face.size() > 31) face.resize(31);
    return face;
}

bool find_face(const LogicalFont& request, FaceChoice& out) {
    FcConfig* config = font_config();
    if (config == nullptr) return false;
    const std::string face = face_name_of(request);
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
    const bool ok = choice_of(match, weight, request.italic != 0, out);
    ft().FcPatternDestroy(match);
    return ok;
}

// The best installed face for a character that the face of the request lacks: the family
// asked for where one of its faces has it, else the closest face that has it.
bool find_fallback_face(const LogicalFont& request, char32_t c, FaceChoice& out) {
    FcConfig* config = font_config();
    if (config == nullptr) return false;
    const int weight = requested_weight(request);
    FcPattern* match = match_face(config, face_name_of(request), weight, request.italic != 0, nullptr, c);
    if (match == nullptr) return false;
    const bool ok = holds_char(match, c) && choice_of(match, weight, request.italic != 0, out);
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

// What identifies a font file's contents: a cached face whose file was cut or rewritten
// is opened again (or not at all) rather than read from a stale mapping. The face keeps
// its file open to ask cheaply; a file replaced under its name leaves the old contents in
// place for the face, and the font folder's change reaches fontconfig's check.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

bool stamp_of(int fd, FileStamp& out) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// A code point the shaper is given where the code page has none: no face maps it, so the
// missing glyph is drawn as before, and it is never looked for in another face.
constexpr char32_t kNoCharacter = 0x10FFFF;

// One glyph of a laid-out line: where its origin lies, in 26.6 dots from the line's start
// along the baseline (y upward).
struct Placed {
    struct FtFont* font;
    FT_UInt glyph;
    std::uint32_t cluster;  // the index of its first character in the text
    long long x, y;
    hb_position_t advance;
};

struct Layout {
    std::vector<Placed> glyphs;
    long long advance = 0;  // 26.6 dots
};

// The last line laid out in a face, with how it was laid out.
struct LastLayout {
    bool valid = false;
    int mode = 0;
    std::u32string text;
    Layout layout;
};

// One face opened at the request's size, with the cell's metrics in dots.
struct FtFont {
    Engine* engine = nullptr;  // the one that opened the face, which outlives it
    FT_Face face = nullptr;
    std::string file;
    FileStamp stamp;
    int fd = -1;  // the face's file, kept open to see it change
    bool embolden = false;
    bool slant = false;
    FT_Pos bold_strength = 0;  // 26.6, whole dots
    int bold_extra = 0;        // dots each advance grows by
    double scale_x = 0, scale_y = 0;  // dots per font unit
    double em_exact = 0, em_x_exact = 0;
    long long char_width = 0, char_height = 0;  // the size set on the face, 26.6 dots
    int em = 0;
    int ascent = 0, descent = 0;
    int external_leading = 0;
    int ave_char_width = 0, max_char_width = 0;
    int underline_top = 0, underline_size = 1;  // rows below the baseline
    int strike_top = 0, strike_size = 1;        // rows above the baseline
    FT_CharMap unicode_map = nullptr;
    FT_CharMap symbol_map = nullptr;
    FT_CharMap current_map = nullptr;
    // Each glyph is measured once and rasterised at most once: a text is measured before
    // it is drawn, and a soft font asks for each character's extent, overhangs and dots.
    std::unordered_map<FT_UInt, Glyph> glyphs;
    std::size_t glyph_bytes = 0;
    // The shaper's view of this face (made the first time a text is shaped with it).
    hb_font_t* hb = nullptr;
    // The faces that draw the characters this one lacks, per character (null: none has it).
    std::unordered_map<char32_t, std::shared_ptr<FtFont>> fallbacks;
    LastLayout last;

    FtFont() = default;
    FtFont(const FtFont&) = delete;
    FtFont& operator=(const FtFont&) = delete;
    ~FtFont() {
        if (hb != nullptr) ft().hb_font_destroy(hb);
        if (face != nullptr) ft().FT_Done_Face(face);
        if (fd >= 0) ::close(fd);
    }

    int cell() const { return ascent + descent; }
    // A glyph index past the face's own: the invisible glyph of a formatting character
    // (joiners, marks of direction) the face has no glyph for. No advance, no dots.
    FT_UInt invisible_glyph() const { return static_cast<FT_UInt>(face->num_glyphs); }

    bool use_map(FT_CharMap map) {
        if (map == current_map) return true;
        if (ft().FT_Set_Charmap(face, map) != 0) return false;
        current_map = map;
        return true;
    }

    // The glyphs of the characters below kCachedCharacters as found, plus one (0: not
    // looked up yet): a line asks for each character's glyph more than once.
    static constexpr char32_t kCachedCharacters = 0x800;
    std::vector<FT_UInt> glyph_of_char;

    FT_UInt glyph_index(char32_t c) {
        if (c >= kCachedCharacters) return look_up_glyph(c);
        if (glyph_of_char.empty()) {
            try {
                glyph_of_char.assign(kCachedCharacters, 0);
            } catch (const std::bad_alloc&) {
                return look_up_glyph(c);
            }
        }
        FT_UInt& known = glyph_of_char[c];
        if (known == 0) known = look_up_glyph(c) + 1;
        return known - 1;
    }

    FT_UInt look_up_glyph(char32_t c) {
        if (c == kUnmapped || c == kNoCharacter) return 0;
        if (c >= kSymbolBase && c <= kSymbolBase + 0xFF) {
            if (symbol_map != nullptr && use_map(symbol_map)) {
                if (FT_UInt g = ft().FT_Get_Char_Index(face, c)) return g;
            }
            c -= kSymbolBase;
        }
        if (unicode_map != nullptr && use_map(unicode_map)) {
            if (FT_UInt g = ft().FT_Get_Char_Index(face, c)) return g;
        }
        // A symbol face answers for the low bytes in its own range.
        if (symbol_map != nullptr && c <= 0xFF && use_map(symbol_map)) {
            if (FT_UInt g = ft().FT_Get_Char_Index(face, kSymbolBase + c)) return g;
            return ft().FT_Get_Char_Index(face, c);
        }
        return 0;
    }
};

// What a request asks in dots, from the face's own metrics.
// A fallback face (like not null) takes the em of the face it stands in for, so that its
// characters match the rest of the line.
bool size_face(FtFont& f, const LogicalFont& r, int dpi, const FtFont* like = nullptr) {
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
    if (like != nullptr) {
        em = like->em_exact;
    } else if (r.height > 0) {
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
    if (like != nullptr) {
        em_x = like->em_x_exact;
    } else if (r.width != 0) {
        em_x = std::abs(static_cast<double>(r.width)) * upem / avg_u;
    }
    if (!(em_x >= 1.0)) em_x = 1.0;
    if (em_x > 60000) return false;
    f.char_width = std::lround(em_x * 64);
    f.char_height = std::lround(em * 64);
    if (ft().FT_Set_Char_Size(face, f.char_width, f.char_height, 72, 72) != 0) return false;
    f.em_exact = em;
    f.em_x_exact = em_x;

    f.scale_y = em / upem;
    f.scale_x = em_x / upem;
    f.em = static_cast<int>(std::lround(em));
    f.ascent = static_cast<int>(std::lround(asc_u * f.scale_y));
    if (r.height > 0 && like == nullptr) {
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
    f.ave_char_width = r.width != 0 && like == nullptr ? std::abs(r.width) : std::max(1, static_cast<int>(std::lround(avg_u * f.scale_x)));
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

// Opens the face and sizes it; nullptr when the file is no scalable face or the size is
// beyond the engine (too_large then says so).
std::shared_ptr<FtFont> open_face(Engine& engine, const FaceChoice& choice, const LogicalFont& request, int dpi,
                                  const FtFont* like = nullptr, bool* too_large = nullptr) {
    FT_Library lib = library_of(engine);
    if (lib == nullptr) return nullptr;
    std::shared_ptr<FtFont> f;
    try {
        f = std::make_shared<FtFont>();
        f->engine = &engine;
        f->file = choice.file;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    f->fd = ::open(choice.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (!stamp_of(f->fd, f->stamp)) return nullptr;
    if (ft().FT_New_Face(lib, choice.file.c_str(), choice.index, &f->face) != 0) {
        f->face = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(f->face)) return nullptr;
    for (int i = 0; i < f->face->num_charmaps; ++i) {
        FT_CharMap map = f->face->charmaps[i];
        if (map->encoding == FT_ENCODING_UNICODE && f->unicode_map == nullptr) f->unicode_map = map;
        if (map->encoding == FT_ENCODING_MS_SYMBOL && f->symbol_map == nullptr) f->symbol_map = map;
    }
    f->current_map = f->face->charmap;
    f->embolden = choice.embolden;
    f->slant = choice.slant;
    if (!size_face(*f, request, dpi, like)) {
        if (too_large != nullptr) *too_large = true;
        return nullptr;
    }
    return f;
}

// Shared by every engine: fontconfig with the library's configuration, and which face it
// gave for each request, under one lock held only while fontconfig is asked or the table
// read. The table is dropped when the configuration is loaded anew (generation() then
// tells every engine to drop the faces it opened from what the older one found).
class Matcher {
public:
    // The face for the request, looked up the first time (key names the request); also
    // the configuration's generation it was found in.
    bool face_for(const std::string& key, const LogicalFont& request, FaceChoice& out, unsigned& generation) {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh();
        generation = generation_;
        auto m = matches_.find(key);
        if (m != matches_.end()) {
            try {
                out = m->second;
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        }
        if (!find_face(request, out)) return false;
        try {
            if (matches_.size() >= kMaxMatches) matches_.clear();
            matches_.emplace(key, out);
        } catch (const std::bad_alloc&) {
        }
        return true;
    }

    // The best installed face for a character the request's face lacks.
    bool fallback_for(const LogicalFont& request, char32_t c, FaceChoice& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        return find_fallback_face(request, c, out);
    }

    void reload() {
        std::lock_guard<std::mutex> lock(mutex_);
        font_configuration().reload();
        refresh();
    }

private:
    static constexpr std::size_t kMaxMatches = 512;

    // Drops what an older configuration found.
    void refresh() {
        font_config();
        const unsigned generation = font_configuration().generation();
        if (generation != generation_) {
            matches_.clear();
            generation_ = generation;
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, FaceChoice> matches_;
    unsigned generation_ = 0;
};

Matcher& matcher() {
    // Never destroyed: an engine may still ask it while the process ends.
    static Matcher* m = new Matcher;
    return *m;
}

// What an engine remembers between calls: the faces it opened at their sizes, so that a
// program printing many lines in one font opens the font once per thread. Everything is
// dropped when the font configuration is loaded anew; faces still in use by a font object
// live on until it lets them go.
class FontCache {
public:
    explicit FontCache(Engine& engine) : engine_(engine) {}
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The face for the request (looked up the first time), opened at its size.
    std::shared_ptr<FtFont> font_for(const LogicalFont& request, int dpi, bool* too_large) {
        std::string key;
        try {
            key = face_name_of(request);
            key += '\x1f';
            key += std::to_string(requested_weight(request)) + (request.italic != 0 ? "i" : "r");
            key += std::to_string(static_cast<int>(request.char_set));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        FaceChoice choice;
        unsigned generation = 0;
        const bool found = matcher().face_for(key, request, choice, generation);
        if (generation != generation_) {
            forget();
            generation_ = generation;
        }
        if (!found) return nullptr;
        std::string size_key;
        try {
            size_key += 'h';
            size_key += std::to_string(request.height);
            size_key += 'w';
            size_key += std::to_string(request.width);
            // Only a default height depends on the context's resolution.
            if (request.height == 0) {
                size_key += 'd';
                size_key += std::to_string(dpi);
            }
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return sized(choice, request, dpi, nullptr, size_key, too_large);
    }

    // The face that draws c where primary lacks it, at primary's em; nullptr when no
    // installed face has it.
    std::shared_ptr<FtFont> fallback_for(FtFont& primary, const LogicalFont& request, char32_t c) {
        auto known = primary.fallbacks.find(c);
        if (known != primary.fallbacks.end()) return known->second;
        std::shared_ptr<FtFont> f;
        FaceChoice choice;
        if (matcher().fallback_for(request, c, choice) && choice.file != primary.file) {
            std::string size_key;
            try {
                size_key += 'e';
                size_key += std::to_string(primary.char_width);
                size_key += 'x';
                size_key += std::to_string(primary.char_height);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            f = sized(choice, request, 0, &primary, size_key, nullptr);
            if (f != nullptr && f->glyph_index(c) == 0) f = nullptr;
        }
        try {
            primary.fallbacks.emplace(c, f);
        } catch (const std::bad_alloc&) {
        }
        return f;
    }

    void forget() {
        faces_.clear();
        order_.clear();
    }

private:
    static constexpr std::size_t kMaxFaces = 24;

    std::shared_ptr<FtFont> sized(const FaceChoice& choice, const LogicalFont& request, int dpi, const FtFont* like,
                                  const std::string& size_key, bool* too_large) {
        std::string key;
        try {
            key = choice.file + '\x1f' + std::to_string(choice.index) + (choice.embolden ? "b" : "") +
                  (choice.slant ? "s" : "") + size_key;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        auto it = faces_.find(key);
        if (it != faces_.end()) {
            FileStamp now;
            if (stamp_of(it->second->second->fd, now) && now == it->second->second->stamp) {
                order_.splice(order_.begin(), order_, it->second);
                return it->second->second;
            }
            // The file changed under the cached face: open it again, or fail as it now does.
            order_.erase(it->second);
            faces_.erase(it);
        }
        std::shared_ptr<FtFont> f = open_face(engine_, choice, request, dpi, like, too_large);
        if (f == nullptr) return nullptr;
        try {
            order_.emplace_front(key, f);
            faces_[key] = order_.begin();
            if (order_.size() > kMaxFaces) {
                faces_.erase(order_.back().first);
                order_.pop_back();
            }
        } catch (const std::bad_alloc&) {
            forget();
        }
        return f;
    }

    using Entry = std::pair<std::string, std::shared_ptr<FtFont>>;
    Engine& engine_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> faces_;
    unsigned generation_ = 0;
};

struct Run {
    std::size_t start, length;
    FriBidiLevel level;
    hb_script_t script;
    FtFont* font;
};

// A line's working storage, kept from line to line.
struct LineScratch {
    std::vector<char32_t> text;
    std::vector<FriBidiLevel> levels;
    std::vector<hb_script_t> scripts;
    std::vector<FtFont*> faces;
    std::vector<Run> runs;
};

// One thread's FreeType library with its faces, and the shaper's buffer; every use of
// them holds the engine's lock (recursive: one entry point may call another).
struct Engine {
    std::recursive_mutex mutex;
    FT_Library library = nullptr;
    FontCache cache{*this};
    LineScratch scratch;
    hb_buffer_t* buffer = nullptr;

    Engine() {
        if (ft().FT_Init_FreeType(&library) != 0) library = nullptr;
        buffer = ft().hb_buffer_create();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Only once no font object holds one of its faces (each holds the engine).
    ~Engine() {
        cache.forget();
        if (buffer != nullptr) ft().hb_buffer_destroy(buffer);
        if (library != nullptr) ft().FT_Done_FreeType(library);
    }
};

FT_Library library_of(Engine& engine) { return engine.library; }

// The calling thread's engine, made the first time it draws (nullptr when the font
// libraries cannot be loaded or memory is short). When the thread ends, the faces no font
// object holds are closed, and the engine itself once the last such object lets go.
class ThreadEngine {
public:
    ~ThreadEngine() {
        if (engine_ == nullptr) return;
        std::lock_guard<std::recursive_mutex> lock(engine_->mutex);
        engine_->cache.forget();
    }
    const std::shared_ptr<Engine>& get() {
        if (engine_ == nullptr && font_api::load()) {
            try {
                engine_ = std::make_shared<Engine>();
            } catch (const std::bad_alloc&) {
            }
        }
        return engine_;
    }

private:
    std::shared_ptr<Engine> engine_;
};

const std::shared_ptr<Engine>& thread_engine() {
    thread_local ThreadEngine engine;
    return engine.get();
}

// A font object's share of a face, and of the engine the face belongs to; letting it go
// takes that engine's lock, since the last share closes the face.
struct FontHandle final : FontRealisation {
    std::shared_ptr<Engine> engine;
    std::shared_ptr<FtFont> font;
    bool from_file = false;  // made from a font file: drawn in that face alone
    ~FontHandle() override {
        std::lock_guard<std::recursive_mutex> lock(engine->mutex);
        font.reset();
    }
};

// The engine a call draws in, locked for the call: the one the font object's face comes
// from, else the calling thread's own.
class EngineCall {
public:
    explicit EngineCall(const Font* font)
        : engine_(font != nullptr && font->realisation ? static_cast<FontHandle*>(font->realisation.get())->engine
                                                       : thread_engine()) {
        if (engine_ != nullptr) lock_ = std::unique_lock<std::recursive_mutex>(engine_->mutex);
    }
    explicit EngineCall(const KromDC* dc) : EngineCall(dc == nullptr ? nullptr : dc->font) {}
    explicit operator bool() const { return engine_ != nullptr; }
    Engine& engine() const { return *engine_; }
    const std::shared_ptr<Engine>& shared() const { return engine_; }

private:
    std::shared_ptr<Engine> engine_;
    std::unique_lock<std::recursive_mutex> lock_;
};

FtFont* realisation_of(const EngineCall& call, Font* font, int dpi, bool* too_large = nullptr) {
    if (font == nullptr || !call) return nullptr;
    if (font->realisation) return static_cast<FontHandle*>(font->realisation.get())->font.get();
    std::shared_ptr<FtFont> f = call.engine().cache.font_for(font->request, dpi, too_large);
    if (f == nullptr) return nullptr;
    auto* handle = new (std::nothrow) FontHandle;
    if (handle == nullptr) return nullptr;
    handle->engine = call.shared();
    handle->font = std::move(f);
    font->realisation.reset(handle);
    return handle->font.get();
}

FtFont* font_of(const EngineCall& call, KromDC* dc) {
    return dc == nullptr ? nullptr : realisation_of(call, dc->font, dc->dpi);
}

bool render(FtFont& f, FT_UInt index, Glyph& out, bool with_bits) {
    FT_Face face = f.face;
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

// The glyph from the font's cache, loaded on first use and rasterised the first time its
// dots are asked for; nullptr when it cannot be made.
const Glyph* glyph_of(FtFont& f, FT_UInt index, bool with_bits) {
    static const Glyph kInvisible{};
    if (index >= f.invisible_glyph()) return &kInvisible;
    auto it = f.glyphs.find(index);
    if (it != f.glyphs.end() && (it->second.rasterised || !with_bits)) return &it->second;
    Glyph g;
    if (!render(f, index, g, with_bits)) return nullptr;
    try {
        f.glyph_bytes += g.bits.size() + sizeof(Glyph);
        if (it != f.glyphs.end()) {
            it->second = std::move(g);
            return &it->second;
        }
        return &f.glyphs.emplace(index, std::move(g)).first->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Up to this em a glyph is rasterised already when it is measured, so that a text drawn
// after measuring is hinted once; above it, measuring loads the outline only, so that a
// text too large to draw is refused before any of its huge glyphs is rasterised.
constexpr int kRasteriseWhenMeasured = 512;

// Formatting characters that take no room and draw nothing (the default-ignorable code
// points of Unicode that a label's text may hold, the soft hyphen aside: it keeps the
// face's glyph, as the desktop draws it).
bool is_invisible_format(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || c == 0x061C ||
           c == 0x034F || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// The shaper asks the face for its glyphs and advances through these: the same character
// map (with the symbol range) and the same hinted advances, emboldening included, as a
// glyph drawn alone; the outlines' other data comes from HarfBuzz's own FreeType functions.
hb_bool_t hb_nominal_glyph(hb_font_t*, void* data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
    FtFont& f = *static_cast<FtFont*>(data);
    // Joiners and marks of direction act through their properties and draw nothing, even
    // in a face whose glyph for them shows the control.
    if (is_invisible_format(unicode)) {
        *glyph = f.invisible_glyph();
        return true;
    }
    const FT_UInt g = f.glyph_index(unicode);
    *glyph = g;
    return g != 0;
}

hb_position_t hb_advance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
    FtFont& f = *static_cast<FtFont*>(data);
    const Glyph* g = glyph_of(f, glyph, f.em <= kRasteriseWhenMeasured);
    return g == nullptr ? 0 : static_cast<hb_position_t>(g->advance) * 64;
}

hb_font_funcs_t* shaper_funcs() {
    static hb_font_funcs_t* funcs = [] {
        hb_font_funcs_t* fs = ft().hb_font_funcs_create();
        ft().hb_font_funcs_set_nominal_glyph_func(fs, hb_nominal_glyph, nullptr, nullptr);
        ft().hb_font_funcs_set_glyph_h_advance_func(fs, hb_advance, nullptr, nullptr);
        ft().hb_font_funcs_make_immutable(fs);
        return fs;
    }();
    return funcs;
}

// The face as the shaper sees it, scaled in 26.6 dots exactly as the face is sized.
hb_font_t* shaper_font(FtFont& f) {
    if (f.hb != nullptr) return f.hb;
    hb_font_t* parent = ft().hb_ft_font_create(f.face, nullptr);
    if (parent == nullptr) return nullptr;
    ft().hb_ft_font_set_load_flags(parent, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    hb_font_t* font = ft().hb_font_create_sub_font(parent);
    ft().hb_font_destroy(parent);
    ft().hb_font_set_funcs(font, shaper_funcs(), &f, nullptr);
    ft().hb_font_set_scale(font, static_cast<int>(f.char_width), static_cast<int>(f.char_height));
    f.hb = font;
    return font;
}

// A character that may put a right-to-left run into the line (Hebrew, Arabic, Syriac,
// Thaana, N'Ko and their presentation forms, the right-to-left marks and embeddings).
bool may_be_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 || c == 0x061C || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_real_script(hb_script_t s) {
    return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN && s != HB_SCRIPT_INVALID;
}

// The embedding level of every character: the Unicode bidirectional algorithm on the line
// as one paragraph whose direction is that of its first strong character.
bool bidi_levels(const std::vector<char32_t>& text, std::vector<FriBidiLevel>& levels) {
    const std::size_t n = text.size();
    levels.assign(n, 0);
    if (std::none_of(text.begin(), text.end(), may_be_right_to_left)) return true;
    if (n > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max())) return false;
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    const auto len = static_cast<FriBidiStrIndex>(n);
    ft().fribidi_get_bidi_types(chars, len, types.data());
    ft().fribidi_get_bracket_types(chars, len, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (ft().fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) == 0) {
        return false;
    }
    // The line ends its paragraph: white space and formatting at its end take the
    // paragraph's level.
    const FriBidiLevel base = FRIBIDI_IS_RTL(direction) ? 1 : 0;
    for (std::size_t i = n; i-- > 0;) {
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i]) && !FRIBIDI_IS_ISOLATE(types[i])) break;
        levels[i] = base;
    }
    return true;
}

// Scripts without complex rules (Latin, Greek, Cyrillic, the CJK scripts, and neutral
// characters alone) keep their glyphs one for one, as the desktop's text output draws
// them: the face's kerning, marks and composition apply, its optional ligatures and
// contextual alternates do not.
bool without_complex_rules(hb_script_t s) {
    return s == HB_SCRIPT_LATIN || s == HB_SCRIPT_GREEK || s == HB_SCRIPT_CYRILLIC || s == HB_SCRIPT_HAN ||
           s == HB_SCRIPT_HIRAGANA || s == HB_SCRIPT_KATAKANA || s == HB_SCRIPT_HANGUL || s == HB_SCRIPT_BOPOMOFO ||
           s == HB_SCRIPT_COMMON;
}

constexpr hb_feature_t kPlainTextFeatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// Which face draws each character: the line's own face where it has the character,
// else the best installed face that has it; a mark or joiner stays with the face of the
// character it belongs to.
bool assign_faces(FtFont& primary, const LogicalFont* request, const std::vector<char32_t>& text,
                  hb_unicode_funcs_t* unicode, std::vector<FtFont*>& faces) {
    faces.assign(text.size(), &primary);
    if (request == nullptr) return true;
    FontCache& cache = primary.engine->cache;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x20 || c == 0x7F || c == kNoCharacter) continue;
        if (i > 0 && faces[i - 1] != &primary) {
            const hb_unicode_general_category_t cat = ft().hb_unicode_general_category(unicode, c);
            const bool joins_previous = cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                                        cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
                                        cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || is_invisible_format(c);
            if (joins_previous && (is_invisible_format(c) || faces[i - 1]->glyph_index(c) != 0)) {
                faces[i] = faces[i - 1];
                continue;
            }
        }
        if (primary.glyph_index(c) != 0 || is_invisible_format(c)) continue;
        std::shared_ptr<FtFont> other = cache.fallback_for(primary, *request, c);
        if (other != nullptr) faces[i] = other.get();  // kept alive by primary.fallbacks
    }
    return true;
}

// Lays out a line of characters: direction, scripts and faces per run, each run shaped by
// HarfBuzz, the runs put in visual order left to right. request is null for a font made
// from a file, which draws with its one face.
bool shape_line(FtFont& primary, const LogicalFont* request, const char32_t* chars, std::size_t n, Layout& out) {
    // The shaper counts characters in an int.
    if (n > (1u << 28)) return false;
    try {
        // The line's working storage, kept from line to line (the engine's lock guards it).
        LineScratch& scratch = primary.engine->scratch;
        std::vector<char32_t>& text = scratch.text;
        text.assign(chars, chars + n);
        for (char32_t& c : text) {
            if (c == kUnmapped || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kNoCharacter;
        }
        std::vector<FriBidiLevel>& levels = scratch.levels;
        if (!bidi_levels(text, levels)) return false;
        const ShaperTables& tables = shaper_tables();
        hb_unicode_funcs_t* unicode = tables.unicode;
        std::vector<hb_script_t>& scripts = scratch.scripts;
        scripts.resize(n);
        hb_script_t last = HB_SCRIPT_INVALID;
        for (std::size_t i = 0; i < n; ++i) {
            const hb_script_t s = ft().hb_unicode_script(unicode, text[i]);
            if (is_real_script(s)) last = s;
            scripts[i] = is_real_script(s) ? s : last;
        }
        // Leading neutral characters take the script that follows them.
        hb_script_t next = HB_SCRIPT_COMMON;
        for (std::size_t i = n; i-- > 0;) {
            if (scripts[i] == HB_SCRIPT_INVALID) {
                scripts[i] = next;
            } else {
                next = scripts[i];
            }
        }
        std::vector<FtFont*>& faces = scratch.faces;
        if (!assign_faces(primary, request, text, unicode, faces)) return false;

        std::vector<Run>& runs = scratch.runs;
        runs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (!runs.empty()) {
                Run& r = runs.back();
                if (r.level == levels[i] && r.script == scripts[i] && r.font == faces[i]) {
                    ++r.length;
                    continue;
                }
            }
            runs.push_back(Run{i, 1, levels[i], scripts[i], faces[i]});
        }
        // Runs in visual order: from the highest level down to the lowest odd one, every
        // sequence of runs at that level or above is reversed.
        FriBidiLevel highest = 0, lowest_odd = std::numeric_limits<FriBidiLevel>::max();
        for (const Run& r : runs) {
            highest = std::max(highest, r.level);
            if (r.level & 1) lowest_odd = std::min(lowest_odd, r.level);
        }
        for (FriBidiLevel level = highest; level >= lowest_odd && level > 0; --level) {
            for (std::size_t i = 0; i < runs.size();) {
                if (runs[i].level < level) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < runs.size() && runs[j].level >= level) ++j;
                std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }

        hb_buffer_t* buffer = primary.engine->buffer;
        long long pen = 0;
        for (const Run& r : runs) {
            hb_font_t* font = shaper_font(*r.font);
            if (font == nullptr) return false;
            ft().hb_buffer_clear_contents(buffer);
            ft().hb_buffer_set_direction(buffer, (r.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            ft().hb_buffer_set_script(buffer, r.script);
            ft().hb_buffer_set_language(buffer, request != nullptr ? tables.language(request->char_set)
                                                                   : tables.default_language);
            // Formatting characters stay in the buffer (joiners and marks of direction as
            // invisible glyphs), so a soft hyphen still draws the face's glyph for it.
            ft().hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_PRESERVE_DEFAULT_IGNORABLES);
            ft().hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(n),
                                     static_cast<unsigned>(r.start), static_cast<int>(r.length));
            if (without_complex_rules(r.script)) {
                ft().hb_shape(font, buffer, kPlainTextFeatures, std::size(kPlainTextFeatures));
            } else {
                ft().hb_shape(font, buffer, nullptr, 0);
            }
            if (!ft().hb_buffer_allocation_successful(buffer)) return false;
            unsigned count = 0;
            const hb_glyph_info_t* info = ft().hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = ft().hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned k = 0; k < count; ++k) {
                out.glyphs.push_back(Placed{r.font, info[k].codepoint, info[k].cluster, pen + pos[k].x_offset,
                                            pos[k].y_offset, pos[k].x_advance});
                pen += pos[k].x_advance;
            }
        }
        out.advance = pen;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The line as its glyphs' advances alone, in the font's face, left to right: how text was
// laid out before shaping, kept to measure what shaping costs.
bool by_advances(FtFont& primary, const char32_t* chars, std::size_t n, Layout& out) {
    try {
        long long pen = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const FT_UInt index = primary.glyph_index(chars[i]);
            const Glyph* g = glyph_of(primary, index, primary.em <= kRasteriseWhenMeasured);
            if (g == nullptr) return false;
            const hb_position_t advance = static_cast<hb_position_t>(g->advance) * 64;
            out.glyphs.push_back(Placed{&primary, index, static_cast<std::uint32_t>(i), pen, 0, advance});
            pen += advance;
        }
        out.advance = pen;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::atomic<bool> g_layout_by_advances{false};

bool lay_out(FtFont& primary, const LogicalFont* request, const char32_t* chars, std::size_t n, Layout& out) {
    out.glyphs.clear();
    out.advance = 0;
    if (n == 0) return true;
    // A line is measured and then drawn: the second time, the first layout serves.
    LastLayout& last = primary.last;
    // The character set gives the language the shaper is told.
    const bool by_advance = g_layout_by_advances.load(std::memory_order_relaxed);
    const int mode = (by_advance ? 2 : 0) | (request != nullptr ? 1 : 0) |
                     (request != nullptr ? request->char_set << 2 : 0);
    if (last.valid && last.mode == mode && last.text.size() == n && std::equal(chars, chars + n, last.text.begin())) {
        try {
            out = last.layout;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    last.valid = false;
    // Very large glyph caches are dropped between lines, not in the middle of one.
    if (primary.glyph_bytes > (64u << 20)) {
        primary.glyphs.clear();
        primary.glyph_bytes = 0;
    }
    const bool ok = by_advance ? by_advances(primary, chars, n, out) : shape_line(primary, request, chars, n, out);
    if (!ok) return false;
    try {
        last.text.assign(chars, chars + n);
        last.layout = out;
        last.mode = mode;
        last.valid = true;
    } catch (const std::bad_alloc&) {
        last.valid = false;
    }
    return true;
}

// 26.6 dots to whole dots, halves up.
long long dots(long long v) { return (v + 32) >> 6; }

// The request a face's fallbacks are looked for with; none for a font made from a file.
const LogicalFont* fallback_request(KromDC* dc) {
    if (dc == nullptr || dc->font == nullptr || !dc->font->realisation) return nullptr;
    if (static_cast<FontHandle*>(dc->font->realisation.get())->from_file) return nullptr;
    return &dc->font->request;
}

bool decode(KromDC* dc, const char* text, std::size_t n, std::u32string& out) {
    if (text == nullptr && n != 0) return false;
    const int char_set = dc != nullptr && dc->font != nullptr ? dc->font->request.char_set : 1;
    return decode_text(char_set, text, n, out);
}

bool extent(KromDC* dc, FtFont& f, const char32_t* text, std::size_t n, TextSize& out) {
    Layout layout;
    if (!lay_out(f, fallback_request(dc), text, n, layout)) return false;
    const long long cx = dots(layout.advance);
    if (cx > std::numeric_limits<int>::max() || cx < std::numeric_limits<int>::min()) return false;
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

bool draw(const EngineCall& call, KromDC* dc, int x, int y, const char32_t* text, std::size_t n) {
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->is_stock()) return false;
    FtFont* f = font_of(call, dc);
    if (f == nullptr) return false;
    MonoBitmap& bm = *dc->bitmap;
    Layout layout;
    if (!lay_out(*f, fallback_request(dc), text, n, layout)) return false;
    std::vector<const Glyph*> glyphs;
    try {
        glyphs.resize(layout.glyphs.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i] = glyph_of(*layout.glyphs[i].font, layout.glyphs[i].glyph, true);
        if (glyphs[i] == nullptr) return false;
    }
    const long long cx = dots(layout.advance);
    const Turn turn{quadrant_of(dc->font->request.escapement), x, y};
    const bool ink = is_black(dc->text_color);
    if (dc->background_mode == BackgroundMode::Opaque) {
        fill_text_rect(bm, turn, 0, 0, cx, f->cell(), is_black(dc->background_color));
    }
    // Every face of the line stands on the line's own baseline.
    const long long baseline = f->ascent;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = *glyphs[i];
        const long long pen = dots(layout.glyphs[i].x), rise = dots(layout.glyphs[i].y);
        if (turn.quadrant == 0) {
            blit_upright(bm, g, x + pen + g.left, y + baseline - rise - g.top, ink);
            continue;
        }
        for (int row = 0; row < g.rows; ++row) {
            const long long v = baseline - rise - g.top + row;
            for (int col = 0; col < g.width; ++col) {
                if (!g.black(col, row)) continue;
                long long px, py;
                turn.map(pen + g.left + col, v, px, py);
                if (px < 0 || py < 0 || px >= bm.width() || py >= bm.height()) continue;
                bm.put(static_cast<int>(px), static_cast<int>(py), ink);
            }
        }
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

// A character laid out alone (as a soft font's character is drawn): A is the gap from the
// pen to its first black column, B its black columns, C the rest of its advance.
bool abc_of(KromDC* dc, FtFont& f, char32_t c, AbcWidths& out) {
    Layout layout;
    if (!lay_out(f, fallback_request(dc), &c, 1, layout)) return false;
    const long long advance = dots(layout.advance);
    long long first = std::numeric_limits<long long>::max(), last = std::numeric_limits<long long>::min();
    for (const Placed& p : layout.glyphs) {
        const Glyph* g = glyph_of(*p.font, p.glyph, true);
        if (g == nullptr) return false;
        if (g->ink_last < 0) continue;
        first = std::min(first, dots(p.x) + g->left + g->ink_first);
        last = std::max(last, dots(p.x) + g->left + g->ink_last);
    }
    if (first > last) {
        out = AbcWidths{0, 0, static_cast<int>(advance)};
    } else {
        out.a = static_cast<int>(first);
        out.b = static_cast<unsigned>(last - first + 1);
        out.c = static_cast<int>(advance - first - static_cast<long long>(out.b));
    }
    return true;
}

}  // namespace

Font* create_font_from_file(const std::string& path, const LogicalFont& request, int face_index) {
    const EngineCall call(static_cast<const Font*>(nullptr));
    if (!call) return nullptr;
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
    {
        // Which styles the file's own face carries decides what is synthesised.
        FT_Library lib = call.engine().library;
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
    std::shared_ptr<FtFont> opened = open_face(call.engine(), choice, request, 203);
    auto* handle = opened == nullptr ? nullptr : new (std::nothrow) FontHandle;
    if (handle == nullptr) {
        delete_object(font);
        return nullptr;
    }
    handle->engine = call.shared();
    handle->font = std::move(opened);
    handle->from_file = true;
    font->realisation.reset(handle);
    return font;
}

bool get_text_extent(KromDC* dc, const char* text, std::size_t n, TextSize& out) {
    std::u32string chars;
    if (!decode(dc, text, n, chars)) return false;
    return get_text_extent_unicode(dc, chars.data(), chars.size(), out);
}

bool get_text_extent_unicode(KromDC* dc, const char32_t* text, std::size_t n, TextSize& out) {
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    if (f == nullptr || (text == nullptr && n != 0)) return false;
    return extent(dc, *f, text, n, out);
}

bool get_text_metrics(KromDC* dc, TextMetrics& out) {
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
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
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    if (f == nullptr || out == nullptr || last < first) return false;
    for (unsigned code = first; code <= last; ++code) {
        char bytes[2];
        std::size_t n = 0;
        if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
        bytes[n++] = static_cast<char>(code & 0xFF);
        std::u32string chars;
        if (!decode(dc, bytes, n, chars)) return false;
        if (!abc_of(dc, *f, chars.empty() ? kUnmapped : chars[0], out[code - first])) return false;
        if (code == std::numeric_limits<unsigned>::max()) break;
    }
    return true;
}

bool get_char_abc_widths_unicode(KromDC* dc, char32_t c, AbcWidths& out) {
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    return f != nullptr && abc_of(dc, *f, c, out);
}

bool text_out(KromDC* dc, int x, int y, const char* text, std::size_t n) {
    std::u32string chars;
    if (!decode(dc, text, n, chars)) return false;
    const EngineCall call(dc);
    return draw(call, dc, x, y, chars.data(), chars.size());
}

bool text_out_unicode(KromDC* dc, int x, int y, const char32_t* text, std::size_t n) {
    if (text == nullptr && n != 0) return false;
    const EngineCall call(dc);
    return draw(call, dc, x, y, text, n);
}

bool shape_text_unicode(KromDC* dc, const char32_t* text, std::size_t n, std::vector<ShapedGlyph>& out) {
    out.clear();
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    if (f == nullptr || (text == nullptr && n != 0)) return false;
    Layout layout;
    if (!lay_out(*f, fallback_request(dc), text, n, layout)) return false;
    try {
        for (const Placed& p : layout.glyphs) {
            // The offset from the pen: the pen is the sum of the advances before the glyph.
            long long pen = 0;
            for (const Placed& q : layout.glyphs) {
                if (&q == &p) break;
                pen += q.advance;
            }
            out.push_back(ShapedGlyph{p.font->file, p.glyph, p.cluster, p.advance, static_cast<int>(p.x - pen),
                                      static_cast<int>(p.y)});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool has_glyph(KromDC* dc, char32_t c) {
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    return f != nullptr && f->glyph_index(c) != 0;
}

std::string face_file(KromDC* dc) {
    const EngineCall call(dc);
    FtFont* f = font_of(call, dc);
    return f == nullptr ? std::string() : f->file;
}

bool font_too_large(KromDC* dc) {
    if (dc == nullptr || dc->font == nullptr || dc->font->realisation) return false;
    const EngineCall call(dc);
    if (!call) return false;
    bool too_large = false;
    call.engine().cache.font_for(dc->font->request, dc->dpi, &too_large);
    return too_large;
}

void set_layout_by_advances(bool on) { g_layout_by_advances.store(on, std::memory_order_relaxed); }

// The other threads' engines drop their faces the next time they look a font up.
void reload_font_configuration() {
    if (!font_api::load()) return;
    matcher().reload();
    const EngineCall call(static_cast<const Font*>(nullptr));
    if (call) call.engine().cache.forget();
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

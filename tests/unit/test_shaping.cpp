// TrueType text in every script: the glyphs and positions HarfBuzz's own hb-shape gives for
// the same face, size and text; pictures against Pillow's complex layout; reading order of
// mixed lines; fallback faces per run; soft fonts; and the font engine's caches.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gdi/codepage.h"
#include "gdi/font.h"
#include "gdi/gdi.h"
#include "test_graphics_support.h"

namespace {

using gfx::rows_of;
using gfx::turn_180;

using namespace krom::gdi;
using gfx::GraphicsSession;
using Picture = std::vector<std::string>;  // rows of '#' (black) and '.'

const char* const kHbShape = "/usr/bin/hb-shape";
const char* const kPython = "/usr/bin/python3";
const char* const kPillowText = KROM_SOURCE_DIR "/tests/fixtures/fonts/pillow_text.py";

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The standard output of a command line; status its exit status.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::u32string decoded(int char_set, const std::string& bytes) {
    std::u32string out;
    EXPECT_TRUE(decode_text(char_set, bytes.data(), bytes.size(), out));
    return out;
}

// A font of the request selected into a memory context of a virtual 203-dpi device.
struct Context {
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    Font* font;
    GdiObject* old_font;
    explicit Context(const LogicalFont& r) : font(create_font(r)), old_font(select_object(dc, font)) {}
    ~Context() {
        select_object(dc, old_font);
        delete_object(font);
        delete_dc(dc);
        delete_dc(device);
    }
    std::vector<ShapedGlyph> shape(const std::u32string& text) {
        std::vector<ShapedGlyph> out;
        EXPECT_TRUE(shape_text_unicode(dc, text.data(), text.size(), out));
        return out;
    }
};

LogicalFont request(const char* face, int char_set, int height = -48) {
    LogicalFont r;
    r.face_name = face;
    r.height = height;
    r.weight = 400;
    r.char_set = static_cast<std::uint8_t>(char_set);
    return r;
}

struct HbGlyph {
    unsigned glyph, cluster;
    int dx, dy, ax;
    bool operator==(const HbGlyph&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HbGlyph& g) {
    return os << "[" << g.glyph << "=" << g.cluster << "@" << g.dx << "," << g.dy << "+" << g.ax << "]";
}

std::vector<HbGlyph> ours(const std::vector<ShapedGlyph>& glyphs, unsigned first_cluster = 0) {
    std::vector<HbGlyph> out;
    for (const ShapedGlyph& g : glyphs) out.push_back({g.glyph, g.cluster - first_cluster, g.x_offset, g.y_offset, g.x_advance});
    return out;
}

// What hb-shape gives for the face file at an em of em dots, with the hinted advances of a
// monochrome rendering (FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO); empty when it cannot run.
std::vector<HbGlyph> hb_shape(const std::string& file, int em, const char* lang, const std::u32string& text,
                              const std::string& dir, const char* features = "") {
    std::filesystem::create_directories(dir);
    const std::string text_file = dir + "/hb-text.txt";
    std::ofstream(text_file, std::ios::binary) << utf8(text);
    const std::string size = std::to_string(em * 64);
    int status = 0;
    const std::string json = run(std::string(kHbShape) + " --font-funcs=ft --ft-load-flags=" +
                                     std::to_string(FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) + " --font-size='" +
                                     size + " " + size + "' --no-glyph-names -O json --language=" + lang +
                                     " --text-file=" + text_file + " --features='" + features + "' '" + file + "'",
                                 status);
    std::vector<HbGlyph> out;
    if (status != 0) return out;
    static const std::regex entry(R"(\{"g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":(-?\d+)\})");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.push_back({static_cast<unsigned>(std::stoul(m[1])), static_cast<unsigned>(std::stoul(m[2])), std::stoi(m[3]),
                       std::stoi(m[4]), std::stoi(m[5])});
    }
    return out;
}

bool have_hb_shape() { return ::access(kHbShape, X_OK) == 0; }

const char* const kPlain = "-liga,-clig,-calt";

// Lines of one script in one face (the face's own or the one its character set leads to).
struct ScriptRow {
    const char* what;
    int char_set;
    const char* face;
    std::string bytes;  // in the character set's code page
    const char* lang;
    const char* face_file_part;
    const char* features = "";  // Latin keeps one glyph per character
};

const ScriptRow kScripts[] = {
    // salam marhaba ba-fatha: joining forms, the lam-alef ligature and a mark
    {"Arabic", 178, "DejaVu Sans", "\xD3\xE1\xC7\xE3 \xE3\xD1\xCD\xC8\xC7 \xC8\xF3", "ar", "DejaVuSans"},
    {"Arabic, Naskh", 178, "Noto Naskh Arabic", "\xD3\xE1\xC7\xE3 \xE3\xD1\xCD\xC8\xC7 \xC8\xF3", "ar", "NotoNaskhArabic"},
    // shalom with its points
    {"Hebrew", 177, "Noto Serif Hebrew", "\xF9\xC8\xD1\xEC\xE5\xC9\xED", "he", "NotoSerifHebrew"},
    {"Hebrew, unpointed", 177, "DejaVu Sans", "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED", "he", "DejaVuSans"},
    // phasa thai, nam: vowels and tone marks above and below
    {"Thai", 222, "Noto Sans Thai", "\xC0\xD2\xC9\xD2\xE4\xB7\xC2 \xB9\xE9\xD3 \xBB\xD9\xE8", "th", "NotoSansThai"},
    {"kerned Latin", 1, "Liberation Sans", "AVATAR Tower, WAVE 7.0 LTA", "c", "LiberationSans-Regular", kPlain},
    {"kerned Latin, DejaVu", 1, "DejaVu Sans", "Type LAVA, Yoke, fifty", "c", "DejaVuSans", kPlain},
};

class Shaping : public GraphicsSession {};

TEST_F(Shaping, GlyphsAndPositionsAreHbShapes) {
    if (!have_hb_shape()) GTEST_SKIP() << "no hb-shape (libharfbuzz-bin)";
    for (const ScriptRow& row : kScripts) {
        SCOPED_TRACE(row.what);
        Context c(request(row.face, row.char_set));
        const std::string file = face_file(c.dc);
        if (file.find(row.face_file_part) == std::string::npos) {
            ADD_FAILURE() << "face " << file << " is not " << row.face_file_part << " (fonts-noto-core, fonts-dejavu-core)";
            continue;
        }
        const std::u32string text = decoded(row.char_set, row.bytes);
        const std::vector<ShapedGlyph> shaped = c.shape(text);
        ASSERT_FALSE(shaped.empty());
        for (const ShapedGlyph& g : shaped) EXPECT_EQ(g.face_file, file);
        EXPECT_EQ(ours(shaped), hb_shape(file, 48, row.lang, text, temp_path("hb"), row.features));
        if (row.features == kPlain) {
            EXPECT_EQ(shaped.size(), text.size()) << "one glyph per character";
        }
    }
}

TEST_F(Shaping, JoiningLigaturesAndKerningChangeTheLine) {
    // Arabic joins: seen and lam take their initial and medial forms, lam and alef are one
    // ligature, and meem after alef stands alone.
    Context arabic(request("DejaVu Sans", 178));
    const std::u32string salam = decoded(178, "\xD3\xE1\xC7\xE3");
    std::vector<unsigned> alone;
    for (char32_t ch : salam) alone.push_back(arabic.shape(std::u32string(1, ch))[0].glyph);
    const auto joined = arabic.shape(salam);
    ASSERT_EQ(joined.size(), 3u);
    std::vector<unsigned> clusters;
    for (const ShapedGlyph& g : joined) clusters.push_back(g.cluster);
    EXPECT_EQ(clusters, (std::vector<unsigned>{3, 1, 0}));  // right to left
    EXPECT_NE(joined[2].glyph, alone[0]);                   // seen, joined
    EXPECT_NE(joined[1].glyph, alone[1]);                   // lam-alef
    EXPECT_NE(joined[1].glyph, alone[2]);
    EXPECT_EQ(joined[0].glyph, alone[3]);                   // meem
    // A zero-width non-joiner (0x9D) parts two beh without taking room or drawing.
    const std::u32string parted = decoded(178, "\xC8\x9D\xC8");
    const auto p = arabic.shape(parted);
    ASSERT_EQ(p.size(), 3u);
    const unsigned beh = arabic.shape(U"\u0628")[0].glyph;
    EXPECT_EQ(p[0].glyph, beh);  // both stand alone
    EXPECT_EQ(p[2].glyph, beh);
    EXPECT_EQ(p[1].x_advance, 0);
    EXPECT_NE(arabic.shape(decoded(178, "\xC8\xC8"))[0].glyph, p[0].glyph);  // joined without it
    // Latin: the extent follows the kerning.
    Context latin(request("Liberation Sans", 1));
    TextSize av, a, v;
    ASSERT_TRUE(get_text_extent(latin.dc, "AV", 2, av));
    ASSERT_TRUE(get_text_extent(latin.dc, "A", 1, a));
    ASSERT_TRUE(get_text_extent(latin.dc, "V", 1, v));
    EXPECT_LT(av.cx, a.cx + v.cx);
    // The soft hyphen of Windows-1252 draws the face's glyph, as it always did.
    TextSize with, without;
    ASSERT_TRUE(get_text_extent(latin.dc, "a\xAD" "b", 3, with));
    ASSERT_TRUE(get_text_extent(latin.dc, "ab", 2, without));
    EXPECT_GT(with.cx, without.cx);
}

// Reading order of mixed lines: the clusters of the glyphs from left to right.
TEST_F(Shaping, MixedLinesKeepEachRunsOwnOrder) {
    struct Row {
        const char* what;
        int char_set;
        const char* face;
        std::string bytes;
        std::vector<unsigned> clusters;  // left to right
    };
    const Row rows[] = {
        // raqm 123: a right-to-left line, the number reads left to right at its left end
        {"Arabic and digits", 178, "DejaVu Sans", "\xD1\xDE\xE3 123", {4, 5, 6, 3, 2, 1, 0}},
        {"digits inside Arabic", 178, "DejaVu Sans", "\xD1\xDE\xE3 45 \xD1", {7, 6, 4, 5, 3, 2, 1, 0}},
        // shalom Krom: the Latin word keeps its order, at the line's left
        {"Hebrew and a Latin word", 177, "DejaVu Sans", "\xF9\xEC\xE5\xED Krom", {5, 6, 7, 8, 4, 3, 2, 1, 0}},
        // a left-to-right line with an Arabic word at its end
        {"Latin then Arabic", 178, "DejaVu Sans", "Box \xD1\xDE\xE3", {0, 1, 2, 3, 6, 5, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Context c(request(row.face, row.char_set));
        std::vector<unsigned> clusters;
        for (const ShapedGlyph& g : c.shape(decoded(row.char_set, row.bytes))) clusters.push_back(g.cluster);
        EXPECT_EQ(clusters, row.clusters);
    }
}

TEST_F(Shaping, AFaceWithoutThaiFallsBackForTheThaiRunOnly) {
    Context c(request("Liberation Sans", 1));
    const std::string latin_file = face_file(c.dc);
    ASSERT_NE(latin_file.find("LiberationSans-Regular"), std::string::npos);
    ASSERT_FALSE(has_glyph(c.dc, U'\u0E20'));
    const std::u32string thai = U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22";
    const std::u32string line = U"Lot 12 " + thai;
    const auto shaped = c.shape(line);
    std::vector<ShapedGlyph> thai_glyphs;
    for (const ShapedGlyph& g : shaped) {
        if (g.cluster < 7) {
            EXPECT_EQ(g.face_file, latin_file) << g.cluster;
        } else {
            EXPECT_NE(g.face_file.find("Thai"), std::string::npos) << g.face_file;
            thai_glyphs.push_back(g);
        }
    }
    ASSERT_FALSE(thai_glyphs.empty());
    // The Thai run is what hb-shape gives for the Thai face at the line's em.
    if (have_hb_shape()) {
        EXPECT_EQ(ours(thai_glyphs, 7), hb_shape(thai_glyphs[0].face_file, 48, "c", thai, temp_path("hb")));
    }
    // The Latin part draws as it does alone, and the line is as long as both parts.
    TextSize whole, part;
    ASSERT_TRUE(get_text_extent_unicode(c.dc, line.data(), line.size(), whole));
    ASSERT_TRUE(get_text_extent_unicode(c.dc, line.data(), 7, part));
    long long thai_advance = 0;
    for (const ShapedGlyph& g : thai_glyphs) thai_advance += g.x_advance;
    EXPECT_EQ(whole.cx, part.cx + (thai_advance + 32) / 64);
}

// ---- pictures -----------------------------------------------------------------------

// Whether a's dot (x, y) has a black dot of b within one dot, b moved right by shift.
bool near_black(const Picture& b, long x, long y, long shift) {
    for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
            const long yy = y + dy, xx = x + dx - shift;
            if (yy >= 0 && xx >= 0 && yy < static_cast<long>(b.size()) && xx < static_cast<long>(b[yy].size()) &&
                b[yy][xx] == '#') {
                return true;
            }
        }
    return false;
}

// The share of black dots of either picture with no black dot of the other within one
// dot, each band of 32 columns compared at the horizontal shift (up to 8 dots) that fits
// it best: Pillow places glyphs by their unhinted advances, the printer's pictures by the
// hinted ones of a monochrome rendering, so a line drifts by up to a dot a glyph between
// them (DejaVu's Hebrew most). A wrong form, mark or order still disagrees in its band.
double disagreement(const Picture& ours, const Picture& theirs) {
    const long width = static_cast<long>(ours.empty() ? 0 : ours[0].size());
    long black = 0, lone_total = 0;
    for (long band = 0; band < width; band += 32) {
        long best = -1, band_black = 0;
        for (long shift = -8; shift <= 8; ++shift) {
            long lone = 0, count = 0;
            for (long y = 0; y < static_cast<long>(ours.size()); ++y)
                for (long x = band; x < std::min(width, band + 32); ++x) {
                    if (ours[y][x] == '#') {
                        ++count;
                        if (!near_black(theirs, x, y, -shift)) ++lone;
                    }
                    const long tx = x + shift;
                    if (tx >= 0 && tx < static_cast<long>(theirs[y].size()) && theirs[y][tx] == '#') {
                        ++count;
                        if (!near_black(ours, tx, y, shift)) ++lone;
                    }
                }
            if (best < 0 || lone < best) {
                best = lone;
                band_black = count;
            }
        }
        black += band_black;
        lone_total += best;
    }
    return black == 0 ? 1.0 : static_cast<double>(lone_total) / static_cast<double>(black);
}

class ShapingPictures : public Shaping {
protected:
    Picture picture(int char_set, const char* face, const std::string& bytes, int rotation = 0) {
        krom::S.SendBuffer.clear();
        krom::S.CommandBuffer.truncate(3);
        EXPECT_EQ(K_Prn_Text_TrueType_TVex(0, 0, -48, 0, face, rotation, 400, 0, 0, 0, char_set, "TT", bytes.c_str(), 0,
                                           0, 0),
                  0);
        const auto d = gfx::downloads(test::send_buffer());
        if (d.size() != 1) return {};
        return rows_of(gfx::decode_pcx(d[0].image).pixels);
    }
};

TEST_F(ShapingPictures, AgreeWithPillowsComplexLayout) {
    int status = 0;
    run(std::string(kPython) + " -c 'from PIL import features; import sys; sys.exit(0 if features.check(\"raqm\") else 3)'", status);
    if (status != 0) GTEST_SKIP() << "no Pillow with libraqm (python3-pil, libraqm0)";
    struct Row {
        const char* what;
        int char_set;
        const char* face;
        std::string bytes;
    };
    std::vector<Row> rows;
    for (const ScriptRow& s : kScripts) rows.push_back({s.what, s.char_set, s.face, s.bytes});
    rows.push_back({"Arabic and digits", 178, "DejaVu Sans", "\xD1\xDE\xE3 123 \xE3\xD1\xCD\xC8\xC7"});
    rows.push_back({"Hebrew and a Latin word", 177, "DejaVu Sans", "\xF9\xEC\xE5\xED Krom \xF2\xE5\xEC\xED"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Picture ours_picture = picture(row.char_set, row.face, row.bytes);
        ASSERT_FALSE(ours_picture.empty());
        Context c(request(row.face, row.char_set));
        TextMetrics m;
        ASSERT_TRUE(get_text_metrics(c.dc, m));
        const std::string command = std::string(kPython) + " " + kPillowText + " '" + face_file(c.dc) + "' 48 " +
                                    std::to_string(ours_picture[0].size() + 32) + " " + std::to_string(ours_picture.size()) +
                                    " " + std::to_string(m.ascent) + " " + hex(utf8(decoded(row.char_set, row.bytes)));
        Picture pillow;
        const std::string out = run(command, status);
        ASSERT_EQ(status, 0) << command;
        std::size_t at = 0;
        for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) pillow.push_back(out.substr(at, nl - at));
        ASSERT_EQ(pillow.size(), ours_picture.size());
        EXPECT_LT(disagreement(ours_picture, pillow), 0.03);
    }
}

TEST_F(ShapingPictures, TheFourEscapementsTurnTheShapedLine) {
    const std::string text = "\xD1\xDE\xE3 123 \xE3\xD1\xCD\xC8\xC7";
    Context c(request("DejaVu Sans", 178));
    TextSize s;
    ASSERT_TRUE(get_text_extent(c.dc, text.data(), text.size(), s));
    Picture by_rotation[5];
    for (int rotation = 0; rotation <= 4; ++rotation) {
        by_rotation[rotation] = picture(178, "DejaVu Sans", text, rotation);
        ASSERT_FALSE(by_rotation[rotation].empty()) << rotation;
        const bool upright = rotation <= 1 || rotation == 3;
        EXPECT_EQ(by_rotation[rotation].size(), static_cast<std::size_t>(upright ? s.cy : s.cx)) << rotation;
        EXPECT_EQ(by_rotation[rotation][0].size(), static_cast<std::size_t>(((upright ? s.cx : s.cy) + 7) / 8 * 8));
    }
    EXPECT_EQ(by_rotation[1], by_rotation[0]);
    EXPECT_EQ(by_rotation[3], turn_180(by_rotation[0]));
    EXPECT_EQ(by_rotation[2], turn_180(by_rotation[4]));
}

// The text measured and drawn black on white in the context's font; empty when either
// call fails.
Picture drawn(Context& c, const std::u32string& text) {
    TextSize s;
    if (!get_text_extent_unicode(c.dc, text.data(), text.size(), s)) return Picture{};
    MonoBitmap* bitmap = create_compatible_bitmap(c.device, s.cx, s.cy);
    GdiObject* old_bitmap = select_object(c.dc, bitmap);
    GdiObject* old_brush = select_object(c.dc, stock_object(StockObject::WhiteBrush));
    pat_blt(c.dc, 0, 0, s.cx, s.cy);
    select_object(c.dc, old_brush);
    set_background_mode(c.dc, BackgroundMode::Transparent);
    Picture p;
    if (text_out_unicode(c.dc, 0, 0, text.data(), text.size())) {
        for (int y = 0; y < bitmap->height(); ++y) {
            std::string row;
            for (int x = 0; x < bitmap->width(); ++x) row += bitmap->white_at(x, y) ? '.' : '#';
            p.push_back(row);
        }
    }
    select_object(c.dc, old_bitmap);
    delete_object(bitmap);
    return p;
}

// Threads drawing at once share the engine's faces and caches; each gets what one thread
// alone gets.
TEST_F(Shaping, ThreadsDrawingAtOnceGetTheSamePictures) {
    struct Job {
        const char* face;
        int char_set;
        int height;
        std::u32string text;
    };
    const std::vector<Job> jobs = {
        {"DejaVu Sans", 178, -30, decoded(178, "\xD1\xDE\xE3 123 \xE3\xD1\xCD\xC8\xC7")},
        {"Liberation Sans", 1, -26, U"Lot 12 \u0E20\u0E32\u0E29\u0E32"},
        {"Noto Serif Hebrew", 177, 34, decoded(177, "\xF9\xC8\xD1\xEC\xE5\xC9\xED Krom")},
        {"Liberation Serif", 1, 40, U"AVATAR Tower"},
    };
    auto draw = [](const Job& job) {
        Context c(request(job.face, job.char_set, job.height));
        return drawn(c, job.text);
    };
    std::vector<Picture> alone;
    for (const Job& job : jobs) alone.push_back(draw(job));
    for (const Picture& p : alone) ASSERT_FALSE(p.empty());
    reload_font_configuration();  // every thread starts from empty caches
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const std::size_t k = static_cast<std::size_t>(t + i) % jobs.size();
                if (draw(jobs[k]) != alone[k]) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// A font keeps the face it was first drawn with: drawn on another thread (a session moved
// to another thread) while the first thread goes on drawing in the same face and size,
// both get the pictures the text gets alone, line after changing line.
TEST_F(Shaping, AFontDrawnOnAnotherThreadSharesItsFaceSafely) {
    const LogicalFont r = request("DejaVu Sans", 178, -30);
    std::vector<std::u32string> texts;
    for (int i = 0; i < 24; ++i) {
        texts.push_back(decoded(178, "\xD1\xDE\xE3 ") + U"Lot " + char32_t(U'0' + i % 10) + char32_t(U'A' + i));
    }
    Context first(r), second(r);
    std::vector<Picture> alone;
    for (const std::u32string& t : texts) alone.push_back(drawn(first, t));
    for (const Picture& p : alone) ASSERT_FALSE(p.empty());
    int wrong_here = 0, wrong_there = 0;
    std::thread other([&] {
        for (std::size_t i = 0; i < 240; ++i) {
            if (drawn(first, texts[i % texts.size()]) != alone[i % texts.size()]) ++wrong_there;
        }
    });
    for (int i = 0; i < 240; ++i) {
        const std::size_t k = static_cast<std::size_t>(i * 7) % texts.size();
        if (drawn(second, texts[k]) != alone[k]) ++wrong_here;
    }
    other.join();
    EXPECT_EQ(wrong_here, 0);
    EXPECT_EQ(wrong_there, 0);
}

// A thread that ends lets go of the faces it opened (and their open files).
TEST_F(Shaping, ThreadsThatEndCloseTheirFaces) {
    auto open_files = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    auto draw_once = [] {
        Context c(request("Liberation Serif", 1, 40));
        EXPECT_FALSE(drawn(c, U"AVATAR").empty());
    };
    draw_once();
    const std::size_t before = open_files();
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t) workers.emplace_back(draw_once);
        for (std::thread& w : workers) w.join();
    }
    EXPECT_LE(open_files(), before + 2);
}

// ---- soft fonts -------------------------------------------------------------------------

KromLogFont log_font(const char* face, int height, int char_set) {
    KromLogFont lf;
    std::memset(&lf, 0, sizeof lf);
    lf.height = height;
    lf.weight = 400;
    lf.char_set = static_cast<std::uint8_t>(char_set);
    std::strncpy(lf.face_name, face, sizeof lf.face_name - 1);
    return lf;
}

TEST_F(Shaping, SoftFontCharactersAreDrawnAlone) {
    // Arabic letters of a soft font are their isolated forms, one record each.
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 203, log_font("DejaVu Sans", 10, 178), "\xE3\xD1"), 0);
    const std::string send = test::send_buffer();
    EXPECT_NE(send.find("\r\nES\"a\""), std::string::npos);
    // Each record's width is the isolated letter's advance with its overhangs.
    Context c(request("DejaVu Sans", 178, 20));
    for (const char* letter : {"\xE3", "\xD1"}) {
        AbcWidths abc;
        ASSERT_TRUE(get_char_abc_widths(c.dc, static_cast<unsigned char>(*letter), static_cast<unsigned char>(*letter), &abc));
        EXPECT_GT(abc.b, 0u) << "no black dots in the letter";
        const std::u32string alone = decoded(178, letter);
        EXPECT_EQ(c.shape(alone).size(), 1u);
    }
}

// ---- the font engine's caches -----------------------------------------------------------

// A font configuration of the test's own: one folder of fonts, its own cache folder. The
// configuration in use is put back at the end.
class OwnFontConfig : public GraphicsSession {
protected:
    void SetUp() override {
        GraphicsSession::SetUp();
        root_ = temp_path("fontconfig");
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/fonts");
        std::filesystem::create_directories(root_ + "/cache");
        std::ofstream(root_ + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                                "<fontconfig><dir>" << root_ << "/fonts</dir><cachedir>" << root_
                                             << "/cache</cachedir></fontconfig>\n";
        const char* old = std::getenv("FONTCONFIG_FILE");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("FONTCONFIG_FILE", (root_ + "/fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        if (had_) {
            ::setenv("FONTCONFIG_FILE", old_.c_str(), 1);
        } else {
            ::unsetenv("FONTCONFIG_FILE");
        }
        reload_font_configuration();
        GraphicsSession::TearDown();
    }
    std::string root_, old_;
    bool had_ = false;
};

TEST_F(OwnFontConfig, NoInstalledFaceMakesNoSoftFont) {
    reload_font_configuration();
    EXPECT_EQ(K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 203, log_font("Liberation Sans", 10, 1), "t"), 2386);
    EXPECT_EQ(test::message_lines(), "K_Make_SoftFont(): DownLoad Font Making False!!\n");
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 400, 0, 0, 0, "TT", "t"), 2441);
}

TEST_F(OwnFontConfig, AFaceFileCutAfterItWasFoundMakesNoSoftFont) {
    const std::string face = root_ + "/fonts/LiberationSans-Regular.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", face);
    reload_font_configuration();
    const KromLogFont font = log_font("Liberation Sans", 10, 1);
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 203, font, "t"), 0);
    // The cached face and match name the file; cut now, it can no longer be read.
    ASSERT_EQ(::truncate(face.c_str(), 1000), 0);
    krom::S.SendBuffer.clear();
    EXPECT_EQ(K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 203, font, "t"), 2386);
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 400, 0, 0, 0, "TT", "t"), 2441);
}

TEST_F(OwnFontConfig, ANewConfigurationIsLookedUpAnew) {
    reload_font_configuration();
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 400, 0, 0, 0, "TT", "t"), 2441);
    std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                               root_ + "/fonts/LiberationSans-Regular.ttf");
    reload_font_configuration();
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 400, 0, 0, 0, "TT", "t"), 0);
}

}  // namespace

// The font engine of the graphics layer: sizes, styles, turns, colours and code pages.
// Fonts come from Debian's fonts-liberation and fonts-arphic-uming; the checks are on
// structure (sizes, symmetry, which dots differ), not on one FreeType version's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/codepage.h"
#include "gdi/font.h"
#include "gdi/gdi.h"

namespace {

using namespace krom::gdi;

const char* const kUming = "/usr/share/fonts/truetype/arphic/uming.ttc";

LogicalFont request(const char* face, int height, int weight = 400) {
    LogicalFont r;
    r.face_name = face;
    r.height = height;
    r.weight = weight;
    return r;
}

// A white w x h bitmap in a memory context of a virtual 203-dpi device, with a font.
struct Page {
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    MonoBitmap* bitmap = nullptr;
    GdiObject* old_bitmap = nullptr;
    Font* font = nullptr;
    GdiObject* old_font = nullptr;

    Page(int w, int h, Font* f) : font(f) {
        bitmap = create_compatible_bitmap(device, w, h);
        old_bitmap = select_object(dc, bitmap);
        GdiObject* old_brush = select_object(dc, stock_object(StockObject::WhiteBrush));
        pat_blt(dc, 0, 0, w, h);
        select_object(dc, old_brush);
        set_background_mode(dc, BackgroundMode::Transparent);
        if (font != nullptr) old_font = select_object(dc, font);
    }
    Page(int w, int h, const LogicalFont& r) : Page(w, h, create_font(r)) {}
    ~Page() {
        if (font != nullptr) {
            select_object(dc, old_font);
            delete_object(font);
        }
        select_object(dc, old_bitmap);
        delete_object(bitmap);
        delete_dc(dc);
        delete_dc(device);
    }
    TextSize extent(const std::string& text) {
        TextSize s;
        EXPECT_TRUE(get_text_extent(dc, text.data(), text.size(), s));
        return s;
    }
    // Rows of '#' (black) and '.', top-down.
    std::vector<std::string> picture() const {
        std::vector<std::string> rows;
        for (int y = 0; y < bitmap->height(); ++y) {
            std::string row;
            for (int x = 0; x < bitmap->width(); ++x) row += bitmap->white_at(x, y) ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    }
    int black() const {
        int n = 0;
        for (const std::string& r : picture()) n += static_cast<int>(std::count(r.begin(), r.end(), '#'));
        return n;
    }
};

std::vector<std::string> turn_180(const std::vector<std::string>& p) {
    std::vector<std::string> out(p.rbegin(), p.rend());
    for (std::string& r : out) std::reverse(r.begin(), r.end());
    return out;
}

// The picture turned a quarter counter-clockwise.
std::vector<std::string> turn_left(const std::vector<std::string>& p) {
    const std::size_t h = p.size(), w = h ? p[0].size() : 0;
    std::vector<std::string> out(w, std::string(h, '.'));
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) out[w - 1 - x][y] = p[y][x];
    return out;
}

TEST(FontLayer, HeightSignConvention) {
    // Above 0 the cell is exactly the height; below 0 the em is, and the cell is taller.
    Page cell(8, 8, request("Liberation Serif", 40));
    TextMetrics m;
    ASSERT_TRUE(get_text_metrics(cell.dc, m));
    EXPECT_EQ(m.height, 40);
    EXPECT_EQ(m.ascent + m.descent, 40);
    EXPECT_GT(m.internal_leading, 0);
    EXPECT_EQ(cell.extent("Hg").cy, 40);

    Page em(8, 8, request("Liberation Serif", -40));
    ASSERT_TRUE(get_text_metrics(em.dc, m));
    EXPECT_EQ(m.height - m.internal_leading, 40);
    EXPECT_GT(m.height, 40);

    Page deflt(8, 8, request("Liberation Serif", 0));
    ASSERT_TRUE(get_text_metrics(deflt.dc, m));
    EXPECT_EQ(m.height - m.internal_leading, 34);  // 12 points at 203 dpi
}

TEST(FontLayer, ExtentIsTheSumOfAdvancesWithKerning) {
    Page p(8, 8, request("Liberation Sans", 40));
    const TextSize a = p.extent("A"), v = p.extent("V"), av = p.extent("AV");
    EXPECT_LT(av.cx, a.cx + v.cx);  // the face kerns A and V
    const TextSize h = p.extent("H"), hh = p.extent("HH");
    EXPECT_EQ(hh.cx, 2 * h.cx);     // and not H and H
    EXPECT_EQ(p.extent("").cx, 0);
    AbcWidths abc[2];
    ASSERT_TRUE(get_char_abc_widths(p.dc, 'A', 'B', abc));
    EXPECT_EQ(abc[0].a + static_cast<int>(abc[0].b) + abc[0].c, a.cx);
    EXPECT_GT(abc[0].b, 0u);
    AbcWidths space;
    ASSERT_TRUE(get_char_abc_widths(p.dc, ' ', ' ', &space));
    EXPECT_EQ(space.b, 0u);
    EXPECT_EQ(space.c, p.extent(" ").cx);
}

TEST(FontLayer, WidthScalesTheAverageCharacter) {
    LogicalFont narrow = request("Liberation Sans", 40), wide = narrow;
    narrow.width = 10;
    wide.width = 30;
    Page n(8, 8, narrow), w(8, 8, wide);
    TextMetrics m;
    ASSERT_TRUE(get_text_metrics(w.dc, m));
    EXPECT_EQ(m.ave_char_width, 30);
    EXPECT_EQ(m.height, 40);
    const int cn = n.extent("abcdefghij").cx, cw = w.extent("abcdefghij").cx;
    EXPECT_NEAR(cw, 3 * cn, cn / 4);
}

TEST(FontLayer, FacesResolveThroughFontconfig) {
    Page times(8, 8, request("Times New Roman", 30));
    EXPECT_NE(face_file(times.dc).find("LiberationSerif-Regular"), std::string::npos) << face_file(times.dc);
    Page bold(8, 8, request("Times New Roman", 30, 700));
    EXPECT_NE(face_file(bold.dc).find("LiberationSerif-Bold"), std::string::npos) << face_file(bold.dc);
    Page unknown(8, 8, request("No Such Face Anywhere", 30));
    EXPECT_FALSE(face_file(unknown.dc).empty());
    // The field holds 31 characters: the rest of a longer name is never looked at.
    Page cut(8, 8, request("Liberation Serif                              trailing words", 30));
    EXPECT_FALSE(face_file(cut.dc).empty());
}

TEST(FontLayer, BoldHasMoreBlack) {
    for (const char* face : {"Liberation Serif", "Liberation Mono"}) {
        Page regular(400, 48, request(face, 40, 400)), bold(400, 48, request(face, 40, 700));
        ASSERT_TRUE(text_out(regular.dc, 0, 0, "Label 123", 9));
        ASSERT_TRUE(text_out(bold.dc, 0, 0, "Label 123", 9));
        EXPECT_GT(bold.black(), regular.black() * 11 / 10) << face;
    }
}

TEST(FontLayer, SynthesisedBoldAndSlantFromAFile) {
    // A font file has one style; bold and italic are made from its outlines.
    const std::string file = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    LogicalFont r = request("", 40);
    Font* plain_font = create_font_from_file(file, r);
    ASSERT_NE(plain_font, nullptr);
    Page plain(400, 48, plain_font);
    r.weight = 700;
    Page bold(400, 48, create_font_from_file(file, r));
    r.weight = 400;
    r.italic = 1;
    Page slanted(400, 48, create_font_from_file(file, r));
    for (Page* p : {&plain, &bold, &slanted}) ASSERT_TRUE(text_out(p->dc, 0, 0, "IIII", 4));
    EXPECT_GT(bold.black(), plain.black() * 11 / 10);
    EXPECT_GT(bold.extent("IIII").cx, plain.extent("IIII").cx);
    EXPECT_EQ(slanted.extent("IIII").cx, plain.extent("IIII").cx);
    EXPECT_NE(slanted.picture(), plain.picture());
    // The slant leans right: the stem's top row starts further right than its bottom row.
    AbcWidths up, lean;
    ASSERT_TRUE(get_char_abc_widths(plain.dc, 'I', 'I', &up));
    ASSERT_TRUE(get_char_abc_widths(slanted.dc, 'I', 'I', &lean));
    EXPECT_GT(lean.b, up.b);

    EXPECT_EQ(create_font_from_file("/nonexistent/font.ttf", r), nullptr);
    EXPECT_EQ(create_font_from_file("/etc/hostname", r), nullptr);
}

TEST(FontLayer, EscapementTurnsAboutTheReferencePoint) {
    const LogicalFont base = request("Liberation Sans", 30);
    Page probe(8, 8, base);
    const TextSize s = probe.extent("Rg4");
    auto draw = [&](int esc, int w, int h, int x, int y) {
        LogicalFont r = base;
        r.escapement = esc;
        Page p(w, h, r);
        EXPECT_TRUE(text_out(p.dc, x, y, "Rg4", 3));
        EXPECT_GT(p.black(), 0);
        return p.picture();
    };
    const auto e0 = draw(0, s.cx, s.cy, 0, 0);
    EXPECT_EQ(draw(1800, s.cx, s.cy, s.cx, s.cy), turn_180(e0));
    const auto e900 = draw(900, s.cy, s.cx, 0, s.cx);
    EXPECT_EQ(e900, turn_left(e0));
    EXPECT_EQ(draw(2700, s.cy, s.cx, s.cy, 0), turn_180(e900));
}

TEST(FontLayer, TextIsClippedAtTheBitmapsEdges) {
    // The same text drawn at other origins, also partly outside, is the same picture moved.
    Page home(80, 40, request("Liberation Sans", 30));
    ASSERT_TRUE(text_out(home.dc, 0, 0, "Wg8", 3));
    const auto base = home.picture();
    for (const auto& [dx, dy] : {std::pair{3, 0}, {-5, -3}, {-11, 7}, {61, 2}, {9, 30}}) {
        Page moved(80, 40, request("Liberation Sans", 30));
        ASSERT_TRUE(text_out(moved.dc, dx, dy, "Wg8", 3));
        const auto pic = moved.picture();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) {
                const int sx = x - dx, sy = y - dy;
                const char want = sx >= 0 && sy >= 0 && sx < 80 && sy < 40 ? base[sy][sx] : '.';
                ASSERT_EQ(pic[y][x], want) << "origin " << dx << "," << dy << " at " << x << "," << y;
            }
    }
}

TEST(FontLayer, OpaqueBackgroundFillsTheExtent) {
    Page p(64, 40, request("Liberation Sans", 30));
    const TextSize s = p.extent("OK");
    set_text_color(p.dc, kWhite);
    set_background_color(p.dc, kBlack);
    set_background_mode(p.dc, BackgroundMode::Opaque);
    ASSERT_TRUE(text_out(p.dc, 0, 0, "OK", 2));
    const auto pic = p.picture();
    int white_inside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x < s.cx && y < s.cy;
            if (!inside) {
                EXPECT_EQ(pic[y][x], '.') << x << "," << y;
            }
            if (inside && pic[y][x] == '.') ++white_inside;
        }
    EXPECT_GT(white_inside, 20);                 // the letters
    EXPECT_LT(white_inside, s.cx * s.cy / 2);    // on a black box
    // Transparent: a white text on white leaves the page white.
    Page q(64, 40, request("Liberation Sans", 30));
    set_text_color(q.dc, kWhite);
    ASSERT_TRUE(text_out(q.dc, 0, 0, "OK", 2));
    EXPECT_EQ(q.black(), 0);
}

TEST(FontLayer, UnderlineAndStrikeOutCrossTheAdvance) {
    LogicalFont r = request("Liberation Sans", 40);
    Page plain(200, 40, r);
    r.underline = 1;
    Page under(200, 40, r);
    r.underline = 0;
    r.strike_out = 1;
    Page strike(200, 40, r);
    const int cx = plain.extent("a a").cx;
    for (Page* p : {&plain, &under, &strike}) ASSERT_TRUE(text_out(p->dc, 0, 0, "a a", 3));
    auto full_rows = [&](const Page& p) {
        std::vector<int> rows;
        const auto pic = p.picture();
        for (int y = 0; y < 40; ++y)
            if (pic[y].substr(0, cx) == std::string(cx, '#') && pic[y][cx] == '.') rows.push_back(y);
        return rows;
    };
    EXPECT_TRUE(full_rows(plain).empty());
    TextMetrics m;
    ASSERT_TRUE(get_text_metrics(under.dc, m));
    const auto u = full_rows(under), st = full_rows(strike);
    ASSERT_FALSE(u.empty());
    ASSERT_FALSE(st.empty());
    EXPECT_GE(u.front(), m.ascent);  // below the baseline
    EXPECT_LT(st.back(), m.ascent);  // above it
}

TEST(FontLayer, CodePagesDecodeThroughIconv) {
    struct Row {
        int char_set;
        std::string bytes;
        std::u32string chars;
    };
    const Row table[] = {
        {1, "A\xE9\x80", U"A\u00E9\u20AC"},
        {0, "\x81", {kUnmapped}},
        {2, "A", {kSymbolBase + 'A'}},
        {128, "\x82\xA0\xB1", U"\u3042\uFF71"},
        {129, "\xB0\xA1", U"\uAC00"},
        {134, "\xD6\xD0", U"\u4E2D"},
        {136, "\xA4\xA4" "a\xA4", {U'\u4E2D', 'a', kUnmapped}},  // a lead byte at the end stands alone
        {136, "\xA4 ", {kUnmapped, ' '}},                       // and before a byte that is no trail
        {161, "\xE1", U"\u03B1"},
        {162, "\xF0", U"\u011F"},
        {163, "\xE0", U"\u00E0"},
        {177, "\xE0", U"\u05D0"},
        {178, "\xC7", U"\u0627"},
        {186, "\xE0", U"\u0105"},
        {204, "\xC0", U"\u0410"},
        {222, "\xA1", U"\u0E01"},
        {238, "\xB9", U"\u0105"},
        {255, "\x80\xDB", U"\u00C7\u2588"},
        {77, "\xE9", U"\u00E9"},
    };
    for (const Row& row : table) {
        std::u32string out;
        ASSERT_TRUE(decode_text(row.char_set, row.bytes.data(), row.bytes.size(), out));
        EXPECT_EQ(out, row.chars) << "char set " << row.char_set;
    }
}

TEST(FontLayer, BytesDrawTheirCodePagesGlyphs) {
    // Windows-1252 0xE9 is U+00E9.
    Page bytes(64, 40, request("Liberation Sans", 30)), chars(64, 40, request("Liberation Sans", 30));
    ASSERT_TRUE(text_out(bytes.dc, 0, 0, "\xE9", 1));
    ASSERT_TRUE(text_out_unicode(chars.dc, 0, 0, U"\u00E9", 1));
    EXPECT_GT(bytes.black(), 0);
    EXPECT_EQ(bytes.picture(), chars.picture());

    // A byte the code page leaves out draws the face's missing glyph.
    Page missing(64, 40, request("Liberation Sans", 30)), notdef(64, 40, request("Liberation Sans", 30));
    ASSERT_TRUE(text_out(missing.dc, 0, 0, "\x81", 1));
    const char32_t none = kUnmapped;
    ASSERT_TRUE(text_out_unicode(notdef.dc, 0, 0, &none, 1));
    EXPECT_GT(missing.black(), 0);
    EXPECT_EQ(missing.picture(), notdef.picture());

    // A Big5 pair in a CJK face is one CJK glyph.
    LogicalFont big5 = request("", 24);
    big5.char_set = 136;
    Font* file_font = create_font_from_file(kUming, big5);
    if (file_font == nullptr) GTEST_SKIP() << "no " << kUming << " (fonts-arphic-uming)";
    Page cjk(32, 24, file_font), cjk_chars(32, 24, create_font_from_file(kUming, big5));
    TextSize s;
    ASSERT_TRUE(get_text_extent(cjk.dc, "\xA4\xA4", 2, s));
    EXPECT_EQ(s.cy, 24);
    EXPECT_GE(s.cx, 20);  // one full-width cell, not two narrow ones
    ASSERT_TRUE(text_out(cjk.dc, 0, 0, "\xA4\xA4", 2));
    ASSERT_TRUE(text_out_unicode(cjk_chars.dc, 0, 0, U"\u4E2D", 1));
    EXPECT_GT(cjk.black(), 20);
    EXPECT_EQ(cjk.picture(), cjk_chars.picture());
    EXPECT_TRUE(has_glyph(cjk.dc, U'\u4E2D'));
    EXPECT_FALSE(has_glyph(cjk.dc, U'\U0010FFFD'));

    // By face name, the Traditional Chinese character set finds a face with the glyph,
    // also when the name is a Latin face's.
    for (const char* face : {"", "Arial", "MingLiU"}) {
        LogicalFont named = request(face, 24);
        named.char_set = 136;
        Page by_lang(32, 24, named);
        EXPECT_TRUE(has_glyph(by_lang.dc, U'\u4E2D')) << face << ": " << face_file(by_lang.dc);
    }
    // The default set keeps the face asked for.
    Page latin(32, 24, request("Arial", 24));
    EXPECT_NE(face_file(latin.dc).find("LiberationSans"), std::string::npos);
}

TEST(FontLayer, MulDivRoundsToNearest) {
    struct Row {
        int a, b, c, want;
    };
    const Row table[] = {{10, 300, 100, 30}, {10, 203, 100, 20}, {25, 203, 100, 51}, {-25, 203, 100, -51},
                         {1, 1, 2, 1},       {-1, 1, 2, -1},     {5, 5, 0, -1},       {0x7FFFFFFF, 2, 1, -1}};
    for (const Row& r : table) EXPECT_EQ(mul_div(r.a, r.b, r.c), r.want) << r.a << "*" << r.b << "/" << r.c;
}

TEST(FontLayer, NoFontNoDrawing) {
    Page p(16, 16, nullptr);
    TextSize s;
    // The system font of a fresh memory context draws too.
    EXPECT_TRUE(get_text_extent(p.dc, "a", 1, s));
    EXPECT_GT(s.cy, 0);
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    // A device context without a bitmap of its own has nothing to draw on.
    EXPECT_FALSE(text_out(device, 0, 0, "a", 1));
    delete_dc(device);
}

}  // namespace

// TrueType text as a picture: sizes, turns, styles, colours and code pages, decoded back
// from the PCX image sent; refusals and what the label receives.
#include <algorithm>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "gdi/gdi.h"
#include "session/alloc.h"
#include "test_graphics_support.h"

namespace {

using gfx::rows_of;
using gfx::turn_180;

using gfx::GraphicsSession;
using Picture = std::vector<std::string>;  // rows of '#' (black) and '.'

// The arguments of one call, with defaults that draw plain upright black text. Tests change single
// fields, so a difference between two pictures comes from the field changed.
struct Text {
    int height = 40, width = 0;
    const char* face = "Liberation Sans";
    int rotation = 0, weight = 400, italic = 0, underline = 0, strike = 0, char_set = 1;
    const char* data = "Krom 42";
    int opaque = 0;
    unsigned text_color = 0, back_color = 0;
};

// Goes through the call with the longest argument list. The name and position are kept out of Text
// because they affect the download's name and the placement line, not the dots.
int draw(const Text& t, const char* name = "TT", int x = 10, int y = 20) {
    return K_Prn_Text_TrueType_TVex(x, y, t.height, t.width, t.face, t.rotation, t.weight, t.italic, t.underline,
                                    t.strike, t.char_set, name, t.data, t.opaque, t.text_color, t.back_color);
}

// The number of black dots, used to compare how heavy two pictures are and to recognise blank
// ones.
int black(const Picture& p) {
    int n = 0;
    for (const std::string& r : p) n += static_cast<int>(std::count(r.begin(), r.end(), '#'));
    return n;
}

// The text drawn by the font layer alone on a virtual 203-dpi device, unturned: its
// extent and picture (the characters given as code points).
struct Reference {
    krom::gdi::TextSize size;
    Picture picture;
};
// Only height, width, weight and face are taken over from t. Rotation, italic, underline, strike,
// character set and colours are ignored, so the result can stand only for upright, unstyled black
// text. The caller passes the code points itself, which keeps code page conversion out of the
// reference.
Reference reference(const Text& t, const std::u32string& chars) {
    using namespace krom::gdi;
    LogicalFont r;
    r.height = t.height;
    r.width = t.width;
    r.weight = t.weight;
    r.face_name = t.face;
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    Font* font = create_font(r);
    GdiObject* old_font = select_object(dc, font);
    Reference out;
    EXPECT_TRUE(get_text_extent_unicode(dc, chars.data(), chars.size(), out.size));
    // Rows are padded to whole bytes as in the image sent: an extent of 101 gives 108 / 8 = 13
    // bytes, or 104 dots.
    const int w8 = (out.size.cx + 7) / 8 * 8;
    MonoBitmap* bitmap = create_compatible_bitmap(device, w8, out.size.cy);
    GdiObject* old_bitmap = select_object(dc, bitmap);
    pat_blt(dc, 0, 0, w8, out.size.cy);  // the fresh context holds the white brush
    set_background_mode(dc, BackgroundMode::Transparent);
    EXPECT_TRUE(text_out_unicode(dc, 0, 0, chars.data(), chars.size()));
    for (int y = 0; y < bitmap->height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap->width(); ++x) row += bitmap->white_at(x, y) ? '.' : '#';
        out.picture.push_back(row);
    }
    // The bitmap and font are taken out of the context before they are deleted, and the contexts
    // go last.
    select_object(dc, old_bitmap);
    select_object(dc, old_font);
    delete_object(bitmap);
    delete_object(font);
    delete_dc(dc);
    delete_dc(device);
    return out;
}

class TrueType : public GraphicsSession {
protected:
    void clear_label() {
        krom::S.SendBuffer.clear();
        // Keeps the three bytes of "N" CR LF that open the label, so that later comparisons of the
        // command buffer still begin with them.
        krom::S.CommandBuffer.truncate(3);
    }
    // The picture of one call.
    Picture picture(const Text& t) {
        clear_label();
        EXPECT_EQ(draw(t), 0);
        const auto d = gfx::downloads(test::send_buffer());
        EXPECT_EQ(d.size(), 1u);
        if (d.empty()) return {};
        const gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
        EXPECT_EQ(pcx.error, "");
        return rows_of(pcx.pixels);
    }
};

TEST_F(TrueType, DownloadsAndPlacesTheGraphic) {
    Text t;
    ASSERT_EQ(draw(t, "PRICE", 100, 50), 0);
    const auto d = gfx::downloads(test::send_buffer());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].name, "PRICE");
    EXPECT_EQ(gfx::decode_pcx(d[0].image).error, "");
    EXPECT_BYTES("N\r\nGG100,50,\"PRICE\"\r\n", test::command_buffer());
    EXPECT_EQ(test::message_lines(), "");
    // Each call downloads its own image, ahead of every placement line.
    ASSERT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 0, 0, 0, 0, "PRICE", "9.99"), 0);
    // This variant takes a width, here 12, after the height. Using the name PRICE for a third time
    // still sends a new image.
    ASSERT_EQ(K_Prn_Text_TrueType_W(0, 90, 30, 12, "Liberation Sans", 0, 0, 0, 0, 0, "PRICE", "9.99"), 0);
    EXPECT_EQ(gfx::downloads(test::send_buffer()).size(), 3u);
    EXPECT_BYTES("N\r\nGG100,50,\"PRICE\"\r\nGG0,0,\"PRICE\"\r\nGG0,90,\"PRICE\"\r\n", test::command_buffer());
}

TEST_F(TrueType, SurfaceFollowsTheMeasuredExtent) {
    Text t;
    t.data = "Shipping label 7";
    const Reference ref = reference(t, U"Shipping label 7");
    // The extents rounded up to multiples of 8. The cell of 40 dots is one already, so the
    // quarter-turned pictures are 40 columns wide.
    const int cx = ref.size.cx, cy = ref.size.cy, r8x = (cx + 7) / 8 * 8, r8y = (cy + 7) / 8 * 8;
    ASSERT_EQ(cy, 40);
    Picture by_rotation[5];
    for (int rotation = 0; rotation <= 4; ++rotation) {
        SCOPED_TRACE(rotation);
        t.rotation = rotation;
        by_rotation[rotation] = picture(t);
        const Picture& p = by_rotation[rotation];
        ASSERT_FALSE(p.empty());
        // Rotations 0, 1 and 3 keep the line horizontal, while 2 and 4 are quarter turns that swap
        // the sides. Only the row length is rounded to whole bytes; the number of rows is the
        // exact extent.
        const bool upright = rotation <= 1 || rotation == 3;
        EXPECT_EQ(static_cast<int>(p[0].size()), upright ? r8x : r8y);
        EXPECT_EQ(static_cast<int>(p.size()), upright ? cy : cx);
        EXPECT_GT(black(p), 0);
    }
    // Unturned, the picture is what the font layer draws.
    EXPECT_EQ(by_rotation[0], ref.picture);
    // Rotation 1 draws the same as 0, rotation 3 is the half turn of it, and 2 and 4 are half
    // turns of each other.
    EXPECT_EQ(by_rotation[1], by_rotation[0]);
    EXPECT_EQ(by_rotation[3], turn_180(by_rotation[0]));
    EXPECT_EQ(by_rotation[2], turn_180(by_rotation[4]));
    // The columns added by the rounding stay white: on the right at 0 and 4, on the left at 2 and 3.
    for (int y = 0; y < cy; ++y) EXPECT_EQ(by_rotation[0][y].substr(cx), std::string(r8x - cx, '.'));
    for (const std::string& row : by_rotation[2]) EXPECT_EQ(row.substr(0, r8y - cy), std::string(r8y - cy, '.'));
}

TEST_F(TrueType, AText101By40) {
    // Letters chosen by their measured advances so that the line is exactly 101 dots long.
    Text t;
    std::vector<std::pair<char, int>> letters;
    // Each letter is measured by itself, so adding up these widths gives a line's length only if
    // the font layer does not adjust pairs. The measurement of the finished text below confirms
    // that.
    for (char c : std::string("il.1aW mT")) letters.push_back({c, reference(t, std::u32string(1, c)).size.cx});
    // One entry for each length from 0 to 101, hence 102.
    std::vector<std::string> reach(102);  // the shortest text found for each length
    std::vector<bool> found(102, false);
    found[0] = true;
    for (int len = 1; len <= 101; ++len)
        for (const auto& [c, w] : letters)
            if (w > 0 && w <= len && found[len - w] && !found[len]) {
                found[len] = true;
                reach[len] = reach[len - w] + c;
            }
    if (!found[101]) GTEST_SKIP() << "no text of these letters measures 101 dots";
    // The pointer stays valid because reach is not changed after this.
    t.data = reach[101].c_str();
    std::u32string chars(reach[101].begin(), reach[101].end());
    ASSERT_EQ(reference(t, chars).size.cx, 101) << reach[101];
    for (int rotation = 0; rotation <= 4; ++rotation) {
        t.rotation = rotation;
        const Picture p = picture(t);
        ASSERT_FALSE(p.empty());
        const bool upright = rotation != 2 && rotation != 4;
        // 101 dots are padded to 104 along the row. After a quarter turn the 101 becomes the
        // number of rows, which needs no padding, and the 40 columns are whole bytes already.
        EXPECT_EQ(p[0].size(), upright ? 104u : 40u) << rotation;
        EXPECT_EQ(p.size(), upright ? 40u : 101u) << rotation;
    }
}

TEST_F(TrueType, WeightAndStyles) {
    Text t;
    const Picture regular = picture(t);
    t.weight = 0;
    // Weight 0 gives the same picture as 400.
    EXPECT_EQ(picture(t), regular);
    t.weight = 700;
    const Picture bold = picture(t);
    // Bold must have more than a tenth more black: a regular picture of 1000 dots needs over 1100.
    // A mere difference between the pictures would not show that the strokes got thicker.
    EXPECT_GT(black(bold), black(regular) * 11 / 10);
    t.weight = 900;
    EXPECT_FALSE(picture(t).empty());
    t.weight = 400;
    t.italic = 1;
    EXPECT_NE(picture(t), regular);
    t.italic = 0;
    t.underline = 1;
    const Picture under = picture(t);
    // The underline begins at column 0, so some row must open with eight black dots.
    EXPECT_TRUE(std::any_of(under.begin(), under.end(), [](const std::string& r) { return r.substr(0, 8) == "########"; }));
    // The null face is "Times New Roman".
    Text times, null_face;
    times.face = "Times New Roman";
    null_face.face = nullptr;
    EXPECT_EQ(picture(null_face), picture(times));
    // The null face must not end up as Liberation Sans, the default of these tests.
    EXPECT_NE(picture(times), regular);
}

TEST_F(TrueType, AFaceNameIsCutTo31Characters) {
    // Past the request's field the name is not read. fontconfig ignores the blanks, so the
    // first 31 characters name Liberation Serif and the whole name no face at all.
    const std::string first31 = "Liberation Serif               ";
    ASSERT_EQ(first31.size(), 31u);
    const std::string name = first31 + "Condensed Extra";
    Text serif, longer, unknown;
    serif.face = "Liberation Serif";
    longer.face = name.c_str();
    // The long name without its blanks. If the name were read to its end, the picture would be
    // expected to match this one.
    unknown.face = "LiberationSerifCondensedExtra";
    const Picture p = picture(longer);
    EXPECT_EQ(p, picture(serif));
    EXPECT_NE(p, picture(unknown));
}

TEST_F(TrueType, OpaqueWhiteOnBlackInvertsTheBox) {
    Text t;
    t.data = "Opaque 7";
    // Needed only for the measured width, which marks where the coloured box ends.
    const Reference ref = reference(t, U"Opaque 7");
    const Picture plain = picture(t);
    t.opaque = 1;
    t.text_color = 0xFFFFFF;
    t.back_color = 0x000000;
    const Picture inverted = picture(t);
    ASSERT_EQ(inverted.size(), plain.size());
    for (std::size_t y = 0; y < plain.size(); ++y) {
        for (std::size_t x = 0; x < plain[y].size(); ++x) {
            const bool inside = static_cast<int>(x) < ref.size.cx;
            // Inside the measured extent every dot is the opposite of the plain picture. The
            // columns that pad the row to whole bytes lie outside the box and stay white, whatever
            // the background colour.
            const char want = inside ? (plain[y][x] == '#' ? '.' : '#') : '.';
            ASSERT_EQ(inverted[y][x], want) << x << "," << y;
        }
    }
    // Colours become black or white by luminance: dark blue text on a light yellow box.
    t.text_color = 0x800000;
    t.back_color = 0x80FFFF;
    EXPECT_EQ(picture(t), plain);
}

TEST_F(TrueType, CodePagesOfTheCharacterSet) {
    // Windows-1252 0xE9 is U+00E9, whichever of the default and ANSI sets.
    Text t;
    // The reference is given as a code point, so the pictures agree only if the byte was converted
    // through the right code page.
    t.data = "caf\xE9";
    const Picture cafe = picture(t);
    EXPECT_EQ(cafe, reference(t, U"caf\u00E9").picture);
    t.char_set = 0;
    EXPECT_EQ(picture(t), cafe);
    // Cyrillic reads the same byte as another letter.
    t.char_set = 204;
    EXPECT_EQ(picture(t), reference(t, U"caf\u0439").picture);

    // A Big5 pair is one CJK character of a Traditional Chinese face.
    Text big5;
    big5.face = "AR PL UMing TW";
    big5.height = 24;
    big5.char_set = 136;
    // Two bytes that form one character. Read one at a time they would give two characters and a
    // wider picture.
    big5.data = "\xA4\xA4";
    const Reference zhong = reference(big5, U"\u4E2D");
    // A blank reference means that the machine has no face with this character; the comparison
    // would then prove nothing.
    if (black(zhong.picture) == 0) GTEST_SKIP() << "no Traditional Chinese face (fonts-arphic-uming)";
    const Picture p = picture(big5);
    EXPECT_EQ(p, zhong.picture);
    EXPECT_GT(black(p), 30);
}

TEST_F(TrueType, Refusals) {
    struct Row {
        const char* what;
        int x, y;
        const char* name;
        const char* data;
        int height, rotation, weight;
        int code;
        const char* message;
    };
    // Long enough that at height 400 the line exceeds the limit on a picture's width, and after a
    // quarter turn the limit on its height.
    const std::string long_text(300, 'W');
    // Bad positions, names, data and sizes give 2441 under the caption of the outer function. A
    // bad rotation gives 3020 and a bad weight 3021, both reported by the function that draws the
    // font.
    const Row rows[] = {
        {"x", -1, 0, "N", "a", 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"y", 0, -1, "N", "a", 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"null name", 0, 0, nullptr, "a", 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"null data", 0, 0, "N", nullptr, 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"CR LF in name", 0, 0, "N\r\nP1", "a", 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"quote in name", 0, 0, "N\"", "a", 40, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"height", 0, 0, "N", "a", 70000, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"too wide", 0, 0, "N", long_text.c_str(), 400, 0, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"too tall turned", 0, 0, "N", long_text.c_str(), 400, 2, 0, 2441, "On_Text_TrueType(): Variable is error!\n"},
        {"rotation 5", 0, 0, "N", "a", 40, 5, 0, 3020, "On_FontToGraphic(): The Fspin for truetype is error!\n"},
        {"rotation -1", 0, 0, "N", "a", 40, -1, 0, 3020, "On_FontToGraphic(): The Fspin for truetype is error!\n"},
        {"weight 901", 0, 0, "N", "a", 40, 0, 901, 3021, "On_FontToGraphic(): The FWeight for truetype is error!\n"},
        {"weight -1", 0, 0, "N", "a", 40, 0, -1, 3021, "On_FontToGraphic(): The FWeight for truetype is error!\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        test::messages().clear();
        EXPECT_EQ(K_Prn_Text_TrueType(r.x, r.y, r.height, "Liberation Sans", r.rotation, r.weight, 0, 0, 0, r.name,
                                      r.data),
                  r.code);
        EXPECT_EQ(test::message_lines(), r.message);
        // A refused call leaves neither an image nor a placement line, so the label can be
        // continued as if the call had not been made.
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    // Without messages the codes are the same.
    K_Set_DebugDialog(0);
    test::messages().clear();
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 40, nullptr, 9, 0, 0, 0, 0, "N", "a"), 3020);
    EXPECT_EQ(test::message_lines(), "");
}

TEST_F(TrueType, EmptyTextIsABlankPicture) {
    Text t;
    t.data = "";
    const Picture p = picture(t);
    ASSERT_EQ(p.size(), 40u);
    // Rounding an extent of 0 up to a multiple of 8 would still give 0, so the picture has a
    // minimum width of one byte. The height remains that of the font.
    EXPECT_EQ(p[0].size(), 8u);
    EXPECT_EQ(black(p), 0);
}

TEST_F(TrueType, AllocationFailuresLeaveNothingBehind) {
    int rc = -1;
    // Each pass lets the planned allocation failure strike later, until the call gets through with
    // 0. The bound of 40 ends the loop should that not happen, and the check after it then fails.
    for (int nth = 1; nth < 40 && rc != 0; ++nth) {
        SCOPED_TRACE(nth);
        clear_label();
        krom::test_fail_alloc_after(nth);
        rc = draw(Text{});
        // Switched off straight after the call, so that no later allocation is made to fail by the
        // same setting.
        krom::test_fail_alloc_after(0);
        if (rc == 0) break;
        // Which of the two codes comes back depends on the step that ran out of memory. In either
        // case nothing may have reached the label.
        EXPECT_TRUE(rc == 2441 || rc == 3070) << rc;
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    EXPECT_EQ(rc, 0);
}

class TrueTypeNoPrinter : public test::Session {
protected:
    // Its one marked printer's device cannot be opened: the search fails.
    TrueTypeNoPrinter() { no_printers.add("label", "TRHDRV.PPD", 0); }
    fake_spooler::FakeSpooler no_printers;
};

TEST_F(TrueTypeNoPrinter, NeedsTheReferencePrinter) {
    // The rotation and weight are checked before the printer is looked for.
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 40, nullptr, 7, 0, 0, 0, 0, "N", "a"), 3020);
    // The first call has left its own message about the rotation, while the comparison below
    // expects only the one about the printer.
    test::messages().clear();
    EXPECT_EQ(K_Prn_Text_TrueType(0, 0, 40, nullptr, 0, 0, 0, 0, 0, "N", "a"), 3000);
    EXPECT_EQ(test::message_lines(), "On_CreatePrinterDC(): The default printer DC is created failed.\n");
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

}  // namespace

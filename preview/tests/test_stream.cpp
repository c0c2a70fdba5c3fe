// Small command streams, one per command family, and the picture facts each must produce.
#include <functional>

#include "preview_support.h"

namespace {

using krompreview::Label;
using preview_test::black_bounds;
using preview_test::black_in;
using preview_test::render;

// A 1-bit PCX picture from rows of '#' (black) and '.' (white), every byte written as a run.
std::string pcx(const std::vector<std::string>& rows) {
    // The first row sets the width, so rows must not be empty and no row may be shorter than the
    // first.
    int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    // Bytes per line are rounded up to an even number: 8 dots need one byte and get two, 17 dots
    // need three and get four.
    int bpl = ((w + 7) / 8 + 1) / 2 * 2;
    std::string out(128, '\0');
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = 1;
    // Last column and last row go in low byte first, so pictures wider or higher than 256 dots
    // work too.
    out[8] = static_cast<char>((w - 1) & 0xFF), out[9] = static_cast<char>((w - 1) >> 8);
    out[10] = static_cast<char>((h - 1) & 0xFF), out[11] = static_cast<char>((h - 1) >> 8);
    out[65] = 1;
    out[66] = static_cast<char>(bpl), out[68] = 1;
    for (const auto& r : rows)
        for (int b = 0; b < bpl; ++b) {
            unsigned char byte = 0xFF;  // 1 is white
            // The leftmost dot is the highest bit. Dots past the width keep their 1 and stay
            // white, so "##......" gives 0x3F and then a pad byte of 0xFF.
            for (int i = 0; i < 8; ++i)
                if (b * 8 + i < w && r[b * 8 + i] == '#') byte &= static_cast<unsigned char>(~(0x80 >> i));
            // A run of one in front of each byte is needed because a plain 0xFF has both top bits
            // set and would itself be read as a run marker.
            out += static_cast<char>(0xC1);
            out += static_cast<char>(byte);
        }
    return out;
}

// The size in the GM line is the exact byte count, since the picture holds LF bytes of its own and
// no line end can mark where it stops. Nothing follows the picture, so the next command starts
// right after its last byte.
std::string store(const std::string& name, const std::string& picture) {
    return "GM\"" + name + "\"" + std::to_string(picture.size()) + "\n" + picture;
}

// Left and right differ, so a mirrored picture would be noticed. The black dots number 1 + 2 + 3 +
// 4 + 3 + 2 + 1 = 16, and the right four columns are white; the tests below count on both.
const std::vector<std::string> kArrow = {
    "#.......", "##......", "###.....", "####....", "###.....", "##......", "#.......",
};

// ---- the picture facts of each family --------------------------------------------------------

struct Case {
    const char* name;
    std::string stream;
    // The checks return void so that they can use ASSERT macros. A failed ASSERT leaves only the
    // check, and the loop goes on with the next case.
    std::function<void(const std::vector<Label>&)> check;
};

void box_edges(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    const Label& p = l[0];
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 100);
    // X10,20,3,110,60: the outline is 3 dots thick inside x 10..109, y 20..59
    EXPECT_EQ(black_bounds(p), (std::vector<int>{10, 20, 100, 40}));
    // The second corner of X is exclusive: 110 - 10 = 100 dots across and 60 - 20 = 40 down. An
    // edge 100 long and 3 thick has 300 dots, and the inside measures 100 - 6 by 40 - 6.
    EXPECT_EQ(black_in(p, 10, 20, 100, 3), 300);   // top edge
    EXPECT_EQ(black_in(p, 10, 57, 100, 3), 300);   // bottom edge
    EXPECT_EQ(black_in(p, 107, 20, 3, 40), 120);   // right edge
    EXPECT_EQ(black_in(p, 13, 23, 94, 34), 0);     // inside
}

// The stream draws LO over x 10..69, y 10..14, then LE over x 30..49, y 5..24, then LW over x
// 60..64, y 0..29. Their order matters, as LE and LW act on what is already black. Each probe
// below lies in a known overlap or outside one.
void lines_in_three_inks(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    const Label& p = l[0];
    EXPECT_TRUE(p.black(15, 12));    // LO only
    EXPECT_FALSE(p.black(35, 12));   // LO and LE: exclusive or clears it
    EXPECT_TRUE(p.black(35, 7));     // LE only
    EXPECT_FALSE(p.black(62, 12));   // LW cleared part of the black line
    EXPECT_TRUE(p.black(58, 12));
    EXPECT_EQ(black_in(p, 0, 30, 100, 70), 0);
}

void reversed_text(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    // two characters of font 3 (12 x 20 at 203 dpi), twice as wide: 48 x 20 at (10, 10)
    const auto& it = l[0].items.at(1);
    EXPECT_EQ(it.command, "A");
    EXPECT_EQ((std::vector<int>{it.x, it.y, it.width, it.height}), (std::vector<int>{10, 10, 48, 20}));
    // Exact counts would tie the test to the glyph shapes. Reversed text must be more than half
    // black yet not solid, while the normal text further down must be less than half black.
    long reversed = black_in(l[0], 10, 10, 48, 20);
    EXPECT_GT(reversed, 48 * 20 / 2);          // white on black
    EXPECT_LT(reversed, 48 * 20);              // with white letters
    const auto& normal = l[0].items.at(0);
    long plain = black_in(l[0], normal.x, normal.y, normal.width, normal.height);
    EXPECT_GT(plain, 20);
    EXPECT_LT(plain, normal.width * normal.height / 2);
    EXPECT_EQ(black_in(l[0], 0, 60, 200, 40), 0);
}

void rotations(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    // "ABCDE" in font 3 is 60 x 20; turned a quarter clockwise about (100, 50) it covers
    // x 80..99 and y 50..109.
    const auto& it = l[0].items.at(0);
    EXPECT_EQ((std::vector<int>{it.x, it.y, it.width, it.height}), (std::vector<int>{80, 50, 20, 60}));
    // The ink may be smaller than the character cells, so the bounds are tested as limits, not as
    // equal. They are x, y, width and height, so x plus width is the first column past the ink and
    // may reach 100.
    auto b = black_bounds(l[0]);
    EXPECT_GE(b[0], 80);
    EXPECT_GE(b[1], 50);
    EXPECT_LE(b[0] + b[2], 100);
    EXPECT_LE(b[1] + b[3], 110);
    // Text that was not turned would be only 20 dots high.
    EXPECT_GT(b[3], 40);  // the text runs down
}

void graphic_at_offset(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(l[0].black(30 + x, 40 + y), kArrow[y][x] == '#') << x << "," << y;
    // Four columns wide, not eight, because the right half of the arrow is white.
    EXPECT_EQ(black_bounds(l[0]), (std::vector<int>{30, 40, 4, 7}));
}

// On the 100 x 50 label the line's far corner becomes its near one: x is 100 - 0 - 10 = 90 and y
// is 50 - 0 - 5 = 45.
void turned_page(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].turned);
    // LO0,0,10,5 lands in the opposite corner
    EXPECT_EQ(black_bounds(l[0]), (std::vector<int>{90, 45, 10, 5}));
}

// R20,30 is added to the line's own 5,5, and the size stays as it was.
void reference_point(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(black_bounds(l[0]), (std::vector<int>{25, 35, 10, 10}));
}

// P2,3 asks for two sets of three copies, six labels in all. The counter starts at the 07 given
// after the ? line and steps by 3, so the second set shows 10.
void copies_and_sets(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 6u);
    std::vector<std::string> shown;
    for (const auto& x : l) shown.push_back(x.items.at(0).text);
    // each set steps the counter once; copies repeat it
    EXPECT_EQ(shown, (std::vector<std::string>{"07", "07", "07", "10", "10", "10"}));
    EXPECT_NE(l[5].summary.find("C0=10"), std::string::npos) << l[5].summary;
}

// The lines after ? fill V00, V01 and C1 in the order the form defines them. The substring
// V00[4,2] is taken from the padded value and counts from 0: in "   ABC" position 4 is B, which
// gives "BC". The counter shows its entered value on the first label, before any step.
void variables_justified(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(l[0].items.size(), 4u);
    EXPECT_EQ(l[0].items[0].text, "   ABC");     // right-justified to 6
    EXPECT_EQ(l[0].items[1].text, "Lot BC kg");  // V00[1,2] between literals
    EXPECT_EQ(l[0].items[2].text, "XY  ");       // left-justified to 4
    EXPECT_EQ(l[0].items[3].text, "A99");        // counter text keeps its letters
}

// Each text keeps the format in force when its A line was read. The first date stays in y4/mn/dd
// although another TD line comes before P1.
void date_and_time(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].items.at(0).text, "2026/12/22");
    EXPECT_EQ(l[0].items.at(1).text, "22.DEC.26");
    EXPECT_EQ(l[0].items.at(2).text, "10:30");
    EXPECT_EQ(l[0].items.at(3).text, "10:30:05 AM");
}

// Only the first recall supplies a value. The two after it have no ? line and go on from the
// counter's last value, which gives 0001, 0002, 0003.
void recalled_three_times(const std::vector<Label>& l) {
    ASSERT_EQ(l.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::string expected = "000" + std::to_string(i + 1);
        ASSERT_EQ(l[i].items.size(), 1u);  // each recall starts on a clean label
        EXPECT_EQ(l[i].items[0].text, expected);
        // The barcode is read back only where the decoder is available; elsewhere the item's text
        // alone is checked.
        if (preview_test::have_zxing()) {
            EXPECT_EQ(preview_test::decode(l[i], l[i].items[0]), expected);
        }
    }
}

void auto_print_in_form(const std::vector<Label>& l) {
    // PA1,2 inside the form prints on the recall, the P1 after it once more; the next recall
    // starts on a clean label
    ASSERT_EQ(l.size(), 7u);
    // The first recall prints two copies through PA1,2 and one more through P1, the other two
    // recalls print two each: 3 + 2 + 2 = 7.
    const char* shown[] = {"hello", "hello", "hello", "again", "again", "third", "third"};
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(l[i].items.size(), 1u);
        EXPECT_EQ(l[i].items[0].text, shown[i]);
    }
}

// Shared by three tests, which set rules for new entries. Each stream must render without any
// message, and the first must hold no binary download, because the CR LF test rewrites every LF in
// it and would damage the picture bytes.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"box edges at exact dots", "N\nq200\nQ100,24\nX10,20,3,110,60\nP1\n", box_edges},
        {"black, exclusive-or and white lines",
         "N\nq100\nQ100,0\nLO10,10,60,5\nLE30,5,20,20\nLW60,0,5,30\nP1\n", lines_in_three_inks},
        {"normal and reversed text", "N\nq200\nQ100,0\nA10,40,0,2,1,1,N,\"ok\"\nA10,10,0,3,2,1,R,\"HI\"\nP1\n",
         reversed_text},
        {"text turned a quarter", "N\nq200\nQ200,0\nA100,50,1,3,1,1,N,\"ABCDE\"\nP1\n", rotations},
        {"PCX placed at an offset", store("ARROW", pcx(kArrow)) + "N\nq100\nQ100,0\nGG30,40,\"ARROW\"\nP1\n",
         graphic_at_offset},
        {"Z B turns the page", "ZB\nN\nq100\nQ50,0\nLO0,0,10,5\nP1\n", turned_page},
        {"R moves every later field", "N\nq100\nQ100,0\nR20,30\nLO5,5,10,10\nP1\n", reference_point},
        {"P sets of copies step counters once a set",
         "FK\"S\"\nFS\"S\"\nC0,2,N,+3,\"n\"\nA10,10,0,2,1,1,N,C0\nFE\nN\nFR\"S\"\n?\n07\nP2,3\n", copies_and_sets},
        {"variables with widths and justification",
         "FS\"J\"\nV00,6,R,\"a\"\nV01,4,L,\"b\"\nC1,3,N,-1,\"c\"\nA10,10,0,2,1,1,N,V00\n"
         "A10,40,0,2,1,1,N,\"Lot \"V00[4,2]\" kg\"\nA10,70,0,2,1,1,N,V01\nA10,100,0,2,1,1,N,C1\nFE\n"
         "N\nFR\"J\"\n?\nABC\nXY\nA99\nP1\n",
         variables_justified},
        {"TD and TT in the formats set",
         "N\nTDy4/mn/dd\nA10,10,0,2,1,1,N,TD\nTDdd.me.y2\nA10,40,0,2,1,1,N,TD\nTTh:m\nA10,70,0,2,1,1,N,TT\n"
         "TTh:m:s+\nA10,100,0,2,1,1,N,TT\nP1\n",
         date_and_time},
        {"a form recalled three times counts on",
         "FK\"F\"\nFS\"F\"\nC0,4,N,+1,\"n\"\nB40,20,0,1,2,4,60,N,C0\nFE\nN\nq300\nQ120,0\n"
         "FR\"F\"\n?\n0001\nP1\nFR\"F\"\nP1\nFR\"F\"\nP1\n",
         recalled_three_times},
        {"PA inside a form prints when it is recalled",
         "FS\"R\"\nV00,8,N,\"v\"\nA10,10,0,2,1,1,N,V00\nPA1,2\nFE\nN\nFR\"R\"\n?\nhello\nP1\n"
         "FR\"R\"\n?\nagain\nFR\"R\"\n?\nthird\n",
         auto_print_in_form},
    };
    return list;
}

TEST(Stream, EachCommandFamilyDrawsWhatItSays) {
    krompreview::Options options;
    // A fixed clock keeps the TD and TT texts the same on every run.
    options.clock = 1797935405;  // 2026-12-22 10:30:05 UTC
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto r = render(c.stream, options);
        EXPECT_EQ(r.all_messages(), "");
        c.check(r.labels);
    }
}

// The stream may be cut anywhere between feed() calls, binary downloads included.
TEST(Stream, PiecesOfAnySizeGiveTheSamePictures) {
    krompreview::Options options;
    options.clock = 1797935405;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto whole = render(c.stream, options);
        // Pieces of one byte split every command, number and download at each possible place.
        // Sizes 2 and 7 move the cuts to other places and leave some neighbouring bytes together.
        for (std::size_t piece : {1u, 2u, 7u}) {
            auto cut = render(c.stream, options, piece);
            // Must stop the test on a difference, since the next line uses the same index for both
            // lists.
            ASSERT_EQ(cut.labels.size(), whole.labels.size()) << piece;
            for (std::size_t i = 0; i < whole.labels.size(); ++i) EXPECT_EQ(cut.labels[i].bits, whole.labels[i].bits);
            EXPECT_EQ(cut.all_messages(), whole.all_messages());
        }
    }
}

TEST(Stream, CrLfAndLfLinesAreTheSame) {
    std::string lf = cases()[0].stream, crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(render(lf).labels.at(0).bits, render(crlf).labels.at(0).bits);
}

TEST(Stream, DefaultsAreFourBySixInchesAtEachResolution) {
    // Without q and Q the label is 4 x 203 = 812 dots wide and 6 x 203 = 1218 high.
    auto a = render("N\nP1\n");
    ASSERT_EQ(a.labels.size(), 1u);
    EXPECT_EQ(a.labels[0].width, 812);
    EXPECT_EQ(a.labels[0].height, 1218);
    krompreview::Options o;
    o.dpi = 300;
    auto b = render("N\nA0,0,0,5,1,1,N,\"W\"\nP1\n", o);
    EXPECT_EQ(b.labels.at(0).width, 1200);
    EXPECT_EQ(b.labels[0].height, 1800);
    EXPECT_EQ(b.labels[0].dpi, 300);
    EXPECT_EQ(b.labels[0].items.at(0).width, 48);   // font 5 at 300 dpi: 48 x 80
    EXPECT_EQ(b.labels[0].items.at(0).height, 80);
}

// Graphics, forms and soft fonts stay in the printer from job to job; GK and FK remove them.
TEST(Stream, PrinterMemoryOutlivesJobs) {
    // One printer serves all the jobs below, because its memory is what is tested.
    krompreview::Printer printer;
    // Sends one whole job. finish() ends the job and may hand out labels of its own, so both lists
    // are joined; the stored graphics and forms must survive it.
    auto feed = [&](const std::string& s) {
        auto l = printer.feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        auto f = printer.finish();
        l.insert(l.end(), f.begin(), f.end());
        return l;
    };
    feed(store("ARROW", pcx(kArrow)) + "FS\"F\"\nGG0,0,\"ARROW\"\nFE\n");
    auto second = feed("N\nq50\nQ50,0\nFR\"F\"\nP1\n");
    ASSERT_EQ(second.size(), 1u);
    // All 16 black dots of the arrow, which the first job stored and this one reaches only through
    // the form.
    EXPECT_EQ(black_in(second[0], 0, 0, 8, 7), 16);
    // Covers the first two jobs and also empties the list, so that the single message expected
    // below can only come from the third.
    EXPECT_EQ(printer.take_messages().size(), 0u);
    feed("GK\"ARROW\"\nN\nGG0,0,\"ARROW\"\nP1\n");
    auto m = printer.take_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].text.find("graphic \"ARROW\" is not in the printer"), std::string::npos) << m[0].text;
}

// An ES download: header, then per glyph its code, width, bytes a row and rows (1 = black).
TEST(Stream, SoftFontTextIsDrawnFromItsGlyphRecords) {
    std::string es = "\r\nES\"q\"";
    // The row count 10 is the same byte as LF, so this header is read properly only by its length,
    // not as a line. The zero is added as a single char because a string literal would end at it.
    es += static_cast<char>(2), es += '\0', es += static_cast<char>(10);  // 2 glyphs, 10 rows ('\n'!)
    // Appends one glyph: code, width of 6 dots, one byte a row, then ten rows. Even rows are blank
    // and odd rows hold the given pattern, so a glyph read from the wrong byte shows up as shifted
    // rows.
    auto glyph = [&](char code, unsigned char row) {
        es += code, es += static_cast<char>(6), es += static_cast<char>(1);
        for (int r = 0; r < 10; ++r) es += static_cast<char>(r % 2 ? row : 0);
    };
    glyph('A', 0xFC);  // six dots wide bars on odd rows
    // 0x84 is 10000100: columns 0 and 5 are black and the four between them white.
    glyph('B', 0x84);  // two dots on odd rows
    es += "\r\n";
    auto r = render(es + "N\nq100\nQ50,0\nA10,20,0,q,1,1,N,\"AB\"\nP1\n");
    EXPECT_EQ(r.all_messages(), "");
    ASSERT_EQ(r.labels.size(), 1u);
    const Label& l = r.labels[0];
    EXPECT_EQ(black_in(l, 10, 21, 6, 1), 6);
    EXPECT_EQ(black_in(l, 10, 20, 6, 1), 0);
    // B starts 6 dots after A, at x 16, so its two black columns are 16 and 21.
    EXPECT_TRUE(l.black(16, 21));
    EXPECT_TRUE(l.black(21, 21));
    EXPECT_EQ(black_in(l, 17, 21, 4, 1), 0);
    // The ink covers both glyphs, x 10..21, and glyph rows 1 to 9, y 21..29, as row 0 is blank.
    EXPECT_EQ(black_bounds(l), (std::vector<int>{10, 21, 12, 9}));
}

// ---- streams that are wrong: a message with the place, and the rest still rendered ---------

TEST(Stream, MistakesAreReportedWithTheirPlaceAndTheRestIsRendered) {
    struct Bad {
        const char* name;
        std::string stream;
        const char* message;   // part of the first message
        // Shows that the stream went on after the mistake. It is 0 where the label itself cannot
        // be kept or P is refused.
        std::size_t labels;    // labels still printed
    };
    // Sets up a small label with one box, so that most cases still have something to print after
    // the faulty line.
    const std::string box = "N\nq50\nQ50,0\nX0,0,2,50,50\n";
    // The two size cases differ. 2000000000 is refused by q itself, so the label keeps its default
    // size and prints. 900000 is accepted, but a square of that side takes about 101 GB even at
    // one bit a dot, so no label is kept.
    const std::vector<Bad> bad = {
        {"unknown command", box + "HELLO\nP1\n", "unknown command: \"HELLO\"", 1},
        {"GG of an unknown name", box + "GG1,1,\"NOPE\"\nP1\n", "graphic \"NOPE\" is not in the printer", 1},
        {"unterminated quote", box + "A1,1,0,2,1,1,N,\"open\nP1\n", "no closing quote", 1},
        {"a 2 GB graphic size", "GM\"BIG\"2147483648\n" + box + "P1\n", "beyond the printer's", 1},
        {"a graphic that is no PCX", store("X", "not a picture") + box + "P1\n", "not a PCX picture", 1},
        {"absurd label size", "q2000000000\nQ2000000000,0\nN\nP1\n", "q needs a label width", 1},
        {"too large to keep", "q900000\nQ900000,0\nN\nP1\n", "beyond the memory bound", 0},
        {"absurd multiplier", box + "A1,1,0,2,99,1,N,\"x\"\nP1\n", "bad position, rotation or multiplier", 1},
        {"unknown font", box + "A1,1,0,9,1,1,N,\"x\"\nP1\n", "font 1 to 5", 1},
        {"soft font not downloaded", box + "A1,1,0,k,1,1,N,\"x\"\nP1\n", "soft font k is not in the printer", 1},
        {"unknown barcode selector", box + "B1,1,0,ZZ,2,4,20,N,\"1\"\nP1\n", "unknown barcode selector", 1},
        {"EAN-13 of letters", box + "B1,1,0,E30,2,4,20,N,\"ABC\"\nP1\n", "E30", 1},
        {"a barcode too large to draw", box + "B1,1,0,1,100,100,100000,N,\"ABCDEFGHIJ\"\nP1\n", "too large to draw", 1},
        {"a counter nobody defined", box + "A1,1,0,2,1,1,N,C7\nP1\n", "C7 is not defined", 1},
        {"P of no labels", box + "P0\n", "P needs", 0},
        {"FR of an unknown form", box + "FR\"NONE\"\nP1\n", "form \"NONE\" is not in the printer", 1},
        {"FE without FS", box + "FE\nP1\n", "FE without FS", 1},
        {"an unended form", box + "P1\nFS\"U\"\nA1,1,0,2,1,1,N,\"x\"\n", "has no FE", 1},
        {"a form that recalls itself", "FS\"L\"\nFR\"L\"\n?\nFE\n" + box + "FR\"L\"\n?\nP1\n", "recall each other", 1},
        {"a form whose recalls wait on each other", "FS\"W\"\nFR\"W\"\nFR\"W\"\nFE\n" + box + "FR\"W\"\n?\nP1\n",
         "recall each other", 1},
        {"a truncated GM", box + "P1\nGM\"T\"500\n" + pcx(kArrow).substr(0, 60), "cut short: 60 of 500", 1},
        {"a control byte line", box + "\x01\x02\xff\nP1\n", "unknown command: \"\\x01\\x02\\xFF\"", 1},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        auto r = render(b.stream);
        ASSERT_FALSE(r.messages.empty());
        // Only the first message is compared, since one mistake may lead to others.
        EXPECT_NE(r.messages[0].text.find(b.message), std::string::npos) << r.all_messages();
        EXPECT_EQ(r.labels.size(), b.labels);
    }
}

TEST(Stream, AMessageNamesTheByteOffsetAndTheLine) {
    auto r = render("N\r\nq100\r\n\r\nWHAT 1\r\nP1\r\n");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].offset, 11u);
    EXPECT_EQ(r.messages[0].line, 4u);
    EXPECT_EQ(r.messages[0].text, "unknown command: \"WHAT 1\"");
    EXPECT_EQ(r.labels.size(), 1u);
}

// Lines counted after a download count the LF bytes inside it as well.
TEST(Stream, LinesAfterABinaryDownloadAreCountedInTheStream) {
    std::string pic = pcx(kArrow);
    std::string s = store("A", pic) + "BAD\n";
    // The 2 stands for the LF that ends the GM line and for lines being counted from 1. The
    // picture adds at least one more, as its first byte is 0x0A.
    std::size_t lfs = 2 + std::count(pic.begin(), pic.end(), '\n');
    auto r = render(s);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].line, lfs);
    // The offset of the B in "BAD\n", the last four bytes of the stream.
    EXPECT_EQ(r.messages[0].offset, s.size() - 4);
}

TEST(Stream, ALabelPrintedManyTimesIsBoundedAndSaysSo) {
    auto r = render("N\nq812\nQ1218,0\nP100000\n");
    // A full set would need about 12 GB even at one bit a dot. The limits are wide on purpose of
    // the check: the bound may change, but it must allow over 100 labels and stop before 100000.
    EXPECT_LT(r.labels.size(), 100000u);
    EXPECT_GT(r.labels.size(), 100u);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].text.find("labels are drawn (memory bound)"), std::string::npos);
}

TEST(Stream, ATimeBudgetStopsALongStream) {
    krompreview::Options o;
    // The budget is far below what 20000 labels of large text should take. The 5 seconds allowed
    // further down leave room for a slow machine and for work already under way when the time runs
    // out.
    o.time_budget = std::chrono::milliseconds(50);
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "N\nA10,10,0,5,9,9,N,\"WWWWWWWW\"\nP1\n";
    auto start = std::chrono::steady_clock::now();
    auto r = render(s, o);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(r.labels.size(), 20000u);
    EXPECT_NE(r.all_messages().find("time budget"), std::string::npos) << r.all_messages();
}

TEST(Png, OneBitGreyWithTheResolutionInPhys) {
    auto r = render("N\nq10\nQ3,0\nLO0,0,1,1\nP1\n");
    auto png = krompreview::encode_png(r.labels.at(0));
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so this makes the fixed
    // positions read below valid.
    ASSERT_GT(png.size(), 33u);
    auto be32 = [&](std::size_t at) {
        // The casts come before the shifts because a byte would otherwise become a signed int, and
        // shifting one of 128 or more by 24 would overflow it.
        return (unsigned(png[at]) << 24) | (unsigned(png[at + 1]) << 16) | (unsigned(png[at + 2]) << 8) | png[at + 3];
    };
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 10u);
    EXPECT_EQ(be32(20), 3u);
    EXPECT_EQ(png[24], 1);  // bit depth
    EXPECT_EQ(png[25], 0);  // grey
    std::string s(png.begin(), png.end());
    // The chunk is searched for by name, so its place in the file is left open. Its data follow
    // the four letters: dots a metre across, the same down, then the unit, where 1 means metre.
    std::size_t phys = s.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // 203 / 0.0254 = 7992.1, which is rounded to 7992.
    EXPECT_EQ(be32(phys + 4), 7992u);  // 203 dots an inch in dots a metre
    EXPECT_EQ(be32(phys + 8), 7992u);
    EXPECT_EQ(png[phys + 12], 1);
}

}  // namespace

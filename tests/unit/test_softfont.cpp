// Soft fonts: the "ES" download parsed back record by record, its limits and refusals,
// and the text command in the soft font.
#include <cstring>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "gdi/gdi.h"
#include "test_graphics_support.h"

namespace {

using gfx::GraphicsSession;

// The zeroing sets every field not assigned here, so width, styles and character set are 0 unless
// a test changes them. strncpy pads a short name with NULs but writes no terminator once the name
// fills the field.
KromLogFont log_font(const char* face, int height, int weight = 400) {
    KromLogFont lf;
    std::memset(&lf, 0, sizeof lf);
    lf.height = height;
    lf.weight = weight;
    std::strncpy(lf.face_name, face, sizeof lf.face_name);
    return lf;
}

struct Record {
    int code = 0, width = 0, bytes_per_row = 0;
    std::string rows;  // bytes_per_row x the header's height
};

// The -1 defaults mark fields that parse never reached, so a refused head cannot pass for a
// download with count 0. When a record is cut short, the records before it stay in the list beside
// the error.
struct Download {
    char name = 0;
    int count = -1, height = -1;
    std::vector<Record> records;
    std::string error;  // empty when the bytes are one well-formed download
};

// Reads one download the way the printer does: CR LF, the 8-byte header, count records of
// bytes-per-row x height bytes each, CR LF.
Download parse(const std::string& b) {
    Download d;
    // Plain char may be signed: without the cast the code 0xE9 would be read as -23 and a height
    // above 127 would turn negative.
    auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(b[at]); };
    // Twelve bytes is the smallest download: ten up to and including the height, then the closing
    // CR LF with no records between. The size is tested first, so the reads of bytes 6 and 8 stay
    // inside the string.
    if (b.size() < 12 || b.compare(0, 5, "\r\nES\"") != 0 || b[6] != '"' || b[8] != 0) {
        d.error = "bad head";
        return d;
    }
    d.name = b[5];
    d.count = u8(7);
    d.height = u8(9);
    std::size_t at = 10;
    for (int i = 0; i < d.count; ++i) {
        // The three head bytes must all be present before u8 reads them, because operator[] does
        // not check its index.
        if (at + 3 > b.size()) {
            d.error = "short record head";
            return d;
        }
        Record r;
        r.code = u8(at);
        r.width = u8(at + 1);
        r.bytes_per_row = u8(at + 2);
        // A glyph 11 dots wide takes 2 bytes per row; at height 20 that makes n = 40, and the
        // whole record takes 43 bytes.
        const std::size_t n = static_cast<std::size_t>(r.bytes_per_row) * static_cast<std::size_t>(d.height);
        // Tested before substr, which would quietly return fewer bytes than asked for and leave
        // rows shorter than the header promises.
        if (at + 3 + n > b.size()) {
            d.error = "short record " + std::to_string(r.code);
            return d;
        }
        r.rows = b.substr(at + 3, n);
        at += 3 + n;
        d.records.push_back(r);
    }
    // The checks in the loop keep at within the string, so substr cannot throw here. The
    // comparison catches both a missing CR LF and any bytes left over.
    if (b.substr(at) != "\r\n") d.error = "tail: " + std::to_string(b.size() - at) + " bytes after the records";
    return d;
}

// Keeps the order of the download, so comparing with range() checks sequence and duplicates as
// well as membership.
std::vector<int> codes(const Download& d) {
    std::vector<int> out;
    for (const Record& r : d.records) out.push_back(r.code);
    return out;
}

std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int c = first; c <= last; ++c) out.push_back(c);
    return out;
}

// The pointer leads into d.records, so it holds only while that Download lives unchanged. An
// absent code gives null; a code that occurs twice gives its first record.
const Record* find(const Download& d, int code) {
    for (const Record& r : d.records)
        if (r.code == code) return &r;
    return nullptr;
}

// One character drawn by the font layer at (start, 0) on a white width x height bitmap,
// packed as the printer's rows (1 = black, bits past the width 0).
std::string glyph_rows(const char* face, int height, int code, int width, int start) {
    using namespace krom::gdi;
    LogicalFont r;
    r.face_name = face;
    r.height = height;
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    Font* font = create_font(r);
    GdiObject* old_font = select_object(dc, font);
    TextSize s;
    const char c = static_cast<char>(code);
    // Measured after the font is selected, since the extent depends on it, and before the bitmap
    // is created, since s.cy becomes the bitmap's height.
    get_text_extent(dc, &c, 1, s);
    MonoBitmap* bitmap = create_compatible_bitmap(device, width, s.cy);
    GdiObject* old_bitmap = select_object(dc, bitmap);
    // Paints the white ground first; text_out then adds the black dots that the packing loop looks
    // for.
    pat_blt(dc, 0, 0, width, s.cy);
    text_out(dc, start, 0, &c, 1);
    std::string out;
    const int bpr = (width + 7) / 8;
    for (int y = 0; y < s.cy; ++y) {
        for (int i = 0; i < bpr; ++i) {
            unsigned byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = i * 8 + bit;
                // The leftmost dot goes to the highest bit. At width 11 there are 2 bytes per row,
                // and columns 8 to 10 fill the top three bits of the second. The width test comes
                // first, so white_at is not asked about columns outside the bitmap and the spare
                // bits stay 0.
                if (x < width && !bitmap->white_at(x, y)) byte |= 0x80u >> bit;
            }
            out += static_cast<char>(byte);
        }
    }
    // The old objects go back into the context before the bitmap and font are deleted, as GDI does
    // not allow deleting an object that is still selected.
    select_object(dc, old_bitmap);
    select_object(dc, old_font);
    delete_object(bitmap);
    delete_object(font);
    delete_dc(dc);
    delete_dc(device);
    return out;
}

class SoftFont : public GraphicsSession {};

TEST_F(SoftFont, PlainTextDownloadsThe96Characters) {
    ASSERT_EQ(K_Make_SoftFont(10, 20, 0, 'a', 1, 2, 203, log_font("Liberation Sans", 10), "Hello"), 0);
    const Download d = parse(test::send_buffer());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.name, 'a');
    EXPECT_EQ(d.count, 96);
    EXPECT_EQ(d.height, 20);  // 10 hundredths of an inch at 203 dpi
    EXPECT_EQ(codes(d), range(32, 127));
    for (const Record& r : d.records) {
        SCOPED_TRACE(r.code);
        // A row takes at least one byte, even for a glyph of width 0. Otherwise the width is
        // rounded up to whole bytes: 11 dots give 18 / 8 = 2.
        EXPECT_EQ(r.bytes_per_row, std::max(1, (r.width + 7) / 8));
        // No dot past the glyph's width.
        if (r.width % 8 != 0) {
            // Mask of the unused low bits in a row's last byte. For width 11 the remainder is 3
            // and 0xFF >> 3 = 0x1F, the five bits that must be 0. A width divisible by 8 has no
            // such bits and is passed over.
            const unsigned char spare = static_cast<unsigned char>(0xFF >> (r.width % 8));
            for (int y = 0; y < d.height; ++y)
                EXPECT_EQ(static_cast<unsigned char>(r.rows[y * r.bytes_per_row + r.bytes_per_row - 1]) & spare, 0);
        }
    }
    const Record* space = find(d, ' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->rows, std::string(space->rows.size(), '\0'));
    // The widths belong to the single glyphs; one common cell width for the font would fail here.
    EXPECT_LT(find(d, 'i')->width, find(d, 'W')->width);
    // The font's letter stands in the "A" line where a built-in font has its number. The call thus
    // both downloads the font and prints the text in it.
    EXPECT_BYTES("N\r\nA10,20,0,a,1,2,N,\"Hello\"\r\n", test::command_buffer());
    EXPECT_EQ(krom::S.GraphicLength(), 0u);
    EXPECT_EQ(test::message_lines(), "");
}

TEST_F(SoftFont, RowsAreTheRenderedGlyphs) {
    // Ten hundredths of an inch at 300 dpi are 30 dots, the height handed to glyph_rows below.
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'b', 1, 1, 300, log_font("Liberation Serif", 10), "x"), 0);
    const Download d = parse(test::send_buffer());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.height, 30);
    // An upright letter: the width is the advance, drawn from column 0.
    for (int code : {'H', 'e', '4'}) {
        SCOPED_TRACE(code);
        const Record* r = find(d, code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->rows, glyph_rows("Liberation Serif", 30, code, r->width, 0));
        // Two blank glyphs would also compare equal, so the rows must hold at least one black dot.
        EXPECT_NE(r->rows, std::string(r->rows.size(), '\0'));
    }
    // A letter that reaches left of its pen position is widened and shifted so that no
    // dot is cut off.
    using namespace krom::gdi;
    LogicalFont lf;
    lf.face_name = "Liberation Serif";
    lf.height = 30;
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    Font* font = create_font(lf);
    GdiObject* old = select_object(dc, font);
    AbcWidths abc;
    TextSize s;
    // Both measurements need the font still selected in dc, so they come before the old object is
    // put back.
    ASSERT_TRUE(get_char_abc_widths(dc, 'j', 'j', &abc));
    ASSERT_TRUE(get_text_extent(dc, "j", 1, s));
    select_object(dc, old);
    delete_object(font);
    delete_dc(dc);
    delete_dc(device);
    ASSERT_LT(abc.a, 0) << "the face's j no longer overhangs";
    // The advance already covers a positive a or c; only negative ones add dots. With an advance
    // of 7, a = -3 and c = -1 the width is 7 + 3 + 1 = 11, and drawing starts at column 3.
    const int width = s.cx - abc.a - std::min(abc.c, 0);
    const Record* j = find(d, 'j');
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->width, width);
    EXPECT_EQ(j->rows, glyph_rows("Liberation Serif", 30, 'j', width, -abc.a));
}

TEST_F(SoftFont, TextAddsItsCharactersAbove127Once) {
    // The text holds 0xE9 three times and the control code 0x01 once. One record is added for the
    // first and none for the second, so the count is 96 + 1 = 97.
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'c', 1, 1, 203, log_font("Liberation Sans", 10), "caf\xE9 \xE9t\xE9\x01!"), 0);
    const Download d = parse(test::send_buffer());
    ASSERT_EQ(d.error, "");
    // The extra character follows the fixed range, so a text alters only the end of the record
    // list.
    std::vector<int> want = range(32, 127);
    want.push_back(0xE9);
    EXPECT_EQ(codes(d), want);
    EXPECT_EQ(d.count, 97);
    // The accented letter has its own picture and is not replaced by the plain e.
    EXPECT_NE(find(d, 0xE9)->rows, find(d, 'e')->rows);
    // The control character is printed but has no glyph.
    EXPECT_BYTES("N\r\nA0,0,0,c,1,1,N,\"caf\xE9 \xE9t\xE9\x01!\"\r\n", test::command_buffer());
}

TEST_F(SoftFont, HeightIsHundredthsOfAnInch) {
    struct Row {
        int height, dpi, dots;
    };
    // The result is rounded to the nearest dot: 25 x 203 / 100 = 50.75 gives 51, while 10 x 203 /
    // 100 = 20.3 gives 20. A negative height asks for the em rather than the cell, so its row can
    // only be tested as a lower bound.
    for (const Row& r : {Row{10, 300, 30}, Row{10, 203, 20}, Row{25, 203, 51}, Row{-10, 300, -30}}) {
        SCOPED_TRACE(r.dpi);
        // Each call adds its download to the send buffer, and parse accepts exactly one, so the
        // previous one has to go first.
        krom::S.SendBuffer.clear();
        ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'd', 1, 1, r.dpi, log_font("Liberation Mono", r.height), "A"), 0);
        const Download d = parse(test::send_buffer());
        ASSERT_EQ(d.error, "");
        if (r.dots > 0) {
            EXPECT_EQ(d.height, r.dots);
        } else {
            EXPECT_GT(d.height, -r.dots);  // an em of 30 dots has a taller cell
        }
    }
}

TEST_F(SoftFont, TheDownloadStartsAfterEarlierPictures) {
    ASSERT_EQ(K_Prn_Text_TrueType(0, 0, 30, "Liberation Sans", 0, 0, 0, 0, 0, "PIC", "picture"), 0);
    const std::string picture = test::send_buffer();
    ASSERT_GT(krom::S.GraphicLength(), 0u);  // the image stays in GraphicBuffer
    ASSERT_EQ(K_Make_SoftFont(0, 50, 0, 'e', 1, 1, 203, log_font("Liberation Sans", 10), "font"), 0);
    const std::string send = test::send_buffer();
    // The picture's bytes must still be at the front, unchanged. Only the remainder is parsed,
    // since parse expects a download to begin at byte 0.
    ASSERT_EQ(send.compare(0, picture.size(), picture), 0);
    const Download d = parse(send.substr(picture.size()));
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.count, 96);
}

TEST_F(SoftFont, AFullFaceNameFieldIsReadTo31Characters) {
    // 32 bytes and no terminator: the name ends at the 31st.
    KromLogFont full = log_font("", 10), cut = log_font("", 10);
    std::memset(full.face_name, 'x', sizeof full.face_name);
    // log_font left the field zeroed, so the 32nd byte remains as the terminator. Both names then
    // read as the same 31 characters, and the two downloads must match byte for byte.
    std::memset(cut.face_name, 'x', 31);
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'f', 1, 1, 203, full, "a"), 0);
    const std::string first = test::send_buffer();
    krom::S.SendBuffer.clear();
    ASSERT_EQ(K_Make_SoftFont(0, 0, 0, 'f', 1, 1, 203, cut, "a"), 0);
    EXPECT_EQ(parse(first).error, "");
    EXPECT_EQ(first, test::send_buffer());
}

TEST_F(SoftFont, ADownloadOf51200BytesIsRefusedSilently) {
    // Messages are switched on, so the empty message list below shows that this refusal reports
    // through its return code alone.
    K_Set_DebugDialog(1);
    // Too large to send is refused as such, also when the cell or a glyph is past the
    // download's one byte (a one-inch cell, or glyphs stretched 300 dots wide).
    struct Row {
        int height, width;
    };
    // Height 80 at 300 dpi is 240 dots, which fits the height byte. Yet 96 records of 240 rows
    // cost 23040 bytes for each byte of row width, so an average of just over 2.2 bytes per row
    // reaches the limit.
    for (const Row& r : {Row{80, 0}, Row{100, 0}, Row{10, 300}}) {
        SCOPED_TRACE(r.height);
        KromLogFont lf = log_font("Liberation Sans", r.height);
        lf.width = r.width;
        EXPECT_EQ(K_Make_SoftFont(0, 0, 0, 'g', 1, 1, 300, lf, "big"), 2387);
        EXPECT_EQ(test::message_lines(), "");
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(krom::S.GraphicLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    // A height just small enough fits.
    EXPECT_EQ(K_Make_SoftFont(0, 0, 0, 'g', 1, 1, 203, log_font("Liberation Sans", 12), "ok"), 0);
    EXPECT_LT(krom::S.SendLength(), 51200u);
}

TEST_F(SoftFont, Refusals) {
    const KromLogFont lf = log_font("Liberation Sans", 10);
    struct Row {
        const char* what;
        int x, y, rotation, name, hor, ver, dpi;
        const char* data;
        int height;
    };
    const Row rows[] = {
        {"x", -1, 0, 0, 'a', 1, 1, 203, "t", 10},        {"y", 0, -1, 0, 'a', 1, 1, 203, "t", 10},
        {"rotation 4", 0, 0, 4, 'a', 1, 1, 203, "t", 10}, {"rotation -1", 0, 0, -1, 'a', 1, 1, 203, "t", 10},
        {"name A", 0, 0, 0, 'A', 1, 1, 203, "t", 10},     {"name {", 0, 0, 0, '{', 1, 1, 203, "t", 10},
        {"hor 26", 0, 0, 0, 'a', 26, 1, 203, "t", 10},    {"ver -1", 0, 0, 0, 'a', 1, -1, 203, "t", 10},
        {"null data", 0, 0, 0, 'a', 1, 1, 203, nullptr, 10}, {"CR LF", 0, 0, 0, 'a', 1, 1, 203, "t\r\nP1", 10},
        {"dpi 200", 0, 0, 0, 'a', 1, 1, 200, "t", 10},    {"height", 0, 0, 0, 'a', 1, 1, 300, "t", 3000000},
        // A cell past the download's one byte, however thin its glyphs.
        {"cell 300", 0, 0, 0, 'a', 1, 1, 300, "t", 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Messages pile up from call to call, and each row compares the complete list.
        test::messages().clear();
        KromLogFont font = lf;
        font.height = r.height;
        // The row of height 100 asks for a 300-dot cell, past the 255 that one byte holds. One
        // byte per row makes 96 x 300 = 28800 bytes, below the size limit, so the answer is 2383
        // for the cell and not 2387 for the size.
        font.width = r.height == 100 ? 1 : 0;
        EXPECT_EQ(K_Make_SoftFont(r.x, r.y, r.rotation, r.name, r.hor, r.ver, r.dpi, font, r.data), 2383);
        EXPECT_EQ(test::message_lines(), "K_Make_SoftFont(): Variable is error!\n");
        // A refusal with 2383 leaves just the opening CR LF of a download in GraphicBuffer, and it
        // does not add up over the rows. The size refusal with 2387 leaves that buffer empty.
        EXPECT_BYTES("\r\n", std::string(reinterpret_cast<const char*>(krom::S.GraphicBuffer.data()),
                                         krom::S.GraphicLength()));
        // The text command takes neither a resolution nor a font height, so the rows that are
        // wrong in those alone are left out.
        if (r.dpi == 203 && r.height == 10) {
            test::messages().clear();
            EXPECT_EQ(K_Prn_Text_SoftFont(r.x, r.y, r.rotation, r.name, r.hor, r.ver, r.data), 2383);
            EXPECT_EQ(test::message_lines(), "K_Prn_Text_SoftFont(): Variable is error!\n");
        }
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
}

TEST_F(SoftFont, TextCommandEscapesQuotesAndBackslashes) {
    // Printing in a stored soft font does not look for the font.
    ASSERT_EQ(K_Prn_Text_SoftFont(5, 6, 3, 'z', 0, 25, "say \"hi\" \\o/"), 0);
    EXPECT_BYTES("N\r\nA5,6,3,z,0,25,N,\"say \\\"hi\\\" \\\\o/\"\r\n", test::command_buffer());
    EXPECT_EQ(krom::S.SendLength(), 0u);
}

class SoftFontNoPrinter : public test::Session {
protected:
    // Its one marked printer's device cannot be opened: the search fails.
    SoftFontNoPrinter() { no_printers.add("label", "TRHDRV.PPD", 0); }
    fake_spooler::FakeSpooler no_printers;
};

TEST_F(SoftFontNoPrinter, FontNotMade) {
    // The failed search is reported twice, first by the inner function that looked for the printer
    // and then by the call itself. No "A" line is added, as the font it would name was not
    // downloaded.
    EXPECT_EQ(K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 203, log_font("Liberation Sans", 10), "t"), 2386);
    EXPECT_EQ(test::message_lines(),
              "On_CreatePrinterDC(): The default printer DC is created failed.\n"
              "K_Make_SoftFont(): DownLoad Font Making False!!\n");
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

}  // namespace

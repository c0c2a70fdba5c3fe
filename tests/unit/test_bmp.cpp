// BMP pictures: from a file and from a packed DIB, decoded back from the PCX images sent.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/bmp.h"
#include "graphics/graphic.h"
#include "session/alloc.h"
#include "test_graphics_support.h"

namespace {

using gfx::BmpSpec;
using gfx::GraphicsSession;
using gfx::Pixels;

// A 10 x 3 picture: a width that is not a multiple of 8.
const std::vector<std::string> kPattern = {
    "#.#.#.#.#.",
    "##########",
    "#........#",
};
// There is no range check: x must be 0 to 9 and y 0 to 2. A spec that keeps this colour function
// may be made smaller than the pattern but not larger.
bool pattern_black(int x, int y) { return kPattern[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'; }

// The pattern widened to W8 with white columns.
Pixels padded(const std::vector<std::string>& rows, std::size_t width) {
    // Each row is copied because append changes it. width must be at least the length of the row,
    // or the unsigned subtraction wraps round to a huge count.
    std::vector<std::string> out;
    for (std::string r : rows) out.push_back(r.append(width - r.size(), '.'));
    return gfx::pixels_from(out);
}

// Overwrites four bytes, lowest first, in its own copy, so the caller's picture stays good for the
// next row of a table. Offsets count from the start of s: the width is at 18 in a file but at 4 in
// a DIB, which lacks the 14-byte file header.
std::string with_u32(std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::string with_u16(std::string s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
}

// Describes the same pattern at the depth asked for, so that one expected picture serves them all.
// Depths of 1, 4 and 8 bits also get a colour table and an index function; for the others the
// colour function is enough.
BmpSpec pattern_spec(int bits) {
    BmpSpec s;
    s.width = 10;
    s.height = 3;
    s.bits = bits;
    // Greys with three equal channels have that channel as their luminance, 16 and 240, well to
    // either side of 128. Rounding in 16-bit pixels therefore cannot change the result.
    const std::uint32_t dark = 0x101010, light = 0xF0F0F0;
    // The two colours are captured by value because the function outlives this call inside the
    // returned spec.
    s.color = [=](int x, int y) { return pattern_black(x, y) ? dark : light; };
    switch (bits) {
        case 1:
            // Index 1 is black here: the colour table decides, not the index.
            s.palette = {0xFFFFFF, 0x000000};
            s.index = [](int x, int y) { return pattern_black(x, y) ? 1u : 0u; };
            break;
        case 4:
            s.palette.assign(16, 0x000000);
            // Entry 12 is the one light colour in the table, so the white dots depend on finding
            // exactly that entry.
            s.palette[12] = 0xE0E0E0;
            s.index = [](int x, int y) { return pattern_black(x, y) ? 3u : 12u; };
            break;
        case 8:
            s.palette.assign(256, 0xFFFFFF);
            // Black stands only in the last entry, so the pattern appears only if the table is
            // used right up to index 255.
            s.palette[255] = 0x000000;
            s.index = [](int x, int y) { return pattern_black(x, y) ? 255u : 7u; };
            break;
        default:
            break;
    }
    return s;
}

class Pictures : public GraphicsSession {
protected:
    // The one image sent since the last clear, decoded.
    gfx::Pcx sent_image(const std::string& name) {
        const auto d = gfx::downloads(test::send_buffer());
        EXPECT_EQ(d.size(), 1u);
        // The EXPECT above does not end the function, so this return keeps d[0] from being read
        // when nothing was sent. The empty picture then fails the caller's own checks.
        if (d.size() != 1) return {};
        EXPECT_EQ(d[0].name, name);
        gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
        EXPECT_EQ(pcx.error, "");
        return pcx;
    }
    void clear_label() {
        krom::S.SendBuffer.clear();
        // Keeps the first three bytes, the "N\r\n" that begins the label, so each row of a table
        // starts from the same state as a fresh one.
        krom::S.CommandBuffer.truncate(3);
    }
};

TEST_F(Pictures, EveryDepthAtNaturalSize) {
    struct Row {
        const char* what;
        BmpSpec spec;
    };
    std::vector<Row> rows = {
        {"1 bit", pattern_spec(1)},   {"4 bits", pattern_spec(4)},   {"8 bits", pattern_spec(8)},
        {"16 bits", pattern_spec(16)}, {"24 bits", pattern_spec(24)}, {"32 bits", pattern_spec(32)},
    };
    // r is used again for each variant below. push_back copies it, so a later assignment does not
    // touch the rows already added.
    Row r{"16 bits with masks", pattern_spec(16)};
    r.spec.bitfields = true;
    rows.push_back(r);
    r = {"32 bits with masks", pattern_spec(32)};
    r.spec.bitfields = true;
    rows.push_back(r);
    r = {"24 bits top-down", pattern_spec(24)};
    r.spec.top_down = true;
    rows.push_back(r);
    r = {"1 bit top-down", pattern_spec(1)};
    r.spec.top_down = true;
    rows.push_back(r);
    r = {"8 bits, pixel offset 0", pattern_spec(8)};
    r.spec.zero_offset = true;
    rows.push_back(r);
    r = {"8 bits, 8 colours used", pattern_spec(8)};
    // The table now has 8 entries in place of 256, so the pixels begin that much earlier in the
    // file. Index 3 is the black entry and index 7, the last one, is white.
    r.spec.colors_used = 8;
    r.spec.palette = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    r.spec.index = [](int x, int y) { return pattern_black(x, y) ? 3u : 7u; };
    rows.push_back(r);

    const std::string path = temp_path("Pattern.bmp");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clear_label();
        gfx::write_file(path, gfx::make_bmp(row.spec));
        ASSERT_EQ(K_Get_Graphic_ColorBMP(5, 7, path.c_str()), 0);
        const gfx::Pcx pcx = sent_image("Pattern");
        // The width of 10 is rounded up to 16 dots, so the last column is 15. Those 16 dots need 2
        // bytes, and a line is filled up to a multiple of 4.
        EXPECT_EQ(pcx.xmax, 15);
        EXPECT_EQ(pcx.ymax, 2);
        EXPECT_EQ(pcx.bytes_per_line, 4);
        EXPECT_EQ(gfx::show(pcx.pixels), gfx::show(padded(kPattern, 16)));
        // The graphic's name is the file name without its folder and extension, and 5,7 is the
        // position passed to the call.
        EXPECT_BYTES("N\r\nGG5,7,\"Pattern\"\r\n", test::command_buffer());
    }
    EXPECT_TRUE(test::messages().empty()) << test::message_lines();
}

TEST_F(Pictures, StretchedFromMemory) {
    BmpSpec spec = pattern_spec(24);
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 100, 50, "big", dib.data()), 0);
    const gfx::Pcx pcx = sent_image("big");
    // A width of 100 is rounded up to 104 dots, or 13 bytes, and the line is filled up to 16
    // bytes.
    EXPECT_EQ(pcx.xmax, 103);
    EXPECT_EQ(pcx.ymax, 49);
    EXPECT_EQ(pcx.bytes_per_line, 16);
    ASSERT_EQ(pcx.pixels.size(), 50u);
    // Each picture pixel becomes 10 x (50 / 3) dots, nearest pixel; columns 100..103 white.
    std::string mismatches;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 104; ++x) {
            // Integer division picks the source row: y = 16 gives 48 / 50 = 0, y = 17 gives 51 /
            // 50 = 1 and y = 34 gives 102 / 50 = 2. The test x < 100 must come first, because x /
            // 10 would otherwise reach column 10, outside the pattern.
            const bool want = x < 100 && pattern_black(x / 10, y * 3 / 50);
            // Wrong dots are gathered into one string, so a failure shows where they lie in a
            // single message and not in thousands of them.
            if (pcx.pixels[y][x] != want) mismatches += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(mismatches, "");
    EXPECT_BYTES("N\r\nGG0,0,\"big\"\r\n", test::command_buffer());
}

TEST_F(Pictures, ShrinkingKeepsBlackAndOneZeroSizeKeepsTheAspect) {
    BmpSpec spec;
    spec.width = 8;
    spec.height = 4;
    spec.bits = 1;
    // Index 0 is black here, the opposite of the table in pattern_spec.
    spec.palette = {0x000000, 0xFFFFFF};
    // One black dot at (5, 2) and a black bottom row's right half.
    spec.index = [](int x, int y) { return (x == 5 && y == 2) || (y == 3 && x >= 4) ? 0u : 1u; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    struct Row {
        int width, height;
        std::vector<std::string> expected;
    };
    // At 4 x 2 the dot (5, 2) falls on column 5 / 2 = 2 of row 1, beside the black half of the
    // bottom row. At 16 x 0 the height follows from the aspect, 4 * 16 / 8 = 8, and the dot
    // becomes columns 10 and 11 of rows 4 and 5. The expected rows include the white columns up to
    // a multiple of 8.
    const Row rows[] = {
        {4, 2, {"........", "..##...."}},  // every dropped black dot survives
        {2, 1, {".#......"}},
        {16, 0, {"................", "................", "................", "................",
                 "..........##....", "..........##....", "........########", "........########"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
        clear_label();
        ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, r.width, r.height, "s", dib.data()), 0);
        EXPECT_EQ(gfx::show(sent_image("s").pixels), gfx::show(gfx::pixels_from(r.expected)));
    }
}

TEST_F(Pictures, ColoursBecomeBlackBelowLuminance128) {
    struct Row {
        std::uint32_t color;  // 0x00BBGGRR
        bool black;
    };
    // Green weighs most and blue least: pure red gives 0.299 x 255 = 76 and pure blue 0.114 x 255
    // = 29, both black. Red and blue together still reach only 105, while red and green reach 226.
    // Since the bytes are 0x00BBGGRR, 0x0000FF is red.
    const Row rows[] = {
        {0x000000, true},  {0xFFFFFF, false}, {0x7F7F7F, true},  {0x808080, false},
        {0x0000FF, true},  {0x00FF00, false}, {0xFF0000, true},  {0x00DA00, true},  // 0.587 x 218 = 127.97
        {0x00DB00, false},                                                          // 0.587 x 219 = 128.55
        {0x00FFFF, false}, {0xFFFF00, false}, {0xFF00FF, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.color);
        clear_label();
        BmpSpec spec;
        spec.width = 1;
        spec.height = 1;
        spec.bits = 24;
        // Holding r by reference is enough, because the picture is built before this turn of the
        // loop ends.
        spec.color = [&](int, int) { return r.color; };
        const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
        ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "c", dib.data()), 0);
        const gfx::Pcx pcx = sent_image("c");
        // The dot is read by index below, so a picture without rows must stop the test here.
        ASSERT_EQ(pcx.pixels.size(), 1u);
        EXPECT_EQ(pcx.pixels[0][0], r.black);
    }
}

TEST_F(Pictures, TheBmpCopyIsWrittenByteForByteAndReplacedByEveryRender) {
    const std::string bmp = temp_path("pattern.bmp");
    gfx::write_file(bmp, gfx::make_bmp(pattern_spec(1)));
    std::string copy_name = temp_path("copy.bmp");
    // A second string keeps the real path for reading the file back, since copy_name itself is
    // about to be overwritten.
    const std::string copy = copy_name;
    ASSERT_EQ(K_Set_BMPSave(1, copy_name.c_str()), 0);
    // The library keeps its own copy of the name.
    std::fill(copy_name.begin(), copy_name.end(), 'x');

    ASSERT_EQ(K_Get_Graphic_ColorBMP(0, 0, bmp.c_str()), 0);
    // Lengths are given explicitly because the bytes contain zeros, at which a plain literal would
    // end. The file size 0x4A is 74: 62 bytes up to the pixels (0x3E) and 3 rows of 4 bytes
    // (0x0C). The width is 16, the padded one, not 10.
    const std::string header = std::string("BM\x4A\0\0\0\0\0\0\0\x3E\0\0\0", 14) +
                               std::string("\x28\0\0\0\x10\0\0\0\x03\0\0\0\x01\0\x01\0\0\0\0\0\x0C\0\0\0"
                                           "\x78\0\0\0\x78\0\0\0\x02\0\0\0\x02\0\0\0",
                                           40) +
                               std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
    // Bottom row first, each row padded to 4 bytes with 0xFF.
    const std::string rows("\x7F\xBF\xFF\xFF\x00\x3F\xFF\xFF\x55\x7F\xFF\xFF", 12);
    // A 0 bit is black, so the bottom row "#........#" is 0x7F 0xBF, the full middle row 0x00 0x3F
    // and the top row "#.#.#.#.#." 0x55 0x7F.
    EXPECT_BYTES(header + rows, gfx::read_file(copy));

    // This picture is larger than the first, so bytes left over from the earlier copy would show
    // in the size or in the rows.
    BmpSpec tall = pattern_spec(24);
    tall.width = 40;
    tall.height = 5;
    tall.color = [](int x, int) { return x < 20 ? 0u : 0xFFFFFFu; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(tall));
    ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "t", dib.data()), 0);
    const std::string second = gfx::read_file(copy);
    // A row of 40 dots takes 5 bytes and is padded to 8, and there are 5 rows after the 62 bytes
    // of headers and table.
    EXPECT_EQ(second.size(), 62u + 5 * 8);
    // The 20 black dots are two bytes of 0x00 and the high half of 0x0F. The rest of the row and
    // its padding are 1 bits.
    EXPECT_EQ(second.substr(62, 8), std::string("\x00\x00\x0F\xFF\xFF\xFF\xFF\xFF", 8));

    // Turning saving off still takes a name, as null is refused for both values of nSave. The old
    // copy is deleted next, so a file found afterwards can only come from the last render.
    ASSERT_EQ(K_Set_BMPSave(0, copy.c_str()), 0);
    ::unlink(copy.c_str());
    ASSERT_EQ(K_Get_Graphic_ColorBMP(0, 0, bmp.c_str()), 0);
    struct stat st {};
    EXPECT_NE(::stat(copy.c_str(), &st), 0) << "a copy was written with saving off";
}

TEST_F(Pictures, SetBMPSaveRefusesBadArgumentsWhateverShowMessagesHolds) {
    // With the dialog setting at 0 the four messages below must still appear.
    K_Set_DebugDialog(0);
    EXPECT_EQ(K_Set_BMPSave(2, "x.bmp"), 2563);
    EXPECT_EQ(K_Set_BMPSave(-1, "x.bmp"), 2563);
    EXPECT_EQ(K_Set_BMPSave(1, nullptr), 2563);
    EXPECT_EQ(K_Set_BMPSave(0, nullptr), 2563);
    EXPECT_EQ(test::message_lines(), "K_Set_BMPSave(): nSave or pstrBMPFName is error.\n"
                                         "K_Set_BMPSave(): nSave or pstrBMPFName is error.\n"
                                         "K_Set_BMPSave(): nSave or pstrBMPFName is error.\n"
                                         "K_Set_BMPSave(): nSave or pstrBMPFName is error.\n");
    // The refused calls, among them one with nSave 2, leave the setting as it was.
    EXPECT_EQ(krom::S.BMPSaveFlag, 0);
}

TEST_F(Pictures, AnIndependentDecoderAgrees) {
    const char* convert = "/usr/bin/convert";
    // The tool may be absent from a machine, and the comparison is then skipped and not failed.
    if (::access(convert, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed (" << convert << ")";
    BmpSpec spec;
    spec.width = 37;
    spec.height = 11;
    spec.bits = 24;
    // The rule is irregular in both directions, so a picture that is shifted, mirrored or upside
    // down does not match by chance. The width of 37 also makes the decoder deal with padding
    // columns.
    spec.color = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? 0x202020u : 0xE0E0E0u; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "im", dib.data()), 0);
    const gfx::Pcx ours = sent_image("im");
    ASSERT_EQ(ours.pixels.size(), 11u);

    const std::string pcx = temp_path("im.pcx");
    gfx::write_file(pcx, gfx::downloads(test::send_buffer())[0].image);
    // Turning compression off makes the tool write the plain text form of PBM. Its error output
    // joins the same stream, so the message of a failed run shows why.
    const std::string command = std::string(convert) + " '" + pcx + "' -compress none pbm:- 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    // The pipe is read to its end before pclose, which waits for the tool: a tool blocked on a
    // full pipe would never exit.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;

    // Plain PBM: "P1", width, height, then one 0 or 1 per pixel.
    std::vector<std::string> tokens;
    // The first three tokens end at white space. After them each 0 or 1 is a token of its own, so
    // "10" and "1 0" both give two pixels.
    std::string token;
    for (char c : out) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (!token.empty()) tokens.push_back(token), token.clear();
        } else if (tokens.size() >= 3 && (c == '0' || c == '1')) {
            tokens.emplace_back(1, c);  // pixels may stand together without spaces
        } else {
            token += c;
        }
    }
    // The last token may have no white space after it.
    if (!token.empty()) tokens.push_back(token);
    ASSERT_GE(tokens.size(), 3u) << out;
    ASSERT_EQ(tokens[0], "P1");
    // The tool sees the padded width, 37 rounded up to 40.
    ASSERT_EQ(tokens[1], "40");
    ASSERT_EQ(tokens[2], "11");
    // The count must be exact before the loop below reads tokens up to index 3 + 10 * 40 + 39 =
    // 442.
    ASSERT_EQ(tokens.size(), 3u + 40 * 11);
    // ImageMagick shows a set bit of a 1-bit PCX as black whatever the palette holds; the
    // printer takes a set bit as white. So its 1 is a white dot here, its 0 a black one.
    Pixels theirs(11, std::vector<bool>(40));
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 40; ++x) theirs[y][x] = tokens[3 + y * 40 + x] == "0";
    }
    EXPECT_EQ(gfx::show(theirs), gfx::show(ours.pixels));
}

// Each row damages one good file at one stage of reading, and the code tells which stage refused
// it. Several stages share a message, so the text alone would not tell them apart.
TEST_F(Pictures, EveryReaderErrorOnItsOwnCondition) {
    BmpSpec base_spec = pattern_spec(8);
    base_spec.width = 4;
    base_spec.height = 2;
    const std::string base = gfx::make_bmp(base_spec);  // 14 + 40 + 1024 + 8 bytes
    // The 24-bit file serves the rows that need a picture without a colour table or whose sizes
    // must overflow.
    BmpSpec wide_spec = pattern_spec(24);
    const std::string wide = gfx::make_bmp(wide_spec);

    const std::string missing = temp_path("missing.bmp");
    // A folder exists but is not a picture file, and it must be refused with the same code as a
    // missing file.
    const std::string dir = ::testing::TempDir();
    struct Row {
        const char* what;
        std::string file;
        int code;
        const char* message;
    };
    // The cuts follow the layout: 10 bytes end inside the 14-byte file header, 34 inside the info
    // header that ends at 54, and 54 + 500 inside the 1024-byte colour table. The patched offsets
    // are 10 for the pixel offset, 14 for the header size, 18 and 22 for width and height, 26 for
    // planes, 28 for depth and 30 for compression. The width 0xFFFFFFFB is -5 when read as a
    // signed number.
    const Row rows[] = {
        {"file header cut short", base.substr(0, 10), 3041, "Error reading file"},
        {"empty file", "", 3041, "Error reading file"},
        {"type BA", "BA" + base.substr(2), 3042, "Not a recognised BMP format file"},
        {"first reserved field", with_u16(base, 6, 1), 3042, "Not a recognised BMP format file"},
        {"second reserved field", with_u16(base, 8, 1), 3042, "Not a recognised BMP format file"},
        {"info header cut short", base.substr(0, 34), 3044, "Error reading file"},
        {"OS/2 header", with_u32(base, 14, 12), 3045, "OS/2 style BMPs Not Supported"},
        {"108-byte header", with_u32(base, 14, 108), 3045, "OS/2 style BMPs Not Supported"},
        {"124-byte header", with_u32(base, 14, 124), 3045, "OS/2 style BMPs Not Supported"},
        {"row size beyond 32 bits", with_u32(wide, 18, 0x7FFFFFFF), 3046, "Failed to allocate memory for DIB"},
        {"image size beyond 32 bits", with_u32(with_u32(wide, 18, 0x10000), 22, 0x10000), 3046,
         "Failed to allocate memory for DIB"},
        {"negative width", with_u32(wide, 18, 0xFFFFFFFB), 3046, "Failed to allocate memory for DIB"},
        {"colour table cut short", base.substr(0, 54 + 500), 3047, "Error reading file"},
        {"pixel offset past the end", with_u32(base, 10, static_cast<std::uint32_t>(base.size() + 1)), 3049,
         "Error reading file"},
        {"pixel offset far past the end", with_u32(base, 10, 0xFFFFFFFF), 3049, "Error reading file"},
        {"pixel data cut short", base.substr(0, base.size() - 1), 3049, "Error reading file"},
        {"run-length data shorter than the picture", with_u32(base, 30, 1).substr(0, base.size() - 3), 3049,
         "Error reading file"},
        {"width 0", with_u32(base, 18, 0), 3042, "Not a recognised BMP format file"},
        {"height 0", with_u32(base, 22, 0), 3042, "Not a recognised BMP format file"},
        {"2 planes", with_u16(base, 26, 2) + std::string(8, '\0'), 3042, "Not a recognised BMP format file"},
        {"2 bits per pixel", with_u16(base, 28, 2), 3042, "Not a recognised BMP format file"},
        {"run-length on 24 bits", with_u32(wide, 30, 1), 3042, "Not a recognised BMP format file"},
        {"RLE4 on 8 bits", with_u32(base, 30, 2), 3042, "Not a recognised BMP format file"},
        {"masks on 24 bits", with_u32(wide, 30, 3) + std::string(12, '\0'), 3042,
         "Not a recognised BMP format file"},
    };
    const std::string path = temp_path("bad.bmp");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gfx::write_file(path, r.file);
        // Messages pile up between calls, so they are cleared to leave just the one from this row.
        test::messages().clear();
        EXPECT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), r.code);
        EXPECT_EQ(test::message_lines(), std::string("On_ReadBMPFile(): ") + r.message + "\n");
        // A refused picture must leave no trace: nothing is queued to send, and the label holds
        // only its opening line.
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    for (const std::string& p : {missing, dir}) {
        test::messages().clear();
        EXPECT_EQ(K_Get_Graphic_ColorBMP(0, 0, p.c_str()), 3040) << p;
        EXPECT_EQ(test::message_lines(), "On_ReadBMPFile(): Error opening file\n");
    }
    gfx::write_file(path, base);
    // The first allocation in the call fails with 3043 and the second with 3046. The message is
    // the same for both, so only the code tells them apart.
    for (auto [nth, code] : {std::pair{1, 3043}, std::pair{2, 3046}}) {
        test::messages().clear();
        krom::test_fail_alloc_after(nth);
        EXPECT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), code);
        // Passing 0 switches the forced failure off again before anything else runs.
        krom::test_fail_alloc_after(0);
        EXPECT_EQ(test::message_lines(), "On_ReadBMPFile(): Failed to allocate memory for DIB\n");
    }
    EXPECT_EQ(krom::S.SendLength(), 0u);
    // The undamaged file prints, so the refusals above come from the changes made to it and not
    // from the base picture.
    EXPECT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), 0);
}

// A file of 1, 24 or 32 bits a pixel at its own size goes from its rows straight to the
// picture, in bands; the bytes sent (and the BMP copy) are those of the drawing surface,
// which the same picture handed over in memory still takes.
TEST_F(Pictures, TheNaturalSizePathSendsWhatTheDrawingSurfaceSends) {
    struct Row {
        std::string what;
        BmpSpec spec;
    };
    std::vector<Row> rows;
    for (int bits : {1, 24, 32}) {
        // The widths lie on and around the byte limits at 8 and 16 dots; 33 is one dot past a
        // 4-byte row of 1-bit pixels, and 801 repeats this kind of odd width in a tall picture.
        for (int width : {1, 7, 8, 9, 15, 16, 17, 33, 800, 801}) {
            BmpSpec s;
            s.width = width;
            s.height = width > 100 ? 1400 : 5;  // the tall ones span two bands or more
            s.bits = bits;
            // Both functions are set whatever the depth; the 1-bit pictures take their dots from
            // index and the table.
            s.color = [](int x, int y) { return ((x * 7 + y * 3) % 5) < 2 ? 0x203040u : 0xE0D0C0u; };
            s.index = [](int x, int y) { return static_cast<unsigned>((x + y) % 3 == 0); };
            if (bits == 1) s.palette = {0xFFFFFF, 0x000000};  // index 0 white: the bits turn over
            rows.push_back({std::to_string(bits) + " bits, " + std::to_string(width) + " wide", s});
            // push_back has stored a copy, so changing s now affects only the second, top-down
            // row.
            s.top_down = true;
            rows.push_back({std::to_string(bits) + " bits, " + std::to_string(width) + " wide, top-down", s});
        }
    }
    BmpSpec grey;  // both colours of a 1-bit table dark, one colour only, no offset
    grey.width = 12;
    grey.height = 4;
    grey.bits = 1;
    grey.palette = {0x404040};
    grey.colors_used = 1;
    grey.zero_offset = true;
    // Odd columns use index 1, which lies beyond the one-entry table. The test fixes no colour for
    // them, only that both ways of printing agree.
    grey.index = [](int x, int) { return static_cast<unsigned>(x % 2); };
    rows.push_back({"1 bit, one colour", grey});
    // A copy of grey, so it also keeps the pixel offset of 0.
    BmpSpec light = grey;
    light.palette = {0x808080, 0xC0C0C0};
    light.colors_used = 2;
    rows.push_back({"1 bit, both colours light", light});

    const std::string copy = temp_path("copy.bmp");
    ASSERT_EQ(K_Set_BMPSave(1, copy.c_str()), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string bmp = gfx::make_bmp(r.spec);
        // The file name must give the graphic name "natural", the name passed to the memory call
        // below; otherwise the sent bytes would differ by the name alone.
        const std::string path = temp_path("natural.bmp");
        gfx::write_file(path, bmp);
        clear_label();
        ASSERT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), 0);
        const std::string from_file = test::send_buffer();
        // The copy must be read now, because the memory call replaces the same file.
        const std::string copy_from_file = gfx::read_file(copy);
        clear_label();
        const std::string dib = gfx::dib_of(bmp);
        // Width and height 0 ask for the picture's own size, which makes this call comparable with
        // the one from the file.
        ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "natural", dib.data()), 0);
        EXPECT_BYTES(test::send_buffer(), from_file);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
        EXPECT_TRUE(gfx::read_file(copy) == copy_from_file);
    }
    // Saving is switched off with an empty name, since null would be refused.
    K_Set_BMPSave(0, "");
}

// Fails the first allocation, then the second and so on until the call gets through, so each
// allocation on the way is made to fail once without the test knowing how many there are.
TEST_F(Pictures, EveryAllocationFailureEndsTheCallCleanly) {
    const std::string path = temp_path("pattern.bmp");
    gfx::write_file(path, gfx::make_bmp(pattern_spec(24)));
    // Starting at -1 lets the loop begin. If no call succeeds before nth reaches 50, rc is still
    // not 0 and the ASSERT after the loop fails.
    int rc = -1;
    for (int nth = 1; nth < 50 && rc != 0; ++nth) {
        SCOPED_TRACE(nth);
        clear_label();
        krom::test_fail_alloc_after(nth);
        rc = K_Get_Graphic_ColorBMP(0, 0, path.c_str());
        krom::test_fail_alloc_after(0);
        // A successful call has queued its picture, so it must leave before the checks that
        // nothing was sent.
        if (rc == 0) break;
        EXPECT_TRUE(rc == 3043 || rc == 3046 || rc == 3070) << rc;
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(gfx::show(sent_image("pattern").pixels), gfx::show(padded(kPattern, 16)));
}

TEST_F(Pictures, ArgumentChecks) {
    const std::string dib = gfx::dib_of(gfx::make_bmp(pattern_spec(24)));
    std::string os2 = dib;
    // A DIB begins with the size of its header, lowest byte first. Changing 40 to 12 in that byte
    // makes it an OS/2 header.
    os2[0] = 12;
    struct Row {
        int x, y, width, height;
        const char* name;
        const void* dib;
    };
    // Each row has one bad argument and is good otherwise. A line break in the name is refused
    // because the name is written into a command line, which it would split in two.
    const Row rows[] = {
        {-1, 0, 0, 0, "n", dib.data()},  {0, -1, 0, 0, "n", dib.data()},  {0, 0, 0, 0, nullptr, dib.data()},
        {0, 0, 0, 0, "n", nullptr},      {0, 0, -5, 10, "n", dib.data()}, {0, 0, 10, -5, "n", dib.data()},
        {0, 0, 0, 0, "a\r\nb", dib.data()}, {0, 0, 0, 0, "n", os2.data()},
    };
    for (const Row& r : rows) {
        test::messages().clear();
        EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(r.x, r.y, r.width, r.height, r.name, r.dib), 2241);
        EXPECT_EQ(test::message_lines(), "K_Get_Graphic_ColorBMP_Mem(): Variable is error!\n");
    }
    struct FileRow {
        int x, y;
        const char* file;
    };
    // The type is written out in each element because a range-for over a braced list must deduce
    // one common type.
    for (const FileRow& r : {FileRow{-1, 0, "a.bmp"}, FileRow{0, -1, "a.bmp"}, FileRow{0, 0, nullptr},
                             FileRow{0, 0, "/tmp/x\nP1.bmp"}}) {
        test::messages().clear();
        EXPECT_EQ(K_Get_Graphic_ColorBMP(r.x, r.y, r.file), 2221);
        EXPECT_EQ(test::message_lines(), "K_Get_Graphic_ColorBMP(): Variable is error!\n");
    }
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

// A copy of the bytes in storage of exactly their size: a read past them is caught by
// the address sanitizer.
struct ExactBlock {
    // The size is that of the bytes, with no ending zero added, so even one byte read too far lies
    // outside the block.
    explicit ExactBlock(const std::string& bytes) : data(std::make_unique<char[]>(bytes.size())) {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    std::unique_ptr<char[]> data;
};

TEST_F(Pictures, AMemoryBlockIsReadOnlyAsFarAsARealHeaderReaches) {
    // 40 header bytes and one 24-bit row of 3 pixels: 52 bytes.
    BmpSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.bits = 24;
    spec.color = [](int x, int) { return x == 1 ? 0u : 0xFFFFFFu; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    ASSERT_EQ(dib.size(), 52u);
    // None of these is an accepted header size, and all but 12 and 41 reach past the 52 bytes of
    // the block. The colour table and the pixels are found from this size, so it must be checked
    // before it is used.
    for (std::uint32_t header : {0x10000u, 0xFFFFFFF0u, 12u, 64u, 41u, 2000u}) {
        SCOPED_TRACE(header);
        test::messages().clear();
        const ExactBlock block(with_u32(dib, 0, header));
        EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "m", block.data.get()), 2241);
        EXPECT_EQ(test::message_lines(), "K_Get_Graphic_ColorBMP_Mem(): Variable is error!\n");
    }
    EXPECT_EQ(krom::S.SendLength(), 0u);

    // The longer headers of real formats begin with the same fields; their masks lie inside.
    for (std::uint32_t header : {52u, 56u, 108u, 124u}) {
        // With masks the header itself says where the colour bits lie; without them the usual
        // layout of 32-bit pixels applies. Both must give the same picture.
        for (bool masks : {false, true}) {
            SCOPED_TRACE(std::to_string(header) + (masks ? " with masks" : ""));
            clear_label();
            BmpSpec longer = pattern_spec(32);
            longer.header_size = header;
            longer.bitfields = masks;
            const ExactBlock block(gfx::dib_of(gfx::make_bmp(longer)));
            ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "h", block.data.get()), 0);
            EXPECT_EQ(gfx::show(sent_image("h").pixels), gfx::show(padded(kPattern, 16)));
        }
    }
}

TEST_F(Pictures, TooLargePicturesAreRefusedBeforeTheirPixels) {
    // A header alone, with its colour table: the pixels it claims are never there.
    auto header_of = [](int width, int height) {
        BmpSpec spec;
        spec.width = 1;
        spec.height = 1;
        spec.bits = 1;
        spec.palette = {0, 0xFFFFFF};
        spec.index = [](int, int) { return 0u; };
        // Keeps the headers and the two-colour table, 14 + 40 + 8 = 62 bytes, and drops the single
        // row of pixels.
        std::string bmp = gfx::make_bmp(spec).substr(0, 62);
        // Patching the size afterwards avoids building the huge picture. A height of -65,537 goes
        // in as its 32-bit two's complement, which marks a top-down picture.
        bmp = with_u32(bmp, 18, static_cast<std::uint32_t>(width));
        return with_u32(bmp, 22, static_cast<std::uint32_t>(height));
    };
    struct Row {
        const char* what;
        int width, height;
    };
    const Row rows[] = {
        {"32 x 134,000,000", 32, 134000000}, {"65,537 x 1", 65537, 1}, {"1 x 65,537", 1, 65537},
        {"1 x -65,537", 1, -65537},
    };
    const std::string path = temp_path("huge.bmp");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The file is as long as the header says, without taking room on the disk.
        gfx::write_file(path, header_of(r.width, r.height));
        // Worked out in 64 bits: 32 x 134,000,000 gives rows of 4 bytes and 536,000,000 bytes in
        // all. A negative height counts by its absolute value. With the full length in place, the
        // refusal cannot come from a file that is too short.
        const long long rows_bytes = ((static_cast<long long>(r.width) + 31) / 32 * 4) * std::llabs(r.height);
        ASSERT_EQ(::truncate(path.c_str(), 62 + rows_bytes), 0);
        test::messages().clear();
        // Only the info header may be allocated: making room for the pixels would fail.
        krom::test_fail_alloc_after(2);
        // The code shows the order of the steps: had the reader tried to allocate the pixels
        // first, the forced failure would have given 3046.
        EXPECT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), 3042);
        krom::test_fail_alloc_after(0);
        EXPECT_EQ(test::message_lines(), "On_ReadBMPFile(): Not a recognised BMP format file\n");

        // Dropping the 14-byte file header leaves a DIB of 48 bytes. The block ends right after
        // the colour table, so any look at the pixels would be a read past it.
        const ExactBlock block(header_of(r.width, r.height).substr(14));
        EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 10, 10, "m", block.data.get()), 2241);
    }
    EXPECT_EQ(krom::S.SendLength(), 0u);

    // The largest side a printer graphic can have still prints.
    gfx::write_file(path, header_of(65536, 1) + std::string(65536 / 8, '\xFF'));
    // A width of 65,536 needs 8,192 bytes, already a multiple of 4, so the single row has no
    // padding. The highest column, 65,535, is also the largest value that a 16-bit PCX field
    // holds.
    ASSERT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), 0);
    EXPECT_EQ(sent_image("huge").xmax, 65535);
}

TEST_F(Pictures, RunLengthPicturesPrint) {
    for (int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        BmpSpec spec = pattern_spec(bits);
        spec.run_length = true;
        // A file holds at least the rows' uncompressed size, as the reader needs.
        clear_label();
        const std::string path = temp_path("Runs.bmp");
        gfx::write_file(path, gfx::make_bmp(spec));
        ASSERT_EQ(K_Get_Graphic_ColorBMP(0, 0, path.c_str()), 0);
        EXPECT_EQ(gfx::show(sent_image("Runs").pixels), gfx::show(padded(kPattern, 16)));

        // In memory the block ends where its size-image says.
        clear_label();
        // Without the filler bytes the exact block leaves no room after the run-length stream, so
        // a decoder that runs on past its end is caught.
        spec.rle_padded = false;
        const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
        const ExactBlock block(dib);
        // Width 20 doubles the columns while height 3 keeps the rows. The 20 dots are then padded
        // to 24 with white.
        ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 20, 3, "r", block.data.get()), 0);
        const std::vector<std::string> doubled = {
            "##..##..##..##..##......", "####################....", "##................##....",
        };
        EXPECT_EQ(gfx::show(sent_image("r").pixels), gfx::show(gfx::pixels_from(doubled)));

        // Without a size-image the end of the stream is unknown.
        const ExactBlock unsized(with_u32(dib, 20, 0));
        // Offset 20 of a DIB is the size-image field. Run-length rows have no fixed length, so
        // with 0 there the call refuses the block.
        EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "r", unsized.data.get()), 2241);
    }
}

// The rows fix how a name is cut. With a folder in front, the last dot ends the name, so
// my.logo.bmp gives my.logo; without one the first dot does, giving my. Both kinds of slash
// separate folders, a dot in a folder name does not count, and what remains is cut to 19
// characters.
TEST(BmpGraphicName, FileNameToGraphicName) {
    const std::pair<const char*, const char*> rows[] = {
        {"C:\\labels\\logo.bmp", "logo"},
        {"logo.bmp", "logo"},
        {"C:\\labels\\my.logo.bmp", "my.logo"},
        {"my.logo.bmp", "my"},
        {"/home/pat/labels/logo.bmp", "logo"},
        {"/home/pat/labels/my.logo.bmp", "my.logo"},
        {"labels\\sub/logo.bmp", "logo"},
        {"/home/pat/labels.d/logo", "logo"},
        {"C:\\dir.x\\Logo", "Logo"},
        {"logo", "logo"},
        {"/pics/abcdefghijklmnopqrstuvwxyz.bmp", "abcdefghijklmnopqrs"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs"},
    };
    for (const auto& [file, name] : rows) EXPECT_STREQ(krom::bmp_graphic_name(file).data(), name) << file;
}

}  // namespace

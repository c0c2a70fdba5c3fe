// Two-dimensional barcodes: the printer-drawn "b" lines, and symbols drawn by the barcode
// drawing library, printed as pictures and read back with a barcode reader.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bclw32/bclw32.h"
#include "fakes/fake_bclw32.h"
#include "ui/message_box.h"
#include "test_graphics_support.h"

namespace {

using test::command_buffer;
using test::message_lines;
using test::send_buffer;

// ---- printer-drawn ------------------------------------------------------------------

using PrinterDrawn = test::Session;

// Each row makes one call in a newly opened session and compares the whole command buffer.
// Accepted rows sit on the limits of the ranges, refused rows one step outside them with the other
// arguments valid, so a refusal points at a single argument. Data with a CR or LF is refused
// because it would end the quoted line early and let the rest, such as P1, stand as a command of
// its own.
TEST_F(PrinterDrawn, LinesOfAcceptedAndRefusedArguments) {
    const std::string long_data(600, 'x');
    const struct {
        const char* name;
        std::function<int()> call;
        int rc;
        std::string line;  // empty when refused
    } rows[] = {
        {"maxi", [] { return K_Bar2d_Maxi(10, 20, 999, 840, 681, "1Z 4471"); }, 0,
         "b10,20,M,\"999,840,681,1Z 4471\"\r\n"},
        {"maxi zeros, postal code as its value", [] { return K_Bar2d_Maxi(0, 0, 0, 0, 0, ""); }, 0,
         "b0,0,M,\"0,0,0,\"\r\n"},
        {"maxi quote and long data as they are", [&] { return K_Bar2d_Maxi(1, 2, 3, 4, 5, ("a\"" + long_data).c_str()); },
         0, "b1,2,M,\"3,4,5,a\"" + long_data + "\"\r\n"},
        {"maxi x", [] { return K_Bar2d_Maxi(-1, 20, 999, 840, 681, "d"); }, 2001, ""},
        {"maxi y", [] { return K_Bar2d_Maxi(10, -1, 999, 840, 681, "d"); }, 2001, ""},
        {"maxi service", [] { return K_Bar2d_Maxi(10, 20, -1, 840, 681, "d"); }, 2001, ""},
        {"maxi country", [] { return K_Bar2d_Maxi(10, 20, 999, -1, 681, "d"); }, 2001, ""},
        {"maxi postal", [] { return K_Bar2d_Maxi(10, 20, 999, 840, -1, "d"); }, 2001, ""},
        {"maxi null data", [] { return K_Bar2d_Maxi(10, 20, 999, 840, 681, nullptr); }, 2001, ""},
        {"maxi CR", [] { return K_Bar2d_Maxi(10, 20, 999, 840, 681, "a\rP1"); }, 2001, ""},
        {"maxi LF", [] { return K_Bar2d_Maxi(10, 20, 999, 840, 681, "a\nP1"); }, 2001, ""},

        {"pdf", [] { return K_Bar2d_PDF417(10, 20, 400, 300, 2, 0, 3, 10, 0, 0, 0, 0, "DATA"); }, 0,
         "b10,20,P,400,300,2,0,3,10,0,0,0,0,\"DATA\"\r\n"},
        {"pdf upper bounds", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 8, 1, 9, 99, 7, 6, 1, 3, "x"); }, 0,
         "b0,0,P,0,0,8,1,9,99,7,6,1,3,\"x\"\r\n"},
        {"pdf lower bounds", [] { return K_Bar2d_PDF417(5, 6, 1, 2, 0, 0, 2, 4, 0, 0, 0, 0, ""); }, 0,
         "b5,6,P,1,2,0,0,2,4,0,0,0,0,\"\"\r\n"},
        {"pdf long data", [&] { return K_Bar2d_PDF417(1, 1, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, long_data.c_str()); }, 0,
         "b1,1,P,0,0,0,0,2,4,0,0,0,0,\"" + long_data + "\"\r\n"},
        {"pdf x", [] { return K_Bar2d_PDF417(-1, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf y", [] { return K_Bar2d_PDF417(0, -1, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf width", [] { return K_Bar2d_PDF417(0, 0, -1, 0, 0, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf height", [] { return K_Bar2d_PDF417(0, 0, 0, -1, 0, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf ecc -1", [] { return K_Bar2d_PDF417(0, 0, 0, 0, -1, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf ecc 9", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 9, 0, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf compression 2", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 2, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf compression -1", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, -1, 2, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf module 1", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf module 10", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 10, 4, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf bar height 3", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf bar height 100", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 100, 0, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf rows", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, -1, 0, 0, 0, "d"); }, 2021, ""},
        {"pdf columns", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, -1, 0, 0, "d"); }, 2021, ""},
        {"pdf truncate 2", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 2, 0, "d"); }, 2021, ""},
        {"pdf truncate -1", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, -1, 0, "d"); }, 2021, ""},
        {"pdf rotation 4", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 4, "d"); }, 2021, ""},
        {"pdf rotation -1", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, -1, "d"); }, 2021, ""},
        {"pdf null data", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, nullptr); }, 2021, ""},
        {"pdf CR LF", [] { return K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, "a\r\nP1"); }, 2021, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Opening again empties the command buffer down to the "N" line, so what an earlier row
        // appended does not show up in this one.
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        test::messages().clear();
        EXPECT_EQ(r.call(), r.rc);
        // A refused row has an empty line, so the same comparison also proves that a refused call
        // appends nothing.
        EXPECT_BYTES("N\r\n" + r.line, command_buffer());
        // The two calls have refusal codes of their own, so the code tells which caption to
        // expect. For an accepted row the caption is worked out but not used.
        const std::string caption = r.rc == 2001 ? "K_Bar2d_Maxi()" : "K_Bar2d_PDF417()";
        EXPECT_EQ(message_lines(), r.rc == 0 ? "" : caption + ": Variable is error!\n");
    }
}

// The message setting changes what is shown, not what is returned: the codes are the same as with
// messages on. The next SetUp or TearDown turns messages on again.
TEST_F(PrinterDrawn, RefusalsAreSilentWithMessagesOff) {
    K_Set_DebugDialog(0);
    EXPECT_EQ(K_Bar2d_Maxi(0, 0, 0, 0, -5, "d"), 2001);
    EXPECT_EQ(K_Bar2d_PDF417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, "d"), 2021);
    EXPECT_EQ(message_lines(), "");
}

// ---- library-drawn --------------------------------------------------------------------

// A symbol description, d1..d28 by name.
struct Desc {
    // The defaults describe a small QR Code that both calls accept, so a test names just the
    // fields it is about.
    intptr_t symbology = 58;
    std::string data = "HELLO";
    intptr_t option_1 = 0, option_2 = 0, option_3 = 0;
    const char* primary = nullptr;
    intptr_t columns = 0, rows = 0, rotation = 0;
    // One value serves both quiet zone arguments, d24 and d25, so the tests here use the same
    // margin in both directions.
    intptr_t quiet = 8, module = 4;
    const char* name = "SYM";

    // The array counts from 0 and the arguments from 1: option_2 in d[4] is the d5 that the error
    // texts speak of. Entries not set here stay 0. The text entries are addresses inside this
    // Desc, or of strings it points to, so the array may be used just as long as the Desc lives
    // and its data is unchanged.
    std::array<intptr_t, 28> values() const {
        std::array<intptr_t, 28> d{};
        d[0] = symbology;
        d[1] = reinterpret_cast<intptr_t>(data.data());
        d[2] = static_cast<intptr_t>(data.size());
        // The length travels beside the address, which lets the data hold NUL bytes; the row with
        // binary data depends on it.
        d[3] = option_1;
        d[4] = option_2;
        d[5] = option_3;
        d[6] = reinterpret_cast<intptr_t>(primary);
        d[20] = columns;
        d[21] = rows;
        d[22] = rotation;
        d[23] = quiet;
        d[24] = quiet;
        d[25] = module;
        d[26] = 12345;  // not read
        d[27] = reinterpret_cast<intptr_t>(name);
        return d;
    }
};

enum class Via { Maxi, PDF417 };

// Both calls have the same signature, so one function pointer can stand for either and the 28
// arguments are spread out in a single place.
int tvex(Via via, int x, int y, const std::array<intptr_t, 28>& d) {
    auto* f = via == Via::Maxi ? &K_Bar2d_Maxi_TVex : &K_Bar2d_PDF417_TVex;
    return f(x, y, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14],
             d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22], d[23], d[24], d[25], d[26], d[27]);
}

// Every library-drawn test runs with its own $TMPDIR, which must be empty after each call.
class LibraryDrawn : public gfx::GraphicsSession {
protected:
    void SetUp() override {
        gfx::GraphicsSession::SetUp();
        fake_bcl::reset();
        // The value is copied, since the pointer getenv returns may go stale once setenv changes
        // the variable. Whether it was set at all is kept apart, so that TearDown can tell an
        // empty variable from a missing one.
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        if (had_tmpdir_) old_tmpdir_ = old;
        // The picture for the reader goes where the other picture tests put theirs, not
        // into the $TMPDIR under watch.
        pgm_path_ = temp_path("symbol.pgm");
        std::string templ = ::testing::TempDir() + "krom_bar2d_XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so it needs a string it can modify, and
        // that string then holds the folder's real path.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        tmpdir_ = templ;
        ::setenv("TMPDIR", tmpdir_.c_str(), 1);
    }
    void TearDown() override {
        // This must come before rmdir, which removes nothing but an empty folder. It also catches
        // files that appear after the last checked call.
        EXPECT_EQ(entries(), std::vector<std::string>{});
        ::rmdir(tmpdir_.c_str());
        if (had_tmpdir_) {
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        gfx::GraphicsSession::TearDown();
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* dir = ::opendir(tmpdir_.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string n = e->d_name;
                // readdir reports the folder itself and its parent as well; counting them would
                // make an empty folder look used.
                if (n != "." && n != "..") out.push_back(n);
            }
            ::closedir(dir);
        }
        return out;
    }

    // The call, then the rule that holds after every call: nothing left in $TMPDIR.
    int call(Via via, int x, int y, const Desc& desc) {
        // The array from values() points into desc, which the caller keeps alive until this
        // function returns, even when it was written as a temporary in the argument list.
        const int rc = tvex(via, x, y, desc.values());
        EXPECT_EQ(entries(), std::vector<std::string>{}) << "left behind in $TMPDIR";
        return rc;
    }

    std::string tmpdir_, pgm_path_;

private:
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

// The picture of the one download, as a grey map the barcode reader takes.
std::string pgm_of(const gfx::Pixels& p) {
    // An empty picture has no first row to measure, so its width is taken as 0 without touching
    // p[0].
    const std::size_t h = p.size(), w = h != 0 ? p[0].size() : 0;
    // The binary grey map format: a text header with width, height and the highest grey value,
    // then one byte per pixel, row by row with no padding. A 104 x 100 picture thus has 10,400
    // bytes after its header.
    std::string out = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (const auto& row : p) {
        // Both choices are single characters, so a black pixel really appends a 0 byte; as a
        // string literal "\0" would append nothing.
        for (bool black : row) out += black ? '\0' : '\xFF';
    }
    return out;
}

// What the barcode reader finds in the picture: the symbol's bytes.
std::string read_symbol(const gfx::Pixels& p, const std::string& format, const std::string& path) {
    gfx::write_file(path, pgm_of(p));
    // The path is in single quotes for the shell, so it may hold spaces but not a single quote.
    // Error output is dropped to keep it out of the test's own.
    const std::string cmd = "/usr/bin/ZXingReader -bytes -format " + format + " '" + path + "' 2>/dev/null";
    std::string out;
    // Output is gathered by length and not as C strings, so NUL bytes in a symbol survive. If the
    // reader cannot be started or finds no symbol, there is nothing to return and the comparison
    // with the expected data fails.
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// A round trip through an independent reader: the data goes through the library call, the picture
// it sends is taken out of the send buffer, decoded, and read as a barcode. The rows also show
// that the symbology argument, not the name of the call, decides which symbol is drawn.
TEST_F(LibraryDrawn, SymbolsReadBackAsTheirData) {
    if (::access("/usr/bin/ZXingReader", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ZXingReader (zxing-cpp-tools)";
    std::string binary = "bytes \x01\x80\xFF and a NUL ";
    // The NUL is added as a character because a string built from a literal stops at the first
    // NUL, which would cut the test data short.
    binary += '\0';
    binary += " inside";
    struct Row {
        const char* name;
        Via via;
        Desc desc;
        const char* format;
        std::string expected;
    };
    // In the first row the primary message 152382802840001 splits into postal code 152382802,
    // country 840 and service 001, and the reader gives each back followed by the separator 0x1D.
    // The expected text is written as several literals because a hex escape takes in all the hex
    // digits that follow: \x1D840 in one piece would be a single, too large escape.
    const Row rows[] = {
        {"MaxiCode mode 2 with its primary message", Via::Maxi,
         {.symbology = 57, .data = "Parcel 4471-2209", .option_1 = 2, .primary = "152382802840001", .quiet = 10,
          .module = 8},
         "MaxiCode", "152382802\x1D" "840\x1D" "001\x1D" "Parcel 4471-2209"},
        {"MaxiCode mode 4", Via::Maxi, {.symbology = 57, .data = "Fragile: keep dry", .option_1 = 4, .module = 8},
         "MaxiCode", "Fragile: keep dry"},
        {"PDF417 with columns and rows", Via::PDF417,
         {.symbology = 55, .data = "Order 4471-2209 Ref. NW/INV/88213", .option_1 = 2, .columns = 4, .rows = 12,
          .module = 3},
         "PDF417", "Order 4471-2209 Ref. NW/INV/88213"},
        {"QR Code through the MaxiCode call", Via::Maxi, {.symbology = 58, .data = "https://example.org/t/4471"},
         "QRCode", "https://example.org/t/4471"},
        {"QR Code of any bytes, rotated", Via::PDF417, {.symbology = 58, .data = binary, .rotation = 90},
         "QRCode", binary},
        {"Data Matrix", Via::PDF417, {.symbology = 71, .data = "LS10-R4 2.4kg"}, "DataMatrix", "LS10-R4 2.4kg"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        test::messages().clear();
        ASSERT_EQ(call(r.via, 30, 40, r.desc), 0) << message_lines();
        EXPECT_EQ(message_lines(), "");
        // The picture itself travels in the send buffer, while the line that places it at x, y by
        // name goes to the command buffer, so the two are checked separately.
        const auto d = gfx::downloads(send_buffer());
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].name, "SYM");
        EXPECT_BYTES("N\r\nGG30,40,\"SYM\"\r\n", command_buffer());
        const gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
        ASSERT_EQ(pcx.error, "");
        EXPECT_BYTES(r.expected, read_symbol(pcx.pixels, r.format, pgm_path_));
    }
}

// The second option fixes the QR version at 1, which makes the size predictable: 21 modules x 4
// dots = 84, plus 8 dots of quiet zone on either side = 100.
TEST_F(LibraryDrawn, OneDotPerPixelWithTheQuietZones) {
    // Version 1 (21 modules) of 4 dots with 8 dots all round: 100 x 100, sent 104 wide.
    ASSERT_EQ(call(Via::Maxi, 0, 0, {.symbology = 58, .data = "1", .option_2 = 1}), 0);
    const auto d = gfx::downloads(send_buffer());
    ASSERT_EQ(d.size(), 1u);
    const gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
    ASSERT_EQ(pcx.error, "");
    // The header holds the last column and row, not the size. 100 dots need 12.5 bytes a row, so
    // the width goes up to 13 bytes, or 104 dots, and the last column is 103. The height needs no
    // rounding and ends at 99.
    EXPECT_EQ(pcx.xmax, 103);
    EXPECT_EQ(pcx.ymax, 99);
    // The finder pattern's corner at (8, 8), one module of 4 dots; white all round it.
    for (int i = 8; i < 12; ++i) {
        // Pixels are indexed by row, then column: this walks along the top edge of the first
        // module, the next line down its left edge.
        EXPECT_TRUE(pcx.pixels[8][i]);
        EXPECT_TRUE(pcx.pixels[i][8]);
    }
    for (int i = 0; i < 100; ++i) {
        // The symbol fills rows and columns 8 to 91, as 8 + 84 = 92. So 7 is the last white line
        // before it and 92 the first after it; a symbol shifted or scaled by even one dot would
        // blacken one of them.
        EXPECT_FALSE(pcx.pixels[7][i] || pcx.pixels[92][i] || pcx.pixels[i][7] || pcx.pixels[i][92]) << i;
    }
    EXPECT_TRUE(pcx.pixels[91][8]);  // the bottom-left finder's corner
    EXPECT_TRUE(pcx.pixels[8][91]);  // the top-right one's
}

TEST_F(LibraryDrawn, CallsTheDrawingLibraryInOrderWithTheDescription) {
    const Desc desc{.symbology = 71, .data = "x", .quiet = 6, .module = 3, .name = "LABEL1"};
    ASSERT_EQ(call(Via::Maxi, 5, 7, desc), 0);
    const auto& c = fake_bcl::calls();
    // A fatal check, since the lines below index the first three calls.
    ASSERT_EQ(fake_bcl::names(),
              (std::vector<std::string>{"CreateBarCodeIndirect", "DrawBarCodeToFile", "DeleteBarCode"}));
    const auto values = desc.values();
    // All 28 values must arrive unchanged, the unread d27 included. The addresses among them can
    // be compared because desc is the same object in both uses, so a second values() gives the
    // same pointers.
    EXPECT_EQ(c[0].args, std::vector<intptr_t>(values.begin(), values.end()));
    const intptr_t h = c[0].result;
    EXPECT_NE(h, 0);
    // The sixes are the quiet zone and the threes the module size, handed on from the description;
    // h ties the drawing to the symbol that was just made.
    EXPECT_EQ(c[1].args, (std::vector<intptr_t>{0, 6, 6, h, 3, 3}));
    // NAME.bmp in a folder of its own under $TMPDIR
    const std::string prefix = tmpdir_ + "/krom-";
    // With 0 as its start, rfind can match nowhere but at the beginning, which makes this a
    // "starts with" test.
    EXPECT_EQ(c[1].path.rfind(prefix, 0), 0u) << c[1].path;
    // Six characters follow "krom-" before the next slash: the part that makes the folder's name
    // unique for each call.
    EXPECT_EQ(c[1].path.find('/', prefix.size()), prefix.size() + 6);
    // 11 is the length of "/LABEL1.bmp": the slash, six letters of the name and four of the
    // extension.
    EXPECT_EQ(c[1].path.substr(c[1].path.size() - 11), "/LABEL1.bmp");
    EXPECT_EQ(c[2].args, std::vector<intptr_t>{h});
    EXPECT_FALSE(c[2].picture_present) << "the picture goes before the symbol";
    EXPECT_EQ(c[2].result, BCL_OK);
    const auto d = gfx::downloads(send_buffer());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].name, "LABEL1");
    EXPECT_BYTES("N\r\nGG5,7,\"LABEL1\"\r\n", command_buffer());
}

// The limit is on the product, not on either number: 30 x 30 = 900 passes, 31 x 30 = 930 does not.
TEST_F(LibraryDrawn, ColumnsTimesRowsBelow928) {
    const Desc ok{.symbology = 55, .data = "30 x 30", .columns = 30, .rows = 30, .module = 1};
    EXPECT_EQ(call(Via::PDF417, 0, 0, ok), 0) << message_lines();
    EXPECT_EQ(gfx::downloads(send_buffer()).size(), 1u);

    // A new open empties both buffers, so the picture of the accepted call does not count against
    // the checks after the loop.
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
    fake_bcl::reset();
    test::messages().clear();
    // Two negative numbers multiply to 930 as well, so the sign alone must not let them through.
    // INTPTR_MAX x 2 does not fit in the type; if it wrapped round it would give -2, which looks
    // well below the limit, so the check has to hold without relying on that product.
    for (const auto& [columns, rows] : {std::pair<intptr_t, intptr_t>{31, 30}, {-31, -30}, {INTPTR_MAX, 2}}) {
        Desc bad = ok;
        bad.columns = columns;
        bad.rows = rows;
        EXPECT_EQ(call(Via::PDF417, 0, 0, bad), 2020);
    }
    EXPECT_EQ(message_lines(),
              "K_Bar2d_PDF417_TVex(): columns or rows is error!\n"
              "K_Bar2d_PDF417_TVex(): columns or rows is error!\n"
              "K_Bar2d_PDF417_TVex(): columns or rows is error!\n");
    EXPECT_TRUE(fake_bcl::calls().empty()) << "no symbol made";
    EXPECT_BYTES("", send_buffer());
    EXPECT_BYTES("N\r\n", command_buffer());
    // The MaxiCode call does not look at them.
    EXPECT_EQ(call(Via::Maxi, 0, 0, Desc{.symbology = 58, .data = "x", .columns = 31, .rows = 30}), 0);
}

// The name is used twice, as a file name inside the call's own folder and between quotes in the GG
// line. Names with a slash and the dot names would lead out of that folder, and a quote, CR or LF
// would break the line. The rows also try the two coordinates, a missing name, an empty one and
// one a single character too long.
TEST_F(LibraryDrawn, RefusedPositionsAndNamesMakeNothing) {
    const std::string longest(92, 'N'), too_long(93, 'N');
    const struct {
        int x, y;
        const char* name;
    } rows[] = {
        {-1, 0, "SYM"}, {0, -1, "SYM"}, {0, 0, nullptr}, {0, 0, ""},     {0, 0, "."},     {0, 0, ".."},
        {0, 0, "a/b"},  {0, 0, "/x"},   {0, 0, "a\\b"},  {0, 0, "a\"b"}, {0, 0, "a\rb"}, {0, 0, "a\nb"},
        {0, 0, too_long.c_str()},
    };
    for (const auto& r : rows) {
        // A null name must not reach escape, which takes a std::string; the others are escaped so
        // that a CR or LF shows in the trace.
        SCOPED_TRACE(r.name != nullptr ? test::escape(r.name) : "null");
        for (const Via via : {Via::Maxi, Via::PDF417}) {
            test::messages().clear();
            const int code = via == Via::Maxi ? 2000 : 2019;
            EXPECT_EQ(call(via, r.x, r.y, Desc{.name = r.name}), code);
            EXPECT_EQ(message_lines(), std::string(via == Via::Maxi ? "K_Bar2d_Maxi_TVex()" : "K_Bar2d_PDF417_TVex()") +
                                           ": Variable is error!\n");
        }
    }
    EXPECT_TRUE(fake_bcl::calls().empty());
    EXPECT_BYTES("", send_buffer());
    EXPECT_BYTES("N\r\n", command_buffer());

    // 92 characters fit; the graphic keeps the name's first 19, as pictures do.
    EXPECT_EQ(call(Via::Maxi, 0, 0, Desc{.name = longest.c_str()}), 0) << message_lines();
    const auto d = gfx::downloads(send_buffer());
    ASSERT_EQ(d.size(), 1u);
    // The full 92 characters serve for the file, but the graphic in the printer gets a shorter
    // name, so two long names that agree in their first 19 characters end up as the same graphic.
    EXPECT_EQ(d[0].name, longest.substr(0, 19));
    // A dot is part of the name.
    EXPECT_EQ(call(Via::Maxi, 0, 0, Desc{.name = "v1.2"}), 0);
    // The session was not opened again, so the send buffer still holds the picture before this
    // one; the newest is at the back.
    EXPECT_EQ(gfx::downloads(send_buffer()).back().name, "v1.2");
}

// Some of these texts come from the drawing library's own numbered errors, others from checks on
// the description. Either way the caller gets its usual code and exactly one message, under the
// caption of the call it made.
TEST_F(LibraryDrawn, SymbolsThatCannotBeMadeAreReportedWithTheLibrarysText) {
    const struct {
        const char* name;
        Via via;
        Desc desc;
        int code;
        const char* text;
    } rows[] = {
        {"too long for the version", Via::Maxi, {.symbology = 58, .data = std::string(100, '7'), .option_2 = 1}, 2000,
         "Error 569: Input too long for selected symbol size"},
        {"a character Code 39 cannot hold", Via::PDF417, {.symbology = 8, .data = "lower~"}, 2019,
         "Error 324: Invalid character in data (alphanumerics, space and \"-.$/+%\" only)"},
        {"a MaxiCode mode that does not exist", Via::Maxi, {.symbology = 57, .data = "x", .option_1 = 9}, 2000,
         "Error 550: Invalid MaxiCode Mode"},
        {"no such symbology", Via::PDF417, {.symbology = 4000, .data = "x"}, 2019, "No such symbology."},
        {"Codablock-F with a column count zint would overflow its stack on", Via::Maxi,
         {.symbology = 74, .data = "x", .option_1 = 5, .option_2 = INT_MIN}, 2000,
         "Option 2 (d5) must be 0 or 9 to 67 for symbology 74."},
        {"HIBC Codablock-F, the same", Via::PDF417,
         {.symbology = 110, .data = "x", .option_1 = 5, .option_2 = INT_MIN + 1}, 2019,
         "Option 2 (d5) must be 0 or 9 to 67 for symbology 110."},
        {"a rotation of 45 degrees", Via::Maxi, {.symbology = 58, .data = "x", .rotation = 45}, 2000,
         "The rotation must be 0, 90, 180 or 270 degrees."},
        {"a module of 0 dots", Via::PDF417, {.symbology = 58, .data = "x", .module = 0}, 2019,
         "The module size must be 1 or more dots."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        test::messages().clear();
        // The record of calls starts empty for each row, so the first and last entries looked at
        // below belong to this row's call.
        fake_bcl::reset();
        EXPECT_EQ(call(r.via, 0, 0, r.desc), r.code);
        ASSERT_EQ(test::messages().size(), 1u) << message_lines();
        const test::Message& m = test::messages()[0];
        EXPECT_EQ(m.caption, r.via == Via::Maxi ? "K_Bar2d_Maxi_TVex()" : "K_Bar2d_PDF417_TVex()");
        EXPECT_EQ(m.text, r.text);
        // Whatever was made is let go of again.
        const auto& c = fake_bcl::calls();
        ASSERT_FALSE(c.empty());
        // A result of 0 from the first call means that no symbol was made and there is nothing to
        // delete. Any other result is a handle, and giving it back must be the last thing done,
        // also when drawing failed in between.
        if (c[0].result != 0) {
            EXPECT_EQ(c.back().name, "DeleteBarCode");
        }
    }
    // The session stays open over all the rows, so this one check covers them together: no failed
    // symbol left a picture or a line behind.
    EXPECT_BYTES("", send_buffer());
    EXPECT_BYTES("N\r\n", command_buffer());
}

TEST_F(LibraryDrawn, APictureThatCannotBePrintedIsReported) {
    spooler.add("label", "TRHDRV.PPD", 0);  // its device cannot be opened: the picture call fails with 3000
    // The caller sees the code of the call it made, 2019; the picture call's own 3000 appears in
    // the message text alone.
    EXPECT_EQ(call(Via::PDF417, 0, 0, Desc{}), 2019);
    const auto& m = test::messages();
    ASSERT_FALSE(m.empty());
    // The last message is the one compared, so the picture call is free to report its own failure
    // before it.
    EXPECT_EQ(m.back(), (test::Message{"K_Bar2d_PDF417_TVex()", "The symbol's picture could not be printed (code 3000).",
                                       krom::MB_STYLE_ERROR}));
    // The symbol had been drawn by the time printing failed, and it must still be deleted.
    EXPECT_EQ(fake_bcl::names(),
              (std::vector<std::string>{"CreateBarCodeIndirect", "DrawBarCodeToFile", "DeleteBarCode"}));
    EXPECT_BYTES("", send_buffer());
}

// Without $TMPDIR the folder goes where it is cheapest: the user's own runtime folder when
// it is private to the user, else a memory file system open to all, else /tmp.
TEST_F(LibraryDrawn, WithoutTmpdirTheFolderGoesToTheRuntimeFolder) {
    ::unsetenv("TMPDIR");
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the variable is changed below, since the pointer from getenv may not outlive
    // that.
    const std::string old_runtime = old != nullptr ? old : "";
    std::string runtime = ::testing::TempDir() + "krom_run_XXXXXX";
    ASSERT_NE(::mkdtemp(runtime.data()), nullptr);  // mode 0700
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Gives the path of the first drawing since the last reset, or an empty string if nothing was
    // drawn.
    auto drawn_path = [] {
        for (const auto& c : fake_bcl::calls()) {
            if (c.name == "DrawBarCodeToFile") return c.path;
        }
        return std::string();
    };
    EXPECT_EQ(call(Via::PDF417, 0, 0, Desc{}), 0);
    EXPECT_EQ(drawn_path().rfind(runtime + "/krom-", 0), 0u) << drawn_path();
    // Open to others: not a runtime folder.
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    // Without this reset drawn_path would find the first call's path again and the second call
    // would go unchecked.
    fake_bcl::reset();
    EXPECT_EQ(call(Via::PDF417, 0, 0, Desc{}), 0);
    EXPECT_NE(drawn_path().rfind(runtime, 0), 0u) << drawn_path();
    // Which of the two it is depends on the machine, so either will do. An empty path, from a call
    // that drew nothing, matches neither.
    EXPECT_TRUE(drawn_path().rfind("/dev/shm/krom-", 0) == 0 || drawn_path().rfind("/tmp/krom-", 0) == 0)
        << drawn_path();
    ::rmdir(runtime.c_str());
    if (old != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
}

// A $TMPDIR that is set but does not exist is an error; the call does not fall back on the folders
// it uses when the variable is unset.
TEST_F(LibraryDrawn, NoFolderForThePicture) {
    ::setenv("TMPDIR", (tmpdir_ + "/missing").c_str(), 1);
    // call() still watches the parent folder, so it would also notice if the missing folder had
    // been created there.
    EXPECT_EQ(call(Via::Maxi, 0, 0, Desc{}), 2000);
    EXPECT_EQ(message_lines(),
              "K_Bar2d_Maxi_TVex(): Cannot make a folder for the symbol's picture: No such file or directory\n");
    EXPECT_TRUE(fake_bcl::calls().empty());
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
}

}  // namespace

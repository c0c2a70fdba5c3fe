// Chinese text from Big5 bitmap fonts: synthetic font files whose every record is its own
// pattern, so the picture shows which file and which record each cell was drawn from.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include "graphics/chinese.h"
#include "test_graphics_support.h"

namespace {

using gfx::Pixels;
using krom::kBig5Files;

constexpr int kNoGlyph = -1;

// Record k of file f: the file's number and the record's number in its first three bytes,
// then a pattern of both, so no two records anywhere are alike and none is blank.
std::string record(int file, int k) {
    const std::size_t size = krom::big5_record_size(kBig5Files[file].fonttype);
    std::string r(size, '\0');
    r[0] = static_cast<char>(0x80 | file);
    r[1] = static_cast<char>(k & 0xFF);
    r[2] = static_cast<char>(k >> 8);
    for (std::size_t j = 3; j < size; ++j) r[j] = static_cast<char>((j * 7 + static_cast<std::size_t>(k) + 1) & 0xFF);
    return r;
}

int records_in(int file) { return kBig5Files[file].last - kBig5Files[file].first + 1; }

// Writes the seven files into dir, named by `spell`, leaving out file `skip`.
void write_fonts(const std::string& dir, int skip = -1, std::string (*spell)(const char*) = nullptr) {
    ::mkdir(dir.c_str(), 0700);
    for (int f = 0; f < 7; ++f) {
        if (f == skip) continue;
        std::string bytes;
        for (int k = 0; k < records_in(f); ++k) bytes += record(f, k);
        gfx::write_file(dir + "/" + (spell != nullptr ? spell(kBig5Files[f].name) : kBig5Files[f].name), bytes);
    }
}

std::string lower(const char* name) {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

class ChineseText : public gfx::GraphicsSession {
protected:
    static void SetUpTestSuite() { write_fonts(dir()); }
    static std::string dir() { return ::testing::TempDir() + "krom_big5_fonts"; }

    // The picture of one text, and its size.
    Pixels print(const std::string& data, int fonttype) {
        krom::S.SendBuffer.clear();
        EXPECT_EQ(K_Prn_Text_Chinese(0, 0, fonttype, "CN", data.c_str()), 0);
        const auto d = gfx::downloads(test::send_buffer());
        if (d.size() != 1) {
            ADD_FAILURE() << "downloads: " << d.size();
            return {};
        }
        const gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
        EXPECT_EQ(pcx.error, "");
        return pcx.pixels;
    }
    // The bytes of cell i as a glyph record would hold them.
    static std::string cell(const Pixels& p, int i, int fonttype) {
        const int rows = fonttype == 0 ? 15 : 24, width = fonttype == 0 ? 16 : 24;
        std::string out;
        for (int y = 0; y < rows; ++y) {
            for (int byte = 0; byte < width / 8; ++byte) {
                unsigned v = 0;
                for (int b = 0; b < 8; ++b) {
                    const std::size_t x = static_cast<std::size_t>(i * width + byte * 8 + b);
                    v = (v << 1) | (x < p[static_cast<std::size_t>(y)].size() && p[static_cast<std::size_t>(y)][x] ? 1u : 0u);
                }
                out += static_cast<char>(v);
            }
        }
        return out;
    }
    static std::string blank(int fonttype) { return std::string(krom::big5_record_size(fonttype), '\0'); }
};

TEST_F(ChineseText, EveryPairFindsItsFileAndRecord) {
    ASSERT_EQ(K_Open_ChineseFont(dir().c_str()), 0);
    struct Row {
        unsigned char hi, lo;
        int file15, record15;  // kNoGlyph: a blank cell
        int file24, record24;
    };
    const Row rows[] = {
        {0xA4, 0x40, 0, 0, 4, 0},            // the first standard character
        {0xAA, 0xEE, 0, 1082, 4, 1082},      // the last of the first 15-dot file
        {0xAA, 0xEF, 1, 0, 4, 1083},         // the first of the second
        {0xC6, 0x7E, 1, 4317, 4, 5400},      // the last before the extension rows
        {0xC9, 0x40, 1, 4318, 4, 5401},      // straight after C67E
        {0xF9, 0xFE, 1, 12010, 4, 13093},    // the very last
        {0xA1, 0x40, 2, 0, 5, 0},            // symbols
        {0xA1, 0xA1, 2, 63, 5, 63},          // the second column block
        {0xA3, 0xBF, 2, 407, 5, 407},        // the last symbol
        {0xC6, 0xA1, 3, 0, 6, 0},            // extension rows: C6A1 upwards
        {0xC7, 0x40, 3, 94, 6, 94},
        {0xC8, 0xD3, 3, 364, 6, 364},
        {0xA3, 0xC0, kNoGlyph, 0, kNoGlyph, 0},  // just past the symbols
        {0xC8, 0xD4, kNoGlyph, 0, kNoGlyph, 0},  // just past the extension rows
        {0xA4, 0x7F, kNoGlyph, 0, kNoGlyph, 0},  // a gap between the column blocks
        {0xA4, 0xFF, kNoGlyph, 0, kNoGlyph, 0},
        {0xA0, 0xA1, kNoGlyph, 0, kNoGlyph, 0},  // rows outside the table
        {0xFA, 0x40, kNoGlyph, 0, kNoGlyph, 0},
        {0x41, 0x42, kNoGlyph, 0, kNoGlyph, 0},  // plain ASCII
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int{r.hi} << " " << int{r.lo});
        // Between two known glyphs, so a cell that repeats its neighbour shows.
        const std::string text = std::string("\xA4\x40") + static_cast<char>(r.hi) + static_cast<char>(r.lo) + "\xF9\xFE";
        for (int fonttype : {0, 1}) {
            const Pixels p = print(text, fonttype);
            ASSERT_FALSE(p.empty());
            const int file = fonttype == 0 ? r.file15 : r.file24, k = fonttype == 0 ? r.record15 : r.record24;
            EXPECT_EQ(cell(p, 0, fonttype), record(fonttype == 0 ? 0 : 4, 0));
            EXPECT_EQ(cell(p, 1, fonttype), file == kNoGlyph ? blank(fonttype) : record(file, k)) << "size " << fonttype;
            EXPECT_EQ(cell(p, 2, fonttype), record(fonttype == 0 ? 1 : 4, fonttype == 0 ? 12010 : 13093));
        }
    }
}

TEST_F(ChineseText, SurfaceSizesAndPairing) {
    ASSERT_EQ(K_Open_ChineseFont(dir().c_str()), 0);
    const std::string six = "\xA4\x40\xA4\x41\xA4\x42";
    Pixels p = print(six, 0);
    ASSERT_EQ(p.size(), 15u);
    EXPECT_EQ(p[0].size(), 48u);  // 16-dot cells, 15 rows
    EXPECT_EQ(cell(p, 2, 0), record(0, 2));
    p = print(six, 1);
    ASSERT_EQ(p.size(), 24u);
    EXPECT_EQ(p[0].size(), 72u);
    EXPECT_EQ(cell(p, 2, 1), record(4, 2));

    // An odd length: the last byte pairs with the terminating NUL and shows nothing; in the
    // 24-dot size that half cell is not even on the picture.
    p = print("\xA4\x41\xA4", 0);
    ASSERT_EQ(p[0].size(), 24u);
    EXPECT_EQ(cell(p, 0, 0), record(0, 1));
    for (const auto& row : p) {
        for (std::size_t x = 16; x < 24; ++x) EXPECT_FALSE(row[x]);
    }
    p = print("\xA4\x41\xA4", 1);
    EXPECT_EQ(p[0].size(), 24u);
    EXPECT_EQ(cell(p, 0, 1), record(4, 1));

    // A single-byte character shifts the pairing of every later one: A A4 A4 40 pairs as
    // 41 A4 (nothing) and A4 40.
    p = print("A\xA4\xA4\x40", 0);
    EXPECT_EQ(cell(p, 0, 0), blank(0));
    EXPECT_EQ(cell(p, 1, 0), record(0, 0));
}

TEST_F(ChineseText, DownloadedAndPlacedUnderItsName) {
    ASSERT_EQ(K_Open_ChineseFont(dir().c_str()), 0);
    ASSERT_EQ(K_Prn_Text_Chinese(10, 20, 1, "CN", "\xA4\x40"), 0);
    EXPECT_BYTES("N\r\nGG10,20,\"CN\"\r\n", test::command_buffer());
    const auto d = gfx::downloads(test::send_buffer());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_BYTES("GM\"CN\"" + std::to_string(d[0].image.size()) + "\n" + d[0].image, test::send_buffer());
    EXPECT_TRUE(test::messages().empty());
}

TEST_F(ChineseText, EachFileThatCannotBeOpenedHasItsCode) {
    for (int missing = 0; missing < 7; ++missing) {
        SCOPED_TRACE(kBig5Files[missing].name);
        const std::string partial = temp_path("without" + std::to_string(missing));
        write_fonts(partial, missing);
        test::messages().clear();
        EXPECT_EQ(K_Open_ChineseFont(partial.c_str()), 2322 + missing);
        EXPECT_EQ(test::message_lines(), "K_Open_ChineseFont(): File open failed.\n");
        // The files before stay open, the rest are not tried.
        std::FILE* const handles[] = {krom::S.FontStd1_15, krom::S.FontStdS_15, krom::S.FontSpc_15,
                                      krom::S.FontSpcSupp_15, krom::S.FontStd_24, krom::S.FontSpc_24,
                                      krom::S.FontSpcSupp_24};
        for (int f = 0; f < 7; ++f) EXPECT_EQ(handles[f] != nullptr, f < missing) << f;
        // Neither size prints until all seven are open, also when its own files are.
        for (int fonttype : {0, 1}) {
            test::messages().clear();
            EXPECT_EQ(K_Prn_Text_Chinese(0, 0, fonttype, "CN", "\xA4\x40"), 3010);
            EXPECT_EQ(test::message_lines(), "On_DrawEtFont(): The font file is error.\n");
        }
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    EXPECT_EQ(K_Open_ChineseFont((dir() + "/nonexistent").c_str()), 2322);
    EXPECT_EQ(K_Open_ChineseFont(nullptr), 2321);
}

TEST_F(ChineseText, NamesInAnyCaseLongPathsAndReopening) {
    // Files copied from another system in lower case, deep below a path far longer than a
    // fixed name field would hold.
    std::string deep = temp_path("");
    for (int i = 0; i < 8; ++i) {
        deep += std::string(40, 'a' + i) + "/";
        ::mkdir(deep.c_str(), 0700);
    }
    deep += "fonts";
    write_fonts(deep, -1, lower);
    ASSERT_GT(deep.size(), 300u);
    ASSERT_EQ(K_Open_ChineseFont(deep.c_str()), 0);
    EXPECT_EQ(cell(print("\xC9\x40", 0), 0, 0), record(1, 4318));

    // Opening again replaces the files instead of leaving the first ones open.
    const int before = open_descriptors();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(K_Open_ChineseFont(dir().c_str()), 0);
    EXPECT_EQ(open_descriptors(), before);
    K_ClosePrn();
    EXPECT_EQ(open_descriptors(), before - 7);
    EXPECT_EQ(krom::S.FontStd1_15, nullptr);
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
}

TEST_F(ChineseText, AShortFileLeavesTheCellBlank) {
    // The last record of the 24-dot standard file cut short: that character prints blank,
    // not as the glyph before it.
    const std::string cut = temp_path("cut");
    write_fonts(cut);
    const std::string std24 = cut + "/STDFONT.24";
    std::string bytes = gfx::read_file(std24);
    gfx::write_file(std24, bytes.substr(0, bytes.size() - 1));
    ASSERT_EQ(K_Open_ChineseFont(cut.c_str()), 0);
    const Pixels p = print("\xF9\xFD\xF9\xFE", 1);
    EXPECT_EQ(cell(p, 0, 1), record(4, 13092));
    EXPECT_EQ(cell(p, 1, 1), blank(1));
}

TEST_F(ChineseText, BrokenArgumentsAreRefused) {
    ASSERT_EQ(K_Open_ChineseFont(dir().c_str()), 0);
    struct Row {
        int x, y, fonttype;
        const char *name, *data;
    };
    const Row rows[] = {
        {-1, 0, 0, "CN", "\xA4\x40"}, {0, -1, 0, "CN", "\xA4\x40"}, {0, 0, 2, "CN", "\xA4\x40"},
        {0, 0, -1, "CN", "\xA4\x40"}, {0, 0, 0, nullptr, "\xA4\x40"}, {0, 0, 0, "CN", nullptr},
        {0, 0, 0, "C\nN", "\xA4\x40"}, {0, 0, 0, "C\"N", "\xA4\x40"}, {0, 0, 0, "CN", ""}, {0, 0, 1, "CN", "\xA4"},
    };
    const std::string too_long(8193, '\xA4');  // 65,544 dots wide
    EXPECT_EQ(K_Prn_Text_Chinese(0, 0, 0, "CN", too_long.c_str()), 2401);
    EXPECT_EQ(K_Prn_Text_Chinese(0, 0, 0, "CN", too_long.substr(1).c_str()), 0);
    krom::S.SendBuffer.clear();
    krom::S.CommandBuffer.truncate(3);
    for (const Row& r : rows) {
        test::messages().clear();
        EXPECT_EQ(K_Prn_Text_Chinese(r.x, r.y, r.fonttype, r.name, r.data), 2401);
        EXPECT_EQ(test::message_lines(), "K_Prn_Text_Chinese(): Variable is error!\n");
    }
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

}  // namespace

// ---- font files built by krom-big5-fonts -----------------------------------------------

namespace {

// Runs the tool; its exit status, with what it wrote to standard error in `err`.
int run_tool(const std::string& args, std::string& err) {
    // One log per test process: other runs of this test on the machine write theirs.
    const std::string log = ::testing::TempDir() + "krom_big5_tool." + std::to_string(::getpid()) + ".err";
    const int status = std::system((std::string(KROM_BIG5_FONTS_EXE) + " " + args + " 2>" + log + " >/dev/null").c_str());
    err = gfx::read_file(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BuiltFonts : public ChineseText {
protected:
    std::string build(const std::string& font_args) {
        const std::string out = temp_path("fonts");
        std::string err;
        const int rc = run_tool(font_args + " --out " + out, err);
        if (rc == 1 && err.find("no Traditional Chinese font") != std::string::npos) return "";
        EXPECT_EQ(rc, 0) << err;
        EXPECT_EQ(err, "");  // no progress when nobody watches
        return out;
    }
};

TEST_F(BuiltFonts, TheDefaultFontPrintsChineseCharacters) {
    const std::string out = build("");
    if (out.empty()) GTEST_SKIP() << "no Traditional Chinese font installed (fonts-arphic-uming)";
    for (int f = 0; f < 7; ++f) {
        struct stat st {};
        ASSERT_EQ(::stat((out + "/" + kBig5Files[f].name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), records_in(f) * krom::big5_record_size(kBig5Files[f].fonttype));
    }
    ASSERT_EQ(K_Open_ChineseFont(out.c_str()), 0);
    for (int fonttype : {0, 1}) {
        SCOPED_TRACE(fonttype);
        // U+4E2D and U+4E00: both drawn, and not alike.
        const Pixels p = print("\xA4\xA4\xA4\x40", fonttype);
        ASSERT_FALSE(p.empty());
        EXPECT_NE(cell(p, 0, fonttype), blank(fonttype));
        EXPECT_NE(cell(p, 1, fonttype), blank(fonttype));
        EXPECT_NE(cell(p, 0, fonttype), cell(p, 1, fonttype));
        // The extension rows hold real characters too (C6A1 is a circled one), not the
        // private-use code points the common code page gives them.
        EXPECT_NE(cell(print("\xC6\xA1", fonttype), 0, fonttype), blank(fonttype));
    }
}

TEST_F(BuiltFonts, CharactersTheFontLacksStayBlank) {
    const std::string out = build("--font /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(K_Open_ChineseFont(out.c_str()), 0);
    EXPECT_EQ(cell(print("\xA4\xA4", 1), 0, 1), blank(1));
    std::string err;
    EXPECT_EQ(run_tool("--font /nonexistent.ttf --out " + temp_path("none"), err), 1);
    EXPECT_NE(err.find("/nonexistent.ttf"), std::string::npos);
    EXPECT_EQ(run_tool("--font", err), 2);
}

TEST_F(BuiltFonts, OptionsReadWithOrWithoutEqualsSign) {
    // --opt=value builds the same files as --opt value.
    const std::string out = build("--font=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    ASSERT_FALSE(out.empty());
    struct stat st {};
    EXPECT_EQ(::stat((out + "/STDFONT.24").c_str(), &st), 0);
    struct Row {
        const char* args;
        int status;
        const char* err;  // the start of what goes to standard error
    };
    const std::string dir = temp_path("unused");
    const Row rows[] = {
        {"--version", 0, ""},
        {"--help", 0, ""},
        {"--out", 2, "krom-big5-fonts: --out needs a value\nusage: "},
        {"--out=", 2, "krom-big5-fonts: --out needs a value\nusage: "},
        {"--fnt x --out y", 2, "krom-big5-fonts: unknown option --fnt\nusage: "},
        {"--font=x", 2, "krom-big5-fonts: --out DIR is missing\nusage: "},
        {"extra", 2, "krom-big5-fonts: unknown option extra\nusage: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args);
        std::string err;
        EXPECT_EQ(run_tool(r.args, err), r.status);
        EXPECT_EQ(err.substr(0, std::string(r.err).size()), r.err);
        if (r.status == 0) {
            EXPECT_EQ(err, "");
        }
    }
    const std::string version = ::testing::TempDir() + "krom_big5_version." + std::to_string(::getpid());
    ASSERT_EQ(std::system((std::string(KROM_BIG5_FONTS_EXE) + " --version > " + version).c_str()), 0);
    EXPECT_EQ(gfx::read_file(version), "krom-big5-fonts 3.04\n");
    ::unlink(version.c_str());
}

}  // namespace

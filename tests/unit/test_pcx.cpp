// The PCX scan-line encoder, and PCX files sent as they are.
#include <unistd.h>

#include "graphics/bmp.h"
#include "graphics/graphic.h"
#include "session/alloc.h"
#include "test_graphics_support.h"

namespace {

using gfx::GraphicsSession;

// Tests the PCX run-length encoder, the naming of graphics after their files, and the calls that
// send or place them. The encoder is checked against worked byte rows and by decoding its output
// again. K_Get_Pcx queues a GM header and the untouched file in the send buffer and adds a GG line
// to the label, while K_Load_Pcx adds the GG line alone for a graphic the printer should already
// hold. Refused calls must leave both buffers as they were.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The run-length decoding of one encoded line.
std::string decode_line(const std::string& encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // A plain char may be signed, and 0xC0 would then be negative and fail the comparison
        // below.
        const auto b = static_cast<unsigned char>(encoded[i]);
        // A byte from 0xC0 up holds a count in its low six bits and is followed by the value: FF
        // 00 is 63 zeros, C1 C0 is a single C0. Stepping i inside the call keeps the value from
        // being read as a count. A count byte at the very end has no value after it and is kept as
        // it is.
        if (b >= 0xC0 && i + 1 < encoded.size()) out.append(b & 0x3F, encoded[++i]);
        else out += static_cast<char>(b);
    }
    return out;
}

// Runs the encoder with a spare byte behind the line and a guard byte behind the output, and
// returns just the bytes it reported.
std::string encode(const std::string& line) {
    std::vector<std::uint8_t> in(line.begin(), line.end());
    in.push_back(0x55);  // room for the sentinel
    // Two output bytes per input byte is the worst case, so a 64-byte line gets 128 bytes plus one
    // guard at index 128. The guard must still hold 0xEE afterwards.
    std::vector<std::uint8_t> out(2 * line.size() + 1, 0xEE);
    const std::size_t n = krom::On_PcxEncodeLine(in.data(), out.data(), line.size());
    EXPECT_LE(n, 2 * line.size());
    EXPECT_EQ(out[2 * line.size()], 0xEE) << "wrote past 2 x n bytes";
    return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

TEST(PcxEncodeLine, RunsAndLoneBytes) {
    struct Row {
        const char* what;
        std::string line, encoded;
    };
    // Six bits count to 63 at most, so 64 zeros become FF 00 and then C1 00: the remainder is
    // written as a run of one. Elsewhere a lone byte below 0xC0 stands bare, but one from 0xC0 up
    // needs C1 before it, or it would be read as a count.
    const Row rows[] = {
        {"64 zeros", std::string(64, '\0'), bytes({0xFF, 0x00, 0xC1, 0x00})},
        {"63 zeros", std::string(63, '\0'), bytes({0xFF, 0x00})},
        {"126 zeros", std::string(126, '\0'), bytes({0xFF, 0x00, 0xFF, 0x00})},
        {"127 zeros", std::string(127, '\0'), bytes({0xFF, 0x00, 0xFF, 0x00, 0xC1, 0x00})},
        {"lone 0xC0", bytes({0xC0}), bytes({0xC1, 0xC0})},
        {"lone 0xFF", bytes({0xFF}), bytes({0xC1, 0xFF})},
        {"lone 0xBF", bytes({0xBF}), bytes({0xBF})},
        {"two equal bytes", "AA", bytes({0xC2, 0x41})},
        {"8-pixel row with its pad run", bytes({0x00, 0xFF, 0xFF, 0xFF}), bytes({0x00, 0xC3, 0xFF})},
        {"alternating", "ABAB", "ABAB"},
        {"lone high bytes in a row", bytes({0xC5, 0xC6, 0x10}), bytes({0xC1, 0xC5, 0xC1, 0xC6, 0x10})},
        {"run ending the line", bytes({0x01, 0xFF, 0xFF}), bytes({0x01, 0xC2, 0xFF})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string got = encode(r.line);
        EXPECT_BYTES(r.encoded, got);
        // Decoding the output checks the row itself as well, since a wrong expected value would
        // not give the line back.
        EXPECT_BYTES(r.line, decode_line(got));
    }
}

TEST(PcxEncodeLine, TheWorstCaseFillsTwiceTheLine) {
    // Neighbours that differ, all from 0xC0 up: every byte lone and escaped.
    std::string line;
    // The values run from C0 to FF and start over, so neighbours differ even where FF meets C0,
    // and 256 bytes must grow to 512.
    for (int i = 0; i < 256; ++i) line += static_cast<char>(0xC0 + i % 64);
    const std::string got = encode(line);
    EXPECT_EQ(got.size(), 2 * line.size());
    EXPECT_BYTES(line, decode_line(got));
}

TEST(PcxEncodeLine, AnEmptyLineWritesNothing) {
    // With a length of 0, the place just behind the line is line[0], so its unchanged value shows
    // that not even a sentinel is written.
    std::uint8_t line[1] = {0x42};
    std::uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(krom::On_PcxEncodeLine(line, out, 0), 0u);
    EXPECT_EQ(line[0], 0x42);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(PcxGraphicName, FileNameToGraphicName) {
    // The name starts after the last slash, backslash or colon and stops at the first dot after
    // that, so my.logo.pcx gives "my" and the dot in art.d does not count. It is cut to 19
    // characters and keeps its case.
    const std::pair<const char*, const char*> rows[] = {
        {"C:\\art\\logo.pcx", "logo"},
        {"C:\\art\\my.logo.pcx", "my"},
        {"/srv/art/logo.pcx", "logo"},
        {"art/sub\\logo.pcx", "logo"},
        {"C:logo.pcx", "logo"},
        {"logo", "logo"},
        {"/srv/art.d/logo", "logo"},
        {"/art/abcdefghijklmnopqrstuvwxyz.pcx", "abcdefghijklmnopqrs"},
        {"/art/Logo.PCX", "Logo"},
    };
    for (const auto& [file, name] : rows) EXPECT_STREQ(krom::pcx_graphic_name(file).data(), name) << file;
}

TEST_F(GraphicsSession, GetPcxSendsTheFileUnchangedAndPlacesIt) {
    struct Row {
        const char* file;
        std::string content;
        const char* name;
    };
    std::string big(2000, '\0');
    // Steps of 7 reach all 256 byte values, since 7 and 256 share no factor. Zeros, quotes and
    // line breaks are therefore in the data, and a text conversion on the way would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    const Row rows[] = {
        {"logo.pcx", big, "logo"},
        {"my.logo.pcx", "not a picture at all", "my"},
        {"empty.pcx", "", "empty"},
    };
    for (const Row& r : rows) {
        const std::string path = temp_path(r.file);
        gfx::write_file(path, r.content);
        krom::S.SendBuffer.clear();
        // One session serves all rows, so the queue is emptied and the label cut back to its three
        // bytes "N", CR and LF.
        krom::S.CommandBuffer.truncate(3);
        SCOPED_TRACE(r.file);
        ASSERT_EQ(K_Get_Pcx(10, 20, path.c_str()), 0);
        // The header ends in a single LF, and the file follows with nothing added behind it. An
        // empty file still gets a header, with size 0.
        EXPECT_BYTES(std::string("GM\"") + r.name + "\"" + std::to_string(r.content.size()) + "\n" + r.content,
                     test::send_buffer());
        EXPECT_BYTES(std::string("N\r\nGG10,20,\"") + r.name + "\"\r\n", test::command_buffer());
        ::unlink(path.c_str());
    }
    EXPECT_TRUE(test::messages().empty());
}

TEST_F(GraphicsSession, GetPcxFailuresAppendNothing) {
    const std::string missing = temp_path("missing.pcx");
    const std::string dir = ::testing::TempDir();
    const std::string file = temp_path("ok.pcx");
    gfx::write_file(file, "PCX");
    struct Row {
        int x, y;
        const char* path;
        int code;
        std::string message;
    };
    // The path with a line break gets 2261 and not 2262, so the name is refused before the file is
    // opened. A folder counts as a file that cannot be opened.
    const Row rows[] = {
        {-1, 0, file.c_str(), 2261, "K_Get_Pcx(): Variable is error!\n"},
        {0, -1, file.c_str(), 2261, "K_Get_Pcx(): Variable is error!\n"},
        {0, 0, nullptr, 2261, "K_Get_Pcx(): Variable is error!\n"},
        {0, 0, "/tmp/a\r\nP1.pcx", 2261, "K_Get_Pcx(): Variable is error!\n"},
        {0, 0, missing.c_str(), 2262, "K_Get_Pcx(): Cannot open " + missing + " file.\n"},
        {0, 0, dir.c_str(), 2262, "K_Get_Pcx(): Cannot open " + dir + " file.\n"},
    };
    for (const Row& r : rows) {
        test::messages().clear();
        EXPECT_EQ(K_Get_Pcx(r.x, r.y, r.path), r.code) << r.message;
        EXPECT_EQ(test::message_lines(), r.message);
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
    test::messages().clear();
    krom::test_fail_alloc_after(1);
    // The path and position are good here, so the call gets as far as needing memory.
    EXPECT_EQ(K_Get_Pcx(0, 0, file.c_str()), 2263);
    krom::test_fail_alloc_after(0);
    EXPECT_EQ(test::message_lines(), "K_Get_Pcx(): Memory Alloc Failed.\n");
    EXPECT_EQ(krom::S.SendLength(), 0u);
    ::unlink(file.c_str());
}

TEST_F(GraphicsSession, LoadPcxPlacesAStoredGraphicOnly) {
    EXPECT_EQ(K_Load_Pcx(10, 20, "logo"), 0);
    // The name is written as given: unlike a name taken from a file path, it keeps its dot, and
    // nothing asks whether the printer holds it.
    EXPECT_EQ(Load_Pcx(12345, 0, "Not.Stored"), 0);
    EXPECT_BYTES("N\r\nGG10,20,\"logo\"\r\nGG12345,0,\"Not.Stored\"\r\n", test::command_buffer());
    EXPECT_EQ(krom::S.SendLength(), 0u);
    struct Bad {
        int x, y;
        const char* name;
    };
    for (const Bad& b : {Bad{-1, 0, "logo"}, Bad{0, -1, "logo"}, Bad{0, 0, nullptr}, Bad{0, 0, "a\nb"}}) {
        test::messages().clear();
        EXPECT_EQ(K_Load_Pcx(b.x, b.y, b.name), 2301);
        EXPECT_EQ(test::message_lines(), "K_Load_Pcx(): Variable is error.\n");
    }
    // The same bytes as before the loop show that the refused calls added nothing.
    EXPECT_BYTES("N\r\nGG10,20,\"logo\"\r\nGG12345,0,\"Not.Stored\"\r\n", test::command_buffer());
}

TEST_F(GraphicsSession, LegacyGetPcxForwards) {
    const std::string path = temp_path("pic.pcx");
    gfx::write_file(path, "xyz");
    EXPECT_EQ(Get_Pcx(1, 2, path.c_str()), 0);
    EXPECT_BYTES("GM\"pic\"3\nxyz", test::send_buffer());
    // The old name hands back the refusal code as well as the result.
    EXPECT_EQ(Get_Pcx(-1, 2, path.c_str()), 2261);
    ::unlink(path.c_str());
}

}  // namespace

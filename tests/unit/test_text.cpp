// The text command's plain field: the "A" line, escaping in the _A call, and refusals.
// Counter fields are in test_counter.cpp.
#include "command_rows.h"

namespace {

using Text = test::Session;

// Must stay above kCases: the table stores kLong.c_str(), and objects in one source file are
// initialised from top to bottom. Changing the string later could leave that pointer dangling.
const std::string kLong(5000, 'w');

// One set of arguments that is run through both calls. The struct does not own data, so the text
// behind it must outlive the table.
struct TextCase {
    const char* what;
    int x, y, ori, font, hor, ver, mode;
    const char* data;
    // Expected return value: 0 for accepted, 2381 for a bad number or bad data, 2382 for a bad
    // mode.
    int code;
    std::string plain;    // accepted: the line K_Prn_Text appends; refused: the message text
    std::string escaped;  // the line K_Prn_Text_A appends, when it differs
};

const std::string kBad = "Variable is error!";
const std::string kMode = "The Variable for mode is error.";

// The font number has no range check here, so -1 and 100 pass through as they are. A small mode
// letter is sent as a capital. Rows with two errors fix the order of the checks: numbers and data
// are judged before the mode, so they give 2381 even beside mode X.
const TextCase kCases[] = {
    {"Hello, mode n", 50, 100, 0, 3, 1, 1, 'n', "Hello", 0, "A50,100,0,3,1,1,N,\"Hello\"\r\n", ""},
    {"upper bounds", 0, 0, 3, 3, 0, 25, 'N', "x", 0, "A0,0,3,3,0,25,N,\"x\"\r\n", ""},
    {"hor 25, ver 0", 7, 8, 2, 3, 25, 0, 'R', "x", 0, "A7,8,2,3,25,0,R,\"x\"\r\n", ""},
    {"font -1", 1, 1, 0, -1, 1, 1, 'N', "x", 0, "A1,1,0,-1,1,1,N,\"x\"\r\n", ""},
    {"font 100", 1, 1, 0, 100, 1, 1, 'N', "x", 0, "A1,1,0,100,1,1,N,\"x\"\r\n", ""},
    {"mode r", 1, 1, 1, 2, 1, 1, 'r', "x", 0, "A1,1,1,2,1,1,R,\"x\"\r\n", ""},
    {"empty data", 1, 1, 0, 2, 1, 1, 'N', "", 0, "A1,1,0,2,1,1,N,\"\"\r\n", ""},
    {"quote", 1, 1, 0, 2, 1, 1, 'N', "A\"B", 0, "A1,1,0,2,1,1,N,\"A\"B\"\r\n", "A1,1,0,2,1,1,N,\"A\\\"B\"\r\n"},
    {"backslash", 1, 1, 0, 2, 1, 1, 'N', "C:\\TEMP", 0, "A1,1,0,2,1,1,N,\"C:\\TEMP\"\r\n",
     "A1,1,0,2,1,1,N,\"C:\\\\TEMP\"\r\n"},
    {"8-bit bytes", 1, 1, 0, 2, 1, 1, 'N', "\xE9t\xE9", 0, "A1,1,0,2,1,1,N,\"\xE9t\xE9\"\r\n", ""},
    {"long data", 1, 1, 0, 2, 1, 1, 'N', kLong.c_str(), 0, "A1,1,0,2,1,1,N,\"" + kLong + "\"\r\n", ""},
    {"x -1", -1, 1, 0, 2, 1, 1, 'N', "x", 2381, kBad, ""},
    {"y -1", 1, -1, 0, 2, 1, 1, 'N', "x", 2381, kBad, ""},
    {"ori -1", 1, 1, -1, 2, 1, 1, 'N', "x", 2381, kBad, ""},
    {"ori 4", 1, 1, 4, 2, 1, 1, 'N', "x", 2381, kBad, ""},
    {"hor -1", 1, 1, 0, 2, -1, 1, 'N', "x", 2381, kBad, ""},
    {"hor 26", 1, 1, 0, 2, 26, 1, 'N', "x", 2381, kBad, ""},
    {"ver -1", 1, 1, 0, 2, 1, -1, 'N', "x", 2381, kBad, ""},
    {"ver 26", 1, 1, 0, 2, 1, 26, 'N', "x", 2381, kBad, ""},
    {"mode X", 1, 1, 0, 2, 1, 1, 'X', "x", 2382, kMode, ""},
    {"bad number before bad mode", 1, 1, 4, 2, 1, 1, 'X', "x", 2381, kBad, ""},
    {"null data", 1, 1, 0, 2, 1, 1, 'N', nullptr, 2381, kBad, ""},
    {"data with CR", 1, 1, 0, 2, 1, 1, 'N', "a\rP1", 2381, kBad, ""},
    {"data with LF", 1, 1, 0, 2, 1, 1, 'N', "a\nP1", 2381, kBad, ""},
    {"line break before bad mode", 1, 1, 0, 2, 1, 1, 'X', "a\r\n", 2381, kBad, ""},
    {"line break in a counter's start value", 1, 1, 0, 2, 1, 1, 'N', "1\r\nP9\r\n<+1>", 2381, kBad, ""},
};

TEST_F(Text, LinesAndRefusals) {
    std::vector<test::CommandRow> rows;
    for (const TextCase& c : kCases) {
        for (const bool escape : {false, true}) {
            const std::string caption = escape ? "K_Prn_Text_A()" : "K_Prn_Text()";
            // An empty escaped means that K_Prn_Text_A must append the same line as K_Prn_Text,
            // which holds for data without quotes or backslashes.
            const std::string& accepted = escape && !c.escaped.empty() ? c.escaped : c.plain;
            // A refusal is prefixed with the name of the call made, for example "K_Prn_Text_A():
            // Variable is error!" and a line feed.
            const std::string out = c.code != 0 ? caption + ": " + c.plain + "\n" : accepted;
            // The lambda runs later, inside check_rows. c may be held by reference because it is
            // an element of the static table, but escape must be copied, as that loop variable is
            // gone by then.
            rows.push_back({caption + " " + c.what, [&c, escape] {
                                auto f = escape ? K_Prn_Text_A : K_Prn_Text;
                                return f(c.x, c.y, c.ori, c.font, c.hor, c.ver, c.mode, c.data);
                            },
                            c.code, out});
        }
    }
    test::check_rows(rows);
}

TEST_F(Text, PlainFieldsGoToTheLabelInCallOrder) {
    EXPECT_EQ(K_Prn_Text(1, 2, 0, 1, 1, 1, 'N', "one"), 0);
    EXPECT_EQ(K_Prn_Text_A(3, 4, 0, 1, 1, 1, 'R', "two"), 0);
    EXPECT_BYTES("N\r\nA1,2,0,1,1,1,N,\"one\"\r\nA3,4,0,1,1,1,R,\"two\"\r\n", test::command_buffer());
    // Text without a counter leaves the form buffer at its two opening lines and the counter index
    // at -1, so these fields take no part in form storage.
    EXPECT_BYTES("FK\"TEMP\"\r\nFS\"TEMP\"\r\n", test::form_buf());
    EXPECT_EQ(krom::S.CounterIndex, -1);
}

TEST_F(Text, ABufferThatCannotGrowIsReported) {
    test::check_full_buffer([] { return K_Prn_Text(1, 2, 0, 1, 1, 1, 'N', "one"); });
    // The data carries quotes so that the escaping call has something to escape when the buffer is
    // full.
    test::check_full_buffer([] { return K_Prn_Text_A(1, 2, 0, 1, 1, 1, 'N', "\"two\""); });
}

}  // namespace

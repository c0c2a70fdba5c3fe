// The barcode command's plain field: the "B" line, escaping in the _A call, and refusals.
// Counter fields are in test_counter.cpp.
#include "command_rows.h"

namespace {

using Barcode = test::Session;

// kCases keeps pointers from c_str() of these two strings, so they must be defined above it and
// stay unchanged: objects at namespace scope in one file are initialised in the order they are
// written.
const std::string kLong(5000, '7');
const std::string kLongType(300, 'E');

// The rows below fill this by position. The fields from x to data follow the argument order of the
// two calls, and type and data are raw pointers so that a row can pass null.
struct BarcodeCase {
    const char* what;
    int x, y, ori;
    const char* type;
    int narrow, wide, height, human;
    const char* data;
    int code;
    std::string plain;    // accepted: the line K_Prn_Barcode appends; refused: the message text
    std::string escaped;  // the line K_Prn_Barcode_A appends, when it differs
};

const std::string kBad = "Variable is error!";
const std::string kHuman = "The Variable for human is error.";

// Some rows hold two bad arguments to fix the order of the checks: height 0 or a line break in the
// data gives 2341 even with human 'X', which alone gives 2342.
const BarcodeCase kCases[] = {
    {"12345, human n", 50, 100, 0, "1", 2, 4, 80, 'n', "12345", 0, "B50,100,0,1,2,4,80,N,\"12345\"\r\n", ""},
    {"rotation 3, widths 1", 0, 0, 3, "E30", 1, 1, 1, 'b', "9", 0, "B0,0,3,E30,1,1,1,B,\"9\"\r\n", ""},
    {"empty data", 1, 1, 0, "3", 1, 2, 9, 'N', "", 0, "B1,1,0,3,1,2,9,N,\"\"\r\n", ""},
    {"empty selector", 1, 1, 0, "", 1, 2, 9, 'N', "5", 0, "B1,1,0,,1,2,9,N,\"5\"\r\n", ""},
    {"quotes", 1, 1, 0, "3", 1, 2, 9, 'N', "\"A\"", 0, "B1,1,0,3,1,2,9,N,\"\"A\"\"\r\n",
     "B1,1,0,3,1,2,9,N,\"\\\"A\\\"\"\r\n"},
    {"backslash", 1, 1, 0, "3", 1, 2, 9, 'N', "C:\\X", 0, "B1,1,0,3,1,2,9,N,\"C:\\X\"\r\n",
     "B1,1,0,3,1,2,9,N,\"C:\\\\X\"\r\n"},
    {"8-bit bytes", 1, 1, 0, "3", 1, 2, 9, 'N', "\xFF\x80", 0, "B1,1,0,3,1,2,9,N,\"\xFF\x80\"\r\n", ""},
    {"long data", 1, 1, 0, "3", 1, 2, 9, 'N', kLong.c_str(), 0, "B1,1,0,3,1,2,9,N,\"" + kLong + "\"\r\n", ""},
    {"long selector", 1, 1, 0, kLongType.c_str(), 1, 2, 9, 'N', "5", 0,
     "B1,1,0," + kLongType + ",1,2,9,N,\"5\"\r\n", ""},
    {"x -1", -1, 1, 0, "1", 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"y -1", 1, -1, 0, "1", 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"ori -1", 1, 1, -1, "1", 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"ori 4", 1, 1, 4, "1", 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"narrow 0", 1, 1, 0, "1", 0, 4, 80, 'N', "1", 2341, kBad, ""},
    {"wide 0", 1, 1, 0, "1", 2, 0, 80, 'N', "1", 2341, kBad, ""},
    {"height 0", 1, 1, 0, "1", 2, 4, 0, 'N', "1", 2341, kBad, ""},
    {"human X", 1, 1, 0, "1", 2, 4, 80, 'X', "1", 2342, kHuman, ""},
    {"bad number before bad human", 1, 1, 0, "1", 2, 4, 0, 'X', "1", 2341, kBad, ""},
    {"null selector", 1, 1, 0, nullptr, 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"null data", 1, 1, 0, "1", 2, 4, 80, 'N', nullptr, 2341, kBad, ""},
    {"selector with CR LF", 1, 1, 0, "1\r\nP9\r\n", 2, 4, 80, 'N', "1", 2341, kBad, ""},
    {"data with CR", 1, 1, 0, "1", 2, 4, 80, 'N', "1\rP9", 2341, kBad, ""},
    {"data with LF", 1, 1, 0, "1", 2, 4, 80, 'N', "1\nP9", 2341, kBad, ""},
    {"line break before bad human", 1, 1, 0, "1", 2, 4, 80, 'X', "\n", 2341, kBad, ""},
    {"line break in a counter's start value", 1, 1, 0, "1", 2, 4, 80, 'N', "0\n<+1>", 2341, kBad, ""},
};

TEST_F(Barcode, LinesAndRefusals) {
    std::vector<test::CommandRow> rows;
    for (const BarcodeCase& c : kCases) {
        for (const bool escape : {false, true}) {
            const std::string caption = escape ? "K_Prn_Barcode_A()" : "K_Prn_Barcode()";
            // An empty escaped means that both calls must append the same line, so only the rows
            // with quotes or a backslash fill it.
            const std::string& accepted = escape && !c.escaped.empty() ? c.escaped : c.plain;
            // A refused row expects the message, made of the called function's own name, the text
            // and a newline; an accepted row expects the command line itself.
            const std::string out = c.code != 0 ? caption + ": " + c.plain + "\n" : accepted;
            // The lambda runs after the loops have ended. It may hold c by reference because c
            // names an element of the static kCases, but escape is a loop variable and must be
            // copied.
            rows.push_back({caption + " " + c.what, [&c, escape] {
                                auto f = escape ? K_Prn_Barcode_A : K_Prn_Barcode;
                                return f(c.x, c.y, c.ori, c.type, c.narrow, c.wide, c.height, c.human, c.data);
                            },
                            c.code, out});
        }
    }
    test::check_rows(rows);
}

TEST_F(Barcode, ABufferThatCannotGrowIsReported) {
    test::check_full_buffer([] { return K_Prn_Barcode(1, 2, 0, "1", 2, 4, 80, 'N', "12345"); });
    // The data holds a backslash, so the _A call meets the full buffer with text that it has to
    // escape.
    test::check_full_buffer([] { return K_Prn_Barcode_A(1, 2, 0, "1", 2, 4, 80, 'B', "\\9"); });
}

}  // namespace

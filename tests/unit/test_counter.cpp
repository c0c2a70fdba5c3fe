// Printer counters from a data suffix: recognition, the form and value lines, numbering
// across labels, and the labels the port receives.
#include "support.h"

#include <functional>

#include "session/alloc.h"

namespace {

using Counter = test::Session;

const std::string kHead = "FK\"TEMP\"\r\nFS\"TEMP\"\r\n";
std::string counter_line(int n, const std::string& rest) {
    return "C" + std::to_string(n) + "," + rest + ",\"Temp Counter\"\r\n";
}

// The four calls with a counter field, each with its head up to the data field.
struct Field {
    const char* name;
    std::string head;
    std::function<int(int letter, const char* data)> call;
};

const Field kFields[] = {
    {"K_Prn_Text", "A50,100,0,3,1,1,N,", [](int l, const char* d) { return K_Prn_Text(50, 100, 0, 3, 1, 1, l, d); }},
    {"K_Prn_Text_A", "A50,100,0,3,1,1,N,",
     [](int l, const char* d) { return K_Prn_Text_A(50, 100, 0, 3, 1, 1, l, d); }},
    {"K_Prn_Barcode", "B10,20,0,1,2,4,80,N,",
     [](int l, const char* d) { return K_Prn_Barcode(10, 20, 0, "1", 2, 4, 80, l, d); }},
    {"K_Prn_Barcode_A", "B10,20,0,1,2,4,80,N,",
     [](int l, const char* d) { return K_Prn_Barcode_A(10, 20, 0, "1", 2, 4, 80, l, d); }},
};

const std::string kLongStep = "+" + std::string(40, '9');

TEST_F(Counter, SuffixRecognition) {
    const struct {
        std::string data;
        std::string counter;  // length, "N", step; empty when the data has no counter suffix
        std::string start;
    } rows[] = {
        {"0001<+1>", "4,N,+1", "0001"},
        {"ABC<-10>", "3,N,-10", "ABC"},
        {"<+5>", "0,N,+5", ""},
        {"7<+1+2>", "1,N,+1+2", "7"},
        {"1<-2-3>", "1,N,-2-3", "1"},
        {"A<+1<+2>", "4,N,+2", "A<+1"},
        {"<<+1>", "1,N,+1", "<"},
        {"<+>", "0,N,+", ""},
        {"x y<+25>", "3,N,+25", "x y"},
        // The start value is a value line, never escaped, also by the _A calls.
        {"\"Q\\\"<+1>", "4,N,+1", "\"Q\\\""},
        {"5<" + kLongStep + ">", "1,N," + kLongStep, "5"},
        {"12>", "", ""},
        {"A<x1>", "", ""},
        {"<12>", "", ""},
        {"+5>", "", ""},
        {">", "", ""},
        {"<>", "", ""},
        {"", "", ""},
        {"<+1", "", ""},
        {"A<+1>B", "", ""},
        {"1<+2 >", "", ""},
        {"1<+1>>", "", ""},
        {"1<+1a>", "", ""},
        {"1<*1>", "", ""},
    };
    for (const Field& f : kFields) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(f.name) + " " + test::escape(r.data));
            ASSERT_EQ(K_CreatePrn(0, ""), 0);
            EXPECT_EQ(f.call('n', r.data.c_str()), 0);
            if (r.counter.empty()) {
                EXPECT_EQ(krom::S.CounterIndex, -1);
                EXPECT_BYTES(kHead, test::form_buf());
                EXPECT_BYTES("", test::form_data());
                // Everything is written, '<' and '>' included (the data holds no quote or backslash).
                EXPECT_BYTES("N\r\n" + f.head + "\"" + r.data + "\"\r\n", test::command_buffer());
            } else {
                EXPECT_EQ(krom::S.CounterIndex, 0);
                EXPECT_BYTES(kHead + counter_line(0, r.counter) + f.head + "C0\r\n", test::form_buf());
                EXPECT_BYTES(r.start + "\r\n", test::form_data());
                EXPECT_BYTES("N\r\n", test::command_buffer());
            }
        }
    }
}

TEST_F(Counter, NumberingGoesOnAcrossLabels) {
    EXPECT_EQ(K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "0001<+1>"), 0);
    EXPECT_EQ(K_Prn_Barcode(10, 10, 0, "1", 2, 4, 80, 'B', "AB<-2>"), 0);
    EXPECT_EQ(K_Prn_Text(1, 1, 0, 1, 1, 1, 'N', "plain"), 0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_BYTES(kHead + counter_line(0, "4,N,+1") + "A50,100,0,3,1,1,N,C0\r\n" + counter_line(1, "2,N,-2") +
                     "B10,10,0,1,2,4,80,B,C1\r\nFE\r\n"
                     "N\r\nA1,1,0,1,1,1,N,\"plain\"\r\n"
                     "FR\"TEMP\"\r\n?\r\n0001\r\nAB\r\nP1\r\n",
                 fake_port::last_write());

    // The next label carries only its own counter, numbered on.
    EXPECT_EQ(K_Prn_Barcode_A(5, 5, 1, "3", 1, 2, 40, 'n', "9<+1>"), 0);
    EXPECT_EQ(K_Print_MCopy(1, 2), 0);
    EXPECT_BYTES(kHead + counter_line(2, "1,N,+1") +
                     "B5,5,1,3,1,2,40,N,C2\r\nFE\r\nN\r\nFR\"TEMP\"\r\n?\r\n9\r\nP1,2\r\n",
                 fake_port::last_write());

    // A label without counters still goes through the form once a counter was defined.
    EXPECT_EQ(K_Draw_Box(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_BYTES(kHead + "FE\r\nN\r\nX1,2,3,4,5\r\nFR\"TEMP\"\r\n?\r\nP1\r\n", fake_port::last_write());
    EXPECT_EQ(krom::S.CounterIndex, 2);
    EXPECT_EQ(fake_port::calls_named("PortWrite_Entry").size(), 3u);
}

TEST_F(Counter, ABadLetterKeepsTheCounter) {
    const struct {
        const char* caption;
        std::function<int(const char*)> call;
        int code;
        std::string message, field;
    } rows[] = {
        {"K_Prn_Text", [](const char* d) { return K_Prn_Text(1, 2, 0, 3, 1, 1, 'X', d); }, 2382,
         "The Variable for mode is error.", "A1,2,0,3,1,1,N,C1\r\n"},
        {"K_Prn_Text_A", [](const char* d) { return K_Prn_Text_A(1, 2, 0, 3, 1, 1, 'q', d); }, 2382,
         "The Variable for mode is error.", "A1,2,0,3,1,1,N,C1\r\n"},
        {"K_Prn_Barcode", [](const char* d) { return K_Prn_Barcode(1, 2, 0, "1", 2, 4, 8, 'X', d); }, 2342,
         "The Variable for human is error.", "B1,2,0,1,2,4,8,N,C1\r\n"},
        {"K_Prn_Barcode_A", [](const char* d) { return K_Prn_Barcode_A(1, 2, 0, "1", 2, 4, 8, 0, d); }, 2342,
         "The Variable for human is error.", "B1,2,0,1,2,4,8,N,C1\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.caption);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        test::messages().clear();
        EXPECT_EQ(r.call("001<+1>"), r.code);
        EXPECT_EQ(test::message_lines(), std::string(r.caption) + "(): " + r.message + "\n");
        EXPECT_EQ(krom::S.CounterIndex, 0);
        EXPECT_BYTES(kHead + counter_line(0, "3,N,+1"), test::form_buf());
        EXPECT_BYTES("001\r\n", test::form_data());
        EXPECT_BYTES("N\r\n", test::command_buffer());
        // The next counter is numbered on from the kept one, and both are prompted for.
        const bool text = r.caption[6] == 'T';
        const int rc = text ? K_Prn_Text(1, 2, 0, 3, 1, 1, 'N', "5<+2>")
                            : K_Prn_Barcode(1, 2, 0, "1", 2, 4, 8, 'N', "5<+2>");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(K_Print_Out(1), 0);
        EXPECT_BYTES(kHead + counter_line(0, "3,N,+1") + counter_line(1, "1,N,+2") + r.field +
                         "FE\r\nN\r\nFR\"TEMP\"\r\n?\r\n001\r\n5\r\nP1\r\n",
                     fake_port::last_write());
    }
}

// When the field line cannot follow its counter line, the counter is taken back: a
// counter without its field would still be prompted for on every label.
TEST_F(Counter, AFailedAppendDefinesNothing) {
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        for (const bool field_fails : {false, true}) {
            ASSERT_EQ(K_CreatePrn(0, ""), 0);
            test::messages().clear();
            std::string data = "1<+1>";
            std::string form = kHead;
            if (field_fails) {
                // Room for exactly the counter line: the field line must grow form_buf.
                ASSERT_TRUE(krom::S.form_buf.reserve_quiet(4096));
                ASSERT_TRUE(krom::S.FormData.reserve_quiet(64));
                krom::S.LineBuffer.cmd(std::string(256, ' '));
                const std::string filler(4096 - kHead.size() - counter_line(0, "1,N,+1").size(), ';');
                krom::S.form_buf.append(filler);
                form += filler;
            } else {
                data = "1<+" + std::string(1 << 20, '1') + ">";  // the counter line itself cannot be assembled
            }
            krom::test_fail_alloc_after(1);
            EXPECT_EQ(f.call('N', data.c_str()), 3070);
            krom::test_fail_alloc_after(0);
            EXPECT_EQ(krom::S.CounterIndex, -1);
            EXPECT_BYTES(form, test::form_buf());
            EXPECT_BYTES("", test::form_data());
            EXPECT_BYTES("N\r\n", test::command_buffer());
            EXPECT_EQ(test::message_lines(), "On_WriteToBuffer(): Memory Alloc Failed.\n");
        }
    }
}

}  // namespace

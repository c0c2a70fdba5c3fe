// The text and barcode variants: TIRVEX sources, form definitions, references, refills,
// and the inputs they refuse.
#include "support.h"

#include <sys/mman.h>

#include <functional>

#include "commands/fields.h"
#include "session/alloc.h"

namespace {

using Variants = test::Session;

// Runs the same cases through the text and the barcode calls by way of two tables of adapters, and
// compares what the calls leave in the form buffer, the command buffer, the form values and the
// message list. The TIRVEX tests come first, where the caller names its own counters and
// variables; then the form tests, where the session numbers them; then the number formatting and
// failing allocations. All of this state belongs to the session, so results pile up from call to
// call. K_CreatePrn(0, "") brings back the starting state, which is kHead in the form buffer and
// "N\r\n" in the command buffer, with both indexes at -1.
const std::string kHead = "FK\"TEMP\"\r\nFS\"TEMP\"\r\n";
// The line up to its data field, as the adapters below produce it with x = 10 and the family's
// good letter. A row that passes another x cannot be compared with this head.
const std::string kTextHead = "A10,20,0,3,1,1,N,";
const std::string kBarcodeHead = "B10,20,0,1,2,4,50,B,";

// One family's TIRVEX call with the fixed head above; the letter and numbers vary only
// where a row asks.
struct Tirvex {
    const char* name;
    std::string head;
    // bad_numbers is also the code for a missing text or one with a line break; bad_letter is for
    // the letter alone.
    int bad_numbers, bad_letter;
    std::function<int(int x, int letter, bool escape, const char* data, int source, const char* var_name,
                      const char* prompt, int len, int step, int use_range, int start, int end)>
        call;
};

const Tirvex kFamilies[] = {
    {"text", kTextHead, 2421, 2382,
     [](int x, int letter, bool escape, const char* data, int source, const char* var_name, const char* prompt,
        int len, int step, int use_range, int start, int end) {
         // Both exports have the same signature, so one pointer can hold either of them.
         auto f = escape ? K_Prn_Text_TIRVEX_A : K_Prn_Text_TIRVEX;
         return f(x, 20, 0, 3, 1, 1, letter, data, source, var_name, prompt, len, step, use_range, start, end);
     }},
    {"barcode", kBarcodeHead, 2341, 2342,
     [](int x, int letter, bool escape, const char* data, int source, const char* var_name, const char* prompt,
        int len, int step, int use_range, int start, int end) {
         auto f = escape ? K_Prn_Barcode_TIRVEX_A : K_Prn_Barcode_TIRVEX;
         return f(x, 20, 0, "1", 2, 4, 50, letter, data, source, var_name, prompt, len, step, use_range, start,
                  end);
     }},
};

// The lower-case letter is deliberate input: the expected heads carry N and B, so the rows also
// show that the call folds the letter to upper case. The families are told apart by their head
// alone, so a further family would get 'b' here.
int letter_of(const Tirvex& fam) { return fam.head == kTextHead ? 'n' : 'b'; }

// The source number picks both the field and whether a definition is written. Sources 1 and 2
// define; a counter's step is written with its sign, but 0 has none, and a variable's step (3 in
// the V00 row) is dropped. Source 5 turns a first and last position into offset and length: 3 to 5
// gives offset 3-1 = 2 and length 5-3+1 = 3, so V00[2,3]. Without use_range the bare name is
// printed. Numbers outside 0 to 5 are accepted and leave the data field empty.
TEST_F(Variants, TirvexSourcesForBothFamilies) {
    const struct {
        int source;
        const char* var_name;
        const char* prompt;
        int len, step, use_range, start, end;
        const char* definition;  // what form_buf receives
        const char* field;       // the data field of the line in CommandBuffer
    } rows[] = {
        {0, "C1", "P", 5, 1, 0, 0, 0, "", "\"12<+1>\""},  // no counter from the data
        {1, "C1", "Count", 5, 1, 0, 0, 0, "C1,5,N,+1,\"Count\"\r\n", "C1"},
        {1, "C1", "Count", 5, -2, 0, 0, 0, "C1,5,N,-2,\"Count\"\r\n", "C1"},
        {1, "C1", "Count", 5, 0, 0, 0, 0, "C1,5,N,0,\"Count\"\r\n", "C1"},
        {2, "V00", "Name", 8, 3, 0, 0, 0, "V00,8,N,\"Name\"\r\n", "V00"},
        {3, nullptr, nullptr, 0, 0, 0, 0, 0, "", "TD"},
        {4, nullptr, nullptr, 0, 0, 0, 0, 0, "", "TT"},
        {5, "V00", nullptr, 0, 0, 1, 1, 4, "", "V00[0,4]"},
        {5, "V00", nullptr, 0, 0, 1, 3, 5, "", "V00[2,3]"},
        {5, "V00", nullptr, 0, 0, 0, 3, 5, "", "V00"},
        {6, "V00", "P", 1, 1, 1, 1, 1, "", ""},
        {-1, "V00", "P", 1, 1, 1, 1, 1, "", ""},
    };
    for (const Tirvex& fam : kFamilies) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(fam.name) + " source " + std::to_string(r.source));
            // A new form for each row lets the expected buffers be written out whole instead of as
            // additions to earlier rows.
            ASSERT_EQ(K_CreatePrn(0, ""), 0);
            EXPECT_EQ(fam.call(10, letter_of(fam), false, "12<+1>", r.source, r.var_name, r.prompt, r.len, r.step,
                               r.use_range, r.start, r.end),
                      0);
            EXPECT_BYTES(kHead + r.definition, test::form_buf());
            EXPECT_BYTES("N\r\n" + fam.head + r.field + "\r\n", test::command_buffer());
            // The caller numbers these itself: the session's numbering is not touched.
            EXPECT_EQ(krom::S.CounterIndex, -1);
            EXPECT_EQ(krom::S.VariableIndex, -1);
            // A definition made this way records no value, unlike one made through the form calls
            // below.
            EXPECT_EQ(test::form_data(), "");
        }
    }
}

TEST_F(Variants, TirvexEscapesOnlyTheDataOfSourceZero) {
    for (const Tirvex& fam : kFamilies) {
        SCOPED_TRACE(fam.name);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        EXPECT_EQ(fam.call(10, letter_of(fam), true, "A\"B\\", 0, nullptr, nullptr, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(fam.call(10, letter_of(fam), false, "A\"B", 0, nullptr, nullptr, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(fam.call(10, letter_of(fam), true, "A\"B", 2, "V01", "Q", 2, 0, 0, 0, 0), 0);
        // The three calls share one form, so their lines follow each other in call order.
        EXPECT_BYTES("N\r\n" + fam.head + "\"A\\\"B\\\\\"\r\n" + fam.head + "\"A\"B\"\r\n" + fam.head + "V01\r\n",
                     test::command_buffer());
        EXPECT_BYTES(kHead + "V01,2,N,\"Q\"\r\n", test::form_buf());
    }
}

// There is no K_CreatePrn between the rows, so anything a refused call wrote would also show up in
// the rows after it.
TEST_F(Variants, TirvexRefusalsWriteNothing) {
    const struct {
        const char* what;
        int x, letter;  // letter 0: the family's good letter
        const char* data;
        int source;
        const char* var_name;
        const char* prompt;
        // Selects which of the family's two codes the row expects.
        bool letter_code;  // else the argument code
    } rows[] = {
        {"bad number", -1, 0, "D", 1, "C1", "P", false},
        {"bad letter, even for a definition", 0, 'X', "D", 1, "C1", "P", true},
        {"no counter name", 0, 0, "D", 1, nullptr, "P", false},
        {"no counter prompt", 0, 0, "D", 1, "C1", nullptr, false},
        {"no variable name", 0, 0, "D", 2, nullptr, "P", false},
        {"no range name", 0, 0, "D", 5, nullptr, nullptr, false},
        {"no data", 0, 0, nullptr, 0, nullptr, nullptr, false},
        {"line break in data", 0, 0, "D\r\nP9", 0, nullptr, nullptr, false},
        {"line break in name", 0, 0, "D", 2, "V00\nP9", "P", false},
        {"line break in prompt", 0, 0, "D", 1, "C1", "P\r", false},
        {"line break in range name", 0, 0, "D", 5, "V0\n", nullptr, false},
    };
    for (const Tirvex& fam : kFamilies) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(fam.name) + ": " + r.what);
            test::messages().clear();
            // Zero stands for the family's own good letter, because a letter that is right for
            // both families is not written into the table.
            const int letter = r.letter != 0 ? r.letter : letter_of(fam);
            EXPECT_EQ(fam.call(r.x, letter, false, r.data, r.source, r.var_name, r.prompt, 4, 1, 0, 0, 0),
                      r.letter_code ? fam.bad_letter : fam.bad_numbers);
            EXPECT_BYTES(kHead, test::form_buf());
            EXPECT_BYTES("N\r\n", test::command_buffer());
            // Cleared before the call, the list must hold exactly one message: a refusal is
            // reported once, not once per failed check.
            EXPECT_EQ(test::messages().size(), 1u);
        }
    }
    // Sources that do not use a text leave it unchecked.
    test::messages().clear();
    // Source 3 prints the date, so neither the data nor the prompt reaches a buffer and their line
    // breaks do no harm.
    EXPECT_EQ(K_Prn_Text_TIRVEX(0, 0, 0, 1, 1, 1, 'N', "x\r\n", 3, nullptr, "\n", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(test::message_lines(), "");
}

// A message names the export that was called, including the _A ending. A wrong letter is reported
// as "mode" by the text calls and as "human" by the barcode calls; other bad arguments, such as
// the null pointer in the last call, share one wording.
TEST_F(Variants, TirvexCaptions) {
    K_Prn_Text_TIRVEX(0, 0, 4, 1, 1, 1, 'N', "", 0, nullptr, nullptr, 0, 0, 0, 0, 0);
    K_Prn_Text_TIRVEX_A(0, 0, 0, 1, 1, 1, 'Q', "", 0, nullptr, nullptr, 0, 0, 0, 0, 0);
    K_Prn_Barcode_TIRVEX(0, 0, 0, "1", 0, 1, 1, 'B', "", 0, nullptr, nullptr, 0, 0, 0, 0, 0);
    K_Prn_Barcode_TIRVEX_A(0, 0, 0, "1", 1, 1, 1, 'Q', "", 0, nullptr, nullptr, 0, 0, 0, 0, 0);
    K_Prn_Barcode_TIRVEX(0, 0, 0, nullptr, 1, 1, 1, 'B', "", 0, nullptr, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(test::message_lines(),
              "K_Prn_Text_TIRVEX(): Variable is error!\n"
              "K_Prn_Text_TIRVEX_A(): The Variable for mode is error.\n"
              "K_Prn_Barcode_TIRVEX(): Variable is error!\n"
              "K_Prn_Barcode_TIRVEX_A(): The Variable for human is error.\n"
              "K_Prn_Barcode_TIRVEX(): Variable is error!\n");
}

// One family's form call with the fixed head; the letter and x vary where a test asks.
struct Form {
    const char* name;
    std::string head;
    // The text family's letter code is not the one its TIRVEX calls give: 2422 here, 2382 there.
    int bad_numbers, bad_letter;
    // no is the caller's counter number: a counter definition stores the new number there, and a
    // counter reference reads it.
    std::function<int(int x, int letter, const char* data, int kind, int len, const char* init, int* no)> call;
    int good_letter;
};

const Form kForms[] = {
    {"text", kTextHead, 2421, 2422,
     [](int x, int letter, const char* data, int kind, int len, const char* init, int* no) {
         return K_Prn_Text_Form(x, 20, 0, 3, 1, 1, letter, data, kind, len, init, no);
     },
     'N'},
    {"barcode", kBarcodeHead, 2361, 2362,
     [](int x, int letter, const char* data, int kind, int len, const char* init, int* no) {
         return K_Prn_Barcode_Form(x, 20, 0, "1", 2, 4, 50, letter, data, kind, len, init, no);
     },
     'B'},
};

// A length above zero with a value makes a definition, and kind is then the counter's step: 3
// gives +3 and -1 gives -1, while 0 makes a variable. With length 0 and kind 0 or 1, init decides:
// null refers to an existing counter or variable, anything else makes a plain quoted field. Fields
// tied to a counter or variable go to the form buffer, and plain, date and time fields to the
// command buffer. That is why the date row with a counter fills both.
TEST_F(Variants, FormFieldPaths) {
    const struct {
        const char* what;
        int kind, len;
        const char* init;
        int counter_no;  // what the caller's counter number holds before the call
        const char* form;      // added to form_buf
        const char* command;   // added to CommandBuffer
        const char* values;    // FormData
        int counter_after;
    } rows[] = {
        {"variable definition", 0, 8, "0001", 7, "V00,8,N,\"Name\"\r\n@V00\r\n", "", "0001\r\n", 7},
        {"counter definition", 1, 4, "0001", 7, "C0,4,N,+1,\"Name\"\r\n@C0\r\n", "", "0001\r\n", 0},
        {"counting down", 3, 4, "9", 7, "C0,4,N,+3,\"Name\"\r\n@C0\r\n", "", "9\r\n", 0},
        {"counter reference", 1, 0, nullptr, 3, "@C3\r\n", "", "", 3},
        {"variable reference before any", 0, 0, nullptr, 7, "@V0-1\r\n", "", "", 7},
        {"plain field", 0, 0, "unused", 7, "", "@\"Name\"\r\n", "", 7},
        {"date", -1, 0, nullptr, 7, "", "@TD\r\n", "", 7},
        {"time", -2, 0, nullptr, 7, "", "@TT\r\n", "", 7},
        {"date with a counter defined first", -1, 2, "05", 7, "C0,2,N,-1,\"Name\"\r\n", "@TD\r\n", "05\r\n", 0},
        {"other negative kind", -3, 0, nullptr, 7, "", "@\r\n", "", 7},
    };
    // An @ in a row stands for the family's head, so one table serves both families. No expected
    // text may therefore contain a real @.
    auto with_head = [](const std::string& text, const std::string& head) {
        std::string out;
        for (char c : text) out += c == '@' ? head : std::string(1, c);
        return out;
    };
    for (const Form& fam : kForms) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(fam.name) + ": " + r.what);
            ASSERT_EQ(K_CreatePrn(0, ""), 0);
            // The number is set again for each row, so a call that should leave it alone is caught
            // if it stores anything.
            int no = r.counter_no;
            EXPECT_EQ(fam.call(10, fam.good_letter, "Name", r.kind, r.len, r.init, &no), 0);
            EXPECT_BYTES(kHead + with_head(r.form, fam.head), test::form_buf());
            EXPECT_BYTES("N\r\n" + with_head(r.command, fam.head), test::command_buffer());
            EXPECT_BYTES(r.values, test::form_data());
            EXPECT_EQ(no, r.counter_after);
        }
    }
}

// Definitions count up from -1, so eleven variables end at index 10 and the twelfth, after the
// print, is V11. Counters have a count of their own that starts at C0.
TEST_F(Variants, FormNumbersVariablesAndCountersOnAcrossTheSession) {
    for (int i = 0; i < 11; ++i) ASSERT_EQ(K_Prn_Text_Form(0, 0, 0, 1, 1, 1, 'N', "P", 0, 2, "v", nullptr), 0);
    EXPECT_EQ(krom::S.VariableIndex, 10);
    // Ten earlier definitions stand before this one in the buffer, so it is searched for rather
    // than compared whole.
    EXPECT_NE(test::form_buf().find("V10,2,N,\"P\"\r\nA0,0,0,1,1,1,N,V10\r\n"), std::string::npos);
    // The numbering goes on through prints and between the families.
    ASSERT_EQ(K_Print_Out(1), 0);
    int no = -5;
    ASSERT_EQ(K_Prn_Barcode_Form(0, 0, 0, "1", 1, 1, 1, 'N', "Q", 0, 3, "abc", &no), 0);
    ASSERT_EQ(K_Prn_Barcode_Form(0, 0, 0, "1", 1, 1, 1, 'N', "R", 1, 3, "001", &no), 0);
    ASSERT_EQ(K_Prn_Text_Form(0, 0, 0, 1, 1, 1, 'N', "S", 1, 3, "002", &no), 0);
    // The variable call left -5 in place, the first counter stored 0 and the second 1.
    EXPECT_EQ(no, 1);
    // A counter from a data suffix takes the next number of the same count.
    ASSERT_EQ(K_Prn_Text(0, 0, 0, 1, 1, 1, 'N', "7<+1>"), 0);
    // Only what came after K_Print_Out is left, so the print empties the form buffer and the
    // values but keeps the indexes. The data 7<+1> became a counter of length 1, the length of "7"
    // without its suffix, with step +1 and the value 7.
    EXPECT_BYTES(kHead + "V11,3,N,\"Q\"\r\nB0,0,0,1,1,1,1,N,V11\r\n" + "C0,3,N,+1,\"R\"\r\nB0,0,0,1,1,1,1,N,C0\r\n" +
                     "C1,3,N,+1,\"S\"\r\nA0,0,0,1,1,1,N,C1\r\n" + "C2,1,N,+1,\"Temp Counter\"\r\nA0,0,0,1,1,1,N,C2\r\n",
                 test::form_buf());
    EXPECT_BYTES("abc\r\n001\r\n002\r\n7\r\n", test::form_data());
}

// Only a counter definition or a counter reference uses the caller's counter number; the
// other fields may be handed any pointer (here one no access can go through).
TEST_F(Variants, FormFieldsWithoutACounterNeverTouchTheCounterNumber) {
    // A page with no access rights makes even a single read or write fault, so a wrong access ends
    // the test program instead of failing one expectation.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    int* untouchable = static_cast<int*>(page);
    const struct { int kind, len; const char* init; } rows[] = {
        {0, 4, "v"}, {0, 0, nullptr}, {1, 0, "plain"}, {-1, 0, nullptr}, {-2, 0, nullptr}, {-3, 0, nullptr},
    };
    for (const Form& fam : kForms) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(fam.name) + " kind " + std::to_string(r.kind));
            EXPECT_EQ(fam.call(0, fam.good_letter, "P", r.kind, r.len, r.init, untouchable), 0);
        }
    }
    munmap(page, 4096);
}

// The letter is checked only after the definition is done. By then the definition and its value
// are stored, the index has moved on and the caller has its number; just the field line is
// missing.
TEST_F(Variants, FormBadLetterKeepsTheDefinition) {
    for (const Form& fam : kForms) {
        SCOPED_TRACE(fam.name);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        int no = 9;
        EXPECT_EQ(fam.call(0, 'X', "Name", 1, 4, "0001", &no), fam.bad_letter);
        EXPECT_BYTES(kHead + "C0,4,N,+1,\"Name\"\r\n", test::form_buf());
        EXPECT_BYTES("0001\r\n", test::form_data());
        EXPECT_EQ(no, 0);
        EXPECT_EQ(krom::S.CounterIndex, 0);
        EXPECT_BYTES("N\r\n", test::command_buffer());
    }
}

// Once the form is saved, a call with a length and a value only appends the value, so even a null
// prompt is accepted.
TEST_F(Variants, FormRefillAfterTheSaveOnlyRecordsTheValue) {
    for (const Form& fam : kForms) {
        SCOPED_TRACE(fam.name);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        ASSERT_EQ(fam.call(0, fam.good_letter, "Name", 0, 4, "0001", nullptr), 0);
        ASSERT_EQ(K_Print_Form_Save(1, 1), 0);
        EXPECT_EQ(fam.call(0, 'X', nullptr, 0, 4, "0002", nullptr), 0);  // the letter is not looked at
        EXPECT_EQ(fam.call(-1, 'N', "Name", 0, 4, "0003", nullptr), fam.bad_numbers);  // the numbers are
        // Without a value the call still builds as before the save.
        EXPECT_EQ(fam.call(10, fam.good_letter, "", -1, 0, nullptr, nullptr), 0);
        // The value 0001 went with the save and 0003 was refused, which leaves 0002 alone.
        EXPECT_BYTES("0002\r\n", test::form_data());
        EXPECT_BYTES(kHead, test::form_buf());
        EXPECT_BYTES("N\r\n" + fam.head + "TD\r\n", test::command_buffer());
    }
}

// A length with a null value is refused, although length 0 with a null value is a valid reference.
// A counter needs the caller's number even when the printed field is the date.
TEST_F(Variants, FormRefusalsWriteNothing) {
    const struct {
        const char* what;
        bool downloaded;
        const char* data;
        int kind, len;
        const char* init;
        bool counter_no;
        int variables_before;  // VariableIndex before the call
    } rows[] = {
        {"definition without a value", false, "P", 0, 4, nullptr, true, -1},
        {"definition without a prompt", false, nullptr, 0, 4, "v", true, -1},
        {"counter without its number", false, "P", 1, 4, "v", false, -1},
        {"date counter without its number", false, "P", -1, 4, "v", false, -1},
        {"reference without a counter number", false, "P", 2, 0, nullptr, false, -1},
        {"plain field without data", false, nullptr, 0, 0, "v", true, -1},
        {"the 101st variable", false, "P", 0, 4, "v", true, 99},
        {"line break in the value", false, "P", 0, 4, "v\r\nP1", true, -1},
        {"line break in the prompt", false, "P\n", 1, 4, "v", true, -1},
        {"line break in plain data", false, "x\r\nP1", 0, 0, "v", true, -1},
        {"line break in a refill", true, "P", 0, 4, "v\nP1", true, -1},
    };
    for (const Form& fam : kForms) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(fam.name) + ": " + r.what);
            ASSERT_EQ(K_CreatePrn(0, ""), 0);
            // Set directly so that the refill row needs no real save first.
            krom::S.FormDownloaded = r.downloaded ? 1 : 0;
            // Index 99 makes the next variable number 100, which no longer fits two digits.
            krom::S.VariableIndex = r.variables_before;
            int no = 42;
            test::messages().clear();
            EXPECT_EQ(fam.call(0, fam.good_letter, r.data, r.kind, r.len, r.init, r.counter_no ? &no : nullptr),
                      fam.bad_numbers);
            EXPECT_BYTES(kHead, test::form_buf());
            EXPECT_BYTES("N\r\n", test::command_buffer());
            EXPECT_EQ(test::form_data(), "");
            EXPECT_EQ(krom::S.VariableIndex, r.variables_before);
            EXPECT_EQ(krom::S.CounterIndex, -1);
            // 42 is a number no call here would assign, so any store into it shows.
            EXPECT_EQ(no, 42);
            EXPECT_EQ(test::messages().size(), 1u);
        }
    }
    // The last two-digit number is still there.
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
    // From 98 the next number is 99, the highest that is accepted.
    krom::S.VariableIndex = 98;
    EXPECT_EQ(K_Prn_Text_Form(0, 0, 0, 1, 1, 1, 'N', "P", 0, 4, "v", nullptr), 0);
    EXPECT_NE(test::form_buf().find("V99,4,N,\"P\"\r\nA0,0,0,1,1,1,N,V99\r\n"), std::string::npos);
}

// Numbers below 10 get a leading zero, and that includes -1, which gives "0-1"; this is the text a
// variable reference prints before any variable is defined. A refused 100 appends nothing, so the
// line stays "V".
TEST_F(Variants, TwoDigitVariableNumbers) {
    const struct { int n; const char* text; bool ok; } rows[] = {
        {0, "V00", true}, {7, "V07", true}, {10, "V10", true}, {99, "V99", true}, {-1, "V0-1", true}, {100, "V", false},
    };
    for (const auto& r : rows) {
        krom::Line line;
        line.cmd("V");
        EXPECT_EQ(krom::variable_number(line, r.n), r.ok) << r.n;
        EXPECT_EQ(line.view(), r.text) << r.n;
    }
}

// Every allocation of a call failing in turn: each failure gives 3070 and leaves the
// session as it was, until the call goes through.
void expect_all_or_nothing(const std::function<int()>& call) {
    const std::string form = test::form_buf(), command = test::command_buffer(), values = test::form_data();
    const int counters = krom::S.CounterIndex, variables = krom::S.VariableIndex;
    for (long n = 1;; ++n) {
        krom::test_fail_alloc_after(n);
        const int rc = call();
        // Turned off before the checks, so that no allocation outside the call under test can be
        // made to fail.
        krom::test_fail_alloc_after(0);
        // Success means the call needed fewer than n allocations. The buffers have now changed, so
        // the comparisons below must be skipped.
        if (rc == 0) break;
        ASSERT_EQ(rc, 3070) << n;
        EXPECT_BYTES(form, test::form_buf());
        EXPECT_BYTES(command, test::command_buffer());
        EXPECT_BYTES(values, test::form_data());
        EXPECT_EQ(krom::S.CounterIndex, counters);
        EXPECT_EQ(krom::S.VariableIndex, variables);
        // Stops a call that never gets through from looping for ever. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        ASSERT_LT(n, 50);
    }
}

TEST_F(Variants, NoMemoryLeavesNoHalfField) {
    // Long texts so that every buffer has to grow on the way.
    const std::string prompt(3000, 'p'), value(3000, 'v');
    int no = 5;
    expect_all_or_nothing([&] {
        return K_Prn_Barcode_Form(0, 0, 0, "1", 1, 1, 1, 'N', prompt.c_str(), 1, 4, value.c_str(), &no);
    });
    EXPECT_EQ(no, 0);
    // The snapshot taken now includes the barcode field just written, so a failure here must keep
    // that earlier work as well.
    expect_all_or_nothing([&] {
        return K_Prn_Text_TIRVEX(0, 0, 0, 1, 1, 1, 'N', "", 1, "C9", prompt.c_str(), 4, 1, 0, 0, 0);
    });
    EXPECT_NE(test::form_buf().find("C9,4,N,+1,\"" + prompt + "\"\r\n"), std::string::npos);
    EXPECT_NE(test::command_buffer().find("A0,0,0,1,1,1,N,C9\r\n"), std::string::npos);
}

}  // namespace

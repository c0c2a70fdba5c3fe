// Stored forms: beginning, saving and printing from a form, printing a stored form with
// data, form files and deleting forms, as the printer receives them.
#include "support.h"

#include <functional>

#include "session/alloc.h"

using fake_port::calls_named;

namespace {

using Forms = test::Session;

// What the form buffer must hold after a save, whatever name the saved form had.
const std::string kHead = "FK\"TEMP\"\r\nFS\"TEMP\"\r\n";

// Built on the source folder, so the tests don't depend on the working directory. An empty name
// gives the folder itself, which SetFormFailures uses as a path that is no file.
std::string fixture(const char* name) { return std::string(KROM_SOURCE_DIR) + "/tests/fixtures/forms/" + name; }

// Pieces of a product label: a plain line, a variable and a counter.
void plain_line() { ASSERT_EQ(K_Prn_Text(20, 10, 0, 2, 1, 1, 'N', "ACME"), 0); }
// One call feeds two buffers: the definition and the line that prints V00 go to the form buffer,
// the value goes to the form data. kVariable must change together with these arguments.
void variable(const char* value) {
    ASSERT_EQ(K_Prn_Text_Form(20, 40, 0, 3, 1, 1, 'N', "Product", 0, 12, value, nullptr), 0);
}
// As with the variable, the value isn't part of kCounter: it shows up only among the data lines
// after '?'.
void counter(const char* value) {
    int no = -1;
    ASSERT_EQ(K_Prn_Barcode_Form(20, 80, 0, "1", 2, 4, 60, 'B', "Serial", 1, 4, value, &no), 0);
}
// Text without a field goes to the command buffer and not the form buffer, so a save has to join
// the two.
const std::string kPlain = "A20,10,0,2,1,1,N,\"ACME\"\r\n";
const std::string kVariable = "V00,12,N,\"Product\"\r\nA20,40,0,3,1,1,N,V00\r\n";
const std::string kCounter = "C0,4,N,+1,\"Serial\"\r\nB20,80,0,1,2,4,60,B,C0\r\n";
// FK deletes a stored form of that name before FS starts storing the new one, so a form can be
// stored again under the same name.
std::string head(const std::string& name) { return "FK\"" + name + "\"\r\nFS\"" + name + "\"\r\n"; }

// The name and the presence of fields pick the way. TEMP with fields is stored and printed in one
// write, READER carries its own PA line inside the form, and other names are only stored. Without
// fields, TEMP goes out as a plain label and is never stored.
TEST_F(Forms, SaveTakesOneOfThreeWays) {
    const struct {
        const char* what;
        const char* name;  // for K_Set_Form_New; nullptr: the TEMP head from the open
        bool var, count;
        // With a variable alone, TEMP's first save prints one set even if labset is 2 (P1,3),
        // while a counter lets it print both (P2,3). Later saves print one set in every row, also
        // where labset is 0.
        int labset, copies;
        std::string first;   // the first save's write
        std::string later;   // a later save with the values "B" and "0002"
    } rows[] = {
        {"TEMP without fields prints as a label", "TEMP", false, false, 2, 1,
         "N\r\n" + kPlain + "P2,1\r\n", "N\r\n" + kPlain + "P1,1\r\n"},
        {"TEMP with a variable prints one set at once", "TEMP", true, false, 2, 3,
         head("TEMP") + kVariable + kPlain + "FE\r\nFR\"TEMP\"\r\nN\r\n?\r\nA\r\nP1,3\r\n",
         "FR\"TEMP\"\r\n?\r\nB\r\nP1,3\r\n"},
        {"TEMP with a counter prints every set", "TEMP", true, true, 2, 3,
         head("TEMP") + kVariable + kCounter + kPlain + "FE\r\nFR\"TEMP\"\r\nN\r\n?\r\nA\r\n0001\r\nP2,3\r\n",
         "FR\"TEMP\"\r\n?\r\nB\r\n0002\r\nP1,3\r\n"},
        {"TEMP with no sets only stores", "TEMP", true, false, 0, 3, head("TEMP") + kVariable + kPlain + "FE\r\n",
         "FR\"TEMP\"\r\n?\r\nB\r\nP1,3\r\n"},
        {"READER prints by itself", "READER", true, true, 1, 1,
         head("READER") + kVariable + kCounter + kPlain + "PA1,1\r\nFE\r\n",
         "FR\"READER\"\r\n?\r\nB\r\n0002\r\nP1,1\r\n"},
        {"READER with no sets only stores", "READER", false, true, 0, 1,
         head("READER") + kCounter + kPlain + "FE\r\n", "FR\"READER\"\r\n?\r\n0002\r\nP1,1\r\n"},
        {"another name only stores", "SHELF", true, false, 1, 2, head("SHELF") + kVariable + kPlain + "FE\r\n",
         "FR\"SHELF\"\r\n?\r\nB\r\nP1,2\r\n"},
        {"the case of the name counts", "reader", true, false, 1, 2, head("reader") + kVariable + kPlain + "FE\r\n",
         "FR\"reader\"\r\n?\r\nB\r\nP1,2\r\n"},
        {"a form without fields is stored, then printed as a label", "SHELF", false, false, 1, 2,
         head("SHELF") + kPlain + "FE\r\n", "N\r\n" + kPlain + "P1,2\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new open for each row, because the downloaded flag and the form name would otherwise
        // carry over from the row before.
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        // Drops what the port recorded so far, so the count of two writes at the end covers just
        // the two saves.
        fake_port::reset();
        K_Set_Form_New(r.name);
        if (r.var) variable("A");
        if (r.count) counter("0001");
        plain_line();
        EXPECT_EQ(K_Print_Form_Save(r.labset, r.copies), 0);
        EXPECT_BYTES(r.first, fake_port::last_write());
        EXPECT_EQ(krom::S.FormDownloaded, 1);
        EXPECT_EQ(krom::S.Printed, 0);
        // The buffered head is TEMP again even after SHELF or READER, yet the later save still
        // recalls the row's own name. That name must therefore be kept apart from the buffer.
        EXPECT_BYTES(kHead, test::form_buf());
        EXPECT_BYTES("N\r\n", test::command_buffer());

        // The next label: new values only, the form's lines are on the printer.
        if (r.var) variable("B");
        // The definition is made again with the new value, but the later save sends only the
        // value. With fields, the plain line is left out too, since the stored form already has
        // it.
        if (r.count) counter("0002");
        plain_line();
        EXPECT_EQ(K_Print_Form_Save(r.labset, r.copies), 0);
        EXPECT_BYTES(r.later, fake_port::last_write());
        // Storing and printing at once still go out as a single write per save.
        EXPECT_EQ(calls_named("PortWrite_Entry").size(), 2u);
    }
}

// Status 4 to 7 switch between ZN and ZS for one store and then switch back: 4 sends ZN first and
// ZS after it. Status 3 sends ZS and has no suffix, so the setting stays.
TEST_F(Forms, MemorySuffixFollowsOnlyTheFirstSave) {
    const struct { int status; const char* sent; const char* suffix; } rows[] = {
        {4, "ZN\r\n", "ZS\r\n"},
        {5, "ZS\r\n", "ZN\r\n"},
        {6, "\x1B@0\r\nZN\r\n", "ZS\r\n"},
        {7, "\x1B@0\r\nZS\r\n", "ZN\r\n"},
        {3, "\x1B@0\r\nZS\r\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        const std::string sent = r.sent, suffix = r.suffix;
        // Way one: TEMP without fields.
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        // Must come after the open. Its text waits in the send buffer and so leads the next write.
        ASSERT_EQ(K_Set_FlashMemory(r.status), 0);
        K_Set_Form_New("TEMP");
        EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
        EXPECT_BYTES(sent + "N\r\nP1,1\r\n" + suffix, fake_port::last_write());
        // The setting went out with the first save, so neither it nor the suffix appears again.
        EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
        EXPECT_BYTES("N\r\nP1,1\r\n", fake_port::last_write());

        // Way two: the suffix follows the store end, ahead of the immediate print.
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        ASSERT_EQ(K_Set_FlashMemory(r.status), 0);
        K_Set_Form_New("TEMP");
        variable("A");
        EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
        // For status 4 the order is ZN, the form up to FE, ZS, then the recall and print.
        EXPECT_BYTES(sent + head("TEMP") + kVariable + "FE\r\n" + suffix + "FR\"TEMP\"\r\nN\r\n?\r\nA\r\nP1,1\r\n",
                     fake_port::last_write());
        ASSERT_EQ(K_Set_FlashMemory(r.status), 0);  // set again: the later save still adds none
        variable("B");
        EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
        EXPECT_BYTES(sent + "FR\"TEMP\"\r\n?\r\nB\r\nP1,1\r\n", fake_port::last_write());

        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        ASSERT_EQ(K_Set_FlashMemory(r.status), 0);
        K_Set_Form_New("READER");
        // The 7 appears nowhere in the expected text: a READER form's first save stores the form
        // and sends no data.
        counter("7");
        EXPECT_EQ(K_Print_Form_Save(2, 1), 0);
        EXPECT_BYTES(sent + head("READER") + kCounter + "PA2,1\r\nFE\r\n" + suffix, fake_port::last_write());
    }
}

TEST_F(Forms, SetFormNewReplacesTheHeadAndKeepsTheRest) {
    plain_line();
    variable("A");
    const std::string long_name(60, 'N');
    K_Set_Form_New(long_name.c_str());
    EXPECT_BYTES(head(long_name), test::form_buf());  // the field lines are dropped
    // Values survive the change of head although their field lines are gone. The last save of this
    // test depends on it.
    EXPECT_BYTES("A\r\n", test::form_data());
    EXPECT_EQ(krom::S.FormName.view(), long_name);
    EXPECT_EQ(krom::S.FormMode, 0);
    K_Set_Form_New("TEMP");
    // FormMode follows the name: 2 for TEMP, 1 for READER, 0 for others.
    EXPECT_EQ(krom::S.FormMode, 2);

    // Missing names and names that would split the head change nothing.
    for (const char* bad : {static_cast<const char*>(nullptr), "X\r\nP1", "READER\n"}) {
        K_Set_Form_New(bad);
        EXPECT_EQ(krom::S.FormMode, 2);
        EXPECT_EQ(krom::S.FormName.view(), "TEMP");
        EXPECT_BYTES(head("TEMP"), test::form_buf());
    }
    // Bad names are ignored without a message, so only the unchanged state shows the refusal.
    EXPECT_EQ(test::message_lines(), "");

    // A form already on the printer stays so: the next save recalls the new name.
    krom::S.FormDownloaded = 1;
    K_Set_Form_New("READER");
    EXPECT_EQ(krom::S.FormMode, 1);
    variable("C");
    EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
    // A is the value left from before the first change of head and C is the new one, so both are
    // sent, in the order they were added.
    EXPECT_BYTES("FR\"READER\"\r\n?\r\nA\r\nC\r\nP1,1\r\n", fake_port::last_write());
}

TEST_F(Forms, SaveFailuresKeepEverything) {
    K_Set_Form_New("SHELF");
    variable("A");
    plain_line();
    // The port reports one byte less than it was given, which the save must treat as a failed
    // write.
    fake_port::set_write_short_by(1);
    EXPECT_EQ(K_Print_Form_Save(1, 1), 1000);
    EXPECT_EQ(krom::S.FormDownloaded, 0);
    EXPECT_BYTES(head("SHELF") + kVariable + kPlain + "FE\r\n", test::send_buffer());
    EXPECT_BYTES(head("SHELF") + kVariable, test::form_buf());
    EXPECT_EQ(test::message_lines(), "");

    // No memory: nothing is sent, nothing half added.
    fake_port::reset();
    // The failed save left its text here. Without the clear, the next save would send it a second
    // time.
    krom::S.SendBuffer.clear();
    const std::string big(5000, 'x');
    krom::S.CommandBuffer.append(big);
    // Fails the first allocation, then the second, and so on until a save gets through, so each
    // allocation the save makes fails once.
    for (long n = 1;; ++n) {
        krom::test_fail_alloc_after(n);
        const int rc = K_Print_Form_Save(1, 1);
        // Switched off before the checks, which allocate memory themselves.
        krom::test_fail_alloc_after(0);
        if (rc == 0) break;
        ASSERT_EQ(rc, 3070);
        EXPECT_TRUE(calls_named("PortWrite_Entry").empty());
        EXPECT_EQ(krom::S.SendLength(), 0u);
        // Ends the test if the save never succeeds, instead of looping on.
        ASSERT_LT(n, 20);
    }
    // The text is there exactly once, so the failed tries before it added nothing.
    EXPECT_BYTES(head("SHELF") + kVariable + kPlain + big + "FE\r\n", fake_port::last_write());
}

// A comma splits the data and ";," stands for a comma inside an item. In "A;,,B" the first comma
// is kept and the second splits, which gives "A," and "B". One comma at the end adds no empty
// item.
TEST_F(Forms, PrintFormSplitsTheData) {
    const std::string over_99(150, 'x');
    const struct {
        std::string data;
        std::string lines;
    } rows[] = {
        {"ABC,12", "ABC\r\n12\r\n"},
        {"A;,B,C", "A,B\r\nC\r\n"},
        {"A;,,B", "A,\r\nB\r\n"},
        {"A;,B;,C,D", "A,B,C\r\nD\r\n"},
        {"A;,B;,C", "A,B,C\r\n"},
        {"A;;,B;C", "A;,B;C\r\n"},  // only the ';' right before a comma goes
        {"A;B,C", "A;B\r\nC\r\n"},
        {",A", ",A\r\n"},
        {",A,B;,C", ",A,B;,C\r\n"},  // a leading comma makes all of it one item, as it stands
        {"A,", "A\r\n"},
        {"A,B,", "A\r\nB\r\n"},
        {"", ""},
        // Long items are split like short ones, escapes and all.
        {over_99 + "," + over_99 + ";,y", over_99 + "\r\n" + over_99 + ",y\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.data);
        fake_port::reset();
        EXPECT_EQ(K_Print_Form(1, 2, "LBL", r.data.c_str()), 0);
        EXPECT_BYTES("N\r\nFR\"LBL\"\r\n?\r\n" + r.lines + "P1,2\r\n", fake_port::last_write());
        EXPECT_BYTES("N\r\n", test::command_buffer());
        EXPECT_EQ(krom::S.SendLength(), 0u);
    }
    // An empty name and empty data are both accepted; only null is refused. No line follows the
    // '?' then.
    EXPECT_EQ(Print_Form(3, 1, "", ""), 0);
    EXPECT_BYTES("N\r\nFR\"\"\r\n?\r\nP3,1\r\n", fake_port::last_write());
    EXPECT_EQ(test::message_lines(), "");
}

TEST_F(Forms, PrintFormSendsThePendingLabelAndDownloadsFirst) {
    ASSERT_EQ(K_Initial_Setting(0, "D8"), 0);
    plain_line();
    EXPECT_EQ(K_Print_Form(2, 1, "LBL", "X"), 0);
    // The initial setting goes first, then the pending label, then the recall. There is one P
    // line, so the plain text and the form share a label.
    EXPECT_BYTES("D8\r\nN\r\n" + kPlain + "FR\"LBL\"\r\n?\r\nX\r\nP2,1\r\n", fake_port::last_write());
}

// Line breaks in the name or data are refused because the rest would reach the printer as a
// command line of its own. Code 2462 is for two commas in a row, also at the end: "A,B,," fails
// where "A,B," passes.
TEST_F(Forms, PrintFormRefusalsSendNothing) {
    const struct {
        int labset, copies;
        const char* name;
        const char* data;
        int code;
    } rows[] = {
        {0, 1, "LBL", "A", 2461},
        {1, 0, "LBL", "A", 2461},
        {1, 1, nullptr, "A", 2461},
        {1, 1, "LBL", nullptr, 2461},
        {1, 1, "LBL\r\nP9", "A", 2461},
        {1, 1, "LBL", "A\r\nP9", 2461},
        {1, 1, "LBL", "A,B\n", 2461},
        {1, 1, "LBL", "A,,B", 2462},
        {1, 1, "LBL", "A,B,,", 2462},
    };
    for (const auto& r : rows) {
        // One row has null data, which SCOPED_TRACE accepts for a char pointer.
        SCOPED_TRACE(r.data);
        test::messages().clear();
        EXPECT_EQ(K_Print_Form(r.labset, r.copies, r.name, r.data), r.code);
        EXPECT_TRUE(calls_named("PortWrite_Entry").empty());
        EXPECT_BYTES("N\r\n", test::command_buffer());
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(test::message_lines(), r.code == 2461 ? "K_Print_Form(): Variable is error!\n"
                                                        : "K_Print_Form(): Two ',' of FORM's VAR cann't link together.\n");
    }
}

// After a failed write the recall text stays in the command buffer as well as in the send buffer.
TEST_F(Forms, PrintFormShortWriteKeepsItsText) {
    fake_port::set_write_short_by(1);
    EXPECT_EQ(K_Print_Form(1, 1, "LBL", "A"), 1000);
    const std::string text = "FR\"LBL\"\r\n?\r\nA\r\nP1,1\r\n";
    EXPECT_BYTES("N\r\n" + text, test::command_buffer());
    EXPECT_BYTES("N\r\n" + text, test::send_buffer());
}

TEST_F(Forms, SetFormQueuesTheFileByteForByte) {
    ASSERT_EQ(K_Set_Form(fixture("shelf.frm").c_str()), 0);
    ASSERT_EQ(Set_Form(fixture("shelf.frm").c_str()), 0);
    // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
    // and C is one.
    const std::string file =
        "FK\"SHELF\"\r\nFS\"SHELF\"\r\nV00,12,N,\"Product\"\r\nA20,20,0,3,1,1,N,V00\r\n"
        "A20,60,0,2,1,1,N,\"Store below 8\xB0" "C\"\r\nFE\r\n";
    EXPECT_BYTES(file + file, test::send_buffer());
    EXPECT_TRUE(calls_named("PortWrite_Entry").empty());  // it goes with the next print, ahead of the label
    EXPECT_EQ(K_Print_Form(1, 1, "SHELF", "Tea"), 0);
    EXPECT_BYTES(file + file + "N\r\nFR\"SHELF\"\r\n?\r\nTea\r\nP1,1\r\n", fake_port::last_write());
}

TEST_F(Forms, SetFormFailures) {
    const struct { const char* what; std::string path; long fail_alloc; int code; } rows[] = {
        {"no such file", fixture("missing.frm"), 0, 2641},
        {"a folder", fixture(""), 0, 2641},
        {"no memory for the bytes", fixture("shelf.frm"), 1, 2642},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        test::messages().clear();
        // Armed just before the call and disarmed right after it, so only K_Set_Form can meet the
        // failure; 0 leaves allocation working.
        krom::test_fail_alloc_after(r.fail_alloc);
        EXPECT_EQ(K_Set_Form(r.path.c_str()), r.code);
        krom::test_fail_alloc_after(0);
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(test::message_lines(),
                  r.code == 2641 ? "K_Set_Form(): Cannot open form file.\n" : "K_Set_Form(): Memory Alloc Failed.\n");
    }
    // Refused at once, before any byte is read.
    for (const std::string& path : test::endless_files()) {
        SCOPED_TRACE(path);
        test::messages().clear();
        EXPECT_EQ(K_Set_Form(path.c_str()), 2641);
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(test::message_lines(), "K_Set_Form(): Cannot open form file.\n");
    }
    EXPECT_EQ(K_Set_Form(nullptr), 2641);
    test::messages().clear();
    // With the dialog off the code is still returned and only the message is left out. The list is
    // cleared first, so earlier messages can't count.
    K_Set_DebugDialog(0);
    EXPECT_EQ(K_Set_Form(fixture("missing.frm").c_str()), 2641);
    EXPECT_TRUE(test::messages().empty());
}

TEST_F(Forms, DelForm) {
    EXPECT_EQ(K_Del_Form("SHELF"), 0);
    EXPECT_EQ(Del_Form(""), 0);
    // The deletions are only queued behind the label's N line, and an empty name is passed on as
    // it is.
    EXPECT_BYTES("N\r\nFK\"SHELF\"\r\nFK\"\"\r\n", test::command_buffer());
    EXPECT_EQ(K_Del_Form(nullptr), 2081);
    EXPECT_EQ(K_Del_Form("SHELF\r\nP1"), 2081);
    // The refused calls added nothing to the buffer.
    EXPECT_BYTES("N\r\nFK\"SHELF\"\r\nFK\"\"\r\n", test::command_buffer());
    EXPECT_EQ(test::message_lines(),
              "K_Del_Form(): The variable for formname is error.\n"
              "K_Del_Form(): The variable for formname is error.\n");
}

}  // namespace

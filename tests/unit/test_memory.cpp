// Printer memory commands, stored settings and deleting stored graphics.
#include "support.h"

#include "session/alloc.h"

using fake_port::calls_named;

namespace {

using Memory = test::Session;

// Tests the commands that set up the printer's memory, send stored settings and delete a stored
// graphic. Flash status and settings are queued in the send buffer and leave with the next print,
// ahead of the label, while the delete command goes into the command buffer as part of the label.
// The chosen status also stays in MemorySelect, because some statuses add a second command when a
// form is saved. Failure cases check that the queue and the kept status stay as they were.
std::string fixture(const char* name) { return std::string(KROM_SOURCE_DIR) + "/tests/fixtures/forms/" + name; }

TEST_F(Memory, FlashMemoryStatuses) {
    // Each status splits into what is queued at once and what waits for the print line of a saved
    // form: 4 queues ZN now and adds ZS later. The hex escape ends at '@', which is no hex digit,
    // so the prefix is byte 1B followed by "@0".
    const struct { int status; const char* now; const char* suffix; } rows[] = {
        {0, "ZN\r\n", ""},
        {1, "ZS\r\n", ""},
        {2, "\x1B@0\r\nZN\r\n", ""},
        {3, "\x1B@0\r\nZS\r\n", ""},
        {4, "ZN\r\n", "ZS\r\n"},
        {5, "ZS\r\n", "ZN\r\n"},
        {6, "\x1B@0\r\nZN\r\n", "ZS\r\n"},
        {7, "\x1B@0\r\nZS\r\n", "ZN\r\n"},
        {8, "\x1B@0\r\nZS\r\n", ""},
        {9, "ZS\r\n", ""},
        {10, "\x1B@0\r\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        // Counted after the open, so the comparison below covers what K_Set_FlashMemory itself
        // does.
        const std::size_t writes = calls_named("PortWrite_Entry").size();
        EXPECT_EQ(K_Set_FlashMemory(r.status), 0);
        EXPECT_EQ(krom::S.MemorySelect, r.status);
        EXPECT_BYTES(r.now, test::send_buffer());
        EXPECT_EQ(calls_named("PortWrite_Entry").size(), writes);  // queued, not sent
        // The plain print sends the command ahead of the label and adds no suffix...
        EXPECT_EQ(K_Print_Out(1), 0);
        EXPECT_BYTES(std::string(r.now) + "N\r\nP1\r\n", fake_port::last_write());
        // ...the first save of a form adds it behind its print line, every time it is taken.
        K_Set_Form_New("TEMP");
        EXPECT_EQ(K_Print_Form_Save(1, 1), 0);
        EXPECT_BYTES(std::string("N\r\nP1,1\r\n") + r.suffix, fake_port::last_write());
        // Printing from the stored form carries no suffix, even for statuses 4 to 7.
        EXPECT_EQ(K_Print_Form(1, 1, "LBL", "A"), 0);
        EXPECT_BYTES("N\r\nFR\"LBL\"\r\n?\r\nA\r\nP1,1\r\n", fake_port::last_write());
    }
}

TEST_F(Memory, FlashMemoryRefusesOtherStatuses) {
    // Starting from an accepted status makes it visible if a refused one overwrites it.
    ASSERT_EQ(K_Set_FlashMemory(5), 0);
    krom::S.SendBuffer.release();  // so that queueing has to find room
    EXPECT_EQ(K_Set_FlashMemory(11), 2621);
    EXPECT_EQ(K_Set_FlashMemory(-1), 2621);
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_EQ(krom::S.MemorySelect, 5);
    EXPECT_EQ(test::message_lines(),
              "K_Set_FlashMemory(): The variable for status is error.\n"
              "K_Set_FlashMemory(): The variable for status is error.\n");
    // No room to queue the command: the status is not taken either.
    krom::test_fail_alloc_after(1);
    // 6 is a valid status, so the failed allocation alone causes the refusal, and 5 must survive
    // it.
    EXPECT_EQ(K_Set_FlashMemory(6), 3070);
    krom::test_fail_alloc_after(0);
    EXPECT_EQ(krom::S.MemorySelect, 5);
    EXPECT_EQ(krom::S.SendLength(), 0u);
}

TEST_F(Memory, InitialSettingLineAndFile) {
    // Kind 0 takes the text itself and adds one CR LF; kind 1 takes a path and queues the file's
    // bytes.
    EXPECT_EQ(K_Initial_Setting(0, "D8"), 0);
    // A settings line is the caller's printer commands and goes as given, breaks and all.
    EXPECT_EQ(Initial_Setting(0, "S3\r\nq812"), 0);
    EXPECT_EQ(K_Initial_Setting(1, fixture("settings.txt").c_str()), 0);
    EXPECT_EQ(Initial_Setting(1, fixture("settings.txt").c_str()), 0);
    const std::string file = "D12\r\nS3\r\nq812";  // no CR LF at its end, and none added
    // The second copy of the file follows the first directly, so the bytes in the middle read
    // q812D12.
    EXPECT_BYTES("D8\r\nS3\r\nq812\r\n" + file + file, test::send_buffer());
    // Settings stay out of the label's own buffer, which is why they come before its N line when
    // printed.
    EXPECT_BYTES("N\r\n", test::command_buffer());
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_BYTES("D8\r\nS3\r\nq812\r\n" + file + file + "N\r\nP1\r\n", fake_port::last_write());
}

TEST_F(Memory, InitialSettingFailuresQueueNothing) {
    // A fail_alloc of 0 leaves allocation working; the last row sets 1 to make reading a good file
    // fail.
    const struct { int kind; const char* text; long fail_alloc; int code; const char* message; } rows[] = {
        {2, "D8", 0, 2281, "Variable is error!"},
        {-1, "D8", 0, 2281, "Variable is error!"},
        {0, nullptr, 0, 2281, "Variable is error!"},
        {1, nullptr, 0, 2281, "Variable is error!"},
        {1, "/nonexistent/settings.txt", 0, 2282, "Cannot open source file."},
        {1, KROM_SOURCE_DIR, 0, 2282, "Cannot open source file."},  // a folder cannot be read
        {1, "@settings", 1, 2284, "Memory Alloc Failed."},
    };
    const std::string settings = fixture("settings.txt");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        test::messages().clear();
        // The fixture path is built at run time, so the table holds the marker "@settings" and it
        // is swapped here. The null test must come first, since a std::string cannot be built from
        // a null pointer.
        const char* text = r.text != nullptr && std::string(r.text) == "@settings" ? settings.c_str() : r.text;
        krom::test_fail_alloc_after(r.fail_alloc);
        EXPECT_EQ(K_Initial_Setting(r.kind, text), r.code);
        krom::test_fail_alloc_after(0);
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(test::message_lines(), std::string("K_Initial_Setting(): ") + r.message + "\n");
    }
    // A file without an end can never be read whole, so the call has to give up, with the same
    // code as for a file it cannot open.
    for (const std::string& path : test::endless_files()) {
        SCOPED_TRACE(path);
        test::messages().clear();
        EXPECT_EQ(K_Initial_Setting(1, path.c_str()), 2282);
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(test::message_lines(), "K_Initial_Setting(): Cannot open source file.\n");
    }
}

TEST_F(Memory, DelPcx) {
    EXPECT_EQ(K_Del_Pcx("LOGO"), 0);
    EXPECT_EQ(Del_Pcx(""), 0);
    // An empty name is accepted and written as GK"", but null is refused. So is a line break,
    // which would end the GK line early and leave P1 standing as a print command.
    EXPECT_EQ(K_Del_Pcx(nullptr), 2101);
    EXPECT_EQ(K_Del_Pcx("LOGO\r\nP1"), 2101);
    EXPECT_BYTES("N\r\nGK\"LOGO\"\r\nGK\"\"\r\n", test::command_buffer());
    EXPECT_EQ(test::message_lines(),
              "K_Del_Pcx(): The variable for pcxname is error.\n"
              "K_Del_Pcx(): The variable for pcxname is error.\n");
}

}  // namespace

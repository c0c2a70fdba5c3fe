// Opening, closing, messages, versions and the buffers.
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "session/alloc.h"
#include "session/buffer.h"

using fake_port::calls;
using fake_port::calls_named;

namespace {

using Session = test::Session;

// The body makes no call before its checks, so they describe what the fixture's set-up leaves
// behind, which the other Session tests here start from.
TEST_F(Session, OpenLeavesTheNHeadAndTheTempForm) {
    EXPECT_BYTES("N\r\n", test::command_buffer());
    EXPECT_BYTES("FK\"TEMP\"\r\nFS\"TEMP\"\r\n", test::form_buf());
    EXPECT_EQ(krom::S.FormLength(), 20u);
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_EQ(krom::S.JobNumber, 0);
    EXPECT_EQ(krom::S.MemorySelect, -1);
    EXPECT_EQ(krom::S.CounterIndex, -1);
    EXPECT_EQ(krom::S.VariableIndex, -1);
    EXPECT_EQ(test::form_data(), "");
}

TEST_F(Session, CreatePrnCallsThePortLibraryInOrder) {
    // Empties the call log so that the indices below count from K_CreatePrn's first call.
    fake_port::reset();
    ASSERT_EQ(K_CreatePrn(10, "socket://printer"), 0);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].name, "PortOpen_Entry");
    // The selection, 10, travels as the first number; the target string is recorded apart from the
    // numeric arguments.
    EXPECT_EQ(calls()[0].args, (std::vector<long>{10, 0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(calls()[0].target, "socket://printer");
    EXPECT_EQ(calls()[1].name, "PortTimeSet_Entry");
    EXPECT_EQ(calls()[1].args, (std::vector<long>{0, 0, 0, 1000, 5000}));
    EXPECT_EQ(krom::S.PortSelector, 10);
}

TEST_F(Session, CreatePrnRefusesABadSelectionAfterTheReset) {
    // 7 lies just past the accepted run 0 to 6, 9 and 11 lie on either side of the accepted 10,
    // and -1 lies below the run.
    for (int selection : {7, -1, 9, 11}) {
        // Stale state is planted again on every pass: pending bytes and a counter index of 3.
        // Finding length 0 and index -1 afterwards shows that the refused call still did its
        // reset.
        krom::S.SendBuffer.append("pending");
        krom::S.CounterIndex = 3;
        fake_port::reset();
        test::messages().clear();
        EXPECT_EQ(K_CreatePrn(selection, ""), 2061) << selection;
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_EQ(krom::S.CounterIndex, -1);
        EXPECT_EQ(test::message_lines(), "K_CreatePrn(): The variable for selection is error.\n");
    }
    for (int selection : {0, 1, 2, 3, 4, 5, 6, 10}) EXPECT_EQ(K_CreatePrn(selection, ""), 0) << selection;
}

TEST_F(Session, APortThatCannotBeOpenedGivesItsOwnCode) {
    fake_port::reset();
    // 17 differs from the 2061 of a bad selection, so getting it back shows that the port
    // library's result is passed through unchanged.
    fake_port::set_open_result(17);
    EXPECT_EQ(K_CreatePrn(10, "nowhere"), 17);
    EXPECT_EQ(test::message_lines(), "K_CreatePrn(): Port Open Failed.\n");
    // No time-outs for a port that did not open; the buffers are set up all the same.
    EXPECT_TRUE(calls_named("PortTimeSet_Entry").empty());
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

TEST_F(Session, CreatePortByKind) {
    struct Row {
        int kind, open_rc;
        const char* open_call;
        std::vector<long> open_args;
        int result, selector;
        bool timeouts;
    };
    // The second argument of K_CreatePort is 5 in every row. Kinds 1 and 2 pass it on as the first
    // number of the open, whereas kind 0 sends 0 and kind 3 sends 10 whatever it is. A failed open
    // of kind 2 or 3 becomes the result and skips the time-outs, but the selector has changed by
    // then.
    const Row rows[] = {
        {0, 0, "PortOpen_Entry", {0, 0, 0, 0, 0, 1, 1, 1, 1}, 0, 1, true},
        {0, 5, "PortOpen_Entry", {0, 0, 0, 0, 0, 1, 1, 1, 1}, 0, 1, true},  // kind 0 ignores the open
        {1, 5, "PortOpen_Serial", {5, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1, true},
        {2, 0, "PortOpen_Entry", {5, 0, 0, 0, 0, 1, 1, 1, 1}, 0, 4, true},
        {2, 9, "PortOpen_Entry", {5, 0, 0, 0, 0, 1, 1, 1, 1}, 9, 4, false},
        {3, 0, "PortOpen_Entry", {10, 0, 0, 0, 0, 1, 1, 1, 1}, 0, 1, true},
        {3, 8, "PortOpen_Entry", {10, 0, 0, 0, 0, 1, 1, 1, 1}, 8, 1, false},
        {9, 0, nullptr, {}, 0, 77, true},  // opens nothing, keeps the selector
    };
    for (const Row& r : rows) {
        // No kind sets 77, so a selector that was left alone can be told from one that was
        // written.
        krom::S.PortSelector = 77;
        fake_port::reset();
        fake_port::set_open_result(r.open_rc);
        EXPECT_EQ(K_CreatePort(r.kind, 5, "t"), r.result) << r.kind;
        EXPECT_EQ(krom::S.PortSelector, r.selector) << r.kind;
        // Kind 9 has no expected open, and then there is no first call to compare.
        if (r.open_call != nullptr) {
            ASSERT_FALSE(calls().empty());
            EXPECT_EQ(calls()[0].name, r.open_call);
            EXPECT_EQ(calls()[0].args, r.open_args) << r.kind;
        }
        EXPECT_EQ(calls_named("PortTimeSet_Entry").size(), r.timeouts ? 1u : 0u) << r.kind;
    }
}

TEST_F(Session, AnOpenWithoutRoomForTheLabelHeadOpensNoPort) {
    // After a close the command buffer has no storage: the open must find room for "N\r\n".
    const struct { long fail_alloc; int code; const char* message; } rows[] = {
        {1, 2065, "K_CreatePrn(): Memory for form_buf Allocation Fail.\n"},
        {2, 3070, "On_WriteToBuffer(): Memory Alloc Failed.\n"},
    };
    // The rows follow the order of allocation: the first request is for form_buf, the second for
    // the command buffer, and each failure has its own code and message.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // Closing gives up the storage of both buffers, so each pass has to allocate them anew and
        // the countdown meets the same requests.
        K_ClosePrn();
        fake_port::reset();
        test::messages().clear();
        krom::test_fail_alloc_after(r.fail_alloc);
        EXPECT_EQ(K_CreatePrn(0, ""), r.code);
        // Zero switches the forced failure off, so that it cannot hit a later allocation.
        krom::test_fail_alloc_after(0);
        // An empty log means the buffers are set up before the port is touched, so a failure here
        // leaves no port open.
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(test::message_lines(), r.message);
    }
    // A failed open must not spoil the session: the next one succeeds and writes the head again.
    ASSERT_EQ(K_CreatePort(3, 0, ""), 0);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

TEST_F(Session, ClosingTwiceClosesThePortTwice) {
    K_ClosePrn();
    K_ClosePrn();
    EXPECT_EQ(calls_named("PortClose_Entry").size(), 2u);
    EXPECT_FALSE(krom::S.CommandBuffer.has_storage());
    EXPECT_FALSE(krom::S.form_buf.has_storage());
}

TEST_F(Session, SerialSettingsAreCheckedThenPassedOn) {
    // 42 can only come from the fake, so both accepted calls must return the port library's own
    // result.
    fake_port::set_serial_set_result(42);
    // These two calls take the low and high ends of the accepted values, for instance 0 and 15 in
    // the first place and 7 and 8 in the second.
    EXPECT_EQ(K_Set_Prncomport_PC(0, 7, 0, 0, 0, 0, 0), 42);
    EXPECT_EQ(K_Set_Prncomport_PC(15, 8, 2, 2, 1, 1, 1), 42);
    ASSERT_EQ(calls_named("PortSerialSet_Entry").size(), 2u);
    EXPECT_EQ(calls_named("PortSerialSet_Entry")[1].args, (std::vector<long>{15, 8, 2, 2, 1, 1, 1}));
    const int bad[][7] = {{16, 8, 0, 0, 0, 0, 0}, {0, 6, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0, 0}, {0, 0, 0, 3, 0, 0, 0},
                          {0, 0, 0, 0, 2, 0, 0},  {0, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 0, -1}};
    for (const auto& v : bad) EXPECT_EQ(K_Set_Prncomport_PC(v[0], v[1], v[2], v[3], v[4], v[5], v[6]), 2741);
    // The count is still that of the two accepted calls, so none of the seven refused ones reached
    // the port library.
    EXPECT_EQ(calls_named("PortSerialSet_Entry").size(), 2u);
    EXPECT_EQ(test::messages().size(), 7u);
    EXPECT_EQ(test::messages()[0], (test::Message{"K_Set_Prncomport_PC()", "Variable is error!", 48}));
}

TEST_F(Session, ProcessDialog) {
    EXPECT_EQ(K_Set_ProcessDlg(3), 0);
    EXPECT_EQ(K_Set_ProcessDlg(0), 0);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].name, "OpenProcessDlg");
    EXPECT_EQ(calls()[1].name, "CloseProcessDlg");
}

TEST_F(Session, DebugDialogAndVersions) {
    // Messages go off here and stay off until the K_Set_DebugDialog(1) below; the silent refusals
    // in between depend on it.
    EXPECT_EQ(K_Set_DebugDialog(0), 0);
    EXPECT_EQ(K_Set_DebugDialog(2), 2583);  // shown even with messages off
    // The refused value 2 must leave the setting as it was.
    EXPECT_EQ(krom::S.ShowMessages, 0);
    EXPECT_EQ(K_Print_Out(0), 2501);        // not shown
    EXPECT_EQ(K_Get_DLL_VersionA(0), 304);
    EXPECT_EQ(K_Get_DLL_VersionA(1), 304);  // the version box is shown whatever ShowMessages holds
    EXPECT_EQ(K_Get_DLL_VersionA(-1), 0);   // its message only with messages on
    const char* v = K_Get_DLL_Version(0);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "Version: 3.04 BW");
    EXPECT_EQ(K_Get_DLL_Version(2), nullptr);
    // Five of the calls above could have shown something, but only the refused debug setting and
    // the version box did.
    ASSERT_EQ(test::messages().size(), 2u);
    EXPECT_EQ(test::messages()[0], (test::Message{"K_Set_DebugDialog()", "nEnable is error.", 48}));
    EXPECT_EQ(test::messages()[1], (test::Message{"Dynamic Link Library for KROM", "Version: 3.04 BW", 64}));
    // With messages on, the same kind of bad version argument that was silent above now gives one
    // line from each function.
    K_Set_DebugDialog(1);
    test::messages().clear();
    EXPECT_EQ(K_Get_DLL_Version(7), nullptr);
    EXPECT_EQ(K_Get_DLL_VersionA(7), 0);
    EXPECT_EQ(test::message_lines(),
              "K_Get_DLL_Version(): The nShowMessage is error.\nK_Get_DLL_VersionA(): The nShowMessage is error.\n");
}

// What the default message box writes on standard error during f.
template <class F>
std::string standard_error_of(F&& f) {
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const std::string path = ::testing::TempDir() + "krom_stderr_" + std::to_string(::getpid());
    // Text buffered earlier must reach the real standard error before descriptor 2 is pointed at
    // the file.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    // Flushed while descriptor 2 still leads to the file; later, the text would go to the restored
    // stream and be lost to the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return out;
}

TEST_F(Session, TheDefaultBoxWritesControlBytesEscapedAndAHandlerGetsThemAsTheyAre) {
    // A folder name (the graphic name after it is fine) that would clear the screen and
    // set the terminal's title; CR, LF, TAB and 8-bit bytes stay.
    const std::string file = "/no\x1B[2J\x1B]0;x\x07\x7F/\r\n\t\xE9/logo.pcx";
    const std::string shown = "Cannot open " + file + " file.";
    EXPECT_EQ(K_Get_Pcx(0, 0, file.c_str()), 2262);
    ASSERT_EQ(test::messages().size(), 1u);
    EXPECT_EQ(test::messages()[0], (test::Message{"K_Get_Pcx()", shown, 48}));

    // Without a handler the default box takes over, so the same failing call now shows its text in
    // the escaped form: the single byte 0x1B becomes the four characters \x1B.
    K_Set_MessageHandler(nullptr, nullptr);
    const std::string written = standard_error_of([&] { EXPECT_EQ(K_Get_Pcx(0, 0, file.c_str()), 2262); });
    // The cause follows on a line of its own, escaped the same way.
    EXPECT_BYTES("K_Get_Pcx(): Cannot open /no\\x1B[2J\\x1B]0;x\\x07\\x7F/\r\n\t\xE9/logo.pcx file.\n"
                 "/no\\x1B[2J\\x1B]0;x\\x07\\x7F/\r\n\t\xE9/logo.pcx: No such file or directory\n",
                 written);
}

TEST(Buffer, AppendsExactlyAndGrowsWithoutLimit) {
    krom::GrowBuffer b;
    // An empty append succeeds without allocating anything.
    EXPECT_EQ(b.append("", 0), 0);
    EXPECT_FALSE(b.has_storage());
    b.append("N\r\n");
    b.append("12345");
    // 3 bytes of head and 5 digits make 8; no separator or terminator is counted.
    EXPECT_EQ(b.length(), 8u);
    EXPECT_EQ(b.view(), "N\r\n12345");
    std::string big(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) ASSERT_EQ(b.append(big), 0);
    EXPECT_EQ(b.length(), 8u + 8u * (1u << 20));
}

TEST(Buffer, AFailedGrowthKeepsTheBufferAndReports3070) {
    std::vector<test::Message> seen;
    // A lambda passed as a plain function pointer cannot capture, so the vector travels through
    // the user pointer.
    K_Set_MessageHandler([](const char* c, const char* t, int s, void* u) {
        static_cast<std::vector<test::Message>*>(u)->push_back({c, t, s});
    }, &seen);
    K_Set_DebugDialog(1);
    krom::GrowBuffer b;
    b.append("abc");
    // Set after "abc" is stored, so the failure hits the growth for the 1000 bytes and not the
    // first append.
    krom::test_fail_alloc_after(1);
    EXPECT_EQ(b.append(std::string(1000, 'y')), 3070);
    krom::test_fail_alloc_after(0);
    EXPECT_EQ(b.view(), "abc");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (test::Message{"On_WriteToBuffer()", "Memory Alloc Failed.", 48}));
    // The handler points at the local vector, so it has to be removed before the vector goes out
    // of scope.
    K_Set_MessageHandler(nullptr, nullptr);
}

TEST(Buffer, LinesWriteNumbersLettersAndEscapedText) {
    krom::Line line;
    // num and ch add no separators, hence the explicit commas. ch keeps the low byte: 0x14E gives
    // 0x4E, the letter N. quoted_escaped puts a backslash before each backslash and quote, so the
    // 8 characters of C:\X "q" become 11 between the outer quotes.
    line.cmd("A").num(-5).comma().num(0).comma().ch(0x14E).comma().quoted_escaped("C:\\X \"q\"").crlf();
    EXPECT_BYTES("A-5,0,N,\"C:\\\\X \\\"q\\\"\"\r\n", std::string(line.view()));
}

}  // namespace

// The print calls: the bytes of each path, the job numbers and flags, and failures.
#include "support.h"

#include "commands/counter.h"
#include "session/alloc.h"

using fake_port::calls_named;

namespace {

using Print = test::Session;

// Tests how a label travels from the command buffer, through the send buffer, to one port write. A
// print call appends the label and its P line behind whatever is already queued, writes it all,
// and on success K_Print_Out empties the queue and resets the label to its N line. Once a counter
// is defined, the label goes through a form named TEMP, whose opening lines are held here. The
// tests set the shared session state krom::S directly and read back the calls recorded by the fake
// port.
const std::string kHead = "FK\"TEMP\"\r\nFS\"TEMP\"\r\n";

void add_line(const char* line) { krom::S.CommandBuffer.append(line); }

// A counter as the text command would define it from the data 0001<+1>.
void add_counter_field() {
    // The ASSERT macros return from the function they stand in, so the helper has to be void, and
    // a failure here does not stop the calling test.
    ASSERT_EQ(krom::define_counter("0001<+1>", 5), 0);
    // The index is read after the definition and names the new counter: C0 for the first one.
    krom::S.form_buf.append("A50,100,0,3,1,1,N,C" + std::to_string(krom::S.CounterIndex) + "\r\n");
}

TEST_F(Print, ABlankLabel) {
    EXPECT_EQ(K_Print_Out(1), 0);
    auto writes = calls_named("PortWrite_Entry");
    // The whole label goes out in one write; the count is asserted because writes[0] is read next.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_BYTES("N\r\nP1\r\n", writes[0].bytes);
    EXPECT_EQ(writes[0].args, (std::vector<long>{1, 7, 0}));  // job 1, 7 bytes, flag 0
    EXPECT_BYTES("N\r\n", test::command_buffer());
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_EQ(krom::S.Printed, 1);
}

TEST_F(Print, CopiesAndDownloadsAhead) {
    // This download ends without a line break, so the label's N must follow "abc" directly, with
    // nothing put between them.
    krom::S.SendBuffer.append("GM\"X\"3\nabc");
    add_line("A1,1,0,1,1,1,N,\"x\"\r\n");
    EXPECT_EQ(K_Print_MCopy(2, 3), 0);
    EXPECT_BYTES("GM\"X\"3\nabcN\r\nA1,1,0,1,1,1,N,\"x\"\r\nP2,3\r\n", fake_port::last_write());
    // After the print a new download is again the first thing queued.
    krom::S.SendBuffer.append("ZS\r\n");
    EXPECT_EQ(K_Print_Out(4), 0);
    EXPECT_BYTES("ZS\r\nN\r\nP4\r\n", fake_port::last_write());
}

TEST_F(Print, BadCountsChangeNothing) {
    // A line of content makes it visible if a refused call clears or sends the label.
    add_line("X1,1,1,1,1\r\n");
    EXPECT_EQ(K_Print_Out(0), 2501);
    EXPECT_EQ(K_Print_MCopy(1, 0), 2481);
    EXPECT_EQ(K_Print_MCopy(0, 1), 2481);
    EXPECT_TRUE(calls_named("PortWrite_Entry").empty());
    EXPECT_BYTES("N\r\nX1,1,1,1,1\r\n", test::command_buffer());
    EXPECT_EQ(test::message_lines(),
              "K_Print_Out(): The Variable for labset is error!\n"
              "K_Print_MCopy(): The Variable for copies and labset is error!\n"
              "K_Print_MCopy(): The Variable for copies and labset is error!\n");
}

TEST_F(Print, ACounterSendsTheLabelThroughTheTempForm) {
    add_counter_field();
    add_line("A1,1,0,1,1,1,N,\"plain\"\r\n");
    EXPECT_EQ(K_Print_Out(1), 0);
    // The form is stored first, up to FE. The label follows, recalls it with FR, and gives the
    // counter's start value after the question mark.
    EXPECT_BYTES(kHead + "C0,4,N,+1,\"Temp Counter\"\r\nA50,100,0,3,1,1,N,C0\r\nFE\r\n"
                 "N\r\nA1,1,0,1,1,1,N,\"plain\"\r\nFR\"TEMP\"\r\n?\r\n0001\r\nP1\r\n",
                 fake_port::last_write());
    EXPECT_BYTES(kHead, test::form_buf());
    EXPECT_EQ(test::form_data(), "");
    // The counter stays defined: the next label, without counters, still goes as TEMP.
    EXPECT_EQ(K_Print_MCopy(1, 2), 0);
    EXPECT_BYTES(kHead + "FE\r\nN\r\nFR\"TEMP\"\r\n?\r\nP1,2\r\n", fake_port::last_write());
    add_counter_field();
    // The counter from the first label keeps index 0, so the second takes 1.
    EXPECT_EQ(krom::S.CounterIndex, 1);
}

TEST_F(Print, FlagFollowsTheSelector) {
    // The third write argument is 1 for selectors 1 to 3 and 0 for the others listed.
    const struct { int selection; long flag; } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {6, 0}, {10, 0}};
    for (const auto& r : rows) {
        ASSERT_EQ(K_CreatePrn(r.selection, ""), 0);
        // Dropping the earlier records makes entry 0 the write of this row.
        fake_port::reset();
        ASSERT_EQ(K_Print_Out(1), 0);
        EXPECT_EQ(calls_named("PortWrite_Entry").at(0).args[2], r.flag) << r.selection;
    }
    ASSERT_EQ(K_CreatePort(2, 2, ""), 0);  // kind 2 means selector 4 for the writes
    fake_port::reset();
    K_Print_Out(1);
    EXPECT_EQ(calls_named("PortWrite_Entry").at(0).args[2], 0);
}

TEST_F(Print, JobNumbersCountEveryWriteAndWrap) {
    K_Print_Out(1);
    fake_port::set_write_short_by(1);
    K_Print_Out(1);  // a failed write counts too
    fake_port::set_write_short_by(0);
    K_Print_Out(1);
    auto writes = calls_named("PortWrite_Entry");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].args[0], 1);
    EXPECT_EQ(writes[1].args[0], 2);
    EXPECT_EQ(writes[2].args[0], 3);
    // The number is raised before each write and wraps after 16 bits, so 65534 is followed by
    // 65535 and then 0.
    krom::S.JobNumber = 65534;
    K_Print_Out(1);
    K_Print_Out(1);
    writes = calls_named("PortWrite_Entry");
    EXPECT_EQ(writes[3].args[0], 65535);
    EXPECT_EQ(writes[4].args[0], 0);
}

TEST_F(Print, AShortWriteKeepsEverythingForARetry) {
    add_counter_field();
    add_line("A1,1,0,1,1,1,N,\"x\"\r\n");
    fake_port::set_write_short_by(1);
    // A short write gives 1000 without a message, unlike a refused argument.
    EXPECT_EQ(K_Print_Out(1), 1000);
    EXPECT_TRUE(test::messages().empty());
    const std::string first = fake_port::last_write();
    EXPECT_BYTES("N\r\nA1,1,0,1,1,1,N,\"x\"\r\n", test::command_buffer());
    // The whole block stays queued, although the port was just one byte short, and the label is
    // kept too.
    EXPECT_BYTES(first, test::send_buffer());
    // The form was already closed with FE for the failed write, and that text also remains.
    EXPECT_EQ(test::form_buf().substr(test::form_buf().size() - 4), "FE\r\n");
    EXPECT_EQ(krom::S.Printed, 0);
    // The retry sends what is queued again, followed by a new copy of the label.
    fake_port::set_write_short_by(0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_EQ(fake_port::last_write().substr(0, first.size()), first);
}

TEST_F(Print, AFailedAppendSendsNothingAndLeavesTheBuffers) {
    add_line("A1,1,0,1,1,1,N,\"x\"\r\n");
    krom::test_fail_alloc_after(1);
    EXPECT_EQ(K_Print_Out(1), 3070);
    EXPECT_TRUE(calls_named("PortWrite_Entry").empty());
    // A failed append must leave no part of the label queued, so the next print sends it once and
    // not twice as after a short write.
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\nA1,1,0,1,1,1,N,\"x\"\r\n", test::command_buffer());
    krom::test_fail_alloc_after(0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_BYTES("N\r\nA1,1,0,1,1,1,N,\"x\"\r\nP1\r\n", fake_port::last_write());
}

TEST_F(Print, TirvexPrintsWithTheMemorySuffixOnTheFirstLabelOnly) {
    // Setting the field directly queues no command, so the ZN seen below can only be the suffix of
    // status 5.
    krom::S.MemorySelect = 5;
    // The third argument is the number of label sets and the fourth the copies; 0 sets is written
    // as P1, so this gives P1,2.
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 0, 2), 0);
    EXPECT_BYTES("N\r\nP1,2\r\nZN\r\n", fake_port::last_write());
    EXPECT_EQ(krom::S.Printed, 1);
    EXPECT_BYTES("N\r\n", test::command_buffer());
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 0, 2), 0);
    EXPECT_BYTES("N\r\nP1,2\r\n", fake_port::last_write());
    // A label-set count always carries the suffix.
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 3, 1), 0);
    EXPECT_BYTES("N\r\nP3,1\r\nZN\r\n", fake_port::last_write());
}

TEST_F(Print, TirvexKeepsTheBuffersUntilALabelHasBeenPrinted) {
    // A call with a set count leaves Printed at 0 and its text queued, so the next print sends
    // that text again ahead of its own label.
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 3, 2), 0);
    EXPECT_BYTES("N\r\nP3,2\r\n", fake_port::last_write());
    EXPECT_EQ(krom::S.Printed, 0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_BYTES("N\r\nP3,2\r\nN\r\nP1\r\n", fake_port::last_write());
}

TEST_F(Print, TirvexStoresTheLabelAsTheCurrentForm) {
    // Form mode 1 puts a PA line before FE, while modes 0 and 2 do not. The memory suffix comes
    // after FE, and a memory value of -1 adds none.
    const struct { int memory; int form_mode; const char* tail; } rows[] = {
        {-1, 1, "PA1,1\r\nFE\r\n"},
        {4, 1, "PA1,1\r\nFE\r\nZS\r\n"},
        {7, 0, "FE\r\nZN\r\n"},
        {6, 2, "FE\r\nZS\r\n"},
    };
    for (const auto& r : rows) {
        krom::S.MemorySelect = r.memory;
        krom::S.FormMode = r.form_mode;
        krom::S.form_buf.clear();
        krom::S.form_buf.append("FK\"READER\"\r\nFS\"READER\"\r\nV00,8,N,\"Name\"\r\n");
        krom::S.CommandBuffer.clear();
        // The N line of the label is left out of the stored form: in the expected bytes the A line
        // follows the V00 line directly.
        add_line("N\r\nA1,1,0,1,1,1,N,V00\r\n");
        krom::S.SendBuffer.clear();
        // Printed is already 1, yet the suffix is expected, so storing a form does not depend on
        // an earlier print.
        krom::S.Printed = 1;
        EXPECT_EQ(K_Print_Out_TIRVEX(1, 0, 1, 1), 0);
        EXPECT_BYTES(std::string("FK\"READER\"\r\nFS\"READER\"\r\nV00,8,N,\"Name\"\r\nA1,1,0,1,1,1,N,V00\r\n") + r.tail,
                     fake_port::last_write());
    }
}

TEST_F(Print, TirvexRefusesAGraphicAboveTheLimit) {
    // One byte above the limit; 102400 itself is accepted further down.
    krom::S.GraphicBuffer.append(std::string(102401, 'g'));
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 0, 1), 2400);
    EXPECT_TRUE(test::messages().empty());
    EXPECT_TRUE(calls_named("PortWrite_Entry").empty());
    // The label is queued before the size is checked, so the refused text stays and goes out ahead
    // of the next label.
    EXPECT_BYTES("N\r\nP1,1\r\n", test::send_buffer());
    krom::S.GraphicBuffer.truncate(102400);
    EXPECT_EQ(K_Print_Out_TIRVEX(0, 0, 0, 1), 0);
    EXPECT_BYTES("N\r\nP1,1\r\nN\r\nP1,1\r\n", fake_port::last_write());
    krom::S.GraphicBuffer.append("gg");
    EXPECT_EQ(K_Print_Out(1), 0);  // the plain print call has no such limit
}

TEST_F(Print, LegacyNamesForwardUnchanged) {
    // A count of 0 is refused without changing anything, so both names can be called side by side.
    EXPECT_EQ(Print_Out(0), K_Print_Out(0));
    EXPECT_EQ(Print_MCopy(0, 1), K_Print_MCopy(0, 1));
    EXPECT_EQ(Print_Out(2), 0);
    EXPECT_BYTES("N\r\nP2\r\n", fake_port::last_write());
    EXPECT_EQ(Print_MCopy(2, 5), 0);
    EXPECT_BYTES("N\r\nP2,5\r\n", fake_port::last_write());
    EXPECT_EQ(CreatePrn(7, ""), 2061);
    EXPECT_EQ(CreatePrn(3, "x"), 0);
    // Cleared so that closes made while opening are not counted with the one from ClosePrn.
    fake_port::reset();
    ClosePrn();
    EXPECT_EQ(calls_named("PortClose_Entry").size(), 1u);
}

}  // namespace

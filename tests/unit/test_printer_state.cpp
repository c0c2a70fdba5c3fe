// K_Get_PrinterState: the port library's answer handed on, its failures turned into the
// library's own codes and messages, and a missing libcups named at open.
#include "support.h"

#include "halyard/halyard.h"

using fake_port::calls_named;

namespace {

using Session = test::Session;

// Tests the status calls, which pass a target to the port library and hand its answer back, and
// the open calls when libcups is missing. The fake port is told what to answer and records what it
// was asked. Success passes state, reasons and message on unchanged apart from the buffer size,
// while failures become the library's own codes with one message each. Bad arguments are refused
// before the port is asked.
TEST_F(Session, PrinterStateHandsOnThePortLibrarysAnswer) {
    fake_port::set_printer_state(0, 5, "media-empty,door-open");
    int state = 0;
    char reasons[64] = "x";
    ASSERT_EQ(K_Get_PrinterState("cups:Label203", &state, reasons, sizeof reasons), 0);
    EXPECT_EQ(state, 5);
    EXPECT_STREQ(reasons, "media-empty,door-open");
    ASSERT_EQ(calls_named("PortState_Entry").size(), 1u);
    EXPECT_EQ(calls_named("PortState_Entry")[0].target, "cups:Label203");
    // The caller's buffer size reaches the port as given.
    EXPECT_EQ(calls_named("PortState_Entry")[0].args, (std::vector<long>{64}));
    EXPECT_TRUE(test::messages().empty());
}

TEST_F(Session, PrinterStateExAddsThePrintersMessageAndTheJobIdIsHandedOn) {
    fake_port::set_printer_state(0, 3, "media-empty-error");
    fake_port::set_state_message("Load labels.");
    int state = 0;
    // The reasons and message buffers start with "x", so text left unwritten would show.
    char reasons[64] = "x", message[8] = "x";
    ASSERT_EQ(K_Get_PrinterStateEx("ipp://printer/ipp/print", &state, reasons, sizeof reasons, message, sizeof message),
              0);
    EXPECT_EQ(state, 3);
    EXPECT_STREQ(reasons, "media-empty-error");
    // The message buffer has 8 bytes, which leaves room for 7 characters and the closing zero:
    // "Load labels." is cut to "Load la".
    EXPECT_STREQ(message, "Load la");
    ASSERT_EQ(calls_named("PortStateEx_Entry").size(), 1u);
    EXPECT_EQ(calls_named("PortStateEx_Entry")[0].args, (std::vector<long>{64, 8}));
    EXPECT_EQ(K_Get_PrinterStateEx("cups:Label203", &state, reasons, sizeof reasons, nullptr, 8), 2801);
    EXPECT_EQ(K_Get_PrinterStateEx("cups:Label203", &state, reasons, sizeof reasons, message, 0), 2801);
    // The count is still 1, so the two calls without a usable message buffer never reached the
    // port.
    EXPECT_EQ(calls_named("PortStateEx_Entry").size(), 1u);

    fake_port::set_job_id(17);
    // The job number is returned as the port gives it.
    EXPECT_EQ(K_Get_LastJobId(), 17);
}

TEST_F(Session, PrinterStateFailuresHaveTheLibrarysCodesAndMessages) {
    struct Row {
        int port_code;
        int code;
        const char* message;
    };
    // Several port failures share one code, because the caller can do the same about them: failing
    // to connect, to resolve the name and to reach the spooler are all 2804. Lack of memory keeps
    // the general code 3070.
    const Row rows[] = {
        {HALYARD_ERR_BAD_TARGET, 2801, "Variable is error!"},
        {HALYARD_ERR_NO_STATUS, 2802, "The target has no printer status."},
        {HALYARD_ERR_SCHEME, 2802, "The target has no printer status."},
        {HALYARD_ERR_NO_QUEUE, 2803, "The printer queue does not exist."},
        {HALYARD_ERR_PRINTER, 2803, "The printer queue does not exist."},
        {HALYARD_ERR_SPOOLER, 2804, "The print server does not answer."},
        {HALYARD_ERR_CONNECT, 2804, "The print server does not answer."},
        {HALYARD_ERR_RESOLVE, 2804, "The print server does not answer."},
        {HALYARD_ERR_NO_CUPS, 2805, "libcups.so.2 cannot be loaded: install libcups2 to ask CUPS."},
        {HALYARD_ERR_MEMORY, 3070, "Memory Alloc Failed."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.port_code);
        test::messages().clear();
        fake_port::set_printer_state(r.port_code, 0, "");
        // Start values that no failure should leave behind: the call must clear both results, so a
        // caller that ignores the code does not read an old state.
        int state = -1;
        char reasons[16] = "x";
        EXPECT_EQ(K_Get_PrinterState("cups:Label203", &state, reasons, sizeof reasons), r.code);
        EXPECT_EQ(state, 0);
        EXPECT_STREQ(reasons, "");
        // The whole list is compared, so a second message for the same failure would be noticed
        // too.
        EXPECT_EQ(test::messages(), (std::vector<test::Message>{{"K_Get_PrinterState()", r.message, 48}}));
    }
}

TEST_F(Session, PrinterStateRefusesMissingArgumentsWithoutAskingThePort) {
    int state = -1;
    char reasons[16] = "x";
    // Even when the target is missing, the results that can be written are cleared.
    EXPECT_EQ(K_Get_PrinterState(nullptr, &state, reasons, 16), 2801);
    EXPECT_EQ(state, 0);
    EXPECT_STREQ(reasons, "");
    EXPECT_EQ(K_Get_PrinterState("", &state, reasons, 16), 2801);
    // With a null state or reasons pointer, the call has to refuse without writing through it.
    EXPECT_EQ(K_Get_PrinterState("cups:Label203", nullptr, reasons, 16), 2801);
    EXPECT_EQ(K_Get_PrinterState("cups:Label203", &state, nullptr, 16), 2801);
    EXPECT_EQ(K_Get_PrinterState("cups:Label203", &state, reasons, 0), 2801);
    // The size is a signed number, so a negative one can arrive and is refused like 0.
    EXPECT_EQ(K_Get_PrinterState("cups:Label203", &state, reasons, -1), 2801);
    EXPECT_TRUE(calls_named("PortState_Entry").empty());
    // One message for each of the six calls above.
    EXPECT_EQ(test::messages().size(), 6u);
}

TEST_F(Session, AnOpenWithoutLibcupsSaysSo) {
    fake_port::set_open_result(HALYARD_ERR_NO_CUPS);
    // Opening returns the port's own code unchanged, whereas the status call turns the same
    // failure into 2805.
    EXPECT_EQ(K_CreatePrn(10, "cups:Label203"), HALYARD_ERR_NO_CUPS);
    EXPECT_EQ(K_CreatePort(3, 0, "cups:Label203"), HALYARD_ERR_NO_CUPS);
    // Both open calls give the same text and differ just in the title.
    const std::string text = "Port Open Failed. libcups.so.2 cannot be loaded: install libcups2 to print through CUPS.";
    EXPECT_EQ(test::messages(), (std::vector<test::Message>{{"K_CreatePrn()", text, 48}, {"K_CreatePort()", text, 48}}));
}

}  // namespace

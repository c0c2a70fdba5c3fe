// The code and cause of the last failing call, read with K_Get_LastError, and the cause on
// the default box's second line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "support.h"

namespace {

class LastError : public test::Session {
protected:
    std::string cause() {
        char text[512];
        // Filled with a visible character so that an empty cause has to be written by the call: an
        // untouched buffer would not compare equal to "".
        std::memset(text, 'x', sizeof text);
        K_Get_LastError(text, sizeof text);
        return text;
    }
    // With no buffer and size 0 the call just returns the code.
    int code() { return K_Get_LastError(nullptr, 0); }
    std::string dir = ::testing::TempDir();
};

TEST_F(LastError, EachFailingCallLeavesItsCodeAndCause) {
    const std::string missing = dir + "krom_no_such_file." + std::to_string(::getpid()) + ".bin";
    ::unlink(missing.c_str());
    // The system's part of the text comes from strerror, so the expectation follows the wording of
    // the C library in use.
    const std::string enoent = missing + ": " + std::strerror(ENOENT);
    struct Row {
        const char* what;
        std::function<int()> call;
        int code;
        std::string cause;
    };
    // The rows that need a failing port set the fault inside their call, not beforehand, because
    // the loop resets the fake port before each row.
    const Row rows[] = {
        {"an argument", [] { return K_Set_Darkness(99); }, 2581, ""},
        {"a PCX file", [&] { return K_Get_Pcx(0, 0, missing.c_str()); }, 2262, enoent},
        {"a BMP file", [&] { return K_Get_Graphic_ColorBMP(0, 0, missing.c_str()); }, 3040, enoent},
        {"a form file", [&] { return K_Set_Form(missing.c_str()); }, 2641, enoent},
        {"a settings file", [&] { return K_Initial_Setting(1, missing.c_str()); }, 2282, enoent},
        {"a folder is no file", [&] { return K_Set_Form(dir.c_str()); }, 2641, dir + ": not a regular file"},
        {"the port library's open",
         [] {
             fake_port::set_open_result(9007);
             fake_port::set_cause("socket://127.0.0.1:9: connection refused");
             return K_CreatePrn(10, "socket://127.0.0.1:9");
         },
         9007, "socket://127.0.0.1:9: connection refused"},
        {"a short write",
         [] {
             fake_port::set_write_short_by(1);
             fake_port::set_cause("socket://printer: connection reset by peer");
             return K_Print_Out(1);
         },
         1000, "socket://printer: connection reset by peer"},
        {"a serial setting the port did not take",
         [] {
             fake_port::set_serial_set_result(9008);
             fake_port::set_cause("serial:/dev/ttyS0: the tty does not take 9600 baud");
             return K_Set_Prncomport_PC(0, 0, 0, 0, 0, 0, 0);
         },
         9008, "serial:/dev/ttyS0: the tty does not take 9600 baud"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Removes the faults of the row before, which would otherwise make the K_CreatePrn below
        // fail. That call must succeed so that each row starts with code 0.
        fake_port::reset();
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        ASSERT_EQ(code(), 0);
        EXPECT_EQ(r.call(), r.code);
        EXPECT_EQ(code(), r.code);
        // Read after the code on purpose: asking for the code must not drop the cause.
        EXPECT_EQ(cause(), r.cause);
        // Reading it twice gives the same; the next call that succeeds clears it.
        EXPECT_EQ(code(), r.code);
        // Clears the port's fault first, so the successful call that follows is what brings code
        // and cause back to nothing.
        fake_port::reset();
        EXPECT_EQ(K_Set_Darkness(5), 0);
        EXPECT_EQ(code(), 0);
        EXPECT_EQ(cause(), "");
    }
}

TEST_F(LastError, TheCauseIsCutToSizeAndAlwaysEnds) {
    fake_port::set_open_result(9005);
    fake_port::set_cause("/dev/usb/lp0: no such device");
    ASSERT_EQ(K_CreatePrn(6, ""), 9005);
    char text[8];
    std::memset(text, 'x', sizeof text);
    // The size counts the terminator: 5 leaves room for the four characters of "/dev" and a zero
    // at text[4], and text[5] must stay untouched.
    EXPECT_EQ(K_Get_LastError(text, 5), 9005);
    EXPECT_STREQ(text, "/dev");
    EXPECT_EQ(text[5], 'x');
    // Size 1 has room for the terminator alone.
    EXPECT_EQ(K_Get_LastError(text, 1), 9005);
    EXPECT_STREQ(text, "");
    text[0] = 'x';
    // Size 0 writes nothing even when a buffer is given, and the null buffer below is accepted
    // even with a size. The code is returned in each case.
    EXPECT_EQ(K_Get_LastError(text, 0), 9005);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(K_Get_LastError(nullptr, 100), 9005);
    // Messages off: the call still says why.
    K_Set_DebugDialog(0);
    EXPECT_EQ(K_Set_Speed(9), 2761);
    EXPECT_EQ(code(), 2761);
    // The EXPECT checks above do not leave the test when they fail, so messages are switched on
    // again either way.
    K_Set_DebugDialog(1);
}

// A cause of an earlier call never sticks to a later failure that has none.
TEST_F(LastError, AFailureWithoutCauseDropsTheEarlierCause) {
    // Sets up a failure that has a cause; the bad label width below then fails with a code alone.
    EXPECT_EQ(K_Get_Pcx(0, 0, "/nonexistent/a.pcx"), 2262);
    EXPECT_NE(cause(), "");
    EXPECT_EQ(K_Set_Labwidth(-1), 2681);
    EXPECT_EQ(code(), 2681);
    EXPECT_EQ(cause(), "");
    // A call whose open failure the calls ignore (kind 0) succeeds and leaves nothing.
    fake_port::set_open_result(9005);
    fake_port::set_cause("/dev/lp0: no such device");
    // The 2681 from above is still the last error here, so the zero read next also shows that a
    // success clears it.
    EXPECT_EQ(K_CreatePort(0, 0, ""), 0);
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(cause(), "");
}

// The handler is a plain function and gets no user pointer here, so it leaves what it saw in
// globals. The -1 differs from the code expected, which exposes a handler that never ran.
int g_seen_code = -1;
std::string g_seen_cause;
std::vector<test::Message> g_handled;
void reading_handler(const char* caption, const char* text, int style, void*) {
    g_handled.push_back(test::Message{caption, text, style});
    char buf[128];
    // This runs while K_CreatePrn is still reporting, so code and cause must be recorded before
    // the handler is called.
    g_seen_code = K_Get_LastError(buf, sizeof buf);
    g_seen_cause = buf;
}

TEST_F(LastError, AHandlerGetsTheMessageUnchangedAndCanAskWhy) {
    K_Set_MessageHandler(reading_handler, nullptr);
    fake_port::set_open_result(9007);
    fake_port::set_cause("socket://127.0.0.1:9: connection refused");
    EXPECT_EQ(K_CreatePrn(10, "socket://127.0.0.1:9"), 9007);
    // Asking from the handler does not end the error.
    EXPECT_EQ(code(), 9007);
    // The handler is removed before the ASSERT below, which may leave the test early.
    K_Set_MessageHandler(nullptr, nullptr);
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(g_handled[0], (test::Message{"K_CreatePrn()", "Port Open Failed.", 48}));
    EXPECT_EQ(g_seen_code, 9007);
    EXPECT_EQ(g_seen_cause, "socket://127.0.0.1:9: connection refused");
}

TEST_F(LastError, TheDefaultBoxWritesTheCauseUnderTheMessage) {
    K_Set_MessageHandler(nullptr, nullptr);
    // One file per test process: other runs of this test on the machine write theirs.
    const std::string path = dir + "krom_last_error_stderr." + std::to_string(::getpid()) + ".txt";
    // The redirection works on descriptor 2 itself, so it catches the text whichever way it is
    // written. The copy kept here is what restores stderr afterwards.
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ::close(fd);
    fake_port::set_open_result(9007);
    fake_port::set_cause("socket://127.0.0.1:9: connection refused");
    EXPECT_EQ(K_CreatePrn(10, "socket://127.0.0.1:9"), 9007);
    // Follows a failure that had a cause, so a leftover cause would show up as a fourth line in
    // the file.
    EXPECT_EQ(K_Set_Darkness(99), 2581);  // no cause: one line
    // Has to come before descriptor 2 is restored, or text still buffered would miss the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    EXPECT_BYTES(
        "K_CreatePrn(): Port Open Failed.\nsocket://127.0.0.1:9: connection refused\n"
        "K_Set_Darkness(): The darkness is out of bounds.\n",
        written);
}

// What K_Print_Out(1) would write, read without changing the label.
TEST_F(LastError, ThePendingLabelIsWhatThePrintWouldWrite) {
    struct Row {
        const char* what;
        std::function<void()> describe;
    };
    const Row rows[] = {
        {"plain", [] { K_Prn_Text(10, 20, 0, 3, 1, 1, 'N', "Hello"); }},
        {"a counter and a download",
         [] {
             K_Initial_Setting(0, "JF");
             K_Prn_Text(10, 20, 0, 3, 1, 1, 'N', "0001<+1>");
         }},
        {"nothing", [] {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        K_ClosePrn();
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        // Reset after opening and before the label is described, so that written() below holds
        // nothing from the opening.
        fake_port::reset();
        r.describe();
        // Copies from before the three reads, compared afterwards to show that reading leaves the
        // buffers as they were.
        const std::string command = test::command_buffer(), send = test::send_buffer(), form = test::form_buf();
        // A null buffer asks for the size. It is more than zero even for the row that describes
        // nothing.
        const int n = K_Get_PendingLabel(nullptr, 0);
        ASSERT_GT(n, 0);
        std::string pending(static_cast<std::size_t>(n), '\0');
        EXPECT_EQ(K_Get_PendingLabel(pending.data(), n), n);
        char head[3] = {'x', 'x', 'x'};
        // A short buffer gets the first 2 bytes and no terminator, so the third stays 'x'; the
        // result is still the full size. K_Get_LastError differs here, as it always ends its text
        // within the size.
        EXPECT_EQ(K_Get_PendingLabel(head, 2), n);
        EXPECT_EQ(std::string(head, 3), pending.substr(0, 2) + "x");
        EXPECT_BYTES(command, test::command_buffer());
        EXPECT_BYTES(send, test::send_buffer());
        EXPECT_BYTES(form, test::form_buf());
        ASSERT_EQ(K_Print_Out(1), 0);
        EXPECT_BYTES(fake_port::written(), pending);
        // The fake port keeps what was written, as a memory: target does.
        EXPECT_EQ(K_Get_Output(nullptr, 0), n);
    }
}

}  // namespace

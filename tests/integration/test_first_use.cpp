// What a new user meets first, through the real libraries: a label with pictures printed
// with no printer installed, the reason behind every failed open, and the memory: target.
#include <gtest/gtest.h>
#include <winkrom.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halyard/halyard.h"
#include "test_port_util.h"

namespace {

using port_test::read_file;
using port_test::same_bytes;
using port_test::TempDir;

// Sets environment variables for the life of the object, restoring them after.
class Environment {
public:
    // A null value removes the variable instead of setting it. Changes take effect at once and
    // touch the whole process, so programs started afterwards inherit them until the object is
    // destroyed.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv gave. An empty optional means the variable was not set, which differs
        // from being set to nothing.
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Environment() {
        // Undone newest first, so a name set twice ends at its first value: if X was unset, then
        // set to 1 and to 2, the entries are nothing and 1, and walking back restores 1 and then
        // removes X.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    // One entry for each call of set, in call order, even when the name repeats.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The image bytes stored with "GM\"NAME\"COUNT\n", or "" when the stream stores none.
std::string stored_graphic(const std::string& bytes, const std::string& name) {
    // The closing quote is part of the search, so a name does not match a longer one that starts
    // with it.
    const std::string head = "GM\"" + name + "\"";
    const auto at = bytes.find(head);
    if (at == std::string::npos) return "";
    const auto lf = bytes.find('\n', at);
    // The digits lie between the head and the line feed. In GM"HELLO"1234 the head is 9 characters
    // and the line feed is 13 past the start, which leaves 4 characters, read as 1234.
    const std::size_t length = std::stoul(bytes.substr(at + head.size(), lf - at - head.size()));
    // The image is binary and may hold line feeds of its own, so it is cut by its count and not at
    // the next line end.
    return bytes.substr(lf + 1, length);
}

// Runs the first-label program on a machine where CUPS has no printer (its server is a
// socket that does not exist): its exit status; its standard error in `err`.
int first_label(const TempDir& dir, const std::string& target, const char* dpi_env, const char* how,
                std::string& err) {
    // Lives until the function returns, so the settings hold while the program runs and are gone
    // before the next call.
    Environment env;
    const std::string no_server = (dir / "no-cups.sock").string();
    env.set("CUPS_SERVER", no_server.c_str());
    // A null dpi_env unsets the variable, so a resolution set in the shell that runs the tests
    // cannot change the pictures.
    env.set("WINKROM_DPI", dpi_env);
    std::vector<std::string> args{FIRST_LABEL_EXE, target};
    // Left out altogether when null, so the program sees one argument rather than an empty second
    // one.
    if (how != nullptr) args.push_back(how);
    const std::string log = (dir / "err.txt").string();
    const int rc = port_test::run_with(args, {}, log);
    err = read_file(log);
    return rc;
}

TEST(FirstUse, TheReadmesQrCodeTrueTypeAndASoftFontPrintWithNoPrinterInstalled) {
    TempDir dir;
    const std::string file = (dir / "first.prn").string();
    std::string err;
    ASSERT_EQ(first_label(dir, file, nullptr, nullptr, err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string bytes = read_file(file);
    // Every picture is downloaded, placed or used, and the label printed.
    EXPECT_NE(bytes.find("\r\nGG600,990,\"TRACKQR\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nGG40,40,\"HELLO\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("ES\"a\""), std::string::npos);
    EXPECT_NE(bytes.find("A40,200,0,a,1,1,N,\"In a soft font\"\r\n"), std::string::npos);
    // With fewer than four bytes the subtraction below would wrap round and substr would throw, so
    // the test stops here first.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "P1\r\n");
    const std::string qr = stored_graphic(bytes, "TRACKQR");
    ASSERT_FALSE(qr.empty());
    EXPECT_FALSE(stored_graphic(bytes, "HELLO").empty());

    // The skip comes after the byte checks, so those still run on a machine without the tools;
    // only the decoding of the picture is left out.
    if (access("/usr/bin/convert", X_OK) != 0 || access("/usr/bin/ZXingReader", X_OK) != 0) {
        GTEST_SKIP() << "no /usr/bin/convert (imagemagick) or /usr/bin/ZXingReader (zxing-cpp-tools)";
    }
    // A set bit of the PCX is the printer's white; ImageMagick shows it black.
    port_test::write_file(dir / "qr.pcx", qr);
    const std::string convert =
        "/usr/bin/convert '" + (dir / "qr.pcx").string() + "' -negate '" + (dir / "qr.png").string() + "'";
    // The shell gives the command's own exit status, so a failed conversion stops the test before
    // the reader gets a missing picture. The single quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string read = "/usr/bin/ZXingReader -bytes -format QRCode '" + (dir / "qr.png").string() + "' > '" +
                             (dir / "qr.txt").string() + "'";
    ASSERT_EQ(std::system(read.c_str()), 0);
    EXPECT_EQ(read_file(dir / "qr.txt"), "https://northwind.example/t/JD0142330000");
}

TEST(FirstUse, WinkromDpiDrawsAsAVirtualDeviceOfThatResolution) {
    TempDir dir;
    std::string err;
    // Three separate outputs: 300 by environment, 300 by the program's own argument, and neither.
    // The first two must be equal byte for byte, and the third is the lower resolution to compare
    // with.
    const std::string env300 = (dir / "env300.prn").string(), virtual300 = (dir / "virtual300.prn").string(),
                      plain = (dir / "plain.prn").string();
    ASSERT_EQ(first_label(dir, env300, "300", nullptr, err), 0) << err;
    ASSERT_EQ(first_label(dir, virtual300, nullptr, "virtual300", err), 0) << err;
    ASSERT_EQ(first_label(dir, plain, nullptr, nullptr, err), 0) << err;
    EXPECT_TRUE(same_bytes(read_file(virtual300), read_file(env300)));
    // 203 dpi draws the line in the face's default size (12 points) smaller.
    EXPECT_LT(stored_graphic(read_file(plain), "POINTS").size(), stored_graphic(read_file(env300), "POINTS").size());
    // A device set by the program wins over the environment.
    const std::string both = (dir / "both.prn").string();
    ASSERT_EQ(first_label(dir, both, "600", "virtual300", err), 0) << err;
    EXPECT_TRUE(same_bytes(read_file(virtual300), read_file(both)));
    // A resolution that does not read is refused with its reason, before anything is drawn.
    EXPECT_EQ(first_label(dir, (dir / "bad.prn").string(), "high", nullptr, err), 3);
    // Standard error is compared whole, so an extra or missing message fails too. The exit status
    // 3 is the step number in the last line.
    EXPECT_EQ(err,
              "On_CreatePrinterDC(): The default printer DC is created failed.\n"
              "WINKROM_DPI=high: not a resolution (1-2400 dots per inch)\n"
              "K_Bar2d_Maxi_TVex(): The symbol's picture could not be printed (code 3000).\n"
              "WINKROM_DPI=high: not a resolution (1-2400 dots per inch)\n"
              "step 3: code 2000: WINKROM_DPI=high: not a resolution (1-2400 dots per inch)\n");
}

// A raw TCP printer on 127.0.0.1 that takes one job: reads to the end, then closes.
class OneJobPrinter {
public:
    // The address is zeroed, so bind gets port 0 and the system picks a free one, which
    // getsockname then reads back. The socket listens before the thread starts, so a client that
    // connects before accept is reached waits in the queue and is not refused.
    OneJobPrinter() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The job is taken on a thread of its own because the test's thread is busy running the
        // program that sends it.
        thread_ = std::thread([this] {
            const int conn = ::accept(fd_, nullptr, nullptr);
            // Reached when the destructor shuts the listening socket down before a client came;
            // the thread then ends with nothing received.
            if (conn < 0) return;
            char buf[65536];
            ssize_t n;
            while ((n = ::read(conn, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
            ::close(conn);
        });
    }
    // The shutdown wakes an accept that is still waiting, as otherwise the join would hang in a
    // test that failed before sending. The join is skipped if take has done it, and the descriptor
    // is closed last so that the thread cannot use a number already given to another file.
    ~OneJobPrinter() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    // The options are appended as they stand, so the caller writes the question mark too, as in
    // ?dpi=300.
    std::string target(const std::string& options) const {
        return "socket://127.0.0.1:" + std::to_string(port_) + options;
    }
    // Waits until the sender has closed its connection, so the job is complete. Call it once and
    // after a client has connected: a second join throws, and without a client it waits for ever.
    std::string take() {
        thread_.join();
        return received;
    }
    // Filled by the thread without a lock, so read it after the join, through take.
    std::string received;

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The common first label: pictures to a socket:// printer, no CUPS printer
// anywhere, its resolution named in the target.
TEST(FirstUse, ASocketPrinterGetsTheWholeLabelAtTheResolutionItsTargetNames) {
    TempDir dir;
    std::string err;
    const std::string virtual300 = (dir / "virtual300.prn").string();
    ASSERT_EQ(first_label(dir, virtual300, nullptr, "virtual300", err), 0) << err;
    OneJobPrinter printer;
    // The target wins over the environment.
    ASSERT_EQ(first_label(dir, printer.target("?dpi=300"), "203", nullptr, err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(same_bytes(read_file(virtual300), printer.take()));
}

TEST(FirstUse, ATargetNamesItsPrintersResolution) {
    struct Row {
        const char* target;
        int dpi;
    };
    // The option is found in any position, with & or + between options. A result of 0 stands for
    // no resolution named, and dpi=0 gives the same since it lies outside 1 to 2400.
    const Row rows[] = {
        {"socket://printer.example?dpi=300", 300},
        {"socket://printer.example:9100/?waiteof=false&dpi=600", 600},
        {"serial:/dev/ttyS0?baud=19200+dpi=300", 300},
        {"cups:Label?dpi=300+waitjob=true", 300},
        {"ipp://printer.example/ipp/print?dpi=203", 203},
        {"socket://printer.example", 0},
        {"/tmp/label.prn", 0},
        {"socket://printer.example?dpi=0", 0},
        {"", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(PortTargetDpi_Entry(r.target), r.dpi);
    }
    EXPECT_EQ(PortTargetDpi_Entry(nullptr), 0);
}

// A TCP port on 127.0.0.1 that nothing listens on.
int closed_port() {
    // Binding to port 0 reserves a number the system chose. The socket never listens and is closed
    // before the number is returned, so a connection there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(FirstUse, EveryFailedOpenSaysWhy) {
    TempDir dir;
    const std::string refused = "socket://127.0.0.1:" + std::to_string(closed_port());
    const std::string no_folder = (dir / "no-such-folder" / "x.prn").string();
    struct Row {
        int selector;
        std::string target;
        int code;
        std::string cause;
    };
    // Each cause repeats the target and then gives the reason. The two rows with an empty target
    // have none to repeat: selector 10 reports the selector itself, and selector 6 the device it
    // opens.
    const Row rows[] = {
        {10, refused, HALYARD_ERR_CONNECT, refused + ": connection refused"},
        {10, "serial:/dev/ttyS9", HALYARD_ERR_OPEN, "serial:/dev/ttyS9: no such device"},
        {10, "usb:/dev/usb/lp9", HALYARD_ERR_OPEN, "usb:/dev/usb/lp9: no such device"},
        {10, "sockt://x", HALYARD_ERR_SCHEME,
         "sockt://x: unknown target kind (known: file, socket, serial, usb, parallel, cups, ipp)"},
        {10, no_folder, HALYARD_ERR_OPEN, no_folder + ": no such file or directory"},
        {10, "/dev/null?x", HALYARD_ERR_OPEN, "/dev/null?x: no such device"},
        {10, "socket://printer:99999", HALYARD_ERR_BAD_TARGET,
         "socket://printer:99999: port 99999: not a port number (1-65535)"},
        {10, "socket://printer?waitjob=true", HALYARD_ERR_BAD_TARGET,
         "socket://printer?waitjob=true: unknown option waitjob (known: waiteof, dpi)"},
        {10, "socket://printer?dpi=fine", HALYARD_ERR_BAD_TARGET,
         "socket://printer?dpi=fine: dpi=fine: not a resolution (1-2400)"},
        {10, "serial:/dev/ttyS0?parity=mark", HALYARD_ERR_BAD_TARGET,
         "serial:/dev/ttyS0?parity=mark: parity=mark: none, odd or even"},
        {10, "cups:", HALYARD_ERR_BAD_TARGET, "cups:: no queue named"},
        {10, "serial:/dev/null", HALYARD_ERR_SERIAL, "serial:/dev/null: not a serial port (not a tty)"},
        {10, "", HALYARD_ERR_NO_TARGET, "selector 10: no target named"},
        {6, "", HALYARD_ERR_OPEN, "/dev/usb/lp0: no such device"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(K_CreatePrn(r.selector, r.target.c_str()), r.code);
        char text[256];
        // Filled with x so that text left on the stack by the row before cannot pass for this
        // row's cause.
        std::memset(text, 'x', sizeof text);
        // The error call returns the same code as the failed open, so a caller that dropped the
        // first result can still get it here.
        EXPECT_EQ(K_Get_LastError(text, sizeof text), r.code);
        EXPECT_EQ(std::string(text), r.cause);
        K_ClosePrn();
    }
    // The port library called directly says why as well.
    EXPECT_EQ(PortOpen_Entry(7, "", 0, 0, 0, 0, 1, 1, 1, 1), HALYARD_ERR_SELECTOR);
    char text[128];
    const std::string selector_cause = "selector 7: no such port (0-6, or 10 with a target)";
    // Unlike K_Get_LastError, this returns the length of the text without its terminator, not an
    // error code.
    EXPECT_EQ(PortLastError_Entry(text, sizeof text), static_cast<int>(selector_cause.size()));
    EXPECT_EQ(text, selector_cause);
    EXPECT_EQ(PortOpen_Entry(10, "memory:", 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(PortLastError_Entry(text, sizeof text), 0) << "a call that succeeds leaves no cause";
    PortClose_Entry();
}

TEST(FirstUse, AShortWriteSaysWhy) {
    // This device opens normally and fails each write for lack of space, so the open and the text
    // call succeed and the failure appears at the print.
    ASSERT_EQ(K_CreatePrn(10, "/dev/full"), 0);
    ASSERT_EQ(K_Prn_Text(10, 20, 0, 3, 1, 1, 'N', "Hi"), 0);
    EXPECT_EQ(K_Print_Out(1), 1000);
    char text[128];
    EXPECT_EQ(K_Get_LastError(text, sizeof text), 1000);
    // The 30 bytes are the whole label: 3 for the N line, 23 for the text line and 4 for the P1
    // line, line ends included.
    EXPECT_STREQ(text, "/dev/full: no space left on device (0 of 30 bytes went through)");
    K_ClosePrn();
    // The return value is the count written, 0 of the 4 offered, as the session was closed just
    // before.
    EXPECT_EQ(PortWrite_Entry(1, 4, "P1\r\n", 0), 0);
    PortLastError_Entry(text, sizeof text);
    EXPECT_STREQ(text, "no port is open");
}

TEST(FirstUse, TheMemoryTargetKeepsWhatTheSessionWrote) {
    ASSERT_EQ(K_CreatePrn(10, "memory:"), 0);
    EXPECT_EQ(K_Get_Output(nullptr, 0), 0);
    ASSERT_EQ(K_Prn_Text(10, 20, 0, 3, 1, 1, 'N', "one"), 0);
    // Taken before the print, yet the count already includes the closing P1 line: 3 + 24 + 4 = 31
    // bytes.
    const int pending = K_Get_PendingLabel(nullptr, 0);
    ASSERT_EQ(K_Print_Out(1), 0);
    // The <+1> turns the text into a counter: the label is stored as a form whose field prints C0,
    // 4 digits wide with step +1, and the starting value 0001 is sent after the question mark. The
    // 2 and 3 of the next call become P2,3.
    ASSERT_EQ(K_Prn_Text(10, 20, 0, 3, 1, 1, 'N', "0001<+1>"), 0);
    ASSERT_EQ(K_Print_MCopy(2, 3), 0);
    const std::string expected =
        "N\r\nA10,20,0,3,1,1,N,\"one\"\r\nP1\r\n"
        "FK\"TEMP\"\r\nFS\"TEMP\"\r\nC0,4,N,+1,\"Temp Counter\"\r\nA10,20,0,3,1,1,N,C0\r\nFE\r\n"
        "N\r\nFR\"TEMP\"\r\n?\r\n0001\r\nP2,3\r\n";
    EXPECT_EQ(pending, static_cast<int>(std::strlen("N\r\nA10,20,0,3,1,1,N,\"one\"\r\nP1\r\n")));
    // A null buffer of size 0 asks for the count alone, which sizes the string for the second
    // call.
    const int n = K_Get_Output(nullptr, 0);
    std::string out(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(K_Get_Output(out.data(), n), n);
    EXPECT_TRUE(same_bytes(expected, out));
    // A short buffer takes the first bytes; the count is the whole.
    char head[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(K_Get_Output(head, 3), n);
    // The fourth character is still x: the call stays within the 3 bytes given and adds no
    // terminator, so callers must go by the count.
    EXPECT_EQ(std::string(head, 4), "N\r\nx");
    // Kept after the close, gone with the next open.
    K_ClosePrn();
    EXPECT_EQ(K_Get_Output(nullptr, 0), n);
    TempDir dir;
    // Opening a file target drops the bytes kept from the memory session. A label is then printed
    // so that the count of 0 is checked after a real write.
    ASSERT_EQ(K_CreatePrn(10, (dir / "label.prn").c_str()), 0);
    ASSERT_EQ(K_Print_Out(1), 0);
    EXPECT_EQ(K_Get_Output(nullptr, 0), 0) << "only memory: keeps its bytes";
    K_ClosePrn();
    EXPECT_EQ(K_CreatePrn(10, "memory:x"), HALYARD_ERR_BAD_TARGET);
    char text[128];
    K_Get_LastError(text, sizeof text);
    EXPECT_STREQ(text, "memory:x: memory: takes nothing after the colon");
}

}  // namespace

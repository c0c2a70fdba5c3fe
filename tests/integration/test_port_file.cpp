// The port library against files, character devices, FIFOs and bad targets.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

namespace {

// Runs the port library through its plain entry points and compares the returned counts and codes
// with what reaches a file, a device or the far end of a pipe. The library keeps one current port
// and its time settings between calls, with no handle passed around, so the tests share that
// state. Each test therefore starts by setting the time-outs, then opens, writes and closes, and
// the fixture closes whatever is still open. The FIFO fixture adds a reading end that a test can
// slow down, stall or close while a write is under way.
int open_target(const std::string& target) { return PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1); }

// The length comes from the string object, not from a terminator, so labels holding zero bytes, as
// pattern() makes them, are sent whole.
int write_str(const std::string& s, int job = 1, int flag = 0) {
    return PortWrite_Entry(job, static_cast<int>(s.size()), s.data(), flag);
}

class PortFile : public ::testing::Test {
protected:
    // The last two values are milliseconds per started KiB and milliseconds per write. A 4-byte
    // write gets 1000 + 5000 = 6000 ms. Setting them here also undoes the short limits some FIFO
    // tests choose.
    void SetUp() override { PortTimeSet_Entry(0, 0, 0, 1000, 5000); }
    // Closing with no port open returns 0, so tests that have already closed theirs can still end
    // here.
    void TearDown() override { PortClose_Entry(); }
    TempDir dir;
};

TEST_F(PortFile, EveryFileFormTruncatesAtOpenAndAppendsEachWrite) {
    auto file = dir / "label.prn";
    const std::vector<std::string> forms = {file.string(), "file:" + file.string(), "file://" + file.string()};
    for (const auto& target : forms) {
        SCOPED_TRACE(target);
        // The old content is 31 bytes, longer than the first write of 30, so a file that was
        // overwritten without being truncated would keep a stray tail.
        write_file(file, "left over from an earlier run\r\n");
        ASSERT_EQ(open_target(target), 0);
        EXPECT_EQ(read_file(file), "");
        EXPECT_EQ(write_str("N\r\nA50,100,0,3,1,1,N,\"Hello\"\r\n"), 30);
        // A different job number continues the same file: 30 + 4 bytes are expected in it after
        // the close.
        EXPECT_EQ(write_str("P1\r\n", 2), 4);
        PortClose_Entry();
        EXPECT_TRUE(same_bytes("N\r\nA50,100,0,3,1,1,N,\"Hello\"\r\nP1\r\n", read_file(file)));
    }
}

TEST_F(PortFile, AnySelectorWritesToANamedTarget) {
    auto file = dir / "out.prn";
    // All rounds share one file, so each open has to truncate it. Otherwise the second round would
    // read back 14 bytes instead of 7.
    for (int selector : {0, 5, 6, 10}) {
        SCOPED_TRACE(selector);
        ASSERT_EQ(PortOpen_Entry(selector, file.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
        EXPECT_EQ(write_str("N\r\nP1\r\n"), 7);
        PortClose_Entry();
        EXPECT_TRUE(same_bytes("N\r\nP1\r\n", read_file(file)));
    }
}

TEST_F(PortFile, OpeningAgainClosesTheFirstPort) {
    auto first = dir / "first.prn", second = dir / "second.prn";
    ASSERT_EQ(open_target(first.string()), 0);
    ASSERT_EQ(open_target(second.string()), 0);
    EXPECT_EQ(write_str("P1\r\n"), 4);
    // Both files are read while the second port is still open, so this also requires written bytes
    // to be visible before the close.
    EXPECT_EQ(read_file(first), "");
    EXPECT_EQ(read_file(second), "P1\r\n");

    // A failed open leaves no port open at all.
    EXPECT_EQ(open_target("nosuch:thing"), HALYARD_ERR_SCHEME);
    EXPECT_EQ(write_str("P2\r\n"), 0);
    EXPECT_EQ(read_file(second), "P1\r\n");
}

TEST_F(PortFile, DevicesAreWrittenAsTheyAreAndNeverCreated) {
    struct Row {
        const char* target;
        int expected_written;  // of 7 bytes
    };
    const Row rows[] = {
        {"/dev/null", 7},
        {"usb:/dev/null", 7},
        {"parallel:/dev/null", 7},
        {"/dev/full", 0},  // ENOSPC: nothing went through
        {"usb:/dev/full", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        // Even the full device opens without error; its failure shows only in the count returned
        // by the write.
        ASSERT_EQ(open_target(r.target), 0);
        EXPECT_EQ(write_str("N\r\nP1\r\n"), r.expected_written);
        PortClose_Entry();
    }
    EXPECT_EQ(open_target("/dev/halyard-no-such-device"), HALYARD_ERR_OPEN);
    EXPECT_FALSE(std::filesystem::exists("/dev/halyard-no-such-device"));
    // The temporary folder exists and a plain path in it would be created, so the missing file
    // shows that the usb: form opens only what is already there.
    EXPECT_EQ(open_target("usb:" + (dir / "missing").string()), HALYARD_ERR_OPEN);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(PortFile, BadTargetsGiveTheirCodes) {
    struct Row {
        int selector;
        const char* target;
        int code;
    };
    // The rows also fix the order of the checks. A bad selector wins over a null or empty target,
    // as with -1 and 11, and a malformed serial option is refused before the device is found not
    // to be a tty. A drive letter reads as an unknown scheme, and 65536 is one past the highest
    // TCP port.
    const Row rows[] = {
        {10, nullptr, HALYARD_ERR_NO_TARGET},
        {10, "", HALYARD_ERR_NO_TARGET},
        {7, "/tmp/x", HALYARD_ERR_SELECTOR},
        {-1, nullptr, HALYARD_ERR_SELECTOR},
        {11, "", HALYARD_ERR_SELECTOR},
        {10, "lpd://host/queue", HALYARD_ERR_SCHEME},
        {10, "C:\\LABEL.PRN", HALYARD_ERR_SCHEME},
        {10, "file:", HALYARD_ERR_BAD_TARGET},
        {10, "file://host/x", HALYARD_ERR_BAD_TARGET},
        {10, "usb:", HALYARD_ERR_BAD_TARGET},
        {10, "socket://", HALYARD_ERR_BAD_TARGET},
        {10, "socket:127.0.0.1", HALYARD_ERR_BAD_TARGET},
        {10, "socket://127.0.0.1:", HALYARD_ERR_BAD_TARGET},
        {10, "socket://127.0.0.1:0", HALYARD_ERR_BAD_TARGET},
        {10, "socket://127.0.0.1:65536", HALYARD_ERR_BAD_TARGET},
        {10, "socket://127.0.0.1:91a", HALYARD_ERR_BAD_TARGET},
        {10, "socket://127.0.0.1/queue", HALYARD_ERR_BAD_TARGET},
        {10, "socket://[::1", HALYARD_ERR_BAD_TARGET},
        {10, "serial:", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?baud=12345", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?bits=6", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?parity=mark", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?flow=maybe", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?speed=9600", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null?baud", HALYARD_ERR_BAD_TARGET},
        {10, "serial:/dev/null", HALYARD_ERR_SERIAL},  // not a tty
        {1, "/dev/null", HALYARD_ERR_SERIAL},          // a serial selector sets up a bare device
        {10, "cups:", HALYARD_ERR_BAD_TARGET},
        {10, "ipp://127.0.0.1", HALYARD_ERR_BAD_TARGET},
        {10, "ipp://127.0.0.1/", HALYARD_ERR_BAD_TARGET},
        {10, "/nonexistent-dir/label.prn", HALYARD_ERR_OPEN},
    };
    for (const Row& r : rows) {
        // Building a std::string from a null pointer is undefined, and two rows pass a null
        // target, so the trace substitutes a text.
        SCOPED_TRACE(std::string(r.target ? r.target : "(null)") + " selector " + std::to_string(r.selector));
        EXPECT_EQ(PortOpen_Entry(r.selector, r.target, 0, 0, 0, 0, 1, 1, 1, 1), r.code);
        // A refused open must leave nothing to write to, so the write reports 0 bytes rather than
        // an error code.
        EXPECT_EQ(write_str("P1\r\n"), 0);
    }
    // PortOpen_Entry accepts 0 and 5 when a target is named, but the serial open has no target to
    // fall back on and refuses both.
    EXPECT_EQ(PortOpen_Serial(0, 0, 0, 0, 0, 0, 0, 0, 0), HALYARD_ERR_SELECTOR);
    EXPECT_EQ(PortOpen_Serial(5, 0, 0, 0, 0, 0, 0, 0, 0), HALYARD_ERR_SELECTOR);
}

TEST_F(PortFile, WritesWithoutAPortOrBytesSendNothing) {
    EXPECT_EQ(write_str("N\r\nP1\r\n"), 0);
    EXPECT_EQ(PortClose_Entry(), 0);
    EXPECT_EQ(PortClose_Entry(), 0);

    auto file = dir / "label.prn";
    ASSERT_EQ(open_target(file.string()), 0);
    // A port is open here, so the zeros come from the arguments: a null buffer, a zero length and
    // a negative length each count as nothing to send.
    EXPECT_EQ(PortWrite_Entry(1, 7, nullptr, 0), 0);
    EXPECT_EQ(PortWrite_Entry(1, 0, "N", 0), 0);
    EXPECT_EQ(PortWrite_Entry(1, -5, "N", 0), 0);
    EXPECT_EQ(read_file(file), "");
}

TEST_F(PortFile, SettingsOutOfRangeAreRefusedAndChangeNothing) {
    // Each row spoils one argument and leaves the others at 0. The all-zero call below is
    // accepted, so the refusal can only come from the spoiled one.
    const int bad_serial[][7] = {{16, 0, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0, 0}, {0, 6, 0, 0, 0, 0, 0},
                                 {0, 9, 0, 0, 0, 0, 0},  {0, 0, 3, 0, 0, 0, 0},  {0, 0, 0, 3, 0, 0, 0},
                                 {0, 0, 0, 0, 2, 0, 0},  {0, 0, 0, 0, 0, 2, 0},  {0, 0, 0, 0, 0, 0, -1}};
    for (const auto& s : bad_serial)
        EXPECT_EQ(PortSerialSet_Entry(s[0], s[1], s[2], s[3], s[4], s[5], s[6]), HALYARD_ERR_SETTING);
    EXPECT_EQ(PortSerialSet_Entry(0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(PortSerialSet_Entry(15, 7, 2, 2, 1, 1, 1), 0);
    // Returns the serial settings to zeros, since they would otherwise stay at 15, 7, 2, 2, 1, 1,
    // 1 for later tests in the process.
    EXPECT_EQ(PortSerialSet_Entry(0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(PortTimeSet_Entry(-1, 0, 0, 1000, 5000), HALYARD_ERR_SETTING);
    EXPECT_EQ(PortTimeSet_Entry(0, 0, 0, 1000, -1), HALYARD_ERR_SETTING);
}

// A FIFO stands in for a printer that takes its bytes slowly or goes away mid-label.
class PortFifo : public PortFile {
protected:
    void SetUp() override {
        PortFile::SetUp();
        fifo = dir / "printer.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader must exist before the port opens, because opening a FIFO for writing without
        // one blocks or fails. O_NONBLOCK lets this end open at once with no writer yet.
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(open_target(fifo.string()), 0);
    }
    void TearDown() override {
        PortFile::TearDown();
        // The value is -1 when set-up stopped early or a test closed the reader itself, which
        // prevents closing a descriptor twice.
        if (reader >= 0) close(reader);
    }
    // Reads in pieces with pauses, like a printer working through its buffer.
    std::string read_slowly(std::size_t total, std::size_t piece, std::chrono::milliseconds pause) {
        std::string got;
        std::vector<char> buf(piece);
        while (got.size() < total) {
            pollfd p{reader, POLLIN, 0};
            // The descriptor is non-blocking, so poll does the waiting. Two seconds of silence, an
            // error or end of file ends the loop with a short result, which the caller must
            // compare; the last read may also run past `total`.
            if (poll(&p, 1, 2000) <= 0) break;
            ssize_t n = read(reader, buf.data(), buf.size());
            if (n <= 0) break;
            got.append(buf.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(pause);
        }
        return got;
    }
    std::filesystem::path fifo;
    int reader = -1;
};

// The i / 251 term shifts the sequence so that it does not repeat every 256 bytes: byte 0 is 0,
// but byte 256 is (1792 + 1) & 0xFF = 1. Lost or swapped blocks therefore show up in a comparison.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST_F(PortFifo, ASlowReaderGetsEveryByteWithinTheTimeOut) {
    const std::string label = pattern(512 * 1024);
    std::string got;
    // The reader needs its own thread because the label is larger than the pipe's default buffer,
    // and the write could not finish with nobody reading. `got` is touched by the main thread only
    // after the join.
    std::thread printer([&] { got = read_slowly(label.size(), 64 * 1024, std::chrono::milliseconds(10)); });
    EXPECT_EQ(write_str(label), static_cast<int>(label.size()));
    printer.join();
    EXPECT_TRUE(got == label) << "received " << got.size() << " of " << label.size() << " bytes";
}

TEST_F(PortFifo, AStalledReaderEndsTheWriteAtItsTimeOut) {
    ASSERT_EQ(PortTimeSet_Entry(0, 0, 0, 0, 200), 0);  // 200 ms whatever the size
    const std::string label = pattern(1024 * 1024);
    auto start = std::chrono::steady_clock::now();
    int written = write_str(label);
    auto took = std::chrono::steady_clock::now() - start;
    // Nobody reads, yet the pipe's own buffer takes the first bytes, so the count lies strictly
    // between nothing and the whole label.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(label.size()));
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::seconds(3));
    // What did go through is the head of the label, in order.
    std::string got = read_slowly(static_cast<std::size_t>(written), 1 << 16, std::chrono::milliseconds(0));
    EXPECT_TRUE(got == label.substr(0, static_cast<std::size_t>(written)));
}

// 1 ms per started KiB on top of 100 ms per write: a larger label is given longer.
TEST_F(PortFifo, TheTimeOutGrowsWithTheWritesSize) {
    ASSERT_EQ(PortTimeSet_Entry(0, 0, 0, 1, 100), 0);
    struct Row {
        std::size_t kib;
        int limit_ms;
    };
    // The limits are 100 + 128 = 228 ms and 100 + 640 = 740 ms. Both labels exceed the pipe's
    // default buffer, so each write stalls until its limit. The second row uses the same port,
    // which must stay open after a timed-out write.
    for (const Row& r : {Row{128, 228}, Row{640, 740}}) {
        SCOPED_TRACE(r.kib);
        const std::string label = pattern(r.kib * 1024);
        auto start = std::chrono::steady_clock::now();
        int written = write_str(label);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(written, static_cast<int>(label.size()));
        EXPECT_GE(took, std::chrono::milliseconds(r.limit_ms - 10));
        EXPECT_LT(took, std::chrono::milliseconds(r.limit_ms + 1500));
        // Empties the pipe so that the next row starts with the same free room.
        read_slowly(static_cast<std::size_t>(written), 1 << 16, std::chrono::milliseconds(0));
    }
}

TEST_F(PortFifo, AReaderThatLeavesGivesAShortWriteNotSigpipe) {
    const std::string label = pattern(1024 * 1024);
    std::thread printer([&] {
        // Asking for 1 byte returns after the first read of at most 4096, so the reader closes
        // while most of the label is still unsent.
        read_slowly(1, 4096, std::chrono::milliseconds(0));
        close(reader);
        reader = -1;
    });
    int written = write_str(label);
    printer.join();
    EXPECT_LT(written, static_cast<int>(label.size()));
    // The process is alive and no SIGPIPE is left pending for it.
    sigset_t pending;
    // An unblocked SIGPIPE would already have ended the process, while a blocked one would remain
    // pending, so this check covers the second case.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// The progress bar goes to standard error only when that is a terminal; a
// pseudo-terminal stands in for it.
TEST_F(PortFifo, TheProcessDialogDrawsABarOnATerminalOnly) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal side can be opened only after grantpt and unlockpt have run on the master.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    int saved = dup(STDERR_FILENO);
    std::string screen;
    std::atomic<bool> done{false};
    // Keeps draining the terminal during the write so that the bar's output cannot fill its
    // buffer. The 20 ms poll limit lets the loop notice `done`.
    std::thread terminal([&] {
        char buf[4096];
        while (!done) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
            }
        }
    });

    const std::string label = pattern(1024 * 1024);
    auto send_slowly = [&] {
        // 1 MiB in pieces of at most 64 KiB takes at least 16 reads with a 40 ms pause after each,
        // so the transfer lasts 640 ms or more.
        std::thread printer([&] { read_slowly(label.size(), 64 * 1024, std::chrono::milliseconds(40)); });
        int n = write_str(label);
        printer.join();
        return n;
    };

    OpenProcessDlg();
    // Standard error is redirected only around the write and restored before the checks, so other
    // messages do not end up on the captured screen.
    dup2(tty, STDERR_FILENO);
    int written = send_slowly();
    dup2(saved, STDERR_FILENO);
    CloseProcessDlg();
    // Leaves more than one 20 ms poll round for the last output to be collected before the thread
    // is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    terminal.join();
    EXPECT_EQ(written, static_cast<int>(label.size()));
    ASSERT_FALSE(screen.empty()) << "no progress bar on the terminal";
    EXPECT_NE(screen.find("Sending label ["), std::string::npos) << escaped(screen);
    EXPECT_NE(screen.find("100%  1048576/1048576 bytes"), std::string::npos) << escaped(screen);
    EXPECT_EQ(screen.back(), '\n') << "the bar's line is ended when the write returns";

    // With standard error a plain file nothing is written at all.
    auto err_file = dir / "stderr.txt";
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dialog is switched on again, so an empty file shows that the kind of output decides, not
    // a closed dialog.
    OpenProcessDlg();
    dup2(err, STDERR_FILENO);
    written = send_slowly();
    dup2(saved, STDERR_FILENO);
    CloseProcessDlg();
    EXPECT_EQ(written, static_cast<int>(label.size()));
    EXPECT_EQ(read_file(err_file), "");
    close(err);
    close(saved);
    close(tty);
    close(master);
}

}  // namespace

// The port library against a pseudo-terminal standing in for a serial line.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

// A pseudo-terminal keeps the speed, the stop bits and the flow control it is given but
// always reports 8 bits without parity, so the test also records what the port library
// asked of the tty: this definition comes first in the process and hands on to the C
// library's own.
namespace {
std::mutex requested_lock;
termios requested_termios{};
bool requested_any = false;
}  // namespace

extern "C" __attribute__((visibility("default"))) int tcsetattr(int fd, int action, const termios* t) {
    using Real = int (*)(int, int, const termios*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    if (t) {
        std::lock_guard<std::mutex> hold(requested_lock);
        requested_termios = *t;
        requested_any = true;
    }
    return real ? real(fd, action, t) : -1;
}

namespace {

termios last_request() {
    std::lock_guard<std::mutex> hold(requested_lock);
    EXPECT_TRUE(requested_any);
    return requested_termios;
}

class PortSerial : public ::testing::Test {
protected:
    void SetUp() override {
        PortTimeSet_Entry(0, 0, 0, 1000, 5000);
        PortSerialSet_Entry(0, 0, 0, 0, 0, 0, 0);
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        // Held open so the line's settings can be read back while the port has it.
        slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }
    void TearDown() override {
        PortClose_Entry();
        PortSerialSet_Entry(0, 0, 0, 0, 0, 0, 0);
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    termios line() {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    std::string read_master(std::size_t want) {
        std::string got;
        char buf[4096];
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) break;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    int master = -1, slave = -1;
    std::string slave_path;
};

struct Line {
    speed_t speed;
    tcflag_t size;  // CS7 or CS8
    char parity;    // 'N', 'O', 'E'
    int stop_bits;
    bool xon_xoff, rts_cts;
};

// With `framing` false the data bits and the parity are left out (a pty's read-back).
::testing::AssertionResult line_is(const termios& t, const Line& want, bool framing = true) {
    char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    Line got{cfgetospeed(&t), t.c_cflag & CSIZE, parity, (t.c_cflag & CSTOPB) ? 2 : 1,
             (t.c_iflag & IXON) && (t.c_iflag & IXOFF), (t.c_cflag & CRTSCTS) != 0};
    if (!framing) {
        got.size = want.size;
        got.parity = want.parity;
    }
    if (got.speed == want.speed && cfgetispeed(&t) == want.speed && got.size == want.size &&
        got.parity == want.parity && got.stop_bits == want.stop_bits && got.xon_xoff == want.xon_xoff &&
        got.rts_cts == want.rts_cts)
        return ::testing::AssertionSuccess();
    auto show = [](const Line& l) {
        return "speed " + std::to_string(l.speed) + " bits " + (l.size == CS7 ? "7" : "8") + " parity " + l.parity +
               " stop " + std::to_string(l.stop_bits) + " xon " + std::to_string(l.xon_xoff) + " rts " +
               std::to_string(l.rts_cts);
    };
    return ::testing::AssertionFailure() << "line has " << show(got) << ", wanted " << show(want);
}

TEST_F(PortSerial, SettingsAndTargetOptionsReachTheLine) {
    struct Row {
        int s[7];
        int selector;
        const char* options;  // appended to serial:DEVICE; nullptr opens the bare device path
        Line want;
    };
    const Row rows[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 10, "", {B9600, CS8, 'N', 1, false, false}},
        {{8, 7, 2, 2, 1, 0, 0}, 10, "", {B19200, CS7, 'E', 2, true, false}},
        {{11, 8, 1, 1, 0, 1, 0}, 10, "", {B115200, CS8, 'O', 1, false, true}},
        {{1, 0, 0, 0, 0, 0, 0}, 10, "", {B110, CS8, 'N', 1, false, false}},
        {{15, 0, 0, 0, 0, 0, 0}, 10, "", {B921600, CS8, 'N', 1, false, false}},
        {{0, 0, 0, 0, 0, 0, 1}, 10, "", {B9600, CS8, 'N', 1, false, false}},
        // Options win over the settings, one by one.
        {{8, 7, 2, 2, 1, 0, 0}, 10, "?baud=4800+bits=8+parity=none+flow=hard", {B4800, CS8, 'N', 2, false, true}},
        {{0, 0, 0, 0, 0, 0, 0}, 10, "?baud=57600&parity=odd&stop=2&flow=soft", {B57600, CS8, 'O', 2, true, false}},
        {{6, 0, 0, 0, 0, 1, 0}, 10, "?flow=none", {B4800, CS8, 'N', 1, false, false}},
        {{0, 0, 0, 0, 0, 0, 0}, 10, "?BAUD=38400+Parity=Even", {B38400, CS8, 'E', 1, false, false}},
        // A serial selector sets up a bare device path as a serial line.
        {{9, 7, 1, 0, 0, 0, 0}, 1, nullptr, {B38400, CS7, 'O', 1, false, false}},
    };
    for (const Row& r : rows) {
        std::string target = r.options ? "serial:" + slave_path + r.options : slave_path;
        SCOPED_TRACE(target);
        ASSERT_EQ(PortSerialSet_Entry(r.s[0], r.s[1], r.s[2], r.s[3], r.s[4], r.s[5], r.s[6]), 0);
        ASSERT_EQ(PortOpen_Entry(r.selector, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
        termios t = line();
        EXPECT_TRUE(line_is(last_request(), r.want));
        EXPECT_TRUE(line_is(t, r.want, false)) << "the tty did not keep the settings";
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not raw";
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output is post-processed";
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        PortClose_Entry();
    }
}

TEST_F(PortSerial, NewSettingsApplyAtOnceUnderTheTargetsOptions) {
    std::string target = "serial:" + slave_path + "?baud=4800";
    ASSERT_EQ(PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_TRUE(line_is(line(), {B4800, CS8, 'N', 1, false, false}));
    ASSERT_EQ(PortSerialSet_Entry(11, 7, 2, 2, 0, 1, 0), 0);
    EXPECT_TRUE(line_is(last_request(), {B4800, CS7, 'E', 2, false, true}));
    EXPECT_TRUE(line_is(line(), {B4800, CS7, 'E', 2, false, true}, false));
    PortClose_Entry();

    // And the same settings are there for the next open.
    target = "serial:" + slave_path;
    ASSERT_EQ(PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_TRUE(line_is(last_request(), {B115200, CS7, 'E', 2, false, true}));
    EXPECT_TRUE(line_is(line(), {B115200, CS7, 'E', 2, false, true}, false));
}

TEST_F(PortSerial, BytesCrossTheLineUnchanged) {
    // LF, CR, XON, XOFF, DEL and high bytes must not be translated or eaten.
    std::string label = "N\r\nA50,100,0,3,1,1,N,\"x\"\n\r\x11\x13\x7F\x80\xFF\x03\x1A\x04P1\r\n";
    label += std::string(1, '\0');
    for (const char* options : {"", "?flow=dtrdsr"}) {
        SCOPED_TRACE(options);
        std::string target = "serial:" + slave_path + options;
        ASSERT_EQ(PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
        EXPECT_EQ(PortWrite_Entry(1, static_cast<int>(label.size()), label.data(), 1), static_cast<int>(label.size()));
        EXPECT_TRUE(same_bytes(label, read_master(label.size())));
        PortClose_Entry();
    }
}

// A line's transfer time counts towards the time-out: at 4000000 baud 8N1, 128 KiB need
// about 0.33 s, so even a time-out of 1 ms per write is stretched to about 0.49 s before
// a printer that stops taking bytes (the master never reads) ends the write.
TEST_F(PortSerial, TheTimeOutGrowsWithTheLinesTransferTime) {
    ASSERT_EQ(PortTimeSet_Entry(0, 0, 0, 0, 1), 0);
    std::string target = "serial:" + slave_path + "?baud=4000000";
    ASSERT_EQ(PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    const std::string label(128 * 1024, 'x');
    auto start = std::chrono::steady_clock::now();
    int written = PortWrite_Entry(1, static_cast<int>(label.size()), label.data(), 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(label.size()));
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace

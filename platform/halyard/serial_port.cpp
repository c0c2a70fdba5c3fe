// Serial ports: a tty in raw mode, set up with termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "halyard.h"
#include "port.h"

namespace halyard {

namespace {

// Pseudo-terminal slaves (Unix 98 majors 136-143, the old BSD ones 3) have no framing: the
// kernel always reports 8 bits without parity for them, whatever was asked.
bool is_pseudo_terminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

int configure(int fd, const SerialSettings& s) {
    speed_t speed = baud_constant(s.baud);
    if (speed == 0) return HALYARD_ERR_SERIAL;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return HALYARD_ERR_SERIAL;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | (s.data_bits == 7 ? CS7 : CS8);
    if (s.parity != 'N') tio.c_cflag |= PARENB | (s.parity == 'O' ? PARODD : 0);
    if (s.stop_bits == 2) tio.c_cflag |= CSTOPB;
    if (s.rts_cts) tio.c_cflag |= CRTSCTS;
    // Without a handshake on the modem lines the port must not wait for carrier.
    if (s.rts_cts || s.dtr_dsr) tio.c_cflag &= ~CLOCAL;
    else tio.c_cflag |= CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xon_xoff) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return HALYARD_ERR_SERIAL;
    int r;
    do {
        // TCSANOW: waiting for the queue to drain could hang on a line held by flow control.
        r = tcsetattr(fd, TCSANOW, &tio);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return HALYARD_ERR_SERIAL;

    // tcsetattr succeeds when any part was taken, and a driver that cannot do a setting
    // quietly reports what it does instead: read back what the tty holds now, so a
    // 7-bit printer is never sent 8-bit frames.
    termios got{};
    if (tcgetattr(fd, &got) != 0) return HALYARD_ERR_SERIAL;
    tcflag_t cmask = CSTOPB | CRTSCTS;
    if (!is_pseudo_terminal(fd)) cmask |= CSIZE | PARENB | PARODD;
    if ((got.c_cflag & cmask) != (tio.c_cflag & cmask) || (got.c_iflag & (IXON | IXOFF)) != (tio.c_iflag & (IXON | IXOFF)) ||
        cfgetospeed(&got) != speed)
        return HALYARD_ERR_SERIAL;

    if (s.dtr_dsr) {
        int dtr = TIOCM_DTR;
        ioctl(fd, TIOCMBIS, &dtr);  // a tty without modem lines has no DTR to raise
    }
    return HALYARD_OK;
}

// Sending only while the printer holds DSR up. A tty without modem lines answers
// TIOCMGET with an error; there is nothing to wait for then.
bool dsr_ready(int fd, const Deadline& d) {
    for (;;) {
        int lines = 0;
        if (ioctl(fd, TIOCMGET, &lines) != 0 || (lines & TIOCM_DSR)) return true;
        if (d.passed()) return false;
        int wait_ms = d.poll_ms();
        if (wait_ms < 0 || wait_ms > 10) wait_ms = 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
}

class SerialPort : public Port {
public:
    SerialPort(int fd, const SerialOverrides& o, const SerialSettings& s) : fd_(fd), overrides_(o), settings_(s) {}
    ~SerialPort() override { close(fd_); }

    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        // About a tenth of a second of line time per write(), so the DSR check and the
        // progress bar follow the line rather than the kernel's buffer.
        std::size_t chunk = settings_.dtr_dsr ? 64 : std::max<std::size_t>(64, settings_.baud / 100);
        long long done = write_fd(fd_, bytes, count, ctx, chunk, settings_.dtr_dsr ? dsr_ready : nullptr);
        if (ctx.drain) done -= drain(ctx);
        return done;
    }

    long long line_time_ms(long long count) const override {
        long long bits = 1 + settings_.data_bits + (settings_.parity != 'N') + settings_.stop_bits;
        return count * bits * 1000 / settings_.baud;
    }

    int settings_changed(const SerialSettings& s) override {
        SerialSettings next = overrides_.applied_to(s);
        int rc = configure(fd_, next);
        if (rc == HALYARD_OK) settings_ = next;
        return rc;
    }

private:
    // Waits until the line has sent its output queue. Returns how many bytes were
    // still queued when the deadline passed; those are discarded, not sent late.
    long long drain(WriteContext& ctx) {
        for (;;) {
            int queued = 0;
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
            if (queued <= 0) return 0;
            if (ctx.deadline.passed()) {
                tcflush(fd_, TCOFLUSH);
                return queued;
            }
            long long need = std::max<long long>(1, line_time_ms(queued));
            int wait_ms = static_cast<int>(std::min<long long>(need, 20));
            int left = ctx.deadline.poll_ms();
            if (left >= 0) wait_ms = std::min(wait_ms, std::max(left, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
    }

    int fd_;
    SerialOverrides overrides_;
    SerialSettings settings_;
};

}  // namespace

int open_serial_port(const Target& t, const SerialSettings& current, std::unique_ptr<Port>& out) {
    int fd;
    do {
        fd = open(t.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_failed(t, errno);
    if (!isatty(fd)) {
        close(fd);
        return fail(t, HALYARD_ERR_SERIAL, "not a serial port (not a tty)");
    }
    SerialSettings s = t.serial.applied_to(current);
    errno = 0;
    if (int rc = configure(fd, s)) {
        const int err = errno;
        close(fd);
        std::string why = "the tty does not take " + decimal(s.baud) + " baud, " + decimal(s.data_bits) + " bits, parity " +
                          (s.parity == 'N' ? "none" : s.parity == 'O' ? "odd" : "even") + ", " + decimal(s.stop_bits) +
                          " stop bit" + (s.stop_bits == 2 ? "s" : "");
        if (err != 0) why += ": " + system_reason(err);
        return fail(t, rc, why);
    }
    tcflush(fd, TCIOFLUSH);  // nothing left over from whoever used the line before
    out = std::make_unique<SerialPort>(fd, t.serial, s);
    return HALYARD_OK;
}

}  // namespace halyard

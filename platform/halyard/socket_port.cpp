// Raw TCP to a printer's data port.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "halyard.h"
#include "port.h"
#include "resolve.h"

namespace halyard {

namespace {

// One connection attempt per address, in the resolver's order, all within one deadline.
// `last_error` gets the errno of the last attempt that failed (ETIMEDOUT when the time ran
// out first).
int connect_to(const std::vector<Address>& addrs, const Deadline& d, int& fd_out, int* last_error = nullptr) {
    int rc = HALYARD_ERR_CONNECT;
    int failure = ETIMEDOUT;
    for (const Address& a : addrs) {
        if (d.passed()) break;
        int fd = socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        int r = connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
        if (r != 0) failure = errno;
        if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            int pr;
            while ((pr = poll(&p, 1, d.poll_ms())) < 0 && errno == EINTR) {
            }
            int err = 0;
            socklen_t len = sizeof err;
            failure = ETIMEDOUT;
            if (pr == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0) {
                if (err == 0) r = 0;
                else failure = err;
            }
        }
        if (last_error) *last_error = failure;
        if (r == 0) {
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            fd_out = fd;
            return HALYARD_OK;
        }
        close(fd);
    }
    return rc;
}

Deadline connect_deadline(int timeout_ms) { return {Clock::now() + std::chrono::milliseconds(timeout_ms)}; }

class SocketPort : public Port {
public:
    SocketPort(int fd, std::vector<Address> addrs, bool wait_eof, std::string name)
        : fd_(fd), addrs_(std::move(addrs)), wait_eof_(wait_eof), name_(std::move(name)) {}
    ~SocketPort() override { drop(); }

    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        if (fd_ >= 0 && peer_closed()) drop();
        // The addresses found at open serve every reconnect: no name lookup between jobs.
        if (fd_ < 0 && connect_to(addrs_, connect_deadline(ctx.connect_timeout_ms), fd_) != HALYARD_OK) {
            fd_ = -1;
            set_cause(name_ + ": no connection to the printer for the job");
            return 0;
        }
        // The socket is non-blocking, so the shared loop waits for room up to the deadline;
        // EPIPE or ECONNRESET end the write short.
        long long done = write_fd(fd_, bytes, count, ctx, 64 * 1024);
        if (done < count) {
            set_cause(name_ + ": the connection took " + std::to_string(done) + " of " + std::to_string(count) +
                      " bytes before " + (ctx.deadline.passed() ? "the write time-out" : "it broke"));
            drop();  // the next job connects anew
            return wait_eof_ ? 0 : done;
        }
        if (!wait_eof_) return done;
        // The bytes having left this machine says nothing about the printer: one that
        // takes part of a job and closes, or resets, has lost the rest. The job counts only
        // once the printer, having read to our end, closes its side.
        const char* why = printer_took_all(ctx.deadline);
        drop();
        if (why) set_cause(name_ + ": " + why);
        return why ? 0 : count;
    }

private:
    void drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Waits until the printer has acknowledged every byte of the job (the send queue is
    // empty) with no reset: nullptr then, why not on a reset, an error or the deadline. This
    // comes before the shutdown of our side: a printer that closed its own side early
    // and then drops the connection with the job half read resets it, and once both sides
    // are shut down that reset finds no connection and is lost.
    const char* printer_acknowledged_all(const Deadline& d) {
        static const char* const reset = "the printer reset the connection before it had taken the whole job";
        auto pause = std::chrono::milliseconds(1);
        bool peer_done = false;  // the printer closed its side: nothing more to read
        for (;;) {
            int queued = 0;
            if (ioctl(fd_, SIOCOUTQ, &queued) != 0) queued = 0;  // no such count here: rely on the close
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return reset;
            pollfd p{fd_, 0, 0};
            if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return reset;
            if (queued == 0) return nullptr;
            if (d.passed()) return "the printer had not taken the whole job when the write time-out passed";
            int left = d.poll_ms();
            int wait = left < 0 ? static_cast<int>(pause.count()) : std::min(left, static_cast<int>(pause.count()));
            // Whatever the printer says meanwhile (status replies) is read and dropped.
            p = pollfd{fd_, static_cast<short>(peer_done ? 0 : POLLIN), 0};
            if (poll(&p, 1, wait) == 1 && (p.revents & POLLIN)) {
                unsigned char scratch[4096];
                ssize_t n;
                while ((n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT)) > 0) {
                }
                peer_done = n == 0;
            }
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    // Ends our side of the job and waits for the printer to close its own: nullptr on a
    // clean close before the deadline, why not on a reset, an error or the time running
    // out. Whatever the printer says meanwhile (status replies) is read and dropped.
    const char* printer_took_all(const Deadline& d) {
        if (const char* why = printer_acknowledged_all(d)) return why;
        static const char* const reset = "the printer reset the connection at the end of the job";
        if (shutdown(fd_, SHUT_WR) != 0) return reset;
        for (;;) {
            if (d.passed())
                return "the printer took the job but did not close the connection within the write time-out "
                       "(waiteof=false is for printers that keep it open)";
            pollfd p{fd_, POLLIN | POLLRDHUP, 0};
            int r = poll(&p, 1, d.poll_ms());
            if (r < 0) {
                if (errno == EINTR) continue;
                return reset;
            }
            if (r == 0) continue;  // the deadline check above ends the wait
            unsigned char scratch[4096];
            ssize_t n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0) return nullptr;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return reset;  // ECONNRESET: the printer dropped what it had not read
            }
        }
    }

    // Whether the printer closed its end since the last job. What the printer sent back
    // (status replies) is read and dropped on the way, so it cannot fill our receive
    // window and stall the connection.
    bool peer_closed() {
        for (;;) {
            pollfd p{fd_, POLLIN | POLLRDHUP, 0};
            int r = poll(&p, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return r < 0;
            if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return true;
            unsigned char scratch[4096];
            ssize_t n = recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno != EAGAIN && errno != EWOULDBLOCK;
            }
        }
    }

    int fd_;
    std::vector<Address> addrs_;
    bool wait_eof_;
    std::string name_;  // the target, for causes
};

}  // namespace

int open_socket_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    // The name lookup and the connection share the one connect time-out.
    Deadline d = connect_deadline(connect_timeout_ms);
    std::vector<Address> addrs;
    if (int rc = resolve_bounded(t.host, t.port, *d.at, addrs)) {
        if (rc != HALYARD_ERR_RESOLVE) return rc;
        return fail(t, rc, d.passed() ? "no answer from the name server for " + t.host + " within " +
                                            decimal(connect_timeout_ms) + " ms"
                                      : "host name " + t.host + " not found");
    }
    int fd = -1;
    int err = ETIMEDOUT;
    if (int rc = connect_to(addrs, d, fd, &err)) {
        if (err == ETIMEDOUT) return fail(t, rc, "no connection within " + decimal(connect_timeout_ms) + " ms");
        return fail(t, rc, system_reason(err));
    }
    out = std::make_unique<SocketPort>(fd, std::move(addrs), t.wait_eof, t.text);
    return HALYARD_OK;
}

}  // namespace halyard

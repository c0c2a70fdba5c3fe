// Raw TCP to a printer's data port.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "halyard.h"
#include "port.h"

namespace halyard {

namespace {

// One connection attempt per address the name resolves to, all within one time-out.
int connect_to(const std::string& host, int port, int timeout_ms, int& fd_out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    std::string service = decimal(port);
    int g = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (g == EAI_MEMORY) return HALYARD_ERR_MEMORY;
    if (g != 0 || !list) return HALYARD_ERR_RESOLVE;

    Deadline d{Clock::now() + std::chrono::milliseconds(timeout_ms)};
    int rc = HALYARD_ERR_CONNECT;
    for (addrinfo* a = list; a && !d.passed(); a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            int pr;
            while ((pr = poll(&p, 1, d.poll_ms())) < 0 && errno == EINTR) {
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (pr == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
        }
        if (r == 0) {
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            fd_out = fd;
            rc = HALYARD_OK;
            break;
        }
        close(fd);
    }
    freeaddrinfo(list);
    return rc;
}

class SocketPort : public Port {
public:
    SocketPort(int fd, std::string host, int port) : fd_(fd), host_(std::move(host)), port_(port) {}
    ~SocketPort() override {
        if (fd_ >= 0) close(fd_);
    }

    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        if (fd_ < 0 || peer_closed()) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
            if (connect_to(host_, port_, ctx.connect_timeout_ms, fd_) != HALYARD_OK) {
                fd_ = -1;
                return 0;
            }
        }
        // The socket is non-blocking, so the shared loop waits for room up to the deadline;
        // EPIPE or ECONNRESET end the write short, and the next job connects anew.
        return write_fd(fd_, bytes, count, ctx, 64 * 1024);
    }

private:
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
    std::string host_;
    int port_;
};

}  // namespace

int open_socket_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    int fd = -1;
    if (int rc = connect_to(t.host, t.port, connect_timeout_ms, fd)) return rc;
    out = std::make_unique<SocketPort>(fd, t.host, t.port);
    return HALYARD_OK;
}

}  // namespace halyard

// Files and character devices, and the write loop they share with serial ports.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "halyard.h"
#include "port.h"

namespace halyard {

SigpipeGuard::SigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
}

SigpipeGuard::~SigpipeGuard() {
    if (!blocked_) return;
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

int Deadline::poll_ms() const {
    if (!at) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool wait_writable(int fd, const Deadline& d) {
    for (;;) {
        if (d.passed()) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, d.poll_ms());
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) continue;  // the loop's deadline check ends it
        // POLLERR/POLLHUP: let the next write() report what went wrong.
        return true;
    }
}

namespace {

class FdPort : public Port {
public:
    explicit FdPort(int fd) : fd_(fd) {}
    ~FdPort() override { close(fd_); }
    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        return write_fd(fd_, bytes, count, ctx, 64 * 1024);
    }

private:
    int fd_;
};

int open_fd(const Target& t, int flags, std::unique_ptr<Port>& out) {
    int fd;
    do {
        fd = open(t.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_failed(t, errno);
    out = std::make_unique<FdPort>(fd);
    return HALYARD_OK;
}

}  // namespace

int open_failed(const Target& t, int err) {
    // A device node that is missing, or whose hardware is not there, is one thing to the user.
    bool device = t.kind != TargetKind::File;
    // A serial port without its hardware answers open() with EIO.
    bool no_hardware = err == ENXIO || err == ENODEV || (t.kind == TargetKind::Serial && err == EIO);
    if (device && (err == ENOENT || no_hardware)) return fail(t, HALYARD_ERR_OPEN, "no such device");
    return fail(t, err == ENOMEM ? HALYARD_ERR_MEMORY : HALYARD_ERR_OPEN, system_reason(err));
}

long long write_fd(int fd, const unsigned char* bytes, long long count, WriteContext& ctx, std::size_t chunk,
                   bool (*ready)(int fd, const Deadline&)) {
    SigpipeGuard guard;
    long long done = 0;
    while (done < count) {
        if (ready && !ready(fd, ctx.deadline)) break;
        std::size_t n = static_cast<std::size_t>(std::min<long long>(count - done, static_cast<long long>(chunk)));
        ssize_t w = ::write(fd, bytes + done, n);
        if (w > 0) {
            done += w;
            if (ctx.progress) ctx.progress->update(done);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_writable(fd, ctx.deadline)) break;
            continue;
        }
        if (w < 0) ctx.error = errno;
        break;  // ENOSPC, EPIPE, EIO, ... or a device that takes nothing
    }
    return done;
}

int open_file_port(const Target& t, std::unique_ptr<Port>& out) {
    return open_fd(t, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, out);
}

// A device is never created: a mistyped /dev/ name must not leave a plain file there
// that would later hide the real device.
int open_device_port(const Target& t, std::unique_ptr<Port>& out) {
    return open_fd(t, O_WRONLY | O_APPEND, out);
}

}  // namespace halyard

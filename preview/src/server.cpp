// The raw TCP printer: what the label library's socket:// target talks to.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "krompreview/preview.h"

namespace krompreview {

namespace {

constexpr int kPollMs = 100;
// A job ends when the connection closes, or when the sender has paused this long after
// sending something (the library keeps its connection open from one label to the next).
constexpr int kJobPauseMs = 500;
// A connection that sends nothing for this long is closed (the library connects again when it
// finds its connection closed); so is an idle one when another sender is waiting.
constexpr int kIdleCloseMs = 5 * 60 * 1000;

bool split_host_port(const std::string& s, std::string& host, std::string& port) {
    std::size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon + 1 >= s.size()) return false;
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return true;
}

std::string name_of(const sockaddr* a, socklen_t len) {
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    getnameinfo(a, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    std::string name;
    if (std::strchr(host, ':')) {
        name += '[';
        name += host;
        name += ']';
    } else {
        name = host;
    }
    name += ':';
    name += serv;
    return name;
}

bool someone_waiting(int lfd) {
    pollfd p{lfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

std::size_t label_bytes(const Label& l) {
    std::size_t n = sizeof l + l.bits.size() + l.summary.size();
    for (const auto& it : l.items) n += sizeof it + it.text.size() + it.command.size();
    return n;
}

// One connection's job as it arrives: its bytes (up to the bound), the labels not yet handed on,
// and where it started in the printer's input.
class JobInProgress {
public:
    JobInProgress(std::string peer, Printer& printer, const std::function<void(const Job&)>& on_job,
                  const RawLimits& limits, std::uint64_t& jobs)
        : printer_(printer), on_job_(on_job), limits_(limits), jobs_(jobs) {
        job_.peer = std::move(peer);
    }

    bool empty() const { return !started_; }

    void take(const std::uint8_t* data, std::size_t n) {
        if (!started_) start();
        job_.stream_size += n;
        if (!job_.stream_cut && job_.stream.size() + n <= limits_.max_job_stream) {
            job_.stream.insert(job_.stream.end(), data, data + n);
        } else if (!job_.stream_cut) {
            job_.stream_cut = true;
            std::vector<std::uint8_t>().swap(job_.stream);
        }
        printer_.feed(data, n, sink_);
    }

    // Hands on what is pending; with done the job ends (closed: the stream ended too).
    void deliver(bool done, bool closed) {
        if (closed) printer_.finish(sink_);
        for (auto& m : printer_.take_messages()) {
            // From the job's first byte: a message about a line begun before it counts from 0.
            m.offset = m.offset > base_offset_ ? m.offset - base_offset_ : 0;
            m.line = m.line > base_line_ ? m.line - base_line_ + 1 : 1;
            job_.messages.push_back(std::move(m));
        }
        if (!started_ && job_.messages.empty() && job_.labels.empty()) return;
        job_.done = done;
        if (on_job_) on_job_(job_);
        job_.labels.clear();
        job_.messages.clear();
        pending_ = 0;
        if (done) {
            started_ = false;
            job_.stream.clear();
            job_.stream_size = 0;
            job_.stream_cut = false;
        }
    }

    // A job that failed on the way (out of memory): its end, with why.
    void fail(const std::string& why) {
        job_.labels.clear();
        job_.messages.push_back({job_.stream_size, 0, why});
        pending_ = 0;
        deliver(true, false);
    }

private:
    void start() {
        started_ = true;
        job_.number = ++jobs_;
        job_.when = std::time(nullptr);
        base_offset_ = printer_.bytes_read();
        base_line_ = printer_.line_now();
    }

    Printer& printer_;
    const std::function<void(const Job&)>& on_job_;
    const RawLimits& limits_;
    std::uint64_t& jobs_;
    Job job_;
    bool started_ = false;
    std::uint64_t base_offset_ = 0;
    std::uint32_t base_line_ = 1;
    std::size_t pending_ = 0;
    // Labels go out in parts as they are made: a job never holds more than a part of them.
    const LabelSink sink_ = [this](Label&& l) {
        pending_ += label_bytes(l);
        job_.labels.push_back(std::move(l));
        if (pending_ >= limits_.max_part_bytes) deliver(false, false);
        return true;
    };
};

// Reads one connection until it closes or stop is set; every pause after data ends a job.
void serve_connection(int fd, int lfd, const std::string& peer, Printer& printer,
                      const std::function<void(const Job&)>& on_job, const std::atomic<bool>& stop,
                      const RawLimits& limits, std::uint64_t& jobs) {
    JobInProgress job(peer, printer, on_job, limits, jobs);
    try {
        int idle_ms = 0;
        std::vector<std::uint8_t> buf(64 * 1024);
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, kPollMs);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) break;
            if (r == 0) {
                idle_ms += kPollMs;
                if (idle_ms >= kJobPauseMs && !job.empty()) job.deliver(true, false);
                if (idle_ms >= kIdleCloseMs || (idle_ms >= kJobPauseMs && someone_waiting(lfd))) break;
                continue;
            }
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            idle_ms = 0;
            job.take(buf.data(), static_cast<std::size_t>(n));
        }
        job.deliver(true, true);
    } catch (const std::bad_alloc&) {
        try {
            job.fail("the job ran out of memory; the rest of it is not rendered");
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            job.fail(std::string("the job failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace

RawListener::~RawListener() {
    if (fd_ >= 0) close(fd_);
}

bool RawListener::listen(const std::string& host_port, std::string& error) {
    std::string host, port;
    if (!split_host_port(host_port, host, port)) {
        error = "listen address \"" + host_port + "\" is not HOST:PORT";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (int g = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list)) {
        error = "cannot resolve " + host_port + ": " + gai_strerror(g);
        return false;
    }
    int fd = -1, err = 0;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 16) == 0) break;
        err = errno;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) {
        error = "cannot listen on " + host_port + ": " + std::strerror(err);
        return false;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    address_ = name_of(reinterpret_cast<sockaddr*>(&a), len);
    return true;
}

std::string RawListener::address() const { return address_; }

void RawListener::serve(Printer& printer, const std::function<void(const Job&)>& on_job,
                        const std::atomic<bool>& stop, const RawLimits& limits) {
    std::uint64_t jobs = 0;
    while (fd_ >= 0 && !stop.load()) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, kPollMs);
        if (r <= 0) continue;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One connection at a time, as a printer takes its jobs in turn.
        serve_connection(fd, fd_, name_of(reinterpret_cast<sockaddr*>(&addr), len), printer, on_job, stop, limits, jobs);
        close(fd);
    }
}

int serve_raw(const std::string& host_port, Printer& printer, const std::function<void(const Job&)>& on_job,
              const std::atomic<bool>& stop) {
    RawListener listener;
    std::string error;
    if (!listener.listen(host_port, error)) {
        std::fprintf(stderr, "krom-preview: %s\n", error.c_str());
        return 1;
    }
    listener.serve(printer, on_job, stop);
    return 0;
}

}  // namespace krompreview

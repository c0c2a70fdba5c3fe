// The raw TCP printer: what the label library's socket:// target talks to.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string peer_name(const sockaddr_storage& a) {
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + serv;
}

int listen_on(const std::string& host_port) {
    std::string host, port;
    if (!split_host_port(host_port, host, port)) {
        std::fprintf(stderr, "krom-preview: listen address \"%s\" is not HOST:PORT\n", host_port.c_str());
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (int g = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list)) {
        std::fprintf(stderr, "krom-preview: cannot resolve %s: %s\n", host_port.c_str(), gai_strerror(g));
        return -1;
    }
    int fd = -1, err = 0;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 16) == 0) break;
        err = errno;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) std::fprintf(stderr, "krom-preview: cannot listen on %s: %s\n", host_port.c_str(), std::strerror(err));
    return fd;
}

void deliver(Job& job, Printer& printer, const std::function<void(const Job&)>& on_job, bool closed) {
    if (closed) {
        auto rest = printer.finish();
        job.labels.insert(job.labels.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    }
    auto messages = printer.take_messages();
    job.messages.insert(job.messages.end(), messages.begin(), messages.end());
    if (!job.stream.empty() || !job.labels.empty() || !job.messages.empty()) {
        if (on_job) on_job(job);
    }
    job.labels.clear();
    job.messages.clear();
    job.stream.clear();
    job.when = std::time(nullptr);
}

bool someone_waiting(int lfd) {
    pollfd p{lfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Reads one connection until it closes or stop is set; every pause after data ends a job.
void serve_connection(int fd, int lfd, const std::string& peer, Printer& printer,
                      const std::function<void(const Job&)>& on_job, const std::atomic<bool>& stop) {
    Job job;
    job.peer = peer;
    job.when = std::time(nullptr);
    int idle_ms = 0;
    std::vector<std::uint8_t> buf(64 * 1024);
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) {
            idle_ms += kPollMs;
            if (idle_ms >= kJobPauseMs && !job.stream.empty()) deliver(job, printer, on_job, false);
            if (idle_ms >= kIdleCloseMs || (idle_ms >= kJobPauseMs && someone_waiting(lfd))) break;
            continue;
        }
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        idle_ms = 0;
        if (job.stream.empty()) job.when = std::time(nullptr);
        job.stream.insert(job.stream.end(), buf.begin(), buf.begin() + n);
        auto labels = printer.feed(buf.data(), static_cast<std::size_t>(n));
        job.labels.insert(job.labels.end(), std::make_move_iterator(labels.begin()), std::make_move_iterator(labels.end()));
    }
    deliver(job, printer, on_job, true);
}

}  // namespace

int serve_raw(const std::string& host_port, Printer& printer, const std::function<void(const Job&)>& on_job,
              const std::atomic<bool>& stop) {
    int lfd = listen_on(host_port);
    if (lfd < 0) return 1;
    while (!stop.load()) {
        pollfd p{lfd, POLLIN, 0};
        int r = poll(&p, 1, kPollMs);
        if (r <= 0) continue;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One connection at a time, as a printer takes its jobs in turn.
        serve_connection(fd, lfd, peer_name(addr), printer, on_job, stop);
        close(fd);
    }
    close(lfd);
    return 0;
}

}  // namespace krompreview

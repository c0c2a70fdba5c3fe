#include "connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace krompreview::web {

namespace {

using Clock = std::chrono::steady_clock;

// What a closing connection reads and drops at most, so that its client sees the answer.
constexpr std::size_t kMaxDrain = 128u << 20;
// A read waits in steps of this much, to see a stopping server.
constexpr int kPollStepMs = 200;

// One open connection, as the address registry sees it.
struct Conn {
    int fd = -1;
    std::string address;
    std::atomic<bool> waiting{false};   // blocked until its client sends something
    std::atomic<bool> evicted{false};
    bool body_timed_out = false;
};

thread_local Conn* t_conn = nullptr;
thread_local bool t_refuse = false;     // set while a connection past the thread cap is turned away

std::string address_of(int fd, bool peer, int* port = nullptr) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) return {};
    char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    if (port) *port = std::atoi(serv);
    return host;
}

// A short answer written straight to the socket, for a request refused before cpp-httplib saw it.
void refuse(int fd, int status, const char* reason, const char* text) {
    const std::string body = std::string("{\"error\":\"") + text + "\"}";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

int ms_until(Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

// A connection's stream for cpp-httplib: buffered reads that count a request's header bytes
// and keep its deadlines.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(Conn& conn, const ConnectionLimits& limits, int read_timeout_ms, int write_timeout_ms,
                  std::function<bool()> running)
        : conn_(conn), limits_(limits), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms),
          running_(std::move(running)) {}

    // A request starts (at `start`: the connection's accept for its first request, else the
    // arrival of its first byte): its headers must arrive by the header deadline.
    void begin_request(Clock::time_point start) {
        phase_ = Phase::Headers;
        header_bytes_ = 0;
        line_length_ = 0;
        deadline_ = start + limits_.header_deadline;
        conn_.body_timed_out = false;
    }

    // Waits up to `ms` for the first byte of the next request; false when none came.
    bool wait_for_request(int ms, const std::function<bool()>& running) {
        if (at_ < end_) return true;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (running() && !conn_.evicted) {
            const int left = ms_until(until);
            if (left == 0) return false;
            pollfd p{conn_.fd, POLLIN, 0};
            conn_.waiting = true;
            const int r = ::poll(&p, 1, std::min(left, 100));
            conn_.waiting = false;
            if (r > 0) return (p.revents & POLLIN) != 0;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool refused() const { return refused_; }

    bool is_readable() const override {
        if (at_ < end_) return true;
        pollfd p{conn_.fd, POLLIN, 0};
        return ::poll(&p, 1, read_timeout_ms_) > 0;
    }

    bool is_writable() const override {
        if (refused_ || conn_.evicted) return false;
        pollfd p{conn_.fd, POLLOUT, 0};
        if (::poll(&p, 1, write_timeout_ms_) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
        // A peer that closed its side has gone: the next read finds its end.
        pollfd r{conn_.fd, POLLIN, 0};
        if (::poll(&r, 1, 0) > 0 && at_ == end_) {
            char c;
            return ::recv(conn_.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        }
        return true;
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (refused_ || size == 0) return refused_ ? -1 : 0;
        if (at_ == end_ && !fill()) return -1;
        std::size_t n = std::min(size, end_ - at_);
        if (phase_ == Phase::Headers) n = count_header_bytes(n);
        if (refused_) return -1;
        std::memcpy(ptr, buf_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (refused_) return static_cast<ssize_t>(size);   // the refusal is all the client gets
        if (!is_writable()) return -1;
        const ssize_t n = ::send(conn_.fd, ptr, size, MSG_NOSIGNAL);
        return n < 0 && errno == EAGAIN ? 0 : n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = address_of(conn_.fd, true, &port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = address_of(conn_.fd, false, &port); }
    ::socket_t socket() const override { return conn_.fd; }

private:
    enum class Phase { Headers, Body };

    // Takes up to n buffered bytes of the header block, stopping at its end (an empty line).
    std::size_t count_header_bytes(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buf_[at_ + i];
            if (++header_bytes_ > limits_.max_header_bytes) {
                refused_ = true;
                refuse(conn_.fd, 431, "Request Header Fields Too Large",
                       "The request's headers are larger than 64 KB.");
                return 0;
            }
            if (c == '\n') {
                if (line_length_ == 0 && header_bytes_ > 2) {
                    phase_ = Phase::Body;
                    deadline_ = Clock::now() + limits_.body_deadline;
                    return i + 1;
                }
                line_length_ = 0;
            } else if (c != '\r') {
                ++line_length_;
            }
        }
        return n;
    }

    bool fill() {
        int quiet_ms = 0;
        for (;;) {
            // a stopping server does not wait for a slow client
            if (conn_.evicted || !running_()) return false;
            const int left = ms_until(deadline_);
            if (left == 0) {
                if (phase_ == Phase::Headers) {
                    refused_ = true;
                    refuse(conn_.fd, 408, "Request Timeout", "The request's headers did not arrive in time.");
                } else {
                    conn_.body_timed_out = true;
                }
                return false;
            }
            pollfd p{conn_.fd, POLLIN, 0};
            conn_.waiting = true;
            const int step = std::min({left, read_timeout_ms_ - quiet_ms, kPollStepMs});
            const int r = ::poll(&p, 1, std::max(step, 0));
            conn_.waiting = false;
            if (r == 0) {
                quiet_ms += step;
                if (quiet_ms >= read_timeout_ms_) return false;   // nothing for a whole read time-out
                continue;                                        // else the deadline decides
            }
            if (r < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            const ssize_t n = ::recv(conn_.fd, buf_, sizeof buf_, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    Conn& conn_;
    const ConnectionLimits& limits_;
    const int read_timeout_ms_, write_timeout_ms_;
    const std::function<bool()> running_;
    char buf_[16 * 1024];
    std::size_t at_ = 0, end_ = 0;
    Phase phase_ = Phase::Headers;
    std::size_t header_bytes_ = 0, line_length_ = 0;
    Clock::time_point deadline_{};
    bool refused_ = false;
};

}  // namespace

struct GuardedServer::Shared {
    ConnectionLimits limits;
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t threads = 0;
    std::map<std::string, std::list<Conn*>> by_address;

    // Adds the connection; false when its address has no room and none of its connections
    // waits on its client.
    bool enter(Conn& c) {
        std::lock_guard lock(mutex);
        auto& list = by_address[c.address];
        std::size_t live = 0;
        for (Conn* o : list) live += !o->evicted;
        if (live >= limits.max_per_address) {
            auto oldest = std::find_if(list.begin(), list.end(), [](Conn* o) { return !o->evicted && o->waiting; });
            if (oldest == list.end()) {
                if (list.empty()) by_address.erase(c.address);
                return false;
            }
            (*oldest)->evicted = true;
            ::shutdown((*oldest)->fd, SHUT_RDWR);   // its own thread closes it
        }
        list.push_back(&c);
        return true;
    }

    void leave(Conn& c) {
        std::lock_guard lock(mutex);
        auto it = by_address.find(c.address);
        if (it == by_address.end()) return;
        it->second.remove(&c);
        if (it->second.empty()) by_address.erase(it);
    }
};

namespace {

// One thread a connection, up to the cap; a connection past it is answered 503 on the
// accepting thread at once.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::shared_ptr<GuardedServer::Shared> shared) : shared_(std::move(shared)) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->threads < shared_->limits.max_connections) {
                ++shared_->threads;
                try {
                    std::thread([shared = shared_, fn = std::move(fn)] {
                        try {
                            fn();
                        } catch (...) {
                        }
                        std::lock_guard lock(shared->mutex);
                        --shared->threads;
                        shared->idle.notify_all();
                    }).detach();
                    return;
                } catch (...) {
                    --shared_->threads;
                }
            }
        }
        t_refuse = true;
        try {
            fn();
        } catch (...) {
        }
        t_refuse = false;
    }

    void shutdown() override {
        std::unique_lock lock(shared_->mutex);
        shared_->idle.wait(lock, [&] { return shared_->threads == 0; });
    }

private:
    std::shared_ptr<GuardedServer::Shared> shared_;
};

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : shared_(std::make_shared<Shared>()) {
    shared_->limits = limits;
    new_task_queue = [shared = shared_] { return new ConnectionThreads(shared); };
    // Two servers on one port would share its connections: only SO_REUSEADDR, so a second one
    // is told the address is in use.
    set_socket_options([](::socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

GuardedServer::~GuardedServer() = default;

bool GuardedServer::body_timed_out() { return t_conn && t_conn->body_timed_out; }

bool GuardedServer::process_and_close_socket(::socket_t sock) {
    Conn conn;
    conn.fd = sock;
    conn.address = address_of(sock, true);
    bool ok = false, refused = false, linger = true;
    if (t_refuse) {
        // on the accepting thread: answered and closed at once
        refuse(sock, 503, "Service Unavailable", "The printer's page has too many connections open.");
        linger = false;
    } else if (!shared_->enter(conn)) {
        refuse(sock, 503, "Service Unavailable", "Too many connections from this address are open.");
        linger = false;
    } else {
        t_conn = &conn;
        try {
            auto running = [this] { return is_running(); };
            GuardedStream stream(conn, shared_->limits, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                                 static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000), running);
            const int keep_alive_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
            const auto accepted = Clock::now();
            for (std::size_t left = keep_alive_max_count_; left > 0 && running(); --left) {
                const bool first = left == keep_alive_max_count_;
                // The first request may take as long as its header deadline to arrive whole.
                if (!stream.wait_for_request(first ? ms_until(accepted + shared_->limits.header_deadline) : keep_alive_ms,
                                             running))
                    break;
                stream.begin_request(first ? accepted : Clock::now());
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (after_request) after_request();
                refused = stream.refused();
                if (!ok || closed || refused || conn.evicted) break;
            }
        } catch (...) {
            ok = false;
        }
        t_conn = nullptr;
        shared_->leave(conn);
    }
    // A client still sending what was refused (a body above the limit, headers past their cap)
    // reads the answer only if the connection is not reset under it: the rest is read and
    // dropped for a moment before the close.
    // A client refused for its headers gets no more than their cap read.
    if (linger && !conn.evicted) {
        ::shutdown(sock, SHUT_WR);
        const auto until = Clock::now() + std::chrono::seconds(1);
        std::size_t left = refused ? shared_->limits.max_header_bytes : kMaxDrain;
        char sink[16 * 1024];
        while (left > 0) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, ms_until(until)) <= 0) break;
            const ssize_t n = ::recv(sock, sink, std::min(sizeof sink, left), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0) left -= static_cast<std::size_t>(n);
        }
    }
    ::close(sock);
    return ok;
}

}  // namespace krompreview::web

// The page's HTTP server: cpp-httplib's request handling on connections guarded here.
//
// cpp-httplib reads a request's headers without counting them and knows only a time-out per
// read, so a client that trickles bytes holds a worker for as long as it likes. This server
// reads every connection itself:
//   - a request's headers are at most max_header_bytes in all (431 above, and the connection
//     closes), and must all arrive within header_deadline (408);
//   - a request's body must arrive within body_deadline of its headers;
//   - each connection has its own thread, at most max_connections of them (503 above);
//   - one client address holds at most max_per_address connections: a new one past the cap
//     closes the address's oldest connection that is waiting on its client (an idle
//     keep-alive, a trickled request), or is refused with 503 when none is waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <httplib.h>

namespace krompreview::web {

struct ConnectionLimits {
    std::size_t max_header_bytes = 64u << 10;
    std::chrono::milliseconds header_deadline{10000};
    std::chrono::milliseconds body_deadline{60000};
    std::size_t max_connections = 128;
    std::size_t max_per_address = 16;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;

    // Called on the connection's thread after each request's answer went out (memory given
    // back after a heavy render, for one).
    std::function<void()> after_request;

    // Whether the body of the request being handled on this thread ran past its deadline.
    static bool body_timed_out();

    struct Shared;   // the connection registry and thread count (connection.cpp)

private:
    bool process_and_close_socket(socket_t sock) override;

    std::shared_ptr<Shared> shared_;
};

}  // namespace krompreview::web

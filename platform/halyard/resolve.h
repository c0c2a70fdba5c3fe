// Host names to addresses, within a time limit.
//
// The system resolver gives up on a silent name server only after its own time-outs and
// retries (often 10 s or more), far beyond a label program's connect time-out. The lookup
// runs on a thread of its own; the caller waits for it until its deadline and then goes
// on without it, leaving the thread to finish and clean up by itself.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace halyard {

// One address to connect to, as the resolver gave it.
struct Address {
    int family = AF_UNSPEC;
    int socktype = SOCK_STREAM;
    int protocol = 0;
    sockaddr_storage addr{};
    socklen_t len = 0;
};

// The blocking lookup: getaddrinfo() semantics (0 or an EAI_ code). Tests put a slow or
// failing one in its place.
using LookupFn = int (*)(const std::string& host, const std::string& service, std::vector<Address>& out);

// The system resolver (getaddrinfo with AF_UNSPEC, SOCK_STREAM, numeric service).
int system_lookup(const std::string& host, const std::string& service, std::vector<Address>& out);

// Resolves `host` for TCP port `port` before `deadline`. Returns 0 and fills `out`, or a
// HALYARD_ERR_ code: HALYARD_ERR_RESOLVE when the name does not resolve or the deadline
// passed first, HALYARD_ERR_MEMORY when memory ran out.
int resolve_bounded(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                    std::vector<Address>& out, LookupFn lookup = system_lookup);

}  // namespace halyard

// Name lookup on a thread of its own, waited for until a deadline.
#include "resolve.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "halyard.h"
#include "port.h"

namespace halyard {

namespace {

// What the caller and the lookup thread share; whichever of them is the last to let go
// frees it, so a caller that gave up leaves nothing dangling.
struct Lookup {
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    int rc = EAI_FAIL;
    std::string host, service;
    std::vector<Address> result;
};

}  // namespace

int system_lookup(const std::string& host, const std::string& service, std::vector<Address>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int g = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (g != 0) return g;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address ad;
        ad.family = a->ai_family;
        ad.socktype = a->ai_socktype;
        ad.protocol = a->ai_protocol;
        std::memcpy(&ad.addr, a->ai_addr, a->ai_addrlen);
        ad.len = a->ai_addrlen;
        out.push_back(ad);
    }
    freeaddrinfo(list);
    return out.empty() ? EAI_NONAME : 0;
}

int resolve_bounded(const std::string& host, int port, Clock::time_point deadline, std::vector<Address>& out,
                    LookupFn lookup) {
    out.clear();
    std::string service = std::to_string(port);
    // A numeric address needs no name server: no thread for it.
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
            freeaddrinfo(list);
            int rc = system_lookup(host, service, out);
            if (rc == 0) return HALYARD_OK;
            return rc == EAI_MEMORY ? HALYARD_ERR_MEMORY : HALYARD_ERR_RESOLVE;
        }
    }

    auto job = std::make_shared<Lookup>();
    job->host = host;
    job->service = service;
    try {
        std::thread([job, lookup] {
            std::vector<Address> found;
            int rc = EAI_MEMORY;
            try {
                rc = lookup(job->host, job->service, found);
            } catch (...) {
            }
            std::lock_guard<std::mutex> hold(job->lock);
            job->rc = rc;
            job->result = std::move(found);
            job->done = true;
            job->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return HALYARD_ERR_MEMORY;  // no thread could be started
    }

    std::unique_lock<std::mutex> hold(job->lock);
    if (!job->done_cv.wait_until(hold, deadline, [&] { return job->done; })) return HALYARD_ERR_RESOLVE;
    if (job->rc == EAI_MEMORY) return HALYARD_ERR_MEMORY;
    if (job->rc != 0 || job->result.empty()) return HALYARD_ERR_RESOLVE;
    out = std::move(job->result);
    return HALYARD_OK;
}

}  // namespace halyard

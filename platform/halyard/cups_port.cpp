// Print servers: a queue of the local CUPS server (cups:QUEUE) and IPP printers or
// queues over the network (ipp://HOST:PORT/PATH). Each write is one raw job, so the
// server hands the label to the printer untouched and counts it as one job.
#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "cupsutil/cups_handles.h"

#include "halyard.h"
#include "port.h"

namespace halyard {

namespace {

constexpr const char* kRawFormat = "application/vnd.cups-raw";

using krom_cups::give_up;
using krom_cups::Http;
using krom_cups::Ipp;
using krom_cups::no_password;
using krom_cups::percent_encode;

std::string host_for_uri(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Where jobs go: the server to connect to and the printer's URI and resource there.
struct Endpoint {
    std::string host;  // a name, an address, or the path of the server's local socket
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    std::string uri;
    std::string resource;
    bool is_cups_queue = false;
};

int connect_endpoint(const Endpoint& e, int timeout_ms, Http& out) {
    cupsSetPasswordCB2(no_password, nullptr);
    std::string service = decimal(e.port);
    http_addrlist_t* addrs = httpAddrGetList(e.host.c_str(), AF_UNSPEC, service.c_str());
    if (!addrs) return e.is_cups_queue ? HALYARD_ERR_SPOOLER : HALYARD_ERR_RESOLVE;
    http_t* h = httpConnect2(e.host.c_str(), e.port, addrs, AF_UNSPEC, e.encryption, 1, timeout_ms, nullptr);
    httpAddrFreeList(addrs);
    if (!h) return e.is_cups_queue ? HALYARD_ERR_SPOOLER : HALYARD_ERR_CONNECT;
    httpSetTimeout(h, std::max(1, timeout_ms) / 1000.0, give_up, nullptr);
    out.reset(h);
    return HALYARD_OK;
}

ipp_t* new_request(ipp_op_t op, const Endpoint& e) {
    ipp_t* r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, e.uri.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
}

// Asks the printer for its state: whether anything answers at that URI.
int check_printer(http_t* h, const Endpoint& e) {
    ipp_t* req = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, e);
    static const char* const wanted[] = {"printer-state", "printer-name"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    Ipp resp(cupsDoRequest(h, req, e.resource.c_str()));  // frees req
    ipp_status_t status = cupsLastError();
    if (resp) status = ippGetStatusCode(resp.get());
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return HALYARD_OK;
    if (!resp && status >= IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_NOT_FOUND)
        return e.is_cups_queue ? HALYARD_ERR_SPOOLER : HALYARD_ERR_CONNECT;
    return e.is_cups_queue ? HALYARD_ERR_NO_QUEUE : HALYARD_ERR_PRINTER;
}

class PrintServerPort : public Port {
public:
    explicit PrintServerPort(Endpoint e) : endpoint_(std::move(e)) {}

    // A job counts only as a whole: anything short of the server's acceptance is 0.
    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        SigpipeGuard quiet;  // libcups writes to the server without MSG_NOSIGNAL
        Http h;
        if (connect_endpoint(endpoint_, ctx.connect_timeout_ms, h) != HALYARD_OK) return 0;
        int left_ms = ctx.deadline.poll_ms();
        if (left_ms >= 0) httpSetTimeout(h.get(), std::max(left_ms, ctx.connect_timeout_ms) / 1000.0, give_up, nullptr);

        char title[32];
        std::snprintf(title, sizeof title, "label job %d", ctx.job);
        Ipp req(new_request(IPP_OP_PRINT_JOB, endpoint_));
        ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
        ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, kRawFormat);

        const char* resource = endpoint_.resource.c_str();
        // The request's length covers the IPP message and the document behind it.
        std::size_t length = ippLength(req.get()) + static_cast<std::size_t>(count);
        if (cupsSendRequest(h.get(), req.get(), resource, length) != HTTP_STATUS_CONTINUE) return 0;
        for (long long done = 0; done < count;) {
            std::size_t n = static_cast<std::size_t>(std::min<long long>(count - done, 64 * 1024));
            if (cupsWriteRequestData(h.get(), reinterpret_cast<const char*>(bytes + done), n) != HTTP_STATUS_CONTINUE)
                return 0;
            done += static_cast<long long>(n);
            if (ctx.progress) ctx.progress->update(done);
        }
        Ipp resp(cupsGetResponse(h.get(), resource));
        if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return 0;
        return count;
    }

private:
    Endpoint endpoint_;
};

int open_endpoint(Endpoint e, int timeout_ms, std::unique_ptr<Port>& out) {
    SigpipeGuard quiet;
    Http h;
    if (int rc = connect_endpoint(e, timeout_ms, h)) return rc;
    if (int rc = check_printer(h.get(), e)) return rc;
    out = std::make_unique<PrintServerPort>(std::move(e));
    return HALYARD_OK;
}

}  // namespace

int open_cups_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    Endpoint e;
    e.host = cupsServer();
    e.port = ippPort();
    e.encryption = cupsEncryption();
    e.is_cups_queue = true;
    e.resource = "/printers/" + percent_encode(t.path);
    e.uri = "ipp://localhost" + e.resource;
    int rc = open_endpoint(e, connect_timeout_ms, out);
    if (rc == HALYARD_ERR_NO_QUEUE) {
        // A class of printers takes jobs under its own path.
        e.resource = "/classes/" + percent_encode(t.path);
        e.uri = "ipp://localhost" + e.resource;
        rc = open_endpoint(e, connect_timeout_ms, out);
    }
    return rc;
}

int open_ipp_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    Endpoint e;
    e.host = t.host;
    e.port = t.port;
    e.resource = t.path;
    e.uri = "ipp://" + host_for_uri(t.host) + ":" + decimal(t.port) + t.path;
    return open_endpoint(e, connect_timeout_ms, out);
}

}  // namespace halyard

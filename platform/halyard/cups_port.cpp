// Print servers: a queue or class of the local CUPS server (cups:NAME) and IPP printers,
// queues or classes over the network (ipp://HOST:PORT/PATH). Each write is one raw job,
// so the server hands the label to the printer untouched and counts it as one job.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cupsutil/cups_handles.h"

#include "halyard.h"
#include "port.h"
#include "resolve.h"

namespace halyard {

namespace {

constexpr const char* kRawFormat = "application/vnd.cups-raw";

// IPP's job states from processing-stopped on.
constexpr int kJobStopped = 6;
constexpr int kJobCanceled = 7;
constexpr int kJobAborted = 8;
constexpr int kJobCompleted = 9;

using krom_cups::give_up;
using krom_cups::Http;
using krom_cups::Ipp;
using krom_cups::lib;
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
    std::vector<Address> addrs;  // found once, at open; empty for a local socket
};

void set_resource(Endpoint& e, const char* folder, const std::string& name) {
    e.resource = std::string(folder) + percent_encode(name);
    e.uri = "ipp://localhost" + e.resource;
}

int unreachable(const Endpoint& e) { return e.is_cups_queue ? HALYARD_ERR_SPOOLER : HALYARD_ERR_CONNECT; }

// Looks the server's name up within the deadline; a server's local socket needs none.
int resolve_endpoint(Endpoint& e, Clock::time_point deadline) {
    if (!e.host.empty() && e.host[0] == '/') return HALYARD_OK;
    int rc = resolve_bounded(e.host, e.port, deadline, e.addrs);
    if (rc == HALYARD_ERR_RESOLVE && e.is_cups_queue) return HALYARD_ERR_SPOOLER;
    return rc;
}

// The addresses found at open in libcups's own list form (libcups copies it).
struct AddrList {
    http_addrlist_t* head = nullptr;
    ~AddrList() {
        while (head) {
            http_addrlist_t* next = head->next;
            std::free(head);
            head = next;
        }
    }
};

int connect_endpoint(const Endpoint& e, int timeout_ms, Http& out) {
    lib().cupsSetPasswordCB2(no_password, nullptr);
    std::string service = decimal(e.port);
    AddrList list;
    http_addrlist_t* addrs = nullptr;
    if (e.addrs.empty()) {
        addrs = lib().httpAddrGetList(e.host.c_str(), AF_LOCAL, service.c_str());
        if (!addrs) return unreachable(e);
    } else {
        http_addrlist_t** tail = &list.head;
        for (const Address& a : e.addrs) {
            if (a.len > sizeof(http_addr_t)) continue;
            auto* node = static_cast<http_addrlist_t*>(std::calloc(1, sizeof(http_addrlist_t)));
            if (!node) return HALYARD_ERR_MEMORY;
            std::memcpy(&node->addr, &a.addr, a.len);
            *tail = node;
            tail = &node->next;
        }
        addrs = list.head;
    }
    http_t* h = lib().httpConnect2(e.host.c_str(), e.port, addrs, AF_UNSPEC, e.encryption, 1, timeout_ms, nullptr);
    if (e.addrs.empty()) lib().httpAddrFreeList(addrs);
    if (!h) return unreachable(e);
    lib().httpSetTimeout(h, std::max(1, timeout_ms) / 1000.0, give_up, nullptr);
    out.reset(h);
    return HALYARD_OK;
}

ipp_t* new_request(ipp_op_t op, const Endpoint& e) {
    ipp_t* r = lib().ippNewRequest(op);
    lib().ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, e.uri.c_str());
    lib().ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib().cupsUser());
    return r;
}

// A keyword attribute's values joined by commas; "none" (IPP's own word for no reason)
// is left out.
std::string joined_keywords(ipp_t* resp, const char* name) {
    std::string out;
    ipp_attribute_t* a = lib().ippFindAttribute(resp, name, IPP_TAG_KEYWORD);
    for (int i = 0, n = a ? lib().ippGetCount(a) : 0; i < n; ++i) {
        const char* v = lib().ippGetString(a, i, nullptr);
        if (!v || !*v || std::strcmp(v, "none") == 0) continue;
        if (!out.empty()) out += ',';
        out += v;
    }
    return out;
}

// Asks the printer for its state and reasons. Returns 0, or the code for a printer that
// is not there or a server that does not answer.
int printer_attributes(http_t* h, const Endpoint& e, int* state, std::string* reasons) {
    ipp_t* req = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, e);
    static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-name"};
    lib().ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    Ipp resp(lib().cupsDoRequest(h, req, e.resource.c_str()));  // frees req
    ipp_status_t status = lib().cupsLastError();
    if (resp) status = lib().ippGetStatusCode(resp.get());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (!resp && status >= IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_NOT_FOUND) return unreachable(e);
        return e.is_cups_queue ? HALYARD_ERR_NO_QUEUE : HALYARD_ERR_PRINTER;
    }
    if (state) {
        ipp_attribute_t* a = lib().ippFindAttribute(resp.get(), "printer-state", IPP_TAG_ENUM);
        *state = a ? lib().ippGetInteger(a, 0) : 0;
    }
    if (reasons) *reasons = joined_keywords(resp.get(), "printer-state-reasons");
    return HALYARD_OK;
}

// Connects and asks; for cups:NAME first as a printer, then as a class of printers, which
// the server keeps under a path of its own. `e` is left pointing at what answered.
int find_printer(Endpoint& e, int timeout_ms, int* state, std::string* reasons, const std::string& cups_name) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (int rc = resolve_endpoint(e, deadline)) return rc;
    int left_ms = std::max<int>(
        1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    Http h;
    if (int rc = connect_endpoint(e, left_ms, h)) return rc;
    // The connect time-out also bounds each request's wait for an answer.
    lib().httpSetTimeout(h.get(), std::max(1, timeout_ms) / 1000.0, give_up, nullptr);
    int rc = printer_attributes(h.get(), e, state, reasons);
    if (rc == HALYARD_ERR_NO_QUEUE && !cups_name.empty()) {
        set_resource(e, "/classes/", cups_name);
        rc = printer_attributes(h.get(), e, state, reasons);
    }
    return rc;
}

int make_endpoint(const Target& t, Endpoint& e) {
    if (!krom_cups::load()) return HALYARD_ERR_NO_CUPS;
    if (t.kind == TargetKind::Cups) {
        e.host = lib().cupsServer();
        e.port = lib().ippPort();
        e.encryption = lib().cupsEncryption();
        e.is_cups_queue = true;
        set_resource(e, "/printers/", t.path);
    } else {
        e.host = t.host;
        e.port = t.port;
        e.resource = t.path;
        e.uri = "ipp://" + host_for_uri(t.host) + ":" + decimal(t.port) + t.path;
    }
    return HALYARD_OK;
}

class PrintServerPort : public Port {
public:
    PrintServerPort(Endpoint e, bool wait_job) : endpoint_(std::move(e)), wait_job_(wait_job) {}

    // A job counts only as a whole: anything short of the server's acceptance (with
    // waitjob: of the job's completion) is 0.
    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        SigpipeGuard quiet;  // libcups writes to the server without MSG_NOSIGNAL
        Http h;
        if (connect_endpoint(endpoint_, ctx.connect_timeout_ms, h) != HALYARD_OK) return 0;
        set_request_timeout(h.get(), ctx);

        char title[32];
        std::snprintf(title, sizeof title, "label job %d", ctx.job);
        Ipp req(new_request(IPP_OP_PRINT_JOB, endpoint_));
        lib().ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
        lib().ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, kRawFormat);

        const char* resource = endpoint_.resource.c_str();
        // The request's length covers the IPP message and the document behind it.
        std::size_t length = lib().ippLength(req.get()) + static_cast<std::size_t>(count);
        if (lib().cupsSendRequest(h.get(), req.get(), resource, length) != HTTP_STATUS_CONTINUE) return 0;
        for (long long done = 0; done < count;) {
            std::size_t n = static_cast<std::size_t>(std::min<long long>(count - done, 64 * 1024));
            if (lib().cupsWriteRequestData(h.get(), reinterpret_cast<const char*>(bytes + done), n) !=
                HTTP_STATUS_CONTINUE)
                return 0;
            done += static_cast<long long>(n);
            if (ctx.progress) ctx.progress->update(done);
        }
        Ipp resp(lib().cupsGetResponse(h.get(), resource));
        if (!resp || lib().ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return 0;
        if (!wait_job_) return count;

        ipp_attribute_t* id = lib().ippFindAttribute(resp.get(), "job-id", IPP_TAG_INTEGER);
        int job_id = id ? lib().ippGetInteger(id, 0) : 0;
        if (job_id <= 0) return 0;
        return wait_for_job(h.get(), job_id, ctx) ? count : 0;
    }

private:
    void set_request_timeout(http_t* h, const WriteContext& ctx) {
        int left_ms = ctx.deadline.poll_ms();
        if (left_ms >= 0)
            lib().httpSetTimeout(h, std::max(left_ms, ctx.connect_timeout_ms) / 1000.0, give_up, nullptr);
    }

    // Asks for the job's state until it ends or the write's time runs out. True when it
    // completed; otherwise its reasons go to ctx.job_reasons, and a job that may still
    // print (stopped, or not done in time) is cancelled, so that it cannot print later
    // beside the label the caller sends again.
    bool wait_for_job(http_t* h, int job_id, WriteContext& ctx) {
        auto pause = std::chrono::milliseconds(20);
        std::string reasons;
        int state = 0;
        for (;;) {
            ipp_t* req = new_request(IPP_OP_GET_JOB_ATTRIBUTES, endpoint_);
            lib().ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
            static const char* const wanted[] = {"job-state", "job-state-reasons"};
            lib().ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
            Ipp resp(lib().cupsDoRequest(h, req, endpoint_.resource.c_str()));
            if (!resp || lib().ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
                // The server stopped answering about the job: nothing says it printed.
                if (ctx.job_reasons) *ctx.job_reasons = reasons.empty() ? "job-state-unknown" : reasons;
                return false;
            }
            ipp_attribute_t* a = lib().ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM);
            state = a ? lib().ippGetInteger(a, 0) : 0;
            reasons = joined_keywords(resp.get(), "job-state-reasons");
            if (state == kJobCompleted) return true;
            if (state > kJobStopped) break;  // cancelled or aborted: it will not print
            if (state == kJobStopped || ctx.deadline.passed()) {
                cancel_job(h, job_id);
                break;
            }
            int left_ms = ctx.deadline.poll_ms();
            auto wait = left_ms < 0 ? pause : std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(left_ms));
            std::this_thread::sleep_for(wait);
            pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(250));
        }
        if (ctx.job_reasons) {
            // What became of the job first (the server's own reasons often say only that
            // it is winding down), then the server's reasons.
            std::string r = state == kJobAborted    ? "job-aborted"
                            : state == kJobCanceled ? "job-canceled"
                            : state == kJobStopped  ? "job-stopped"
                                                    : "";
            if (!reasons.empty()) r += (r.empty() ? "" : ",") + reasons;
            if (state < kJobStopped) r += r.empty() ? "job-completion-timeout" : ",job-completion-timeout";
            *ctx.job_reasons = r;
        }
        return false;
    }

    void cancel_job(http_t* h, int job_id) {
        ipp_t* req = new_request(IPP_OP_CANCEL_JOB, endpoint_);
        lib().ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
        Ipp resp(lib().cupsDoRequest(h, req, endpoint_.resource.c_str()));
    }

    Endpoint endpoint_;
    bool wait_job_;
};

// Why a print server refused at open, unless a deeper part said so already.
int server_failure(const Target& t, const Endpoint& e, int rc) {
    if (has_cause()) return rc;
    std::string server = e.host.empty() || e.host[0] == '/' ? e.host : e.host + ":" + decimal(e.port);
    if (rc == HALYARD_ERR_SPOOLER) return fail(t, rc, "no CUPS server at " + server);
    if (rc == HALYARD_ERR_NO_QUEUE) return fail(t, rc, "no queue or class " + t.path + " on the CUPS server at " + server);
    if (rc == HALYARD_ERR_CONNECT) return fail(t, rc, "no IPP server answers at " + server);
    if (rc == HALYARD_ERR_PRINTER) return fail(t, rc, "no printer at " + t.path + " on " + server);
    return rc;
}

int open_print_server(const Target& t, int timeout_ms, std::unique_ptr<Port>& out) {
    SigpipeGuard quiet;
    Endpoint e;
    if (int rc = make_endpoint(t, e)) return rc;
    if (int rc = find_printer(e, timeout_ms, nullptr, nullptr, t.kind == TargetKind::Cups ? t.path : std::string()))
        return server_failure(t, e, rc);
    out = std::make_unique<PrintServerPort>(std::move(e), t.wait_job);
    return HALYARD_OK;
}

}  // namespace

int open_cups_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    return open_print_server(t, connect_timeout_ms, out);
}

int open_ipp_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    return open_print_server(t, connect_timeout_ms, out);
}

int print_server_state(const Target& t, int connect_timeout_ms, int& state, std::string& reasons) {
    SigpipeGuard quiet;
    Endpoint e;
    if (int rc = make_endpoint(t, e)) return rc;
    int rc = find_printer(e, connect_timeout_ms, &state, &reasons, t.kind == TargetKind::Cups ? t.path : std::string());
    return rc == HALYARD_OK ? rc : server_failure(t, e, rc);
}

}  // namespace halyard

// Print servers: a queue or class of the local CUPS server (cups:NAME) and IPP printers,
// queues or classes over the network (ipp://HOST:PORT/PATH). Each write is one raw job,
// so the server hands the label to the printer untouched and counts it as one job.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
constexpr const char* kOctetFormat = "application/octet-stream";

// How long waitjob waits for a job at least, unless timeout= says otherwise: long enough
// for a print server that has the jobs of several programs queued before this one.
constexpr auto kDefaultJobWait = std::chrono::seconds(60);

// IPP's job states.
constexpr int kJobHeld = 4;
constexpr int kJobProcessing = 5;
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
    std::string name;            // the target as causes name it: as the caller wrote it
};

void set_cause_for(const Endpoint& e, const std::string& why) { set_cause(e.name + ": " + why); }

void set_resource(Endpoint& e, const char* folder, const std::string& name) {
    e.resource = std::string(folder) + percent_encode(name);
    e.uri = "ipp://localhost" + e.resource;
}

int unreachable(const Endpoint& e) { return e.is_cups_queue ? HALYARD_ERR_SPOOLER : HALYARD_ERR_CONNECT; }

// Looks the server's name up within the deadline; a server's local socket needs none.
int resolve_endpoint(Endpoint& e, Clock::time_point deadline) {
    if (!e.host.empty() && e.host[0] == '/') return HALYARD_OK;
    int rc = resolve_bounded(e.host, e.port, deadline, e.addrs);
    if (rc == HALYARD_ERR_RESOLVE) set_cause_for(e, "the print server's name " + e.host + " cannot be resolved");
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

// Why libcups gave up on the last request of this thread, as it words it.
std::string last_error_text() {
    const char* text = lib().cupsLastErrorString();
    return text && *text ? text : lib().ippErrorString(lib().cupsLastError());
}

int connect_endpoint(const Endpoint& e, int timeout_ms, Http& out) {
    lib().cupsSetPasswordCB2(no_password, nullptr);
    std::string service = decimal(e.port);
    AddrList list;
    http_addrlist_t* addrs = nullptr;
    if (e.addrs.empty()) {
        addrs = lib().httpAddrGetList(e.host.c_str(), AF_LOCAL, service.c_str());
        if (!addrs) {
        set_cause_for(e, "the print server's socket " + e.host + " cannot be found");
        return unreachable(e);
    }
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
    int err = 0;
    http_t* h = lib().httpConnect2(e.host.c_str(), e.port, addrs, AF_UNSPEC, e.encryption, 1, timeout_ms, &err);
    if (e.addrs.empty()) lib().httpAddrFreeList(addrs);
    if (!h) {
        std::string server = e.host[0] == '/' ? e.host : e.host + ":" + decimal(e.port);
        set_cause_for(e, (e.is_cups_queue ? "no CUPS server at " : "no IPP server answers at ") + server +
                             (err ? std::string(" (") + std::strerror(err) + ")" : std::string()));
        return unreachable(e);
    }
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

// An IPP status as the printer gave it: its keyword and, when it sent one, its own words.
std::string status_text(ipp_t* resp, ipp_status_t status) {
    std::string text = lib().ippErrorString(status);
    if (!resp) return text + " (" + last_error_text() + ")";
    ipp_attribute_t* a = lib().ippFindAttribute(resp, "status-message", IPP_TAG_ZERO);
    const char* message = a ? lib().ippGetString(a, 0, nullptr) : nullptr;
    if (message && *message) text += std::string(" (") + message + ")";
    return text;
}

// What Get-Printer-Attributes tells about the printer.
struct PrinterInfo {
    int state = 0;
    std::string reasons;
    std::string message;               // printer-state-message
    std::vector<std::string> formats;  // document-format-supported, lower case
};

std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Asks the printer for its state, reasons and formats. Returns 0, or the code for a
// printer that is not there or a server that does not answer (the cause says which).
int printer_attributes(http_t* h, const Endpoint& e, PrinterInfo* info) {
    ipp_t* req = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, e);
    static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                         "document-format-supported", "printer-name"};
    lib().ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, wanted);
    Ipp resp(lib().cupsDoRequest(h, req, e.resource.c_str()));  // frees req
    ipp_status_t status = lib().cupsLastError();
    if (resp) status = lib().ippGetStatusCode(resp.get());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (!resp && status >= IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_NOT_FOUND) {
            set_cause_for(e, "the print server does not answer (" + last_error_text() + ")");
            return unreachable(e);
        }
        set_cause_for(e, std::string(e.is_cups_queue ? "no such queue or class on the print server: "
                                                     : "no printer answers there: ") +
                             status_text(resp.get(), status));
        return e.is_cups_queue ? HALYARD_ERR_NO_QUEUE : HALYARD_ERR_PRINTER;
    }
    if (!info) return HALYARD_OK;
    ipp_attribute_t* a = lib().ippFindAttribute(resp.get(), "printer-state", IPP_TAG_ENUM);
    info->state = a ? lib().ippGetInteger(a, 0) : 0;
    info->reasons = joined_keywords(resp.get(), "printer-state-reasons");
    a = lib().ippFindAttribute(resp.get(), "printer-state-message", IPP_TAG_ZERO);
    const char* message = a ? lib().ippGetString(a, 0, nullptr) : nullptr;
    info->message = message ? message : "";
    info->formats.clear();
    a = lib().ippFindAttribute(resp.get(), "document-format-supported", IPP_TAG_MIMETYPE);
    for (int i = 0, n = a ? lib().ippGetCount(a) : 0; i < n; ++i) {
        const char* v = lib().ippGetString(a, i, nullptr);
        if (v && *v) info->formats.push_back(lower_case(v));
    }
    return HALYARD_OK;
}

// Connects and asks; for cups:NAME first as a printer, then as a class of printers, which
// the server keeps under a path of its own. `e` is left pointing at what answered.
int find_printer(Endpoint& e, int timeout_ms, PrinterInfo* info, const std::string& cups_name) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (int rc = resolve_endpoint(e, deadline)) return rc;
    int left_ms = std::max<int>(
        1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    Http h;
    if (int rc = connect_endpoint(e, left_ms, h)) return rc;
    // The connect time-out also bounds each request's wait for an answer.
    lib().httpSetTimeout(h.get(), std::max(1, timeout_ms) / 1000.0, give_up, nullptr);
    int rc = printer_attributes(h.get(), e, info);
    if (rc == HALYARD_ERR_NO_QUEUE && !cups_name.empty()) {
        set_resource(e, "/classes/", cups_name);
        rc = printer_attributes(h.get(), e, info);
        if (rc == HALYARD_ERR_NO_QUEUE) clear_cause();  // neither: the caller names queue and server
    }
    return rc;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out.empty() ? "none" : out;
}

// The document format for the printer's list: the one named, else CUPS's raw format, else
// plain bytes. A printer that lists no formats at all is sent the raw format. Returns 0,
// or HALYARD_ERR_OPEN with a cause that lists what the printer takes.
int choose_format(const Endpoint& e, const std::string& named, const std::vector<std::string>& formats,
                  std::string& out) {
    auto listed = [&](const std::string& f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };
    if (!named.empty()) {
        if (formats.empty() || listed(named)) {
            out = named;
            return HALYARD_OK;
        }
        set_cause_for(e, "the printer does not take the document format " + named + "; it takes " + joined(formats));
        return HALYARD_ERR_OPEN;
    }
    if (formats.empty() || listed(kRawFormat)) {
        out = kRawFormat;
        return HALYARD_OK;
    }
    if (listed(kOctetFormat)) {
        out = kOctetFormat;
        return HALYARD_OK;
    }
    set_cause_for(e, std::string("the printer takes neither ") + kRawFormat + " nor " + kOctetFormat + "; it takes " +
                         joined(formats) + " (name one with ?format=MIME)");
    return HALYARD_ERR_OPEN;
}

int make_endpoint(const Target& t, Endpoint& e) {
    if (!krom_cups::load()) return HALYARD_ERR_NO_CUPS;
    if (t.kind == TargetKind::Cups) {
        e.host = lib().cupsServer();
        e.port = lib().ippPort();
        e.encryption = lib().cupsEncryption();
        e.is_cups_queue = true;
        e.name = t.text.empty() ? "cups:" + t.path : t.text;
        set_resource(e, "/printers/", t.path);
    } else {
        e.host = t.host;
        e.port = t.port;
        e.resource = t.path;
        e.uri = "ipp://" + host_for_uri(t.host) + ":" + decimal(t.port) + t.path;
        e.name = t.text.empty() ? e.uri : t.text;
    }
    return HALYARD_OK;
}

bool busy_status(ipp_status_t s) {
    return s == IPP_STATUS_ERROR_BUSY || s == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
           s == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
}

bool has_reason(const std::string& list, const char* reason) {
    std::size_t n = std::strlen(reason);
    for (std::size_t at = list.find(reason); at != std::string::npos; at = list.find(reason, at + 1))
        if ((at == 0 || list[at - 1] == ',') && (at + n == list.size() || list[at + n] == ','))
            return true;
    return false;
}

std::string with(std::string list, const std::string& more) {
    if (more.empty()) return list;
    return list.empty() ? more : list + "," + more;
}

class PrintServerPort : public Port {
public:
    PrintServerPort(Endpoint e, const Target& t, std::string format)
        : endpoint_(std::move(e)), wait_job_(t.wait_job), options_(t.job), format_(std::move(format)) {}

    int last_job_id() const override { return last_job_; }

    // A job counts only as a whole: anything short of the server's acceptance (with
    // waitjob: of the job's completion) is 0. A busy printer is asked again, with growing
    // pauses, until the write's time runs out.
    long long write(const unsigned char* bytes, long long count, WriteContext& ctx) override {
        SigpipeGuard quiet;  // libcups writes to the server without MSG_NOSIGNAL
        last_job_ = 0;
        const Clock::time_point start = Clock::now();
        std::string title = options_.title;
        if (title.empty()) title = "label job " + decimal(ctx.job);
        auto pause = std::chrono::milliseconds(100);
        bool formats_asked = false;
        Http h;
        for (;;) {
            h.reset();
            if (connect_endpoint(endpoint_, ctx.connect_timeout_ms, h) != HALYARD_OK) return 0;
            set_request_timeout(h.get(), ctx);
            ipp_status_t status = IPP_STATUS_OK;
            Ipp resp;
            if (!send_job(h.get(), bytes, count, ctx, title, status, resp)) return 0;
            if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
                ipp_attribute_t* id = lib().ippFindAttribute(resp.get(), "job-id", IPP_TAG_INTEGER);
                last_job_ = id ? lib().ippGetInteger(id, 0) : 0;
                break;
            }
            const std::string why = status_text(resp.get(), status);
            if (busy_status(status)) {
                if (ctx.deadline.at && Clock::now() + pause >= *ctx.deadline.at) {
                    refused(ctx, status, "the printer stayed busy until the write time-out: " + why);
                    return 0;
                }
                std::this_thread::sleep_for(pause);
                pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(1000));
                continue;
            }
            if (status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED && options_.format.empty() && !formats_asked) {
                // The printer's list may have changed since the open (a printer
                // application reconfigured): ask again, and send again in a format it
                // now lists.
                formats_asked = true;
                std::string format;
                if (ask_format(ctx, format) && format != format_) {
                    format_ = format;
                    continue;
                }
            }
            refused(ctx, status, "the printer refused the job in " + format_ + ": " + why);
            return 0;
        }
        if (!wait_job_) return count;
        if (last_job_ <= 0) {
            if (ctx.job_reasons) *ctx.job_reasons = "job-state-unknown";
            set_cause_for(endpoint_, "the print server took the job but gave it no job id to wait for");
            return 0;
        }
        lib().httpSetTimeout(h.get(), std::max(1, ctx.connect_timeout_ms) / 1000.0, give_up, nullptr);
        return wait_for_job(h.get(), start, ctx) ? count : 0;
    }

private:
    void set_request_timeout(http_t* h, const WriteContext& ctx) {
        int left_ms = ctx.deadline.poll_ms();
        if (left_ms >= 0)
            lib().httpSetTimeout(h, std::max(left_ms, ctx.connect_timeout_ms) / 1000.0, give_up, nullptr);
    }

    void refused(WriteContext& ctx, ipp_status_t status, const std::string& why) {
        if (ctx.job_reasons) *ctx.job_reasons = lib().ippErrorString(status);
        set_cause_for(endpoint_, why);
    }

    // One Print-Job with the label as its document. False when the server stopped
    // answering (the cause says so); otherwise `status` and `resp` hold its answer.
    bool send_job(http_t* h, const unsigned char* bytes, long long count, WriteContext& ctx, const std::string& title,
                  ipp_status_t& status, Ipp& resp) {
        Ipp req(new_request(IPP_OP_PRINT_JOB, endpoint_));
        lib().ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
        lib().ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                           format_.c_str());
        const char* resource = endpoint_.resource.c_str();
        // The request's length covers the IPP message and the document behind it.
        std::size_t length = lib().ippLength(req.get()) + static_cast<std::size_t>(count);
        bool sent = lib().cupsSendRequest(h, req.get(), resource, length) == HTTP_STATUS_CONTINUE;
        for (long long done = 0; sent && done < count;) {
            std::size_t n = static_cast<std::size_t>(std::min<long long>(count - done, 64 * 1024));
            sent = lib().cupsWriteRequestData(h, reinterpret_cast<const char*>(bytes + done), n) ==
                   HTTP_STATUS_CONTINUE;
            done += static_cast<long long>(n);
            if (ctx.progress) ctx.progress->update(done);
        }
        resp.reset(lib().cupsGetResponse(h, resource));
        if (resp) {
            status = lib().ippGetStatusCode(resp.get());
            return true;
        }
        // A server that refuses a request early may close before reading the document;
        // libcups then still has its status.
        status = lib().cupsLastError();
        if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status < IPP_STATUS_ERROR_INTERNAL) return true;
        if (busy_status(status)) return true;
        set_cause_for(endpoint_, "the print server did not take the job (" + last_error_text() + ")");
        return false;
    }

    // Reads the printer's formats again and picks one. False (with the cause) when it
    // lists none that fits.
    bool ask_format(const WriteContext& ctx, std::string& format) {
        Http h;
        if (connect_endpoint(endpoint_, ctx.connect_timeout_ms, h) != HALYARD_OK) return false;
        lib().httpSetTimeout(h.get(), std::max(1, ctx.connect_timeout_ms) / 1000.0, give_up, nullptr);
        PrinterInfo info;
        if (printer_attributes(h.get(), endpoint_, &info) != HALYARD_OK) return false;
        return choose_format(endpoint_, std::string(), info.formats, format) == HALYARD_OK;
    }

    // Until when waitjob waits for the job: timeout= from the write's start, else the
    // default wait or the write time-out, whichever is longer; none when the write has no
    // time limit.
    std::optional<Clock::time_point> job_deadline(Clock::time_point start, const WriteContext& ctx) const {
        if (options_.wait_s > 0) return start + std::chrono::seconds(options_.wait_s);
        if (!ctx.deadline.at) return std::nullopt;
        return std::max(*ctx.deadline.at, start + std::chrono::duration_cast<Clock::duration>(kDefaultJobWait));
    }

    // Asks for the job's state until it ends or the wait runs out. True when it completed;
    // otherwise its reasons go to ctx.job_reasons and the cause names the job. A job still
    // waiting to print is cancelled, so that it cannot print later beside the label the
    // caller sends again; a job the printer has begun is left alone (cancelling it would
    // waste a label half printed, and a second try would print it twice).
    bool wait_for_job(http_t* h, Clock::time_point start, WriteContext& ctx) {
        const std::optional<Clock::time_point> until = job_deadline(start, ctx);
        const std::string job = "job " + decimal(last_job_);
        auto pause = std::chrono::milliseconds(20);
        std::string reasons, message;
        int state = 0;
        for (;;) {
            ipp_t* req = new_request(IPP_OP_GET_JOB_ATTRIBUTES, endpoint_);
            lib().ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", last_job_);
            static const char* const wanted[] = {"job-state", "job-state-reasons", "job-state-message"};
            lib().ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
            Ipp resp(lib().cupsDoRequest(h, req, endpoint_.resource.c_str()));
            if (!resp || lib().ippGetStatusCode(resp.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
                // The server stopped answering about the job: nothing says it printed.
                if (ctx.job_reasons) *ctx.job_reasons = reasons.empty() ? "job-state-unknown" : reasons;
                set_cause_for(endpoint_, job + ": the print server stopped answering about it (" +
                                             (resp ? status_text(resp.get(), lib().ippGetStatusCode(resp.get()))
                                                   : last_error_text()) +
                                             ")");
                return false;
            }
            ipp_attribute_t* a = lib().ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM);
            state = a ? lib().ippGetInteger(a, 0) : 0;
            reasons = joined_keywords(resp.get(), "job-state-reasons");
            a = lib().ippFindAttribute(resp.get(), "job-state-message", IPP_TAG_ZERO);
            const char* text = a ? lib().ippGetString(a, 0, nullptr) : nullptr;
            message = text ? text : "";
            if (state == kJobCompleted) return true;
            if (state == kJobCanceled || state == kJobAborted) {
                const char* what = state == kJobAborted ? "job-aborted" : "job-canceled";
                job_failed(ctx, with(what, reasons), job + " " + what, reasons, message);
                return false;
            }
            const bool begun = state >= kJobProcessing;
            // A job held, or waiting on a stopped queue, waits for a person: the write
            // time-out is enough to tell, unless timeout= asked for a longer wait.
            const bool held = !begun && options_.wait_s == 0 && ctx.deadline.passed() &&
                              (state == kJobHeld || has_reason(reasons, "printer-stopped") || printer_stopped(h));
            const bool over = held || (until && Clock::now() >= *until);
            if (over && begun) {
                job_failed(ctx, with("job-still-processing", reasons),
                           job + " job-still-processing when the wait for it ended; it was not cancelled: ask the "
                                 "printer's state before printing the label again",
                           reasons, message);
                return false;
            }
            if (over) {
                cancel_job(h);
                job_failed(ctx, with(reasons, "job-completion-timeout"),
                           job + " still waiting to print when the wait for it ended; it was cancelled", reasons,
                           message);
                return false;
            }
            auto wait = pause;
            for (const std::optional<Clock::time_point>& end : {until, ctx.deadline.at}) {
                if (!end) continue;
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now());
                if (left.count() >= 0 && left < wait) wait = left + std::chrono::milliseconds(1);
            }
            std::this_thread::sleep_for(wait);
            pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(250));
        }
    }

    bool printer_stopped(http_t* h) {
        PrinterInfo info;
        return printer_attributes(h, endpoint_, &info) == HALYARD_OK && info.state == IPP_PSTATE_STOPPED;
    }

    void job_failed(WriteContext& ctx, const std::string& status_reasons, const std::string& what,
                    const std::string& reasons, const std::string& message) {
        if (ctx.job_reasons) *ctx.job_reasons = status_reasons;
        std::string why = what;
        if (!reasons.empty()) why += " (" + reasons + ")";
        if (!message.empty()) why += ": " + message;
        set_cause_for(endpoint_, why);
    }

    void cancel_job(http_t* h) {
        ipp_t* req = new_request(IPP_OP_CANCEL_JOB, endpoint_);
        lib().ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", last_job_);
        Ipp resp(lib().cupsDoRequest(h, req, endpoint_.resource.c_str()));
    }

    Endpoint endpoint_;
    bool wait_job_;
    PrintJobOptions options_;
    std::string format_;  // the document format jobs are sent in
    int last_job_ = 0;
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
    PrinterInfo info;
    if (int rc = find_printer(e, timeout_ms, &info, t.kind == TargetKind::Cups ? t.path : std::string()))
        return server_failure(t, e, rc);
    std::string format;
    if (int rc = choose_format(e, t.job.format, info.formats, format)) return rc;
    out = std::make_unique<PrintServerPort>(std::move(e), t, std::move(format));
    return HALYARD_OK;
}

}  // namespace

int open_cups_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    return open_print_server(t, connect_timeout_ms, out);
}

int open_ipp_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out) {
    return open_print_server(t, connect_timeout_ms, out);
}

int print_server_state(const Target& t, int connect_timeout_ms, int& state, std::string& reasons,
                       std::string& message) {
    SigpipeGuard quiet;
    Endpoint e;
    if (int rc = make_endpoint(t, e)) return rc;
    PrinterInfo info;
    if (int rc = find_printer(e, connect_timeout_ms, &info, t.kind == TargetKind::Cups ? t.path : std::string()))
        return server_failure(t, e, rc);
    state = info.state;
    reasons = std::move(info.reasons);
    message = std::move(info.message);
    return HALYARD_OK;
}

}  // namespace halyard

/*
 * Serves the preview page and its HTTP API, and feeds it from a raw TCP port that acts as a live
 * printer. A posted stream passes through option parsing, a byte budget and a render slot to
 * render_stream, and comes back as JSON, one PNG or a PDF; the PNGs named in the JSON are fetched
 * afterwards from a bounded store. Jobs from the raw port are gathered on one thread, stored when
 * done, and announced to the open pages over an event stream. The HTTP threads and the raw thread
 * share the two stores, the events mutex with its condition variable, and the stop flags. The
 * order of calls is construct, bind, then run, which blocks until stop() is called, the caller's
 * flag is set or the live printer fails.
 */
#include "server.h"

#include <malloc.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <semaphore>
#include <thread>

#include <httplib.h>

#include "assets.h"
#include "connection.h"
#include "store.h"

namespace krompreview::web {

namespace {

using nlohmann::json;

// At most this many renders run at once; the others wait for a slot, so a burst of requests
// cannot multiply the memory one render may take.
constexpr std::ptrdiff_t kRenderSlots = 2;
// Bodies are read only once their bytes fit in a budget of this many bodies of the largest
// size; a request that finds no room for this long is answered 503.
constexpr std::size_t kBodiesInFlight = 2;
constexpr auto kBodyWait = std::chrono::seconds(10);
// Each open page holds one event stream (and one connection thread) for as long as it is open.
constexpr int kMaxEventClients = 8;
// A render that kept more than this gives its freed memory back to the system afterwards.
constexpr std::size_t kHeavyRender = 16u << 20;
// The resolutions the printer model draws at.
constexpr int kDpis[] = {152, 203, 300, 600};
// A live job keeps at most this many messages.
constexpr std::size_t kJobMessages = 10000;

thread_local bool t_heavy = false;   // the request on this thread rendered a heavy stream

// The page loads its script and style from this server only and talks to nothing else.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// With its default handler nlohmann's dump throws on bytes that are not UTF-8. The replace handler
// writes a replacement character instead, so text passed on as it came, such as an exception's
// what(), cannot make the answer itself fail.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Answers describe state that changes from one request to the next, so they are marked no-store.
// The status is a parameter because send_error goes through here as well.
void send_json(httplib::Response& res, const json& j, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(dump(j), "application/json");
}

// Every error has the same shape, {"error": text}. The body is never empty, and that is how the
// error handler set in routes() knows to leave the answer as it is.
void send_error(httplib::Response& res, int status, const std::string& text) {
    send_json(res, {{"error", text}}, status);
}

// tolower is undefined for negative values, which a plain char can hold for bytes above 127, hence
// the cast to unsigned char first.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A host name or address that only reaches this machine.
bool loopback_host(std::string h) {
    // Works on names as they are written, with no lookup. Brackets are taken off so that "[::1]"
    // from a Host header and "::1" from the command line compare alike.
    h = lower(h);
    if (h.size() > 1 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // The length test asks for at least one character before ".localhost", which is itself 10
    // long: "a.localhost" passes, ".localhost" does not.
    if (h == "localhost" || h == "::1" || (h.size() > 10 && h.ends_with(".localhost"))) return true;
    if (!h.starts_with("127.")) return false;
    return std::all_of(h.begin(), h.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

// The host part of a Host header ("localhost:8080", "[::1]:8080").
std::string host_of(const std::string& header) {
    // An IPv6 address has colons of its own, so its end is found by the bracket and the brackets
    // are kept: "[::1]:8080" gives "[::1]". Searching for the last colon would go wrong when no
    // port follows.
    if (!header.empty() && header.front() == '[') {
        const auto end = header.find(']');
        return end == std::string::npos ? header : header.substr(0, end + 1);
    }
    const auto colon = header.rfind(':');
    return colon == std::string::npos ? header : header.substr(0, colon);
}

// Reads a plain decimal number and leaves id untouched on failure. Signs, spaces and the empty
// string are refused. At most 18 digits are taken, and the largest such number is below 2^64, so
// stoull cannot throw on a long number in a URL.
bool parse_id(const std::string& text, std::uint64_t& id) {
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoull(text);
    return true;
}

// Formats a time in UTC, as the closing Z says: 0 gives "1970-01-01T00:00:00Z". gmtime_r fills the
// caller's tm, where gmtime would share one static buffer between the threads that build JSON.
std::string iso_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// One job as the page sees it. The raw port's thread fills it over one or more calls of take_job;
// once it is in the store nothing changes it again, which is why HTTP threads can read it without
// a lock.
struct LiveJob {
    std::uint64_t number = 0;
    std::string peer;
    std::time_t when = 0;
    std::size_t stream_size = 0;
    std::vector<std::uint8_t> stream;    // empty when the job was too large to keep
    bool stream_kept = false;
    std::vector<RenderedLabel> labels;
    std::vector<Message> messages;
    std::string error;
    std::size_t png_bytes = 0;           // of the pictures kept
};

using Png = std::vector<std::uint8_t>;

// Bytes of request bodies being read, bounded: a body is read only once its size is taken.
class BodyBudget {
public:
    // The total is kept as free bytes, so taking subtracts and giving adds back. Each successful
    // take must be matched by one give of the same size; render() does this with a guard object.
    explicit BodyBudget(std::size_t total) : free_(total) {}
    bool take(std::size_t n, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        // The wait ends as soon as n bytes are free, or fails after the given time with nothing
        // taken. With the default 64 MiB body limit the budget is 128 MiB: two bodies of full size
        // get in, a third waits until enough has been given back.
        if (!cv_.wait_for(lock, wait, [&] { return free_ >= n; })) return false;
        free_ -= n;
        return true;
    }
    void give(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            free_ += n;
        }
        // Waiters ask for different amounts, so all are woken and each tests its own size. Waking
        // just one could pick a request that still does not fit and leave a smaller one asleep.
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t free_;
};

// A value in dots: "812", "812dots", or inches: "4in", "4.5in". False when it is neither or
// not above zero.
bool parse_size(const std::string& text, int dpi, int& dots) {
    // At 203 dpi "4in" gives 812 and "4.5in" gives 913.5, rounded to 914; "812dots" and "812" both
    // give 812. The dpi matters for inches alone, and dots is written only on success.
    std::string v = text;
    bool inches = false;
    // The length tests leave at least one character in front of the unit, so a bare "in" or "dots"
    // keeps its letters and is refused below as not being a number.
    if (v.size() > 2 && v.ends_with("in")) {
        inches = true;
        v.resize(v.size() - 2);
    } else if (v.size() > 4 && v.ends_with("dots")) {
        v.resize(v.size() - 4);
    }
    if (v.empty() || v.size() > 12) return false;
    char* end = nullptr;
    const double n = std::strtod(v.c_str(), &end);
    // strtod accepts more than is wanted here. Anything left after the number is refused, !(n > 0)
    // also catches NaN, for which every comparison is false, and dots must be digits alone, so
    // "8.5" and "1e3" are not sizes in dots.
    if (*end || !(n > 0) || (!inches && v.find_first_not_of("0123456789") != std::string::npos)) return false;
    const double d = inches ? n * dpi : n;
    // The range is checked before the conversion, because casting a double that does not fit an
    // int is undefined. It also turns away infinity and fractions of a dot: 0.001in at 203 dpi is
    // 0.203 dots.
    if (d < 1 || d > 1 << 20) return false;
    dots = static_cast<int>(d + 0.5);
    return true;
}

// The methods a path of the page takes (nullptr: no such path). By hand, not by regular
// expression: a path may be thousands of characters long.
const char* allowed_methods(const std::string& path) {
    // These lists repeat the paths registered in routes(). A new route must be added here too, or
    // a request for it with the wrong method gets 404 instead of 405 with an Allow header.
    static const char* const pages[] = {"/", "/app.js", "/style.css", "/favicon.svg", "/favicon.ico", "/example.prn",
                                        "/info", "/labels", "/jobs", "/events"};
    if (path == "/render") return "POST";
    for (const char* p : pages)
        if (path == p) return "GET, HEAD";
    // "/render/N.png", "/jobs/N/stream", "/jobs/N/labels/K.png"
    std::string_view rest = path;
    // number() and word() each eat a piece from the front of rest, so the order of the calls is
    // the grammar. "/jobs/12/labels/3.png" loses "/jobs/", then "12", then "/labels/", then "3",
    // and matches because exactly ".png" remains.
    auto number = [&] {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        rest.remove_prefix(n);
        return n > 0;
    };
    auto word = [&](std::string_view w) {
        if (!rest.starts_with(w)) return false;
        rest.remove_prefix(w.size());
        return true;
    };
    if (word("/render/")) return number() && rest == ".png" ? "GET, HEAD" : nullptr;
    if (word("/jobs/") && number()) {
        if (rest == "/stream") return "GET, HEAD";
        if (word("/labels/") && number() && rest == ".png") return "GET, HEAD";
    }
    return nullptr;
}

// What the client asks for: the type of Accept with the highest q among JSON, PNG and PDF
// (JSON when none of them is named).
enum class Answer { Json, Png, Pdf };
Answer accepted(const std::string& header) {
    Answer best = Answer::Json;
    double best_q = -1;
    std::size_t at = 0;
    // The test is <= so that an empty header still makes one pass, with an empty item that matches
    // nothing. After the last item, at is one past the size and the loop ends.
    while (at <= header.size()) {
        std::size_t end = header.find(',', at);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(at, end - at);
        at = end + 1;
        double q = 1;
        // The q value has to be read before the item is cut at the semicolon, since the cut
        // removes it.
        if (const auto semi = item.find(';'); semi != std::string::npos) {
            const auto qp = item.find("q=", semi);
            if (qp != std::string::npos) q = std::strtod(item.c_str() + qp + 2, nullptr);
            item.resize(semi);
        }
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        Answer a;
        if (item == "application/json") a = Answer::Json;
        else if (item == "image/png") a = Answer::Png;
        else if (item == "application/pdf") a = Answer::Pdf;
        else continue;
        // Strictly greater, so of two types with equal q the one named first wins.
        if (q > best_q) {
            best = a;
            best_q = q;
        }
    }
    // A q of 0 means "not acceptable", so a type named with it does not win and the answer falls
    // back to JSON.
    return best_q > 0 ? best : Answer::Json;
}

}  // namespace

bool split_host_port(const std::string& text, std::string& host, int& port) {
    std::string h, p;
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find(']');
        if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != ':') return false;
        h = text.substr(1, end - 1);
        p = text.substr(end + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
        if (h.find(':') != std::string::npos) return false;   // a bare IPv6 address needs brackets
    } else {
        p = text;
    }
    // At most five digits are let through, so stoi cannot overflow and the range test below sees
    // numbers up to 99999.
    if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int n = std::stoi(p);
    if (n > 65535) return false;
    host = h.empty() ? "127.0.0.1" : h;
    port = n;
    return true;
}

// The state behind WebServer, kept out of the header. The route handlers hold its address, so it
// must stay in place for as long as the HTTP server runs.
struct WebServer::Impl {
    // The options are moved in first and the other members read them from there, not from the
    // emptied parameter. That relies on options being declared first, because members are
    // initialized in order of declaration; the budget for bodies depends on it too.
    explicit Impl(WebOptions o)
        : options(std::move(o)),
          http(options.connections),
          renders(options.limits.render_store_labels, options.limits.render_store_bytes),
          jobs(options.limits.live_store_jobs, options.limits.live_store_bytes) {}

    WebOptions options;
    GuardedServer http;
    RawListener raw;
    std::string host;
    int port = -1;
    bool loopback = true;

    BoundedStore<Png> renders;
    BoundedStore<LiveJob> jobs;

    // Guards stopping and also covers adding to jobs. An event stream tests both under this mutex
    // before it sleeps, so neither a new job nor a shutdown can slip in between the test and the
    // wait.
    std::mutex events_mutex;
    std::condition_variable events_cv;
    bool stopping = false;
    std::atomic<int> event_clients{0};
    std::counting_semaphore<kRenderSlots> render_slots{kRenderSlots};
    BodyBudget bodies{kBodiesInFlight * options.limits.max_body};
    std::shared_ptr<LiveJob> live_job;   // the raw port's job being received (its thread only)
    std::atomic<bool> stop_raw{false};

    void routes();
    void render(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void events(const httplib::Request& req, httplib::Response& res);
    void take_job(const Job& job);
    bool render_settings(const httplib::Request& req, httplib::Response& res, RenderSettings& settings);
    json job_json(std::uint64_t id, const LiveJob& job) const;
    void shutdown();
};

// Used by /jobs, /labels and the event stream alike, so the page reads one shape everywhere.
// Labels are numbered from 1, matching the picture URLs. A label whose picture was dropped gets an
// empty URL, and a job whose bytes were not kept has a null stream.
json WebServer::Impl::job_json(std::uint64_t id, const LiveJob& job) const {
    const std::string base = "/jobs/" + std::to_string(id);
    json labels = json::array();
    for (std::size_t i = 0; i < job.labels.size(); ++i)
        labels.push_back(label_json(job.labels[i].label, i + 1,
                                    job.labels[i].png.empty() ? "" : base + "/labels/" + std::to_string(i + 1) + ".png",
                                    job.labels[i].png.size()));
    json messages = json::array();
    for (const auto& m : job.messages) messages.push_back(message_json(m));
    json j = {{"id", id},         {"peer", json_text(job.peer)}, {"time", job.when},
              {"time_text", iso_time(job.when)}, {"bytes", job.stream_size},
              {"labels", labels}, {"messages", messages}};
    j["stream"] = job.stream_kept ? json(base + "/stream") : json(nullptr);
    j["error"] = job.error.empty() ? json(nullptr) : json(job.error);
    return j;
}

// Takes a job in one or several parts: labels and messages of each call are appended to live_job,
// while stream_size is replaced by the newest value. The job enters the store when a part has done
// set. The first error met is the one shown.
void WebServer::Impl::take_job(const Job& job) {
    if (!live_job) {
        live_job = std::make_shared<LiveJob>();
        live_job->number = job.number;
        live_job->peer = job.peer;
        live_job->when = job.when;
    }
    LiveJob& live = *live_job;
    live.stream_size = job.stream_size;
    // However large a job, it shows on the page: the pictures that do not fit are left out.
    std::string error;
    auto labels = encode_labels(job.labels, options.limits, error);
    for (auto& l : labels) {
        // One job's pictures may fill half the store, 128 MiB with the default limits, so that a
        // single job leaves room for others. The size of the label record is counted along with
        // its PNG, so many tiny labels add up too.
        if (live.png_bytes + l.png.size() + sizeof l > options.limits.live_store_bytes / 2) {
            // Swapping with an empty vector gives the memory back at once, where clear() would
            // keep the capacity. The label itself is still added below, so its details show
            // without a picture.
            std::vector<std::uint8_t>().swap(l.png);
            if (live.error.empty())
                live.error = "Only the first " + std::to_string(live.labels.size()) + " pictures of this job are kept.";
        }
        live.png_bytes += l.png.size() + sizeof l;
        live.labels.push_back(std::move(l));
    }
    if (!error.empty() && live.error.empty()) live.error = error;
    for (const auto& m : job.messages)
        if (live.messages.size() < kJobMessages) live.messages.push_back(m);
    // More parts will come; live_job stays and the next call goes on filling it.
    if (!job.done) return;

    if (job.stream_cut && live.error.empty())
        live.error = "The job's bytes (" + std::to_string(job.stream_size >> 20) + " MB) are more than the " +
                     std::to_string(RawLimits{}.max_job_stream >> 20) + " MB kept of a job: its pictures are kept, its bytes are not.";
    std::size_t bytes = live.png_bytes;
    // A job that would take more than a quarter of the store keeps its pictures, not its bytes.
    if (!job.stream_cut && job.stream.size() + bytes <= options.limits.live_store_bytes / 4) {
        live.stream = job.stream;
        live.stream_kept = true;
        bytes += job.stream.size();
    }
    {
        std::lock_guard lock(events_mutex);
        jobs.add(std::move(live_job), bytes);
    }
    live_job.reset();
    events_cv.notify_all();
}

namespace {

// Reads the stream of a render request: the body as it is, whatever its type claims (curl's
// --data-binary calls every body a form), or the first file of a form upload (curl -F).
// Answers 413 above the body limit.
bool read_stream(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                 std::size_t limit, std::string& stream) {
    // In a form, in_file is true while the first part with a file name is being received. Data of
    // other parts is dropped by returning true, which keeps the reader going. A form without a
    // file therefore succeeds with an empty stream.
    bool too_large = false, first = true, in_file = false;
    auto take = [&](const char* data, std::size_t n) {
        // Tested before appending, so the string never grows past the limit. Returning false makes
        // the reader stop and report failure; too_large then tells this case from a broken
        // connection.
        if (stream.size() + n > limit) {
            too_large = true;
            return false;
        }
        stream.append(data, n);
        return true;
    };
    bool ok;
    if (req.is_multipart_form_data()) {
        ok = reader(
            [&](const httplib::MultipartFormData& part) {
                in_file = first && !part.filename.empty();
                if (in_file) first = false;
                return true;
            },
            [&](const char* data, std::size_t n) { return !in_file || take(data, n); });
    } else {
        ok = reader([&](const char* data, std::size_t n) { return take(data, n); });
    }
    if (ok) return true;
    // The rest of the body may still be on its way. On a connection kept open those bytes would be
    // taken for the start of the next request, so the connection is closed.
    res.set_header("Connection", "close");
    if (too_large || std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > limit)
        send_error(res, 413, "The request body is larger than " + std::to_string(limit >> 20) + " MB.");
    else
        send_error(res, 400, "The request body could not be read.");
    return false;
}

}  // namespace

// The request's dpi, label size (for a stream that sets none) and turn.
bool WebServer::Impl::render_settings(const httplib::Request& req, httplib::Response& res, RenderSettings& settings) {
    // Starts from the server's own dpi and clock, then lets the query override. On a bad value the
    // 400 has already been sent when this returns false, and the caller must just return.
    settings.dpi = options.dpi;
    settings.clock = options.clock;
    if (req.has_param("dpi")) {
        const auto v = req.get_param_value("dpi");
        std::string list;
        bool ok = false;
        // One pass does two jobs: it looks for the value and builds the text of the message, "152,
        // 203, 300 or 600". Comparing as strings means "0203" is refused and the stoi below cannot
        // throw.
        for (int d : kDpis) {
            list += (list.empty() ? "" : d == kDpis[std::size(kDpis) - 1] ? " or " : ", ") + std::to_string(d);
            ok = ok || v == std::to_string(d);
        }
        if (!ok) {
            send_error(res, 400, "dpi must be " + list + ", not \"" + json_text(v) + "\".");
            return false;
        }
        settings.dpi = std::stoi(v);
    }
    // Has to come after dpi, since inches are turned into dots with the resolution just chosen:
    // width=4in is 812 at 203 dpi and 1200 at 300.
    for (const char* name : {"width", "length"}) {
        if (!req.has_param(name)) continue;
        const auto v = req.get_param_value(name);
        int dots = 0;
        if (!parse_size(v, settings.dpi, dots)) {
            send_error(res, 400, std::string(name) + " is in dots (812) or inches (4in), not \"" + json_text(v) + "\".");
            return false;
        }
        (name[0] == 'w' ? settings.width : settings.length) = dots;
    }
    if (req.has_param("rotate")) {
        const auto v = req.get_param_value("rotate");
        if (v != "0" && v != "90" && v != "180" && v != "270") {
            send_error(res, 400, "rotate must be 0, 90, 180 or 270, not \"" + json_text(v) + "\".");
            return false;
        }
        settings.rotate = std::stoi(v);
    }
    return true;
}

// The query is checked before the body is read, so a request with a bad option costs no budget and
// no slot. After that the order is budget, body, slot, render, answer.
void WebServer::Impl::render(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    RenderSettings settings;
    if (!render_settings(req, res, settings)) return;
    const Answer answer = accepted(req.get_header_value("Accept"));
    std::size_t wanted = 1;
    if (req.has_param("label")) {
        std::uint64_t n = 0;
        if (!parse_id(req.get_param_value("label"), n) || n == 0 || n > options.limits.max_labels)
            return send_error(res, 400, "label is a label's number, from 1.");
        wanted = static_cast<std::size_t>(n);
    }
    // A PDF is made from the pictures themselves, so their bits are kept and no PNG is needed. For
    // a PNG answer just the wanted label is encoded; JSON links to each label and needs them all.
    settings.keep = answer == Answer::Pdf ? RenderSettings::Keep::Bits
                  : answer == Answer::Png ? RenderSettings::Keep::OnePng
                                          : RenderSettings::Keep::Pngs;
    settings.label = wanted;

    // The body's bytes are taken from the budget before it is read, so that a burst of large
    // bodies waits instead of multiplying memory.
    const std::string length = req.get_header_value("Content-Length");
    // A body sent without a length, as with chunked encoding, may turn out to be of any size up to
    // the limit, so the whole limit is taken for it.
    const std::size_t claimed = length.empty() ? options.limits.max_body
                                               : std::strtoull(length.c_str(), nullptr, 10);
    if (claimed > options.limits.max_body) {
        res.set_header("Connection", "close");
        return send_error(res, 413, "The request body is larger than " + std::to_string(options.limits.max_body >> 20) + " MB.");
    }
    // The body is still unread here, so the connection has to be closed after the refusal, as it
    // is for a body that is too large.
    if (!bodies.take(claimed, kBodyWait)) {
        res.set_header("Connection", "close");
        res.set_header("Retry-After", "5");
        return send_error(res, 503, "The printer is busy reading other requests; try again.");
    }
    // Gives the bytes back on each way out, exceptions included. The same amount that was taken is
    // returned, whatever size the body really had.
    struct Give {
        BodyBudget& b;
        std::size_t n;
        ~Give() { b.give(n); }
    } give{bodies, claimed};
    std::string stream;
    if (!read_stream(req, res, reader, options.limits.max_body, stream)) {
        // read_stream has already written a 400 in this case; the more exact 408 replaces it.
        if (GuardedServer::body_timed_out()) send_error(res, 408, "The request body did not arrive in time.");
        return;
    }
    RenderResult r;
    {
        // Held for the render alone. The body is read before the slot is taken, so a slow upload
        // does not keep others from rendering, and the answer is written after it is released. The
        // destructor releases it even when render_stream throws.
        struct Slot {
            std::counting_semaphore<kRenderSlots>& slots;
            explicit Slot(std::counting_semaphore<kRenderSlots>& s) : slots(s) { slots.acquire(); }
            ~Slot() { slots.release(); }
        } slot(render_slots);
        r = render_stream(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), settings, options.limits);
    }
    // The size is noted first because the JSON reports it, then the body is freed, since nothing
    // reads the stream again and the answer may need much memory itself.
    const std::size_t body_bytes = stream.size();
    std::string().swap(stream);
    // A stream of many labels leaves its freed images with the allocator; they go back once the
    // answer is sent.
    t_heavy = t_heavy || r.unpacked_bytes + r.kept_bytes + r.json_bytes > kHeavyRender;

    if (answer != Answer::Json) {
        // A render that stopped at a bound may have stopped before the wanted label, so its error
        // is reported here rather than a 404 claiming that the stream has no such label.
        if (wanted > r.labels.size() && !r.error.empty()) return send_error(res, 422, r.error);
        if (wanted > r.labels.size())
            return send_error(res, 404, "The stream prints " + std::to_string(r.labels.size()) + " labels; there is no label " +
                                            std::to_string(wanted) + ".");
        res.set_header("Cache-Control", "no-store");
        if (answer == Answer::Png) {
            res.body.assign(r.labels[wanted - 1].png.begin(), r.labels[wanted - 1].png.end());
            res.set_header("Content-Type", "image/png");
        } else {
            // The pages are pointers into r, which must live until encode_pdf returns. Every label
            // becomes a page: the label parameter picks none out, though the label it names, the
            // first by default, must exist.
            std::vector<const Label*> pages;
            for (const auto& l : r.labels) pages.push_back(&l.label);
            const auto pdf = encode_pdf(pages);
            if (pdf.empty()) return send_error(res, 500, "The PDF could not be made.");
            res.body.assign(pdf.begin(), pdf.end());
            res.set_header("Content-Type", "application/pdf");
        }
        // A PNG or PDF body has no place for a message, so a render that was cut short still sends
        // what it has with the reason in a header.
        if (!r.error.empty()) res.set_header("X-Render-Error", json_text(r.error).substr(0, 200));
        return;
    }

    // The answer is written a label at a time, each label's fields freed once written, into a
    // string made as large as the JSON can get at once.
    std::string out;
    // Growing a string copies it, and for a moment both copies exist; reserving the upper bound
    // avoids that. The 300 bytes per message are an estimate, and the string can still grow if
    // messages are longer.
    out.reserve(r.json_bytes + 4096 + r.messages.size() * 300);
    out += "{\"dpi\":" + std::to_string(settings.dpi) + ",\"bytes\":" + std::to_string(body_bytes) + ",\"labels\":[";
    for (std::size_t i = 0; i < r.labels.size(); ++i) {
        auto& l = r.labels[i];
        // The size is read before the PNG is moved into the store, since the vector is no longer
        // usable for it afterwards and the JSON needs the number. An id of 0 stands for a label
        // without a picture and gives an empty URL.
        const std::size_t size = l.png.size();
        const auto id = size ? renders.add(std::make_shared<const Png>(std::move(l.png)), size) : 0;
        if (i) out += ',';
        append_label_json(out, l.label, i + 1, id ? "/render/" + std::to_string(id) + ".png" : "", size);
        std::vector<Item>().swap(l.label.items);
    }
    out += "],\"messages\":";
    json messages = json::array();
    for (const auto& m : r.messages) messages.push_back(message_json(m));
    out += dump(messages);
    out += ",\"milliseconds\":" + std::to_string(r.elapsed.count()) + ",\"error\":" +
           (r.error.empty() ? std::string("null") : dump(json(r.error))) + "}";
    // A render that met a bound answers 422 but carries the labels and messages made so far, so a
    // client should read the body in both cases.
    res.status = r.error.empty() ? 200 : 422;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Type", "application/json");
    res.body = std::move(out);
}

void WebServer::Impl::events(const httplib::Request& req, httplib::Response& res) {
    // Counts first and tests after, so two pages arriving together cannot both take the last
    // place: with 8 open, the next one makes it 9, is refused and takes its count back. For an
    // accepted page the count drops in the provider's release callback.
    if (++event_clients > kMaxEventClients) {
        --event_clients;
        return send_error(res, 503, "Too many pages are open on this printer.");
    }
    // Where one page is in the list of jobs. The provider runs many times after this function has
    // returned, so the cursor is shared with it and not a local variable.
    struct Cursor {
        std::uint64_t last = 0;
        int idle = 0;
        bool started = false;
    };
    auto cursor = std::make_shared<Cursor>();
    // A browser that lost the stream sends the last id it saw, and the page goes on from there.
    // Without the header the cursor stays at 0 and the stream begins with the jobs still kept.
    if (req.has_header("Last-Event-ID")) {
        const auto v = req.get_header_value("Last-Event-ID");
        if (std::uint64_t id = 0; parse_id(v, id)) cursor->last = id;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
            // The first call writes at once, so the page gets its first bytes before there is any
            // job. The retry field tells the browser to wait 2000 milliseconds before it
            // reconnects.
            if (!cursor->started) {
                cursor->started = true;
                static constexpr char hello[] = "retry: 2000\n\n";
                return sink.write(hello, sizeof hello - 1);
            }
            std::vector<BoundedStore<LiveJob>::Entry> fresh;
            {
                std::unique_lock lock(events_mutex);
                // Waits a second at most, so that even a quiet stream comes back regularly to look
                // whether its client is still there.
                events_cv.wait_for(lock, std::chrono::seconds(1),
                                   [&] { return stopping || jobs.last_id() > cursor->last; });
                if (stopping) {
                    sink.done();
                    return true;
                }
                // The new jobs are picked up under the lock, but their JSON is made and written
                // after it is released. A slow client would otherwise hold up take_job and the
                // other pages.
                fresh = jobs.since(cursor->last);
            }
            if (fresh.empty()) {
                // A comment now and then finds a page that went away and keeps proxies from
                // closing a quiet stream.
                if (++cursor->idle < 15) return sink.is_writable();
                // Each empty wait lasts about a second, so a quiet stream sends a comment roughly
                // every 15 seconds. Lines that begin with a colon are ignored by the browser's
                // event reader.
                cursor->idle = 0;
                static constexpr char ping[] = ": ping\n\n";
                return sink.write(ping, sizeof ping - 1);
            }
            for (const auto& [id, job] : fresh) {
                const std::string event =
                    "id: " + std::to_string(id) + "\nevent: job\ndata: " + dump(job_json(id, *job)) + "\n\n";
                if (!sink.write(event.data(), event.size())) return false;
                // Moved on job by job, after the write succeeded, so a job is not sent twice on
                // the same stream. The id in the event is what the browser returns as
                // Last-Event-ID.
                cursor->last = id;
            }
            return true;
        },
        [this](bool) { --event_clients; });
}

void WebServer::Impl::routes() {
    http.set_payload_max_length(options.limits.max_body);
    // Memory a heavy render freed goes back to the system once its answer is out.
    http.after_request = [] {
        // Worker threads serve many requests, so the mark is cleared before trimming; otherwise
        // each later small request on this thread would pay for a trim as well.
        if (!t_heavy) return;
        t_heavy = false;
        malloc_trim(0);
    };
    // An idle browser connection holds a worker; a short wait lets a stopping server end soon.
    http.set_keep_alive_timeout(2);
    http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cross-Origin-Resource-Policy", "same-origin"}});

    // Bound to this machine only, the page answers to this machine's names only, so that a web
    // site whose name is made to point at 127.0.0.1 cannot read the printed labels.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A request without a Host header is let through, since browsers send one. When the server
        // is bound to any other address the check is off, as it cannot know by which names it is
        // reached.
        if (loopback && req.has_header("Host") && !loopback_host(host_of(req.get_header_value("Host")))) {
            send_error(res, 403, "This printer's page answers to localhost addresses only.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The library calls this for error statuses in general. Handlers here that failed on
        // purpose have already written their JSON, and it must not be replaced by the general
        // text.
        if (!res.body.empty()) return;
        if (res.status == 404) {
            // A known path asked with a method it does not take.
            if (const char* methods = allowed_methods(req.path)) {
                res.set_header("Allow", methods);
                return send_error(res, 405, req.method + " is not taken here; " + json_text(req.path) + " takes " +
                                                methods + ".");
            }
        }
        if (res.status == 413)
            send_error(res, 413, "The request body is larger than " +
                                     std::to_string(options.limits.max_body >> 20) + " MB.");
        else
            send_error(res, res.status, res.status == 404 ? "Not found." : "The request failed (HTTP " + std::to_string(res.status) + ").");
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            // An exception_ptr cannot be looked into directly; throwing it again is the way to
            // reach what(). Something thrown that is no std::exception keeps the text "unknown
            // error".
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        send_error(res, 500, "The server failed: " + what);
    });

    // The handlers keep the name and type as bare pointers and run long after this call, so both
    // must be string literals. index.html is served at "/". A name added here must be one
    // find_asset knows, because its result is used directly.
    auto asset = [this](const char* name, const char* type) {
        http.Get(std::string("/") + (std::string_view(name) == "index.html" ? "" : name),
                 [name, type](const httplib::Request&, httplib::Response& res) {
                     const Asset* a = find_asset(name);
                     // Lets the browser store the file but makes it ask again before each use, so
                     // a page does not run with a script from an earlier server.
                     res.set_header("Cache-Control", "no-cache");
                     res.set_content(reinterpret_cast<const char*>(a->data), a->size, type);
                 });
    };
    asset("index.html", "text/html; charset=utf-8");
    asset("app.js", "text/javascript; charset=utf-8");
    asset("style.css", "text/css; charset=utf-8");
    asset("favicon.svg", "image/svg+xml");
    http.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    asset("example.prn", "application/octet-stream");

    http.Get("/info", [this](const httplib::Request&, httplib::Response& res) {
        json dpis = json::array();
        for (int d : kDpis) dpis.push_back(d);
        json j = {{"dpi", options.dpi}, {"dpis", dpis},
                  {"limits",
                   {{"max_body", options.limits.max_body}, {"time_budget_ms", options.limits.time_budget.count()},
                    {"max_labels", options.limits.max_labels}}}};
        j["live"] = options.listen.empty() ? json(nullptr) : json(options.listen);
        send_json(res, j);
    });
    http.Post("/render", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { render(req, res, reader); });
    http.Get(R"(/render/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t id = 0;
        // The pattern accepts any number of digits, parse_id no more than 18; a longer number is
        // treated like an id that is gone. The shared pointer keeps the PNG alive while it is
        // copied into the answer, even if the store drops it meanwhile.
        const auto png = parse_id(req.matches[1], id) ? renders.get(id) : nullptr;
        if (!png) return send_error(res, 404, "That label is no longer kept; render the stream again.");
        res.set_header("Cache-Control", "private, max-age=3600, immutable");
        res.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
    });
    http.Get("/jobs", [this](const httplib::Request&, httplib::Response& res) {
        auto all = jobs.since(0);
        json list = json::array();
        // Walks the kept jobs from the end, so the page receives the newest first.
        for (auto it = all.rbegin(); it != all.rend(); ++it) list.push_back(job_json(it->first, *it->second));
        send_json(res, {{"jobs", list}});
    });
    http.Get("/labels", [this](const httplib::Request&, httplib::Response& res) {
        auto all = jobs.since(0);
        json list = json::array();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const json job = job_json(it->first, *it->second);
            // The labels of a job are walked backwards too, so the flat list runs from the newest
            // label to the oldest across jobs. Each is a copy with its job's id, peer and times
            // added, since it stands alone here.
            for (auto l = job["labels"].rbegin(); l != job["labels"].rend(); ++l) {
                json label = *l;
                label["job"] = job["id"];
                label["peer"] = job["peer"];
                label["time"] = job["time"];
                label["time_text"] = job["time_text"];
                list.push_back(std::move(label));
            }
        }
        send_json(res, {{"labels", list}});
    });
    http.Get(R"(/jobs/(\d+)/stream)", [this](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t id = 0;
        const auto job = parse_id(req.matches[1], id) ? jobs.get(id) : nullptr;
        if (!job || !job->stream_kept) return send_error(res, 404, "That job's bytes are no longer kept.");
        res.set_header("Cache-Control", "no-store");
        res.set_content(reinterpret_cast<const char*>(job->stream.data()), job->stream.size(), "application/octet-stream");
    });
    http.Get(R"(/jobs/(\d+)/labels/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t id = 0, k = 0;
        const auto job = parse_id(req.matches[1], id) && parse_id(req.matches[2], k) ? jobs.get(id) : nullptr;
        // k counts from 1 and comes straight from the URL, so both ends are checked before k - 1
        // is used as an index. A label kept without its picture gets the same 404.
        if (!job || k == 0 || k > job->labels.size() || job->labels[k - 1].png.empty())
            return send_error(res, 404, "That label is no longer kept.");
        const auto& png = job->labels[k - 1].png;
        res.set_header("Cache-Control", "private, max-age=3600, immutable");
        res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
    });
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
}

// Ends all three kinds of waiting: event streams through stopping, the raw port through stop_raw,
// and listen_after_bind through http.stop(). It may run more than once and from different threads,
// as run() calls it at its end even after stop() did.
void WebServer::Impl::shutdown() {
    {
        std::lock_guard lock(events_mutex);
        // Set under the mutex, so an event stream that has just tested it and is about to sleep
        // still gets the wake-up below.
        stopping = true;
    }
    events_cv.notify_all();
    stop_raw = true;
    http.stop();
}

WebServer::WebServer(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->routes(); }

// Defined here because unique_ptr needs the full Impl to destroy it, and the type is complete in
// this place.
WebServer::~WebServer() = default;

namespace {

// Why HOST:PORT cannot be bound, in the system's words (cpp-httplib keeps the reason to itself).
std::string bind_failure(const std::string& host, int port) {
    // Repeats the steps of binding, with plain system calls, just to learn errno. Each address the
    // name resolves to is tried and the last failure is the one reported; the sockets are closed
    // again. It is called after the real attempt has failed.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (int g = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list)) return gai_strerror(g);
    std::string why = "unknown reason";
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) why = std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(list);
    return why;
}

}  // namespace

// Returns the page's port, or -1 with the reason in error. It must succeed before url() or run()
// is used: the host, the port and the loopback flag that the Host check reads are set here.
int WebServer::bind(std::string& error) {
    int port = 0;
    if (!split_host_port(impl_->options.http, impl_->host, port)) {
        error = "--http wants HOST:PORT, not \"" + impl_->options.http + "\"";
        return -1;
    }
    if (!impl_->options.listen.empty()) {
        std::string raw_host;
        int raw_port = 0;
        if (!split_host_port(impl_->options.listen, raw_host, raw_port)) {
            error = "--listen wants HOST:PORT, not \"" + impl_->options.listen + "\"";
            return -1;
        }
        // Both addresses are bound before anything says where the page is.
        const std::string raw = (raw_host.find(':') != std::string::npos ? "[" + raw_host + "]" : raw_host) + ":" +
                                std::to_string(raw_port);
        if (!impl_->raw.listen(raw, error)) return -1;
        // The text given is replaced by the address really bound, which may differ, for instance
        // in its port. /info and live_address() read it from here.
        impl_->options.listen = impl_->raw.address();
    }
    impl_->loopback = loopback_host(impl_->host);
    // With port 0 the system picks the number and the library returns it, so port holds the real
    // one from here on.
    const bool ok = port == 0 ? (port = impl_->http.bind_to_any_port(impl_->host)) > 0
                              : impl_->http.bind_to_port(impl_->host, port);
    if (!ok) {
        error = "cannot listen on " + impl_->options.http + ": " + bind_failure(impl_->host, port);
        return -1;
    }
    impl_->port = port;
    return port;
}

std::string WebServer::url() const {
    const std::string& h = impl_->host;
    // An IPv6 host is stored without brackets, but in a URL they are needed to tell its colons
    // from the one before the port.
    return "http://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(impl_->port) + "/";
}

// Runs up to two helper threads next to the HTTP server, which occupies the calling thread. All
// are joined before it returns, since the lambdas hold references to its locals and to stop.
int WebServer::run(const std::atomic<bool>& stop) {
    Impl& s = *impl_;
    std::atomic<bool> served{false};
    std::thread raw;
    if (!s.options.listen.empty()) {
        // The printer lives on this thread, and so does live_job, which is why take_job can fill
        // it without a lock. An exception leaving a thread would end the process, so everything is
        // caught.
        raw = std::thread([&] {
            try {
                Options o;
                o.dpi = s.options.dpi;
                o.clock = s.options.clock;
                o.time_budget = s.options.limits.time_budget;
                o.max_label_bytes = s.options.limits.max_label_bytes;
                Printer printer(o);
                s.raw.serve(printer,
                            [&](const Job& job) {
                                try {
                                    s.take_job(job);
                                } catch (const std::bad_alloc&) {
                                    s.live_job.reset();   // this job is lost; the printer goes on
                                }
                                // a long job leaves its freed pictures with the allocator
                                if (job.done && job.stream_size > kHeavyRender) malloc_trim(0);
                                // Called for each part of a job, not just the last, and after
                                // take_job, so a finished job is already in the store when the
                                // callback hears of it.
                                if (s.options.on_job) s.options.on_job(job);
                            },
                            s.stop_raw);
            } catch (...) {
                s.shutdown();   // the live printer failed: so does the page, not the process
            }
        });
    }
    // The caller's flag may be set from a signal handler, where neither a mutex nor a condition
    // variable may be used, so it is polled. A stop is noticed within about 50 milliseconds.
    std::thread watch([&] {
        while (!served && !stop && !s.stop_raw) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.shutdown();
    });
    s.http.listen_after_bind();
    // Also covers a listen_after_bind that returned by itself: the watcher sees served, runs
    // shutdown and thereby sets stop_raw. The watcher is joined first for that reason, as the raw
    // thread would otherwise have nothing telling it to end.
    served = true;
    watch.join();
    if (raw.joinable()) raw.join();
    return 0;
}

void WebServer::stop() { impl_->shutdown(); }

const std::string& WebServer::live_address() const { return impl_->options.listen; }

// Runs the whole server for the command line: returns 1 if an address cannot be bound, otherwise
// what run() returns once stopped. The addresses are printed after binding, when a port given as 0
// has its real number.
int serve_web(const WebOptions& options, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err) {
    // Every connection has a thread, most of them waiting: two malloc arenas serve them all, so
    // that memory one freed goes back to the others instead of staying in an arena of its own.
    mallopt(M_ARENA_MAX, 2);
    WebServer server(options);
    std::string error;
    if (server.bind(error) < 0) {
        err << "krom-preview: " << error << '\n';
        return 1;
    }
    out << "krom-preview: the page is at " << server.url() << '\n';
    if (!server.live_address().empty())
        out << "krom-preview: the live printer takes jobs on " << server.live_address() << " (socket://"
            << server.live_address() << ")\n";
    std::string host;
    int port = 0;
    // The result needs no check, because bind() has already accepted the same text. The server
    // works on its own copy of the options, so the host is read again here for the warning.
    split_host_port(options.http, host, port);
    if (!loopback_host(host))
        out << "krom-preview: the page is open to other machines on " << host << ": anyone who reaches it sees "
            << "the printed labels\n";
    // run() blocks until the end, so without the flush the address could sit in a buffer when the
    // output is a pipe or a file.
    out << std::flush;
    return server.run(stop);
}

}  // namespace krompreview::web

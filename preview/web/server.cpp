#include "server.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <semaphore>
#include <thread>

#include <httplib.h>

#include "assets.h"
#include "store.h"

namespace krompreview::web {

namespace {

using nlohmann::json;

// At most this many renders run at once; the others wait for a slot, so a burst of requests
// cannot multiply the memory one render may take.
constexpr std::ptrdiff_t kRenderSlots = 2;
// Each open page holds one event stream (and one worker thread) for as long as it is open.
constexpr int kMaxEventClients = 8;
constexpr std::size_t kWorkers = 24;

// The page loads its script and style from this server only and talks to nothing else.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void send_json(httplib::Response& res, const json& j, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(dump(j), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& text) {
    send_json(res, {{"error", text}}, status);
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A host name or address that only reaches this machine.
bool loopback_host(std::string h) {
    h = lower(h);
    if (h.size() > 1 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1" || (h.size() > 10 && h.ends_with(".localhost"))) return true;
    if (!h.starts_with("127.")) return false;
    return std::all_of(h.begin(), h.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

// The host part of a Host header ("localhost:8080", "[::1]:8080").
std::string host_of(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        const auto end = header.find(']');
        return end == std::string::npos ? header : header.substr(0, end + 1);
    }
    const auto colon = header.rfind(':');
    return colon == std::string::npos ? header : header.substr(0, colon);
}

bool parse_id(const std::string& text, std::uint64_t& id) {
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoull(text);
    return true;
}

std::string iso_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

struct LiveJob {
    std::string peer;
    std::time_t when = 0;
    std::size_t stream_size = 0;
    std::vector<std::uint8_t> stream;    // empty when the job was too large to keep
    bool stream_kept = false;
    std::vector<RenderedLabel> labels;
    std::vector<Message> messages;
    std::string error;
};

using Png = std::vector<std::uint8_t>;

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
    if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int n = std::stoi(p);
    if (n > 65535) return false;
    host = h.empty() ? "127.0.0.1" : h;
    port = n;
    return true;
}

struct WebServer::Impl {
    explicit Impl(WebOptions o)
        : options(std::move(o)),
          renders(options.limits.render_store_labels, options.limits.render_store_bytes),
          jobs(options.limits.live_store_jobs, options.limits.live_store_bytes) {}

    WebOptions options;
    httplib::Server http;
    std::string host;
    int port = -1;
    bool loopback = true;

    BoundedStore<Png> renders;
    BoundedStore<LiveJob> jobs;

    std::mutex events_mutex;
    std::condition_variable events_cv;
    bool stopping = false;
    std::atomic<int> event_clients{0};
    std::counting_semaphore<kRenderSlots> render_slots{kRenderSlots};
    std::atomic<bool> stop_raw{false};

    void routes();
    void render(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void events(const httplib::Request& req, httplib::Response& res);
    void take_job(const Job& job);
    json job_json(std::uint64_t id, const LiveJob& job) const;
    void shutdown();
};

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

void WebServer::Impl::take_job(const Job& job) {
    auto live = std::make_shared<LiveJob>();
    live->peer = job.peer;
    live->when = job.when;
    live->stream_size = job.stream.size();
    live->labels = encode_labels(job.labels, options.limits, live->error);
    live->messages = job.messages;
    std::size_t bytes = 0, kept = 0;
    for (auto& l : live->labels) {
        // However large a job, it shows on the page: the pictures that do not fit are left out.
        if (bytes + l.png.size() + sizeof l > options.limits.live_store_bytes / 2) {
            std::vector<std::uint8_t>().swap(l.png);
        } else {
            ++kept;
        }
        bytes += l.png.size() + sizeof l;
    }
    if (kept < live->labels.size() && live->error.empty())
        live->error = "Only the first " + std::to_string(kept) + " pictures of this job are kept.";
    // A job that would take more than a quarter of the store keeps its pictures, not its bytes.
    if (job.stream.size() + bytes <= options.limits.live_store_bytes / 4) {
        live->stream = job.stream;
        live->stream_kept = true;
        bytes += job.stream.size();
    }
    {
        std::lock_guard lock(events_mutex);
        jobs.add(std::move(live), bytes);
    }
    events_cv.notify_all();
}

namespace {

// Reads the stream of a render request: the body as it is, whatever its type claims (curl's
// --data-binary calls every body a form), or the first file of a form upload (curl -F).
// Answers 413 above the body limit.
bool read_stream(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                 std::size_t limit, std::string& stream) {
    bool too_large = false, first = true, in_file = false;
    auto take = [&](const char* data, std::size_t n) {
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
    res.set_header("Connection", "close");
    if (too_large || std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > limit)
        send_error(res, 413, "The request body is larger than " + std::to_string(limit >> 20) + " MB.");
    else
        send_error(res, 400, "The request body could not be read.");
    return false;
}

}  // namespace

void WebServer::Impl::render(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    int dpi = options.dpi;
    if (req.has_param("dpi")) {
        const auto v = req.get_param_value("dpi");
        if (v != "152" && v != "203" && v != "300" && v != "600")
            return send_error(res, 400, "dpi must be 152, 203, 300 or 600, not \"" + json_text(v) + "\".");
        dpi = std::stoi(v);
    }
    std::string stream;
    if (!read_stream(req, res, reader, options.limits.max_body, stream)) return;
    RenderResult r;
    {
        struct Slot {
            std::counting_semaphore<kRenderSlots>& slots;
            explicit Slot(std::counting_semaphore<kRenderSlots>& s) : slots(s) { slots.acquire(); }
            ~Slot() { slots.release(); }
        } slot(render_slots);
        r = render_stream(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), dpi, options.clock,
                          options.limits);
    }
    // A stream of many labels leaves its freed images with the allocator; give them back.
    if (r.unpacked_bytes > (64u << 20)) malloc_trim(0);

    json labels = json::array();
    for (std::size_t i = 0; i < r.labels.size(); ++i) {
        auto& l = r.labels[i];
        const std::size_t size = l.png.size();
        const auto id = renders.add(std::make_shared<const Png>(std::move(l.png)), size);
        labels.push_back(label_json(l.label, i + 1, id ? "/render/" + std::to_string(id) + ".png" : "", size));
    }
    json messages = json::array();
    for (const auto& m : r.messages) messages.push_back(message_json(m));
    json j = {{"dpi", dpi}, {"bytes", stream.size()}, {"labels", labels}, {"messages", messages},
              {"milliseconds", r.elapsed.count()}};
    j["error"] = r.error.empty() ? json(nullptr) : json(r.error);
    send_json(res, j, r.error.empty() ? 200 : 422);
}

void WebServer::Impl::events(const httplib::Request& req, httplib::Response& res) {
    if (++event_clients > kMaxEventClients) {
        --event_clients;
        return send_error(res, 503, "Too many pages are open on this printer.");
    }
    struct Cursor {
        std::uint64_t last = 0;
        int idle = 0;
        bool started = false;
    };
    auto cursor = std::make_shared<Cursor>();
    if (req.has_header("Last-Event-ID")) {
        const auto v = req.get_header_value("Last-Event-ID");
        if (std::uint64_t id = 0; parse_id(v, id)) cursor->last = id;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
            if (!cursor->started) {
                cursor->started = true;
                static constexpr char hello[] = "retry: 2000\n\n";
                return sink.write(hello, sizeof hello - 1);
            }
            std::vector<BoundedStore<LiveJob>::Entry> fresh;
            {
                std::unique_lock lock(events_mutex);
                events_cv.wait_for(lock, std::chrono::seconds(1),
                                   [&] { return stopping || jobs.last_id() > cursor->last; });
                if (stopping) {
                    sink.done();
                    return true;
                }
                fresh = jobs.since(cursor->last);
            }
            if (fresh.empty()) {
                // A comment now and then finds a page that went away and keeps proxies from
                // closing a quiet stream.
                if (++cursor->idle < 15) return sink.is_writable();
                cursor->idle = 0;
                static constexpr char ping[] = ": ping\n\n";
                return sink.write(ping, sizeof ping - 1);
            }
            for (const auto& [id, job] : fresh) {
                const std::string event =
                    "id: " + std::to_string(id) + "\nevent: job\ndata: " + dump(job_json(id, *job)) + "\n\n";
                if (!sink.write(event.data(), event.size())) return false;
                cursor->last = id;
            }
            return true;
        },
        [this](bool) { --event_clients; });
}

void WebServer::Impl::routes() {
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http.set_payload_max_length(options.limits.max_body);
    // An idle browser connection holds a worker; a short wait lets a stopping server end soon.
    http.set_keep_alive_timeout(2);
    http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cross-Origin-Resource-Policy", "same-origin"}});

    // Bound to this machine only, the page answers to this machine's names only, so that a web
    // site whose name is made to point at 127.0.0.1 cannot read the printed labels.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (loopback && req.has_header("Host") && !loopback_host(host_of(req.get_header_value("Host")))) {
            send_error(res, 403, "This printer's page answers to localhost addresses only.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413)
            send_error(res, 413, "The request body is larger than " +
                                     std::to_string(options.limits.max_body >> 20) + " MB.");
        else
            send_error(res, res.status, res.status == 404 ? "Not found." : "The request failed (HTTP " + std::to_string(res.status) + ").");
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        send_error(res, 500, "The server failed: " + what);
    });

    auto asset = [this](const char* name, const char* type) {
        http.Get(std::string("/") + (std::string_view(name) == "index.html" ? "" : name),
                 [name, type](const httplib::Request&, httplib::Response& res) {
                     const Asset* a = find_asset(name);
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
        json j = {{"dpi", options.dpi},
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
        const auto png = parse_id(req.matches[1], id) ? renders.get(id) : nullptr;
        if (!png) return send_error(res, 404, "That label is no longer kept; render the stream again.");
        res.set_header("Cache-Control", "private, max-age=3600, immutable");
        res.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
    });
    http.Get("/jobs", [this](const httplib::Request&, httplib::Response& res) {
        auto all = jobs.since(0);
        json list = json::array();
        for (auto it = all.rbegin(); it != all.rend(); ++it) list.push_back(job_json(it->first, *it->second));
        send_json(res, {{"jobs", list}});
    });
    http.Get("/labels", [this](const httplib::Request&, httplib::Response& res) {
        auto all = jobs.since(0);
        json list = json::array();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const json job = job_json(it->first, *it->second);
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
        if (!job || k == 0 || k > job->labels.size() || job->labels[k - 1].png.empty())
            return send_error(res, 404, "That label is no longer kept.");
        const auto& png = job->labels[k - 1].png;
        res.set_header("Cache-Control", "private, max-age=3600, immutable");
        res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
    });
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
}

void WebServer::Impl::shutdown() {
    {
        std::lock_guard lock(events_mutex);
        stopping = true;
    }
    events_cv.notify_all();
    stop_raw = true;
    http.stop();
}

WebServer::WebServer(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->routes(); }

WebServer::~WebServer() = default;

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
        impl_->options.listen = (raw_host.find(':') != std::string::npos ? "[" + raw_host + "]" : raw_host) + ":" +
                                std::to_string(raw_port);
    }
    impl_->loopback = loopback_host(impl_->host);
    const bool ok = port == 0 ? (port = impl_->http.bind_to_any_port(impl_->host)) > 0
                              : impl_->http.bind_to_port(impl_->host, port);
    if (!ok) {
        error = "cannot listen on " + impl_->options.http;
        return -1;
    }
    impl_->port = port;
    return port;
}

std::string WebServer::url() const {
    const std::string& h = impl_->host;
    return "http://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(impl_->port) + "/";
}

int WebServer::run(const std::atomic<bool>& stop) {
    Impl& s = *impl_;
    std::atomic<bool> served{false};
    std::atomic<int> raw_rc{0};
    std::thread raw;
    if (!s.options.listen.empty()) {
        raw = std::thread([&] {
            Options o;
            o.dpi = s.options.dpi;
            o.clock = s.options.clock;
            o.time_budget = s.options.limits.time_budget;
            o.max_label_bytes = s.options.limits.max_label_bytes;
            Printer printer(o);
            raw_rc = serve_raw(s.options.listen, printer,
                               [&](const Job& job) {
                                   s.take_job(job);
                                   if (s.options.on_job) s.options.on_job(job);
                               },
                               s.stop_raw);
            if (raw_rc != 0) s.shutdown();   // the printer could not listen: the page has no purpose
        });
    }
    std::thread watch([&] {
        while (!served && !stop && !s.stop_raw) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.shutdown();
    });
    s.http.listen_after_bind();
    served = true;
    watch.join();
    if (raw.joinable()) raw.join();
    return raw_rc != 0 ? 1 : 0;
}

void WebServer::stop() { impl_->shutdown(); }

const std::string& WebServer::live_address() const { return impl_->options.listen; }

int serve_web(const WebOptions& options, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err) {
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
    split_host_port(options.http, host, port);
    if (!loopback_host(host))
        out << "krom-preview: the page is open to other machines on " << host << ": anyone who reaches it sees "
            << "the printed labels\n";
    out << std::flush;
    return server.run(stop);
}

}  // namespace krompreview::web

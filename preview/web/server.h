// The virtual printer's web page: a small HTTP server on the preview library.
//
//   GET  /                    the page (HTML, CSS and JavaScript built into the program)
//   GET  /example.prn         the shipping label's command stream, for the page's example button
//   GET  /info                the page's settings: dpi, the live printer's address, the limits
//   POST /render              the body is a command stream; answers JSON with each label's
//                             summary, what was drawn, its counters and the URL of its PNG, and
//                             the printer's messages (byte offset, line, text); with Accept:
//                             image/png the PNG of label ?label=N (default 1), with Accept:
//                             application/pdf every label as a page. ?dpi=152|203|300|600,
//                             ?width= and ?length= (dots, or inches: 4in) for a stream that sets
//                             no size, ?rotate=0|90|180|270
//   GET  /render/N.png        a rendered label (kept for a while, the oldest dropped first)
//   GET  /labels              the live printer's labels, newest first
//   GET  /jobs                the live printer's jobs, newest first
//   GET  /jobs/N/stream       the bytes of job N, to open it in the editor
//   GET  /jobs/N/labels/K.png label K of job N
//   GET  /events              server-sent events: one "job" event per job the live printer took
//
// A known path asked with another method answers 405 with Allow. Nothing here reads or writes a
// file: the pages are compiled in and every label lives in a bounded store in memory. The
// connections are guarded (connection.h): headers, deadlines, connections per address; a body
// is read once its size fits in the budget of bodies being read.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "connection.h"
#include "krompreview/preview.h"
#include "render.h"

namespace krompreview::web {

struct WebOptions {
    std::string http = "127.0.0.1:8080";      // where the page is served (HOST:PORT; port 0 = any)
    std::string listen;                       // the live raw TCP printer (HOST:PORT); empty = none
    int dpi = 203;                            // the page's first dpi and the live printer's dpi
    std::optional<std::time_t> clock;         // fixed clock for TD and TT
    Limits limits;
    ConnectionLimits connections;             // headers, deadlines, connections per address
    std::function<void(const Job&)> on_job;   // also told of every live job (the tool's own output)
};

// Splits "HOST:PORT", "[V6]:PORT", ":PORT" or "PORT"; a missing host is 127.0.0.1.
// False when the port is not a number from 0 to 65535.
bool split_host_port(const std::string& text, std::string& host, int& port);

class WebServer {
public:
    explicit WebServer(WebOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the live printer's address (when asked) and the page's; returns the page's port (the
    // chosen one for port 0), or -1 with `error` (the system's reason for a busy address).
    int bind(std::string& error);
    // Serves until stop() (or `stop` becoming true), the live printer on a thread of its own.
    // Returns 0.
    int run(const std::atomic<bool>& stop);
    void stop();

    std::string url() const;                  // http://HOST:PORT/ once bound
    const std::string& live_address() const;  // the live printer's HOST:PORT once bound; empty = none

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The tool's --http: binds, says on `out` where the page (and the live printer) listen, serves
// until `stop`. Returns the tool's exit code.
int serve_web(const WebOptions& options, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err);

}  // namespace krompreview::web

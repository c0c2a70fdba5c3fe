// krom-preview: renders what a label printer would receive into PNG pictures of its labels.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "krompreview/preview.h"
#include "server.h"

namespace {

const char kHelp[] =
    "Usage: krom-preview [OPTIONS] [FILE|-]\n"
    "       krom-preview [OPTIONS] --listen HOST:PORT\n"
    "       krom-preview [OPTIONS] --http HOST:PORT [--listen HOST:PORT]\n"
    "\n"
    "Renders a printer command stream (the bytes a port would receive) to one PNG per printed\n"
    "label, label-0001.png, label-0002.png, ... (1 bit per pixel, the resolution in the pHYs\n"
    "chunk), and prints one summary line per label on standard output: its size, what was\n"
    "drawn and the values of its counters and variables. What the printer would not understand\n"
    "is reported on standard error with its line and byte offset; the rest is still rendered.\n"
    "Without FILE, or with -, the stream is read from standard input.\n"
    "\n"
    "Options:\n"
    "  --dpi 152|203|300|600  the printer's resolution (default 203)\n"
    "  --out DIR            where the PNGs go (default: the current directory)\n"
    "  --name PREFIX        the PNGs are PREFIX-0001.png, ... (default: label)\n"
    "  --clock YYYY-MM-DDTHH:MM:SS\n"
    "                       a fixed printer clock for TD and TT fields (default: now)\n"
    "  --listen HOST:PORT   be a raw TCP printer (the socket:// target): render every job\n"
    "                       of every connection until stopped with Ctrl-C; the label numbers\n"
    "                       go on from job to job\n"
    "  --http HOST:PORT     serve a web page on HOST:PORT (a port alone means 127.0.0.1):\n"
    "                       type, paste or drop a stream and see its labels as you type;\n"
    "                       with --listen, jobs printed to the raw port appear on the page\n"
    "                       as they arrive. Only this machine can reach it unless HOST is\n"
    "                       another address. No PNG files are written in this mode.\n"
    "  --budget MS          stop rendering an input (or a job) after MS milliseconds\n"
    "  --quiet              no summary lines\n"
    "  --help               this text\n"
    "\n"
    "On a terminal a progress line shows for streams of more than 4 MB.\n"
    "Exit status: 0 rendered, 2 rendered with messages, 1 the input or the output failed.\n";

struct ToolOptions {
    krompreview::Options printer;
    std::string out_dir = ".";
    std::string name = "label";
    std::string input = "-";
    std::string listen;
    std::string http;
    bool quiet = false;
};

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

bool parse_clock(const char* s, std::time_t& out) {
    std::tm t{};
    char rest = 0;
    if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec, &rest) != 6)
        return false;
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return false;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    out = timegm(&t);  // the printer shows the clock as given
    return true;
}

// Returns 0 to go on, else the exit status.
int parse_args(int argc, char** argv, ToolOptions& o) {
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "krom-preview: %s needs a value (see --help)\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return -1;
        } else if (a == "--dpi") {
            const char* v = value("--dpi");
            if (!v) return 1;
            if (std::strcmp(v, "152") != 0 && std::strcmp(v, "203") != 0 && std::strcmp(v, "300") != 0 &&
                std::strcmp(v, "600") != 0) {
                std::fprintf(stderr, "krom-preview: --dpi is 152, 203, 300 or 600\n");
                return 1;
            }
            o.printer.dpi = std::atoi(v);
        } else if (a == "--out") {
            const char* v = value("--out");
            if (!v) return 1;
            o.out_dir = v;
        } else if (a == "--name") {
            const char* v = value("--name");
            if (!v) return 1;
            if (!*v || std::strchr(v, '/')) {
                std::fprintf(stderr, "krom-preview: --name is a file name prefix without '/'\n");
                return 1;
            }
            o.name = v;
        } else if (a == "--clock") {
            const char* v = value("--clock");
            std::time_t t;
            if (!v) return 1;
            if (!parse_clock(v, t)) {
                std::fprintf(stderr, "krom-preview: --clock wants YYYY-MM-DDTHH:MM:SS, not \"%s\"\n", v);
                return 1;
            }
            o.printer.clock = t;
        } else if (a == "--listen") {
            const char* v = value("--listen");
            if (!v) return 1;
            o.listen = v;
        } else if (a == "--http") {
            const char* v = value("--http");
            if (!v) return 1;
            o.http = v;
        } else if (a == "--budget") {
            const char* v = value("--budget");
            if (!v) return 1;
            char* end = nullptr;
            long ms = std::strtol(v, &end, 10);
            if (!*v || *end || ms < 0) {
                std::fprintf(stderr, "krom-preview: --budget wants milliseconds\n");
                return 1;
            }
            o.printer.time_budget = std::chrono::milliseconds(ms);
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "krom-preview: unknown option %s (see --help)\n", a.c_str());
            return 1;
        } else if (have_input) {
            std::fprintf(stderr, "krom-preview: one input at a time (see --help)\n");
            return 1;
        } else {
            o.input = a;
            have_input = true;
        }
    }
    if (!o.http.empty() && have_input) {
        std::fprintf(stderr, "krom-preview: --http takes no input file\n");
        return 1;
    }
    if (!o.listen.empty() && have_input) {
        std::fprintf(stderr, "krom-preview: --listen takes no input file\n");
        return 1;
    }
    return 0;
}

class Output {
public:
    Output(const ToolOptions& o) : options_(o) {}

    bool write(const std::vector<krompreview::Label>& labels) {
        for (const auto& label : labels) {
            char number[32];
            std::snprintf(number, sizeof number, "-%04llu.png", ++count_);
            std::string name = options_.name + number;
            std::string path = options_.out_dir + "/" + name;
            std::vector<std::uint8_t> png = krompreview::encode_png(label);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            bool ok = f && !png.empty() && std::fwrite(png.data(), 1, png.size(), f) == png.size();
            if (f && std::fclose(f) != 0) ok = false;
            if (!ok) {
                std::fprintf(stderr, "krom-preview: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
                return false;
            }
            if (!options_.quiet) std::printf("%s: %s\n", name.c_str(), label.summary.c_str());
        }
        std::fflush(stdout);
        return true;
    }

    void messages(const std::string& where, const std::vector<krompreview::Message>& list) {
        for (const auto& m : list)
            std::fprintf(stderr, "%s:%u (byte %llu): %s%s\n", where.c_str(), m.line,
                         static_cast<unsigned long long>(m.offset), m.warning ? "warning: " : "", m.text.c_str());
        had_messages_ = had_messages_ || !list.empty();
    }

    bool had_messages() const { return had_messages_; }

private:
    const ToolOptions& options_;
    unsigned long long count_ = 0;
    bool had_messages_ = false;
};

// A progress line on a terminal, for streams above a few MB.
class Progress {
public:
    Progress(long long total) : total_(total), on_(isatty(STDERR_FILENO)) {}
    void update(unsigned long long done, unsigned long long labels) {
        if (!on_ || done < kThreshold) return;
        auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        if (total_ > 0)
            std::fprintf(stderr, "\rkrom-preview: %.1f of %.1f MB (%d%%), %llu labels ", done / 1e6, total_ / 1e6,
                         static_cast<int>(100.0 * done / total_), labels);
        else
            std::fprintf(stderr, "\rkrom-preview: %.1f MB, %llu labels ", done / 1e6, labels);
    }
    // Takes the line away, before other output and at the end.
    void clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    static constexpr unsigned long long kThreshold = 4u << 20;
    long long total_;
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

int render_file(const ToolOptions& o) {
    std::FILE* in = o.input == "-" ? stdin : std::fopen(o.input.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "krom-preview: cannot open %s: %s\n", o.input.c_str(), std::strerror(errno));
        return 1;
    }
    long long total = -1;
    if (in != stdin && std::fseek(in, 0, SEEK_END) == 0) {
        total = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
    }
    std::string where = o.input == "-" ? "stdin" : o.input;
    krompreview::Printer printer(o.printer);
    Output output(o);
    Progress progress(total);
    // Small pieces: the labels of each piece are written and freed before the next.
    std::vector<std::uint8_t> buf(4096);
    unsigned long long labels = 0;
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n == 0) break;
        auto out = printer.feed(buf.data(), n);
        auto messages = printer.take_messages();
        labels += out.size();
        if (!out.empty() || !messages.empty()) progress.clear();
        ok = output.write(out) && ok;
        output.messages(where, messages);
        progress.update(printer.bytes_read(), labels);
        if (!ok) break;
    }
    bool read_error = std::ferror(in);
    if (in != stdin) std::fclose(in);
    progress.clear();
    auto out = printer.finish();
    ok = output.write(out) && ok;
    output.messages(where, printer.take_messages());
    if (read_error) {
        std::fprintf(stderr, "krom-preview: cannot read %s\n", where.c_str());
        return 1;
    }
    if (!ok) return 1;
    return output.had_messages() ? 2 : 0;
}

void stop_on_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int listen_raw(const ToolOptions& o) {
    stop_on_signals();
    krompreview::Printer printer(o.printer);
    Output output(o);
    std::fprintf(stderr, "krom-preview: listening on %s (Ctrl-C stops)\n", o.listen.c_str());
    return krompreview::serve_raw(
        o.listen, printer,
        [&](const krompreview::Job& job) {
            output.write(job.labels);
            output.messages(job.peer, job.messages);
        },
        g_stop);
}

// The web page; the live printer's labels go to the page, their summaries to standard output.
int serve_http(const ToolOptions& o) {
    stop_on_signals();
    krompreview::web::WebOptions web;
    web.http = o.http;
    web.listen = o.listen;
    web.dpi = o.printer.dpi;
    web.clock = o.printer.clock;
    if (o.printer.time_budget.count() > 0) web.limits.time_budget = o.printer.time_budget;
    Output output(o);
    web.on_job = [&](const krompreview::Job& job) {
        if (!o.quiet)
            for (const auto& label : job.labels) std::printf("%s: %s\n", job.peer.c_str(), label.summary.c_str());
        std::fflush(stdout);
        output.messages(job.peer, job.messages);
    };
    return krompreview::web::serve_web(web, g_stop, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    ToolOptions o;
    int rc = parse_args(argc, argv, o);
    if (rc != 0) return rc < 0 ? 0 : rc;
    if (!o.http.empty()) return serve_http(o);
    if (!o.listen.empty()) return listen_raw(o);
    return render_file(o);
}

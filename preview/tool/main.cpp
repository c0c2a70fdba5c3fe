// krom-preview: renders what a label printer would receive into PNG pictures of its labels.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "krompreview/preview.h"
#include "server.h"

namespace {

// Turns a printer command stream into PNG files, a PDF or a live web page, depending on the
// options. main hands the arguments to parse_args and then runs one of three modes: render_file
// for a file or standard input, listen_raw for a raw TCP port, serve_http for the page. In the
// first two, labels leave the Printer one way, through Output, which numbers them, adds them to
// the PDF, prints their summaries and queues their PNGs on PngWriters' threads. A file run must
// end with Output::finish, which waits for those threads and closes the PDF. The two server modes
// share g_stop, which the signal handler sets to end them.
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
    "  --pdf FILE           write every label as a page of FILE, a PDF (each page the\n"
    "                       label's size), instead of PNGs (with --out, PNGs too); - writes\n"
    "                       it to standard output, without the summary lines\n"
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
    "  --version            the version\n"
    "  --help               this text\n"
    "Every option takes its value as --option VALUE or --option=VALUE.\n"
    "\n"
    "On a terminal a progress line shows for streams of more than 4 MB.\n"
    "Exit status: 0 rendered, 2 rendered with messages or a usage error, 1 the input or the\n"
    "output failed, or an address could not be listened on.\n";

// main passes this on unchanged as the exit status; render_file returns the same number when the
// stream was rendered with messages.
constexpr int kUsage = 2;

// The defaults read standard input and write ./label-0001.png and so on. An empty listen, http or
// pdf means that the option was not asked for; main looks at http first, so with both addresses
// set the web mode runs and takes over the raw port too.
struct ToolOptions {
    krompreview::Options printer;
    std::string out_dir = ".";
    std::string name = "label";
    std::string input = "-";
    std::string listen;
    std::string http;
    std::string pdf;
    bool png = true;          // PNG files are written (with --pdf only when --out is given)
    bool quiet = false;
};

// Written from a signal handler and read by the serving loops, hence atomic; the handler does
// nothing but this one store, as little else is allowed there.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

// Leaves out untouched unless it returns true. The trailing %c catches extra text:
// "2024-05-06T07:08:09" converts six fields and passes, while "2024-05-06T07:08:09Z" converts
// seven and is refused.
bool parse_clock(const char* s, std::time_t& out) {
    std::tm t{};
    char rest = 0;
    if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec, &rest) != 6)
        return false;
    // Checked while the month is still 1 to 12, before it is shifted to the 0 to 11 that std::tm
    // uses. Second 60 is let through, as std::tm allows for a leap second.
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return false;
    // std::tm counts years from 1900, so 2024 becomes 124.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // timegm reads the fields as UTC, so the local time zone and daylight saving do not move the
    // given time; mktime would shift it.
    out = timegm(&t);  // the printer shows the clock as given
    return true;
}

// Returns 0 to go on, else the exit status.
int parse_args(int argc, char** argv, ToolOptions& o) {
    // out_given records that --out was present, which out_dir cannot tell: "--out ." leaves the
    // same value as the default, yet it asks for PNGs next to a PDF.
    bool have_input = false, out_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // --option=value is --option value
        std::string inline_value;
        bool has_inline = false;
        // Only the first '=' splits, so "--out=a=b" gives the value "a=b". Short options and file
        // names keep their '=' because they do not start with "--".
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            inline_value = a.substr(a.find('=') + 1);
            a.resize(a.find('='));
            has_inline = true;
        }
        // Fetches the current option's value, and steps i past it when it is a separate argument,
        // so call it once per option. The inline pointer refers to inline_value and dies with this
        // turn of the loop; the branches therefore copy or convert it at once. Null means that the
        // message has already been printed.
        auto value = [&](const char* name) -> const char* {
            if (has_inline) return inline_value.c_str();
            if (i + 1 >= argc) {
                std::fprintf(stderr, "krom-preview: %s needs a value (see --help)\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        // A new option that takes a value must be added here as well as to the chain below, or its
        // --option=VALUE form is refused.
        const bool takes_value = a == "--dpi" || a == "--out" || a == "--name" || a == "--clock" || a == "--listen" ||
                                 a == "--http" || a == "--budget" || a == "--pdf";
        if (has_inline && !takes_value) {
            std::fprintf(stderr, "krom-preview: %s takes no value (see --help)\n", a.c_str());
            return kUsage;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            // Zero would mean "go on", so a request that is already answered returns -1, which
            // main turns into exit status 0.
            return -1;
        } else if (a == "--version") {
            std::printf("krom-preview %s\n", KROM_VERSION);
            return -1;
        } else if (a == "--pdf") {
            const char* v = value("--pdf");
            if (!v) return kUsage;
            if (!*v) {
                std::fprintf(stderr, "krom-preview: --pdf wants a file name\n");
                return kUsage;
            }
            o.pdf = v;
        } else if (a == "--dpi") {
            const char* v = value("--dpi");
            if (!v) return kUsage;
            if (std::strcmp(v, "152") != 0 && std::strcmp(v, "203") != 0 && std::strcmp(v, "300") != 0 &&
                std::strcmp(v, "600") != 0) {
                std::fprintf(stderr, "krom-preview: --dpi is 152, 203, 300 or 600, not \"%s\"\n", v);
                return kUsage;
            }
            // The value is one of the four strings compared above, so atoi cannot fail here.
            o.printer.dpi = std::atoi(v);
        } else if (a == "--out") {
            const char* v = value("--out");
            if (!v) return kUsage;
            o.out_dir = v;
            out_given = true;
        } else if (a == "--name") {
            const char* v = value("--name");
            if (!v) return kUsage;
            // The name is joined to out_dir with a '/', so a slash inside it would lead to another
            // directory.
            if (!*v || std::strchr(v, '/')) {
                std::fprintf(stderr, "krom-preview: --name is a file name prefix without '/'\n");
                return kUsage;
            }
            o.name = v;
        } else if (a == "--clock") {
            const char* v = value("--clock");
            std::time_t t;
            if (!v) return kUsage;
            if (!parse_clock(v, t)) {
                std::fprintf(stderr, "krom-preview: --clock wants YYYY-MM-DDTHH:MM:SS, not \"%s\"\n", v);
                return kUsage;
            }
            o.printer.clock = t;
        } else if (a == "--listen") {
            const char* v = value("--listen");
            if (!v) return kUsage;
            o.listen = v;
        } else if (a == "--http") {
            const char* v = value("--http");
            if (!v) return kUsage;
            o.http = v;
        } else if (a == "--budget") {
            const char* v = value("--budget");
            if (!v) return kUsage;
            char* end = nullptr;
            long ms = std::strtol(v, &end, 10);
            // Refuses an empty value, text after the number ("12x" leaves end at the x) and
            // negative numbers; 0 is accepted.
            if (!*v || *end || ms < 0) {
                std::fprintf(stderr, "krom-preview: --budget wants milliseconds\n");
                return kUsage;
            }
            o.printer.time_budget = std::chrono::milliseconds(ms);
        } else if (a == "--quiet") {
            // The size test lets a lone "-" fall through to the input branch, where it stands for
            // standard input.
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "krom-preview: unknown option %s (see --help)\n", a.c_str());
            return kUsage;
        } else if (have_input) {
            std::fprintf(stderr, "krom-preview: one input at a time (see --help)\n");
            return kUsage;
        } else {
            o.input = a;
            have_input = true;
        }
    }
    // These checks wait until the whole command line is read, so the order of the options does not
    // matter.
    if (!o.http.empty() && have_input) {
        std::fprintf(stderr, "krom-preview: --http takes no input file\n");
        return kUsage;
    }
    if (!o.listen.empty() && have_input) {
        std::fprintf(stderr, "krom-preview: --listen takes no input file\n");
        return kUsage;
    }
    if (!o.pdf.empty() && (!o.listen.empty() || !o.http.empty())) {
        std::fprintf(stderr, "krom-preview: --pdf is for a file or standard input, not --listen or --http\n");
        return kUsage;
    }
    // The summary lines go to standard output too and would end up in the middle of the PDF.
    if (o.pdf == "-") o.quiet = true;
    // Without --pdf there are PNGs in any case; with it, only when --out was given.
    o.png = o.pdf.empty() || out_given;
    return 0;
}

// Creates or truncates path and writes all the bytes. On false, errno carries the reason for
// write_one's message, and a partly written file may remain.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // one open, one write, one close a label
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before any byte is written is no failure, so the same piece is
        // tried again; a short write just moves done forward.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int saved = errno;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write. Its own failure counts as well, since some file systems report a write error only
    // then.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    // close may have changed errno, so the write's reason is put back. When all bytes were written
    // and close itself failed, its errno stays.
    if (!ok && done != bytes.size()) errno = saved;
    return ok;
}

// PNGs are made and written on a few threads while the printer draws the next labels; at most
// kQueueBytes of pictures wait for them (and one label more, however large).
class PngWriters {
public:
    explicit PngWriters(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    // The workers leave only when closing_ is set and the queue is empty, so labels still waiting
    // are written before join returns.
    ~PngWriters() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }
    PngWriters(const PngWriters&) = delete;
    PngWriters& operator=(const PngWriters&) = delete;

    // With no threads, submit encodes and writes in the caller, and drain finds an empty queue and
    // returns at once.
    bool threaded() const { return !threads_.empty(); }

    // False once a write failed (the first failure's text in error()).
    bool submit(std::string path, krompreview::Label&& label) {
        // Called without the lock, because write_one takes mutex_ itself to record a failure.
        if (!threaded()) return write_one(path, label);
        std::unique_lock lock(mutex_);
        // Blocks the printer while the queue is full. A label larger than the whole limit still
        // gets in once queued_bytes_ is 0, otherwise it would wait forever. An error also ends the
        // wait, so that the caller learns of it.
        room_.wait(lock, [&] { return queued_bytes_ == 0 || queued_bytes_ + label.bits.size() <= kQueueBytes || !error_.empty(); });
        if (!error_.empty()) return false;
        queued_bytes_ += label.bits.size();
        queue_.emplace_back(std::move(path), std::move(label));
        ready_.notify_one();
        return true;
    }

    // Waits until every label submitted is written; false when one failed.
    bool drain() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: a worker may have taken the last label and still be
        // writing it, which busy_ shows. After an error it returns without waiting for the rest.
        room_.wait(lock, [&] { return (queue_.empty() && busy_ == 0) || !error_.empty(); });
        return error_.empty();
    }

    // Returns a copy made under the lock, since a worker may be setting the text at the same time.
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    // 64 MB (67,108,864 bytes), measured on the unencoded bits of the labels and not on the size
    // of their PNGs.
    static constexpr std::size_t kQueueBytes = 64u << 20;

    // Runs on a worker, or in the caller when there are no threads. Only the first failure is
    // kept, and it is never cleared, so with threads each later submit returns false.
    bool write_one(const std::string& path, const krompreview::Label& label) {
        std::vector<std::uint8_t> png = krompreview::encode_png(label);
        if (!png.empty() && write_file(path, png)) return true;
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }

    void work() {
        for (;;) {
            std::pair<std::string, krompreview::Label> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                // Reached with an empty queue only when closing_ is set, so this is the normal end
                // of the thread.
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                // Raised under the same lock as the pop, so drain cannot see an empty queue with
                // busy_ still 0 while this label is in hand.
                ++busy_;
            }
            // The slow part, encoding and disk, runs without the lock so that the other workers
            // and submit can go on.
            write_one(job.first, job.second);
            {
                std::lock_guard lock(mutex_);
                // The bytes are given back only now, after the write, so the limit covers labels
                // being encoded as well as those waiting.
                queued_bytes_ -= job.second.bits.size();
                --busy_;
            }
            // Wakes both kinds of waiters, submit for room and drain for the end, also after a
            // failed write, when they have to see error_.
            room_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::pair<std::string, krompreview::Label>> queue_;
    std::size_t queued_bytes_ = 0;
    int busy_ = 0;
    bool closing_ = false;
    std::string error_;
    // Declared last so that the mutex, the conditions and the queue exist before the constructor
    // starts a thread that uses them.
    std::vector<std::thread> threads_;
};

// Leaves one core to the printer and stops at four: 8 cores give 4 threads, 4 give 3. One core, or
// the 0 that hardware_concurrency returns when it does not know, gives none, and PNGs are then
// written in the caller.
unsigned png_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(4u, cores - 1) : 0;
}

// Where finished labels and messages go. It keeps a reference to the options, so they must outlive
// it. Callers check ready() before writing, and finish() must be called when there is a PDF.
class Output {
public:
    Output(const ToolOptions& o) : options_(o) {
        if (o.pdf.empty()) return;
        pdf_file_ = o.pdf == "-" ? stdout : std::fopen(o.pdf.c_str(), "wb");
        if (!pdf_file_) {
            std::fprintf(stderr, "krom-preview: cannot write %s: %s\n", o.pdf.c_str(), std::strerror(errno));
            failed_ = true;
            return;
        }
        // The writer sends its bytes through pdf_file_, which must therefore stay open until the
        // writer is gone; a short fwrite is passed back to it as false.
        pdf_ = std::make_unique<krompreview::PdfWriter>([this](const std::uint8_t* p, std::size_t n) {
            return std::fwrite(p, 1, n, pdf_file_) == n;
        });
    }

    // False when the PDF could not be opened.
    bool ready() const { return !failed_; }

    // Takes the label over. The PDF and the summary line use it first, because submit moves it
    // away to a worker. With threads, true means only that the PNG is queued; a write that fails
    // later shows up in a following call or in drain.
    bool write(krompreview::Label&& label) {
        char number[32];
        // Counts from 1 and pads to at least four digits: label 7 is "-0007.png", label 12345 is
        // "-12345.png". The count is never reset, so numbers go on across jobs.
        std::snprintf(number, sizeof number, "-%04llu.png", ++count_);
        std::string name = options_.name + number;
        if (pdf_ && !pdf_->add(label)) {
            std::fprintf(stderr, "krom-preview: cannot write %s: %s\n", options_.pdf.c_str(), std::strerror(errno));
            return false;
        }
        if (!options_.quiet) std::printf("%s: %s\n", options_.png ? name.c_str() : ("label " + std::to_string(count_)).c_str(),
                                         label.summary.c_str());
        if (options_.png && !pngs_.submit(options_.out_dir + "/" + name, std::move(label))) {
            std::fprintf(stderr, "krom-preview: %s\n", pngs_.error().c_str());
            return false;
        }
        return true;
    }

    // For a whole job: the list is const, so each label is copied before it is given away. Ends
    // with drain, so a true result means that the job's PNGs are written.
    bool write(const std::vector<krompreview::Label>& labels) {
        for (const auto& label : labels)
            if (!write(krompreview::Label(label))) return false;
        std::fflush(stdout);
        return drain();
    }

    // Every PNG so far written; false when one could not be.
    bool drain() {
        if (pngs_.drain()) return true;
        // error_ stays set once it is there, so reported_ keeps repeated calls of drain from
        // printing it again.
        if (!reported_) std::fprintf(stderr, "krom-preview: %s\n", pngs_.error().c_str());
        reported_ = true;
        return false;
    }

    // Ends the PDF; false when it could not be written (a stream that printed nothing makes none).
    bool finish() {
        bool ok = drain();
        // Without a writer there is nothing to close: either no PDF was asked for, or opening it
        // failed and the constructor said so.
        if (!pdf_) return !failed_ && ok;
        if (count_ == 0) {
            std::fprintf(stderr, "krom-preview: no label was printed: %s is not written\n", options_.pdf.c_str());
            ok = false;
        } else if (!pdf_->finish()) {
            std::fprintf(stderr, "krom-preview: cannot write %s: %s\n", options_.pdf.c_str(), std::strerror(errno));
            ok = false;
        }
        // The writer goes before the file it writes through is closed.
        pdf_.reset();
        // stdio buffers the last bytes, so a full disk may show only at fclose. Standard output is
        // not ours to close; it is flushed instead, for the same reason.
        if (pdf_file_ && pdf_file_ != stdout && std::fclose(pdf_file_) != 0) ok = false;
        if (pdf_file_ == stdout && std::fflush(stdout) != 0) ok = false;
        pdf_file_ = nullptr;
        // The constructor has already created the file, so a failed or empty PDF is removed here
        // rather than left behind.
        if (!ok && options_.pdf != "-") ::unlink(options_.pdf.c_str());
        return ok;
    }

    // Prints lines such as "in.prn:3 (byte 17): text". Warnings count for had_messages_ too, so a
    // stream with nothing but warnings still makes render_file return 2.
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
    bool failed_ = false, reported_ = false;
    std::FILE* pdf_file_ = nullptr;
    PngWriters pngs_{png_threads()};
    std::unique_ptr<krompreview::PdfWriter> pdf_;
};

// A progress line on a terminal, for streams above a few MB.
class Progress {
public:
    Progress(long long total) : total_(total), on_(isatty(STDERR_FILENO)) {}
    void update(unsigned long long done, unsigned long long labels) {
        // Nothing is shown below 4,194,304 bytes, or when standard error is not a terminal.
        if (!on_ || done < kThreshold) return;
        auto now = std::chrono::steady_clock::now();
        // At most one redraw in 200 ms. After clear() shown_ is false, so the next update draws at
        // once; last_ is read only when a line has been drawn.
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        // A total of zero or less means that the size is unknown, and no percentage is shown. With
        // it, 5,000,000 bytes of 10,000,000 read as "5.0 of 10.0 MB (50%)".
        if (total_ > 0)
            std::fprintf(stderr, "\rkrom-preview: %.1f of %.1f MB (%d%%), %llu labels ", done / 1e6, total_ / 1e6,
                         static_cast<int>(100.0 * done / total_), labels);
        else
            std::fprintf(stderr, "\rkrom-preview: %.1f MB, %llu labels ", done / 1e6, labels);
    }
    // Takes the line away, before other output and at the end.
    void clear() {
        // Returns to the start of the line and erases to its end, so the next message does not
        // land on top of the progress text.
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

// Feeds the input to the printer in pieces of 64 KB, and labels come back through sink while a
// piece is being fed. Status 1, for a failed read or write, takes precedence over 2 for messages.
int render_file(const ToolOptions& o) {
    std::FILE* in = o.input == "-" ? stdin : std::fopen(o.input.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "krom-preview: cannot open %s: %s\n", o.input.c_str(), std::strerror(errno));
        return 1;
    }
    long long total = -1;
    // An input that cannot seek, such as a named pipe, keeps total at -1. Standard input is not
    // measured at all.
    if (in != stdin && std::fseek(in, 0, SEEK_END) == 0) {
        total = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
    }
    std::string where = o.input == "-" ? "stdin" : o.input;
    krompreview::Printer printer(o.printer);
    Output output(o);
    if (!output.ready()) {
        if (in != stdin) std::fclose(in);
        return 1;
    }
    Progress progress(total);
    // Each label is written and freed as soon as it is made: a stream that prints thousands of
    // large labels never holds more than one.
    std::vector<std::uint8_t> buf(64 * 1024);
    unsigned long long labels = 0;
    bool ok = true;
    const krompreview::LabelSink sink = [&](krompreview::Label&& l) {
        progress.clear();
        // write comes first so that it is called in any case; the result then stays false once a
        // label has failed, which ends the loop below and skips printer.finish.
        ok = output.write(std::move(l)) && ok;
        ++labels;
        return ok;
    };
    for (;;) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n == 0) break;
        printer.feed(buf.data(), n, sink);
        // Sends the summaries of this piece out before its messages go to standard error, which
        // keeps the two in step on a terminal.
        std::fflush(stdout);
        auto messages = printer.take_messages();
        if (!messages.empty()) progress.clear();
        output.messages(where, messages);
        progress.update(printer.bytes_read(), labels);
        if (!ok) break;
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before fclose.
    bool read_error = std::ferror(in);
    if (in != stdin) std::fclose(in);
    progress.clear();
    if (ok) printer.finish(sink);
    std::fflush(stdout);
    output.messages(where, printer.take_messages());
    // output.finish() stands on the left so that it runs after a failure too; the PDF has to be
    // closed and the queued PNGs waited for either way.
    ok = output.finish() && ok;
    if (read_error) {
        std::fprintf(stderr, "krom-preview: cannot read %s\n", where.c_str());
        return 1;
    }
    if (!ok) return 1;
    return output.had_messages() ? 2 : 0;
}

// For the two server modes only; a file run keeps the default actions, so Ctrl-C simply ends it.
// SIGPIPE is ignored because a peer that hangs up would otherwise kill the process; the write then
// fails with EPIPE instead.
void stop_on_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// One Printer and one Output serve all jobs, which is why label numbers go on from job to job.
// Returns 1 when the address cannot be bound and 0 once serving has ended.
int listen_raw(const ToolOptions& o) {
    stop_on_signals();
    krompreview::RawListener listener;
    std::string error;
    // The address is bound before anything says "listening".
    if (!listener.listen(o.listen, error)) {
        std::fprintf(stderr, "krom-preview: %s\n", error.c_str());
        return 1;
    }
    krompreview::Printer printer(o.printer);
    Output output(o);
    std::fprintf(stderr, "krom-preview: listening on %s (Ctrl-C stops)\n", listener.address().c_str());
    listener.serve(
        printer,
        [&](const krompreview::Job& job) {
            // Waits until the job's PNGs are written or one has failed, and only then prints its
            // messages.
            output.write(job.labels);
            output.messages(job.peer, job.messages);
        },
        g_stop);
    return 0;
}

// The web page; the live printer's labels go to the page, their summaries to standard output.
int serve_http(const ToolOptions& o) {
    stop_on_signals();
    krompreview::web::WebOptions web;
    web.http = o.http;
    web.listen = o.listen;
    web.dpi = o.printer.dpi;
    web.clock = o.printer.clock;
    // Without a budget, or with --budget 0, the web limits keep their own default.
    if (o.printer.time_budget.count() > 0) web.limits.time_budget = o.printer.time_budget;
    // Used here only to print messages; no label is passed to it, so no PNG is written.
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
    // A negative result comes from --help and --version, which are done and count as success.
    if (rc != 0) return rc < 0 ? 0 : rc;
    if (!o.http.empty()) return serve_http(o);
    if (!o.listen.empty()) return listen_raw(o);
    return render_file(o);
}

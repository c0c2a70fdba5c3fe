// krom-print: prints a label template for every row of a CSV or JSON Lines file, through one
// stored form sent once (then only each row's values), or label by label where a form
// cannot carry the label.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <winkrom.h>

#include "krom_print_data.h"
#include "krom_print_template.h"
#include "krompreview/krompreview.h"

#ifndef KROM_VERSION_NUMBER
// The number holds major times 100 plus minor: parse() prints 304 as 3.04, because 304 / 100 is 3
// and 304 % 100 is 4, padded to two digits. A value defined by the build takes precedence.
#define KROM_VERSION_NUMBER 304
#endif

namespace {

// These values are the exit statuses promised at the end of kHelp, so a change here needs the same
// change there.
constexpr int kAllPrinted = 0, kRowsMissing = 1, kUsage = 2, kCannotStart = 3, kInterrupted = 130;

// Set by the signal handler and never set back to 0. The row loop in main() polls it between
// labels, and the data reader polls it through DataOptions::stop when a signal interrupts a read.
// volatile sig_atomic_t is the type that a handler may write.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

const char kHelp[] =
    "Usage: krom-print TEMPLATE [DATA] (--to TARGET | --preview DIR | --dry-run) [OPTION]...\n"
    "Prints the label template TEMPLATE (JSON) for every row of DATA, a CSV file with a header\n"
    "row or a JSON Lines file (- for standard input; without DATA the label is printed once).\n"
    "The template is stored in the printer as a form and every row then sends only its\n"
    "values; a label that a stored form cannot carry is printed whole, label by label.\n"
    "\n"
    "Where the labels go (exactly one):\n"
    "  --to TARGET        any port target: a file, socket://HOST[:PORT], serial:DEVICE,\n"
    "                     usb:DEVICE, cups:QUEUE, ipp://HOST/PATH ...\n"
    "  --preview DIR      no printer: one PNG per label in DIR, drawn by the virtual printer\n"
    "  --dry-run          no printer: the printer's command stream to standard output\n"
    "\n"
    "Which rows and how many labels:\n"
    "  --from ROW         begin with data row ROW (1 is the first row after the header)\n"
    "  --to-row ROW       end with data row ROW\n"
    "  --copies N         N copies of every row's label (instead of the template's \"copies\")\n"
    "  --on-error skip|stop  a row that cannot be printed is reported and skipped, or stops\n"
    "                     the run (default: stop); nothing of such a row is sent\n"
    "\n"
    "Reading the data:\n"
    "  --format csv|jsonl  the data's format (default: jsonl for .jsonl and .ndjson files)\n"
    "  --delimiter C      the CSV's field separator (default ','; \"tab\" for a tab)\n"
    "  --encoding ENC     the data's encoding, any iconv knows (default UTF-8); a byte\n"
    "                     order mark is dropped\n"
    "\n"
    "  -q, --quiet        no progress bar and no summary\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Options take their value as --opt=value or --opt value. On a terminal a progress bar\n"
    "shows labels per second and the time left; Ctrl-C stops between two labels.\n"
    "\n"
    "Exit status: 0 every row printed; 1 some rows not printed (bad rows, a failed print);\n"
    "2 a usage error; 3 the template, the data or the printer could not be opened;\n"
    "130 stopped by Ctrl-C.\n"
    "\n"
    "Templates are described in templates.md among the library's documentation; their JSON\n"
    "Schema is share/winkrom/template.schema.json.\n";

// The checked command line. to_row stays -1 while there is no last row, and copies stays 0 while
// --copies is not given; number() refuses both values from the user, so they cannot be mistaken
// for input. An empty data_path means one label without data, and an empty preview_dir means no
// preview.
struct Options {
    std::string template_path, data_path, target, preview_dir;
    bool dry_run = false, quiet = false;
    long long from = 1, to_row = -1;
    int copies = 0;
    bool skip = false;
    kprint::DataOptions data;
};

// Ends the process with status 2. It is used while the command line is read, before a template, a
// data file or a printer has been opened, so there is nothing to close. Callers rely on it not
// returning: the code after a failed check has no else branch.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "krom-print: %s\nTry 'krom-print --help' for more information.\n", why.c_str());
    std::exit(kUsage);
}

// Reads a whole decimal number between lo and 999999999. The upper limit fits an int, so the cast
// for --copies loses nothing.
long long number(const std::string& opt, const std::string& v, long long lo) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // The empty text needs its own test, since strtoll then leaves end at the terminating zero as
    // if all had been read. For "12x" end stops at the x, and the value is refused.
    if (v.empty() || *end != '\0' || errno != 0 || n < lo || n > 999999999)
        usage(opt + " takes a whole number from " + std::to_string(lo) + ", not '" + v + "'");
    return n;
}

// Turns the arguments into Options, or leaves through usage() or exit(). Options and positional
// arguments may be mixed, and when an option is repeated the last value counts. The checks that
// involve several options come after the loop, so the order on the command line does not matter.
Options parse(int argc, char** argv) {
    Options o;
    o.data.stop = &g_stop;
    std::vector<std::string> positional;
    bool have_target = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            // Everything after -- is positional, so a template or data file whose name begins with
            // a dash can still be given.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
            break;
        }
        // A single dash is a positional argument, not an option: as DATA it stands for standard
        // input.
        if (a.size() < 2 || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (a == "--version") {
            std::printf("krom-print %d.%02d\n", KROM_VERSION_NUMBER / 100, KROM_VERSION_NUMBER % 100);
            std::exit(0);
        }
        if (a == "-q" || a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (a == "--dry-run") {
            o.dry_run = true;
            continue;
        }
        std::string name = a, value;
        bool inline_value = false;
        // Only long options are split at the first equals sign, so --to=a=b gives the name --to
        // and the value a=b. A switch with a value, such as --quiet=1, matched none of the tests
        // above and ends as an unknown option.
        if (const std::size_t eq = a.find('='); eq != std::string::npos && a.compare(0, 2, "--") == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_value = true;
        }
        // Each name listed here needs a branch in the chain below; without one its value would be
        // accepted and dropped. The names are compared whole, so --to-row is not taken for --to.
        static const char* const valued[] = {"--to",    "--preview",   "--from",   "--to-row",
                                             "--copies", "--on-error", "--format", "--delimiter", "--encoding"};
        bool known = false;
        for (const char* v : valued) known = known || name == v;
        if (!known) usage("unknown option '" + a + "'");
        if (!inline_value) {
            if (i + 1 >= argc) usage("option '" + name + "' needs a value");
            // The next argument is taken as it stands, even when it begins with a dash, so
            // "--delimiter -" works.
            value = argv[++i];
        }
        if (name == "--to") {
            if (value.empty()) usage("--to needs a target");
            o.target = value;
            have_target = true;
        } else if (name == "--preview") {
            if (value.empty()) usage("--preview needs a folder");
            o.preview_dir = value;
        } else if (name == "--from") {
            o.from = number(name, value, 1);
        } else if (name == "--to-row") {
            o.to_row = number(name, value, 1);
        } else if (name == "--copies") {
            o.copies = static_cast<int>(number(name, value, 1));
        } else if (name == "--on-error") {
            if (value != "skip" && value != "stop") usage("--on-error takes skip or stop, not '" + value + "'");
            o.skip = value == "skip";
        } else if (name == "--format") {
            if (value != "csv" && value != "jsonl") usage("--format takes csv or jsonl, not '" + value + "'");
            o.data.format = value;
        } else if (name == "--delimiter") {
            // Both the word tab and the two characters \t are accepted, since a real tab is
            // awkward to type in a shell. After that the value must be one byte, which rules out a
            // non-ASCII character in UTF-8. The quote and the line ends are refused because CSV
            // gives them their own meaning.
            if (value == "tab" || value == "\\t") value = "\t";
            if (value.size() != 1 || value == "\"" || value == "\r" || value == "\n")
                usage("--delimiter takes one character (or tab), not '" + value + "'");
            o.data.delimiter = value[0];
        } else if (name == "--encoding") {
            o.data.encoding = value;
        }
    }
    if (positional.empty()) usage("no template given");
    if (positional.size() > 2) usage("unexpected argument '" + positional[2] + "'");
    o.template_path = positional[0];
    if (positional.size() == 2) o.data_path = positional[1];
    // Counts the kinds of destination that were named: --to with --dry-run makes 2 and is refused,
    // none makes 0 and is refused as well.
    const int ways = (have_target ? 1 : 0) + (o.dry_run ? 1 : 0) + (o.preview_dir.empty() ? 0 : 1);
    if (ways == 0) usage("say where the labels go: --to TARGET, --preview DIR or --dry-run");
    if (ways > 1) usage("--to, --preview and --dry-run exclude each other");
    if (o.to_row >= 0 && o.to_row < o.from) usage("--to-row is before --from");
    return o;
}

// The size of a target that is a regular file, else -1.
long long file_size(const std::string& target) {
    std::string path = target;
    if (path.compare(0, 5, "file:") == 0) path = path.substr(5);
    else if (path.find(':') != std::string::npos && path.find(':') < path.find('/')) return -1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Counts what goes to a target that keeps no count of its own (a socket, a serial line, a
// print server): a second session makes the same calls into a private file.
class Tally {
public:
    // Every step that fails leaves the constructor early with ok_ still false. The run then goes
    // on without a count: print() does nothing and bytes() gives -1. Nothing is reported, because
    // the count serves only the summary.
    Tally(const kprint::Template& t, int copies) : printer_(t, copies) {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/krom-print-XXXXXX";
        // mkdtemp replaces the XXXXXX in the string itself, so dir holds the real name only after
        // this call. dir_ is set after success, so the destructor removes only a folder that was
        // made here.
        if (mkdtemp(dir.data()) == nullptr) return;
        dir_ = dir;
        file_ = dir + "/count.prn";
        session_ = K_Session_New();
        if (session_ == nullptr) return;
        // The K_ calls that follow act on the selected session. The earlier one is remembered and
        // selected again at the end; otherwise main() would go on printing into the count file.
        // print() and the destructor keep the same rule.
        KromSession* was = K_Session_Select(session_);
        K_Set_MessageHandler(kprint::keep_message, nullptr);
        if (K_CreatePrn(10, file_.c_str()) == 0) {
            dc_ = K_Create_VirtualDC(t.dpi);
            K_Set_PrinterDC(dc_);
            ok_ = true;
        }
        K_Session_Select(was);
    }
    ~Tally() {
        // Closes the session before the file is deleted, and deletes the file before the folder,
        // because rmdir removes only an empty folder. It also copes with a constructor that
        // stopped halfway.
        if (session_ != nullptr) {
            KromSession* was = K_Session_Select(session_);
            K_ClosePrn();
            if (dc_ != nullptr) K_Delete_DC(dc_);
            K_Session_Select(was);
            K_Session_Free(session_);
        }
        if (!file_.empty()) unlink(file_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // Repeats a row that the real printer has already taken. An error here is swallowed and
    // switches the counting off for the rest of the run, since a total with a row left out would
    // be wrong; the printing itself is not affected.
    void print(const kprint::Prepared& p) {
        if (!ok_) return;
        KromSession* was = K_Session_Select(session_);
        try {
            printer_.print(p);
        } catch (const kprint::Error&) {
            ok_ = false;
        }
        K_Session_Select(was);
    }
    long long bytes() const { return ok_ ? file_size(file_) : -1; }

private:
    kprint::Printer printer_;
    KromSession* session_ = nullptr;
    void* dc_ = nullptr;
    std::string dir_, file_;
    bool ok_ = false;
};

// The progress line on standard error. It is redrawn in place with a carriage return, and the
// escape sequence ESC[K wipes what a longer earlier line left behind. Call clear() before writing
// another message there, or the text runs into the bar.
class Progress {
public:
    Progress(bool on, long long total) : on_(on), total_(total), start_(clock::now()) {}
    // rows counts the rows handled, bad ones included, so the bar also moves on when rows are
    // skipped. labels is used only for the rate. Calls less than 100 ms after the last drawing are
    // ignored unless force is set.
    void update(long long rows, long long labels, bool force = false) {
        if (!on_) return;
        const auto now = clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double rate = secs > 0 ? labels / secs : 0;
        char line[160];
        // Without a known total, or with a total of 0, there is nothing to measure against, and
        // only the running count is shown.
        if (total_ > 0) {
            const int width = 24;
            const double done = rows > total_ ? 1.0 : double(rows) / double(total_);
            // The bar has 24 places: at 12 of 24 rows done is 0.5, which gives 12 hash signs, and
            // resize fills the rest with dots.
            std::string bar(static_cast<std::size_t>(done * width), '#');
            bar.resize(width, '.');
            const double row_rate = secs > 0 ? rows / secs : 0;
            // The time left comes from rows, not labels, since the total is in rows. With 25 of
            // 100 rows after 10 seconds the rate is 2.5 rows a second, so 75 rows need 30 seconds,
            // shown as 0:30.
            const long long left = row_rate > 0 ? static_cast<long long>((total_ - rows) / row_rate + 0.5) : 0;
            std::snprintf(line, sizeof line, "\r[%s] %3d%% %lld/%lld rows  %.0f labels/s  %lld:%02lld left\033[K",
                          bar.c_str(), static_cast<int>(done * 100), rows, total_, rate, left / 60, left % 60);
        } else {
            std::snprintf(line, sizeof line, "\r%lld rows  %.0f labels/s\033[K", rows, rate);
        }
        std::fputs(line, stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool on_, shown_ = false;
    long long total_;
    clock::time_point start_, last_{};
};

// Renders the command stream held in memory and writes one PNG per label. It returns 0, or 1 after
// reporting what failed. main() calls it after K_ClosePrn, when the stream is complete.
int write_previews(const std::string& dir) {
    // The first call, without a buffer, asks for the size; the second fills a string of that size.
    const int n = K_Get_Output(nullptr, 0);
    std::string stream(static_cast<std::size_t>(n), '\0');
    K_Get_Output(stream.data(), n);
    // A folder that exists already is fine, and pictures of the same name in it are overwritten.
    // Parent folders are not made.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "krom-print: %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    KromPreviewResult* r = krom_preview_render(stream.data(), stream.size(), 0);
    if (r == nullptr) {
        std::fprintf(stderr, "krom-print: no memory for the preview\n");
        return 1;
    }
    int rc = 0;
    for (int i = 0; i < krom_preview_message_count(r); ++i) {
        int line = 0, level = 0;
        const char* text = krom_preview_message(r, i, &line, nullptr, &level);
        if (level >= 1) std::fprintf(stderr, "krom-print: preview, line %d: %s\n", line, text);
    }
    // The first file that cannot be written ends the loop. Names count from 1 with four digits, so
    // index 0 becomes label-0001.png.
    for (int i = 0; i < krom_preview_label_count(r) && rc == 0; ++i) {
        std::size_t size = 0;
        const unsigned char* png = krom_preview_label_png(r, i, &size);
        char name[32];
        std::snprintf(name, sizeof name, "/label-%04d.png", i + 1);
        const std::string path = dir + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(png, 1, size, f) != size) {
            std::fprintf(stderr, "krom-print: %s: %s\n", path.c_str(), std::strerror(errno));
            rc = 1;
        }
        // fclose writes out what is still buffered, so a full disk may show only here. It runs
        // even when fwrite has failed, while the rc test keeps the same file from being reported
        // twice.
        if (f != nullptr && std::fclose(f) != 0 && rc == 0) {
            std::fprintf(stderr, "krom-print: %s: %s\n", path.c_str(), std::strerror(errno));
            rc = 1;
        }
    }
    std::fprintf(stderr, "krom-print: %d label pictures in %s\n", krom_preview_label_count(r), dir.c_str());
    krom_preview_free(r);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    kprint::Template t;
    std::unique_ptr<kprint::DataReader> data;
    std::unique_ptr<kprint::Printer> printer;
    // The template, the stored form and the CSV header are all checked before the target is
    // opened, so a mistake in them reaches no printer.
    try {
        t = kprint::Template::load(o.template_path);
        printer = std::make_unique<kprint::Printer>(t, o.copies);
        if (!o.data_path.empty()) data = std::make_unique<kprint::DataReader>(o.data_path, o.data, t.columns);
    } catch (const kprint::Error& e) {
        std::fprintf(stderr, "krom-print: %s\n", e.what());
        return kCannotStart;
    }
    if (!data && !t.columns.empty()) {
        std::fprintf(stderr, "krom-print: the template names columns ({%s} ...): give a data file\n",
                     t.columns[0].c_str());
        return kCannotStart;
    }

    // A dry run and a preview both print into memory; the stream is fetched with K_Get_Output
    // after the job is closed.
    const std::string target = o.dry_run || !o.preview_dir.empty() ? "memory:" : o.target;
    K_Set_MessageHandler(kprint::keep_message, nullptr);
    if (const int rc = K_CreatePrn(10, target.c_str()); rc != 0) {
        char cause[512] = "";
        K_Get_LastError(cause, sizeof cause);
        std::fprintf(stderr, "krom-print: cannot open %s (%d)%s%s\n", target.c_str(), rc, cause[0] ? ": " : "", cause);
        return kCannotStart;
    }
    // Pictures and TrueType text are drawn at the template's resolution.
    void* dc = K_Create_VirtualDC(t.dpi);
    K_Set_PrinterDC(dc);
    std::unique_ptr<Tally> tally;
    // Asked after K_CreatePrn has opened the target. A regular file tells its own size at the end,
    // so only other targets, such as a socket or a device, get a Tally.
    if (target != "memory:" && file_size(target) < 0) tally = std::make_unique<Tally>(t, o.copies);

    const bool chatty = !o.quiet;
    if (chatty) {
        if (printer->stored_form())
            std::fprintf(stderr, "krom-print: printing through the stored form %s: the form once, then only each row's values\n",
                         printer->form_name().c_str());
        else
            std::fprintf(stderr, "krom-print: printing each label whole: %s\n", printer->per_label_reason().c_str());
    }

    // sa_flags stays 0, without SA_RESTART, so a signal interrupts a read that waits on a pipe.
    // The reader then sees g_stop instead of waiting for more data.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const bool bar = chatty && isatty(STDERR_FILENO);
    long long total = -1;
    // Counting reads the whole data once before printing, so it is done only when a bar will show
    // it. Standard input is left out because it can be read only once.
    if (bar && data && o.data_path != "-") {
        total = kprint::count_records(o.data_path, o.data);
        if (total >= 0) {
            // Cuts the count down to the chosen rows. With 100 records, --from 11 and --to-row 50,
            // total becomes 50 and then 50 - 11 + 1 = 40. When --from lies beyond the last row it
            // becomes 0.
            if (o.to_row >= 0 && total > o.to_row) total = o.to_row;
            total = total >= o.from ? total - o.from + 1 : 0;
        }
    }
    Progress progress(bar, total);

    long long printed = 0, labels = 0, bad = 0, considered = 0;
    int status = kAllPrinted;
    bool failed = false;
    try {
        kprint::Record record;
        bool single = !data;
        while (!g_stop) {
            if (single) {
                // Without data the loop makes one record numbered 1 and ends when it comes round
                // again. --from and --to-row apply to it as well, so --from 2 prints nothing.
                if (record.number == 1) break;
                record = kprint::Record{};
                record.number = 1;
            } else if (!data->next(record)) {
                break;
            }
            // Row numbers come from the reader and include rows with errors, so --from and
            // --to-row mean the same rows whether or not some are bad. Rows before --from are
            // passed over without their errors being reported.
            if (record.number < o.from) continue;
            if (o.to_row >= 0 && record.number > o.to_row) break;
            ++considered;
            kprint::Prepared p;
            std::string error = record.error;
            if (error.empty()) {
                try {
                    // prepare() checks the row before anything of it is sent. That is what allows
                    // a bad row to be skipped without leaving half a label at the printer.
                    p = printer->prepare(record.values);
                } catch (const kprint::Error& e) {
                    error = e.what();
                }
            }
            if (!error.empty()) {
                progress.clear();
                ++bad;
                std::fprintf(stderr, "krom-print: row %lld: %s%s\n", record.number, error.c_str(),
                             o.skip ? " (skipped)" : "");
                if (!o.skip) break;
                continue;
            }
            // A failure while sending ends the run even with --on-error skip, because here the
            // fault is not in the row's values.
            try {
                printer->print(p);
            } catch (const kprint::Error& e) {
                progress.clear();
                std::fprintf(stderr, "krom-print: row %lld: %s\n", record.number, e.what());
                failed = true;
                break;
            }
            // Only rows that the real target accepted are repeated for the count, so a row that
            // failed is not in the total.
            if (tally) tally->print(p);
            ++printed;
            labels += printer->labels(p);
            progress.update(considered, labels);
        }
    } catch (const kprint::Error& e) {
        progress.clear();
        std::fprintf(stderr, "krom-print: %s\n", e.what());
        failed = true;
    }
    progress.update(considered, labels, true);
    progress.clear();
    K_ClosePrn();
    K_Delete_DC(dc);

    // The order matters: a stop overrides the status for missing rows, so a run that was
    // interrupted after a bad row still ends with 130.
    if (bad > 0 || failed) status = kRowsMissing;
    if (g_stop) {
        std::fprintf(stderr, "krom-print: stopped: %lld rows printed (%lld labels)\n", printed, labels);
        status = kInterrupted;
    }
    // Must come before the reset below, because the destructor of Tally deletes the file that is
    // measured here.
    const long long bytes = target == "memory:" ? K_Get_Output(nullptr, 0) : tally ? tally->bytes() : file_size(target);
    tally.reset();
    if (chatty) {
        std::string sent = bytes >= 0 ? std::to_string(bytes) + " bytes" : "bytes not counted for this target";
        std::fprintf(stderr, "krom-print: %lld rows printed (%lld labels)%s; %s sent to %s\n", printed, labels,
                     bad > 0 ? (", " + std::to_string(bad) + " rows not printed").c_str() : "", sent.c_str(),
                     o.dry_run ? "standard output" : !o.preview_dir.empty() ? "the preview" : o.target.c_str());
    }
    if (o.dry_run) {
        const int n = K_Get_Output(nullptr, 0);
        std::string out(static_cast<std::size_t>(n), '\0');
        K_Get_Output(out.data(), n);
        // fwrite may only fill a buffer, so the flush is needed to notice a closed pipe or a full
        // disk before the exit status is settled.
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "krom-print: standard output: %s\n", std::strerror(errno));
            return kRowsMissing;
        }
    } else if (!o.preview_dir.empty()) {
        // A failed preview changes only a clean status; an earlier 1 or 130 is kept.
        if (write_previews(o.preview_dir) != 0 && status == kAllPrinted) status = kRowsMissing;
    }
    return status;
}

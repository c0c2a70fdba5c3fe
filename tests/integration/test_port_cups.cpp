// The port library and the spooler against a private CUPS server: queues set up with the
// shipped PPDs, labels printed through cups:QUEUE and ipp://, the reference printer found
// among the queues, and nothing hanging once the server is gone.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winkrom.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halyard.h"
#include "test_port_util.h"

// The spooler lives inside the label library and is not exported; the test builds its
// own copy of the CUPS spooler to ask it directly.
#include "spooler/cups_spooler.cpp"

using namespace port_test;

// POSIX leaves it to the program to declare this. Both spawns below pass it on, so a tool started
// after Server::start() inherits the CUPS_SERVER value set there.
extern char** environ;

namespace {

const std::string kSource = KROM_SOURCE_DIR;

// Starts args[0] directly, without a shell, so paths need no quoting but the tool must be given by
// its full path: posix_spawn does not search PATH. Returns the exit status, or -1 if the program
// could not be started or was ended by a signal.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers. They point into the strings of args, which outlive the
    // call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // lpadmin warns that printer drivers are deprecated; the test has no use for it.
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; without the retry, status would
    // be read while still 0 and taken for success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binds a loopback socket with port number 0, which makes the kernel choose a free port, and reads
// the choice back with getsockname. The socket is closed again so that cupsd can bind the same
// number. Returns 0 when either call fails, and start() then asks again the next time.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Tries a real connection, because the socket's file can exist before or after a server listens on
// it. Success means that something accepts connections there.
bool socket_answers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// One private cupsd for the whole suite. Its queues live in its folder, so a restart
// (after the test that stops it) finds them again.
class Server {
public:
    // The server is built on first use and destroyed at program exit. The destructor runs stop()
    // before the members are destroyed, so cupsd has ended by the time dir_ goes.
    static Server& get() {
        static Server s;
        return s;
    }
    ~Server() { stop(); }

    // Why the suite cannot run here, or nothing.
    std::optional<std::string> unusable() const {
        // The first check that fails gives the text of the skip message in the fixture's SetUp.
        if (geteuid() != 0) return "needs root: cupsd runs the capture backend as root";
        if (access("/usr/sbin/cupsd", X_OK) != 0) return "no /usr/sbin/cupsd (Debian package cups-daemon)";
        if (access("/usr/sbin/lpadmin", X_OK) != 0) return "no /usr/sbin/lpadmin (Debian package cups-client)";
        return std::nullopt;
    }

    ::testing::AssertionResult start() {
        // Every fixture test calls start(), so a server that is already up is kept. After stop()
        // has set pid_ to -1, the next call launches cupsd again.
        if (pid_ > 0) return ::testing::AssertionSuccess();
        if (port_ == 0) port_ = free_port();
        std::string script = kSource + "/tests/integration/cups/cupsd.sh";
        std::vector<std::string> args = {"/bin/sh", script, dir_.path().string(), std::to_string(port_)};
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which must not be changed between here and
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            // A failed spawn leaves no usable process id; -1 keeps stop() from signalling some
            // other process.
            pid_ = -1;
            return ::testing::AssertionFailure() << "cannot start " << script;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!socket_answers(socket_path())) {
            int status;
            // With WNOHANG, waitpid returns 0 while cupsd runs and its id once it has ended. The
            // call has then also reaped it, so pid_ must be cleared: the system may give that
            // number to another process.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return ::testing::AssertionFailure() << "cupsd ended at start:\n" << error_log();
            }
            if (std::chrono::steady_clock::now() > until) {
                // The process is alive but silent. Stopping it first clears pid_, so the next test
                // tries a fresh start instead of taking this one for ready.
                stop();
                return ::testing::AssertionFailure() << "cupsd did not answer within 10 s:\n" << error_log();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The variable reaches the programs started later with this environment; the call after it
        // sets the same server for libcups in this process. libcups takes a path in place of a
        // host name as a local socket.
        setenv("CUPS_SERVER", socket_path().c_str(), 1);
        cupsSetServer(socket_path().c_str());
        return ::testing::AssertionSuccess();
    }

    void stop() {
        // Makes a second stop() harmless, such as the destructor's after a test has already
        // stopped the server.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status;
        // Polls for up to 5 s so that cupsd can shut down in order. The loop ends as soon as
        // waitpid returns anything but 0.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                // SIGKILL cannot be ignored, so this wait may block; it also reaps the process.
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    ::testing::AssertionResult add_queue(const std::string& name, const std::string& ppd) {
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, before
        // -p it would ask for encryption. The device URI names a file of the queue's own, which
        // the tests read back through capture().
        return admin("/usr/sbin/lpadmin", {"-p", name, "-E", "-v", "capture:" + capture(name), "-P", ppd});
    }

    // One of the CUPS administration tools, against this server.
    ::testing::AssertionResult admin(const std::string& tool, std::vector<std::string> args) {
        // Puts the tool and the server in front, so the caller's first argument becomes args[3],
        // which the failure text prints. For {"pool"} that is "pool", for the lpadmin calls "-p".
        // Callers must therefore pass at least one argument.
        args.insert(args.begin(), {tool, "-h", socket_path()});
        int rc = run(args);
        if (rc == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << tool << " " << args[3] << " exited " << rc << "\n" << error_log();
    }

    std::string socket_path() const { return (dir_ / "cups.sock").string(); }
    int port() const { return port_; }
    std::string capture(const std::string& queue) const { return (dir_ / (queue + ".out")).string(); }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    std::string error_log() const { return read_file(dir_ / "log/error_log"); }
    // These flags live here and not in the fixture because GoogleTest builds a new fixture for
    // each test, while the queues last as long as the server's folder. They stay true over a
    // restart.
    bool queues_added = false;
    bool pool_added = false;
    bool slow_added = false;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The file the capture backend appends to, once it holds `want` bytes or 10 s passed.
std::string captured(const std::string& path, std::size_t want) {
    // Without waitjob a write returns once CUPS has accepted the job, before the backend has run,
    // so the file has to be polled. On a time-out the content so far is returned and the caller's
    // comparison shows what is missing. The result is not cut to the wanted size, so surplus bytes
    // show up too.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string got;
    while ((got = read_file(path)).size() < want && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return got;
}

// A packed DIB of 8 x 2 dots, 1 bit per pixel: the smallest picture that makes the
// library find its reference printer and download a graphic.
std::vector<uint8_t> tiny_dib() {
    // 40 bytes of header, 8 for two palette entries of 4 bytes, and 8 for the pixels: a row of 8
    // dots needs 1 byte but is padded to 4, and there are two rows.
    std::vector<uint8_t> d(40 + 8 + 8, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        // Stores the lowest byte first, as the DIB format wants: 40 becomes 28 00 00 00 in hex.
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The header's own size, then width and height. A positive height means that the bottom row is
    // stored first, which is why offset 48 below holds the bottom row.
    put32(0, 40);
    put32(4, 8);
    put32(8, 2);
    d[12] = 1;   // planes
    d[14] = 1;   // bits per pixel
    // The size of the pixel data: 2 rows of 4 bytes.
    put32(20, 8);
    d[44] = d[45] = d[46] = 0xFF;  // colour 1 white; colour 0 stays black
    d[48] = 0xAA;                  // bottom row: alternate dots
    d[52] = 0x0F;                  // top row: left half black
    return d;
}

// A label with a rendered picture, so the bytes include a binary PCX download.
std::string print_label(const std::string& target) {
    // Returns an empty string on success, otherwise the step that failed with its code, so that
    // comparing with "" prints the cause. The early returns leave the port open; the fixture's
    // TearDown closes it.
    if (K_CreatePrn(10, target.c_str()) != 0) return "open failed";
    std::vector<uint8_t> dib = tiny_dib();
    if (int rc = K_Get_Graphic_ColorBMP_Mem(10, 20, 0, 0, "LOGO", dib.data())) return "picture: " + std::to_string(rc);
    if (int rc = K_Print_Out(1)) return "print: " + std::to_string(rc);
    K_ClosePrn();
    return "";
}

// Brings up the shared server and its three basic queues before each test. The queues and their
// capture files are shared between tests, while dir is new for each. A test must therefore remove
// the capture files it is going to compare, and enable again the queues it disables.
class PortCups : public ::testing::Test {
protected:
    void SetUp() override {
        Server& s = Server::get();
        // A skip or a fatal failure in SetUp keeps the test body from running; TearDown still
        // runs.
        if (auto why = s.unusable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(s.start());
        if (!s.queues_added) {
            // An office printer sorts first and carries no mark; then the two label printers.
            std::string plain = read_file(kSource + "/ppd/krom-300dpi.ppd");
            // The office printer is a copy of the 300 dpi PPD with another data file name. Its
            // driver name and resolution stay those of a label printer, so the data file is what
            // sets it apart.
            auto at = plain.find("TQHDRV3.PPD");
            // replace() throws when given npos, so a PPD without the name must stop here. The 11
            // below is the length of TQHDRV3.PPD.
            ASSERT_NE(at, std::string::npos);
            plain.replace(at, 11, "OFFICE.PPD");
            write_file(s.path("office.ppd"), plain);
            ASSERT_TRUE(s.add_queue("a_office", s.path("office.ppd").string()));
            ASSERT_TRUE(s.add_queue("label_203", kSource + "/ppd/krom-203dpi.ppd"));
            ASSERT_TRUE(s.add_queue("label_300", kSource + "/ppd/krom-300dpi.ppd"));
            // Set after the last queue is in place: if one could not be added, the next test goes
            // through the whole set again.
            s.queues_added = true;
        }
        K_Set_DebugDialog(0);
    }
    void TearDown() override {
        // A test that ended early on a fatal check may have left its port open.
        K_ClosePrn();
        K_Set_DebugDialog(1);
    }
    TempDir dir;
};

// Compares the list by position, so it depends on the server's sorting by name. The queues other
// tests add (pool, pool_a, pool_b, slow, w_broken) have names that come after label_300 and do not
// move these three, whatever order the tests run in.
TEST_F(PortCups, TheSpoolerListsTheQueuesInTheServersOrder) {
    std::vector<krom::InstalledPrinter> printers;
    ASSERT_TRUE(krom::cups_spooler().list_printers(printers));
    ASSERT_GE(printers.size(), 3u);  // the queues of later tests sort after these
    struct Row {
        const char* name;
        const char* data_file;
        int dpi;
    };
    const Row rows[] = {{"a_office", "OFFICE.PPD", 300}, {"label_203", "TRHDRV2.PPD", 203},
                        {"label_300", "TQHDRV3.PPD", 300}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(printers[i].name, rows[i].name);
        EXPECT_EQ(printers[i].data_file, rows[i].data_file);
        EXPECT_NE(printers[i].driver_name.find("KROM Label Printer"), std::string::npos) << printers[i].driver_name;
        // Opening a queue by name yields its resolution in dpi; an unknown queue yields 0, as
        // checked below.
        EXPECT_EQ(krom::cups_spooler().open_device(rows[i].name), rows[i].dpi);
    }
    EXPECT_EQ(krom::cups_spooler().open_device("no_such_queue"), 0);
    // The library's public call has to agree with the spooler: a handle for a queue that exists,
    // null for one that does not.
    void* dc = K_Create_PrinterDC("label_203");
    EXPECT_NE(dc, nullptr);
    K_Delete_DC(dc);
    EXPECT_EQ(K_Create_PrinterDC("no_such_queue"), nullptr);
}

TEST_F(PortCups, ALabelArrivesByteForByteThroughCupsAndIpp) {
    // The same label written to a file is what the printer must receive.
    auto file = dir / "label.prn";
    ASSERT_EQ(print_label(file.string()), "");
    const std::string expected = read_file(file);
    // Guards the comparison below: without a picture in the reference bytes, both sides could
    // match and the binary download would go untested.
    ASSERT_NE(expected.find("GM\"LOGO\""), std::string::npos) << "the reference printer was not found";

    Server& s = Server::get();
    const std::string targets[] = {"cups:label_203",
                                   "ipp://127.0.0.1:" + std::to_string(s.port()) + "/printers/label_203"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // The backend appends, so the bytes of the previous target or of an earlier test would
        // otherwise come first.
        std::filesystem::remove(s.capture("label_203"));
        ASSERT_EQ(print_label(target), "");
        EXPECT_TRUE(same_bytes(expected, captured(s.capture("label_203"), expected.size())));
    }

    // Each write was one raw job, titled with its job number.
    http_t* http = httpConnect2(s.socket_path().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 2000, nullptr);
    ASSERT_NE(http, nullptr);
    cups_job_t* jobs = nullptr;
    // Asks for the jobs of all users, finished ones included. The two targets gave one job each;
    // more are allowed because other tests may have used the queue. On an error the count is
    // negative, the check below fails and the loop is not entered.
    int n = cupsGetJobs2(http, &jobs, "label_203", 0, CUPS_WHICHJOBS_ALL);
    EXPECT_GE(n, 2);
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(jobs[i].title, "label job 1");
        EXPECT_STREQ(jobs[i].format, "application/vnd.cups-raw");
    }
    cupsFreeJobs(n, jobs);
    httpClose(http);
}

TEST_F(PortCups, EveryByteValueSurvivesARawJob) {
    std::string bytes;
    // The string holds a NUL byte, so its length has to come from size(), never from a C string
    // function.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\r\n\x1B\x0C%!PS\n";  // nothing in the data may make CUPS treat it as a document
    Server& s = Server::get();
    std::filesystem::remove(s.capture("label_300"));
    ASSERT_EQ(PortOpen_Entry(10, "cups:label_300", 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(PortWrite_Entry(7, static_cast<int>(bytes.size()), bytes.data(), 0), static_cast<int>(bytes.size()));
    // The port is still open at this point: a write sends its job at once and does not wait for a
    // close.
    EXPECT_TRUE(same_bytes(bytes, captured(s.capture("label_300"), bytes.size())));
}

TEST_F(PortCups, AQueueOrPrinterThatIsNotThereFailsTheOpen) {
    Server& s = Server::get();
    struct Row {
        std::string target;
        int code;
    };
    const Row rows[] = {
        {"cups:no_such_queue", HALYARD_ERR_NO_QUEUE},
        {"ipp://127.0.0.1:" + std::to_string(s.port()) + "/printers/no_such_queue", HALYARD_ERR_PRINTER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(PortOpen_Entry(10, r.target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), r.code);
        // After a failed open there is no port to write to, so the write must report 0 bytes.
        EXPECT_EQ(PortWrite_Entry(1, 4, "P1\r\n", 0), 0);
    }
}

// A class "pool" of two capture queues, and a queue whose backend fails (its device URI
// is no absolute path) with the error policy that aborts the job.
void add_pool_and_broken_queue() {
    Server& s = Server::get();
    // The ASSERT macros return from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The flag keeps later tests from adding the queues
    // again.
    if (s.pool_added) return;
    const std::string ppd = kSource + "/ppd/krom-203dpi.ppd";
    for (const char* member : {"pool_a", "pool_b"}) {
        ASSERT_TRUE(s.add_queue(member, ppd));
        // The first -c creates the class, the second adds to it.
        ASSERT_TRUE(s.admin("/usr/sbin/lpadmin", {"-p", member, "-c", "pool"}));
    }
    // A class made by lpadmin starts out stopped and rejecting jobs, so it needs both this call
    // and the next.
    ASSERT_TRUE(s.admin("/usr/sbin/cupsenable", {"pool"}));
    ASSERT_TRUE(s.admin("/usr/sbin/cupsaccept", {"pool"}));
    ASSERT_TRUE(s.admin("/usr/sbin/lpadmin", {"-p", "w_broken", "-E", "-v", "capture:not-a-path", "-P", ppd, "-o",
                                              "printer-error-policy=abort-job"}));
    s.pool_added = true;
}

std::string ipp_target(const std::string& path) {
    // The port number is chosen by start(), so this must be called after SetUp. The path brings
    // its own leading slash.
    return "ipp://127.0.0.1:" + std::to_string(Server::get().port()) + path;
}

TEST_F(PortCups, AClassSharesTwentyLabelsBetweenItsMembersEachWhole) {
    ASSERT_NO_FATAL_FAILURE(add_pool_and_broken_queue());
    Server& s = Server::get();
    auto label = [](int i) {
        char text[64];
        // The two-digit number gives all twenty labels the same length, 37 bytes: 3 for N, 30 for
        // the text line and 4 for P1, line ends included. That lets the output be cut into labels
        // by size alone.
        std::snprintf(text, sizeof text, "N\r\nA50,100,0,3,1,1,N,\"Label %02d\"\r\nP1\r\n", i);
        return std::string(text);
    };
    const std::size_t size = label(0).size();
    for (const std::string& target : {std::string("cups:pool"), ipp_target("/classes/pool")}) {
        SCOPED_TRACE(target);
        std::filesystem::remove(s.capture("pool_a"));
        std::filesystem::remove(s.capture("pool_b"));
        ASSERT_EQ(K_CreatePrn(10, target.c_str()), 0);
        // Each K_Print_Out sends a job of its own, which is what gives the class something to
        // share out.
        for (int i = 0; i < 20; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "Label %02d", i);
            ASSERT_EQ(K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', text), 0);
            ASSERT_EQ(K_Print_Out(1), 0);
        }
        K_ClosePrn();

        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string a, b;
        // How the labels divide between the members is not known beforehand, so the wait is for
        // the sum of both files: 20 times 37, or 740 bytes.
        while ((a = read_file(s.capture("pool_a"))).size() + (b = read_file(s.capture("pool_b"))).size() < 20 * size &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(a.empty()) << "pool_a printed nothing";
        EXPECT_FALSE(b.empty()) << "pool_b printed nothing";
        // Each member's output is a run of whole labels; together they are the twenty.
        std::vector<int> seen(20, 0);
        for (const std::string* out : {&a, &b}) {
            // A remainder means that a label was cut or that something else was printed.
            ASSERT_EQ(out->size() % size, 0u) << escaped(*out);
            for (std::size_t at = 0; at < out->size(); at += size) {
                int n = -1;
                for (int i = 0; i < 20; ++i)
                    if (out->compare(at, size, label(i)) == 0) n = i;
                ASSERT_GE(n, 0) << "not a whole label: " << escaped(out->substr(at, size));
                ++seen[n];
            }
        }
        // A count of 0 is a lost label, 2 one that was printed twice.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[i], 1) << "label " << i;
    }

    // A stopped member is passed over: its jobs go to the one still running.
    ASSERT_TRUE(s.admin("/usr/sbin/cupsdisable", {"pool_a"}));
    std::filesystem::remove(s.capture("pool_a"));
    std::filesystem::remove(s.capture("pool_b"));
    // With waitjob each print returns after its job is done, so the files can be read below
    // without polling.
    ASSERT_EQ(K_CreatePrn(10, "cups:pool?waitjob=true"), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "Label 00"), 0);
        EXPECT_EQ(K_Print_Out(1), 0);
    }
    K_ClosePrn();
    EXPECT_EQ(read_file(s.capture("pool_b")), label(0) + label(0) + label(0));
    EXPECT_FALSE(std::filesystem::exists(s.capture("pool_a")));
    // The server is shared, so a member left disabled would change what later tests see.
    ASSERT_TRUE(s.admin("/usr/sbin/cupsenable", {"pool_a"}));
}

TEST_F(PortCups, ThePrinterStateOfQueuesAndClasses) {
    ASSERT_NO_FATAL_FAILURE(add_pool_and_broken_queue());
    Server& s = Server::get();
    int state = -1;
    char reasons[256];
    for (const std::string& target : {std::string("cups:label_203"), ipp_target("/printers/label_203"),
                                      std::string("cups:pool"), ipp_target("/classes/pool")}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(K_Get_PrinterState(target.c_str(), &state, reasons, sizeof reasons), 0);
        // IPP numbers the printer states: 3 is idle and 5, expected below for a disabled queue, is
        // stopped.
        EXPECT_EQ(state, 3);
        EXPECT_STREQ(reasons, "none");
    }

    ASSERT_TRUE(s.admin("/usr/sbin/cupsdisable", {"label_203"}));
    for (const std::string& target : {std::string("cups:label_203"), ipp_target("/printers/label_203")}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(K_Get_PrinterState(target.c_str(), &state, reasons, sizeof reasons), 0);
        EXPECT_EQ(state, 5);
        EXPECT_STREQ(reasons, "paused");
    }
    // A reason is never cut: what does not fit is left out.
    EXPECT_EQ(K_Get_PrinterState("cups:label_203", &state, reasons, 6), 0);
    EXPECT_STREQ(reasons, "");
    ASSERT_TRUE(s.admin("/usr/sbin/cupsenable", {"label_203"}));

    struct Row {
        std::string target;
        int code;
    };
    // 2803 stands for a queue that does not exist, 2802 for a target of a kind that has no status,
    // 2801 for an unusable argument.
    const Row rows[] = {
        {"cups:no_such_queue", 2803},
        {ipp_target("/printers/no_such_queue"), 2803},
        {(dir / "label.prn").string(), 2802},
        {"socket://127.0.0.1:9", 2802},
        {"/dev/null", 2802},
        {"", 2801},
    };
    std::vector<std::string> messages;
    // SetUp turned this off; it is on here so that the handler receives the messages.
    K_Set_DebugDialog(1);
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the user argument. It must stay alive until the handler is taken away below.
    K_Set_MessageHandler([](const char* caption, const char* text, int, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(caption) + ": " + text);
    }, &messages);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        // Set to a value the call does not give, so the 0 expected below proves that a failing
        // call writes the state too.
        state = -1;
        EXPECT_EQ(K_Get_PrinterState(r.target.c_str(), &state, reasons, sizeof reasons), r.code);
        EXPECT_EQ(state, 0);
        EXPECT_STREQ(reasons, "");
    }
    EXPECT_EQ(K_Get_PrinterState(nullptr, &state, reasons, sizeof reasons), 2801);
    EXPECT_EQ(K_Get_PrinterState("cups:label_203", nullptr, reasons, sizeof reasons), 2801);
    EXPECT_EQ(K_Get_PrinterState("cups:label_203", &state, reasons, 0), 2801);
    K_Set_MessageHandler(nullptr, nullptr);
    // One message for each failed call: six rows and the three bad arguments make nine. The
    // indexes below follow the rows: 0 is the missing queue, 2 the file, 5 the empty target.
    ASSERT_EQ(messages.size(), std::size(rows) + 3);
    EXPECT_EQ(messages[0], "K_Get_PrinterState(): The printer queue does not exist.");
    EXPECT_EQ(messages[2], "K_Get_PrinterState(): The target has no printer status.");
    EXPECT_EQ(messages[5], "K_Get_PrinterState(): Variable is error!");
}

TEST_F(PortCups, WaitingForTheJobFailsAJobThatDidNotPrint) {
    ASSERT_NO_FATAL_FAILURE(add_pool_and_broken_queue());
    Server& s = Server::get();
    const std::string job = "N\r\nA50,100,0,3,1,1,N,\"Waited\"\r\nP1\r\n";
    const int size = static_cast<int>(job.size());

    // A working queue: once the write returns, the printer has the label.
    std::filesystem::remove(s.capture("label_300"));
    ASSERT_EQ(PortOpen_Entry(10, "cups:label_300?waitjob=true", 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(PortWrite_Entry(1, size, job.data(), 0), size);
    // Read directly and not through captured(): polling would hide a write that returned too
    // early.
    EXPECT_TRUE(same_bytes(job, read_file(s.capture("label_300"))));
    ASSERT_EQ(PortOpen_Entry(10, ipp_target("/classes/pool?waitjob=true").c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(PortWrite_Entry(2, size, job.data(), 0), size);

    // A backend that fails: CUPS accepted the job, but it was aborted.
    const std::string broken = "cups:w_broken?waitjob=true";
    ASSERT_EQ(PortOpen_Entry(10, broken.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(PortWrite_Entry(3, size, job.data(), 0), 0);
    int state = 0;
    char reasons[256];
    // The failed job's reasons are kept for the status call, cut between whole reasons
    // ("job-aborted,processing-to-stop-point" does not fit 16 bytes).
    ASSERT_EQ(K_Get_PrinterState("cups:w_broken", &state, reasons, 16), 0);
    EXPECT_STREQ(reasons, "job-aborted");
    ASSERT_EQ(K_Get_PrinterState(broken.c_str(), &state, reasons, sizeof reasons), 0);
    EXPECT_STREQ(reasons, "none") << "and given once";
    // Without waiting, the same job counts once accepted.
    ASSERT_EQ(PortOpen_Entry(10, "cups:w_broken", 0, 0, 0, 0, 1, 1, 1, 1), 0);
    // The job will be aborted just the same, but the write reports acceptance alone.
    EXPECT_EQ(PortWrite_Entry(4, size, job.data(), 0), size);

    // A stopped queue holds the job: the write fails at its time-out and the job is
    // cancelled, so it cannot print later beside the label sent again.
    ASSERT_TRUE(s.admin("/usr/sbin/cupsdisable", {"label_300"}));
    const std::string held = "cups:label_300?waitjob=true";
    ASSERT_EQ(PortOpen_Entry(10, held.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    // A short limit, so that the held job runs into its time-out quickly; the write has to be back
    // in under 2 s. Longer values are set again right after it, before other tests print.
    PortTimeSet_Entry(0, 0, 0, 0, 400);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PortWrite_Entry(5, size, job.data(), 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    PortTimeSet_Entry(0, 0, 0, 1000, 5000);
    ASSERT_EQ(K_Get_PrinterState(held.c_str(), &state, reasons, sizeof reasons), 0);
    EXPECT_EQ(state, 5);
    // rfind from position 0 tests for a prefix. The comma shows that another reason follows: the
    // queue's own state comes first, then what became of the job.
    EXPECT_EQ(std::string(reasons).rfind("paused,", 0), 0u) << reasons;
    EXPECT_NE(std::string(reasons).find("job-completion-timeout"), std::string::npos) << reasons;
    http_t* http = httpConnect2(s.socket_path().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 2000, nullptr);
    ASSERT_NE(http, nullptr);
    cups_job_t* jobs = nullptr;
    // Active jobs are those not yet finished, held ones included. A failed query gives a negative
    // count, so it cannot pass for an empty queue.
    EXPECT_EQ(cupsGetJobs2(http, &jobs, "label_300", 0, CUPS_WHICHJOBS_ACTIVE), 0) << "the held job was not cancelled";
    cupsFreeJobs(cupsGetJobs2(http, &jobs, "label_300", 0, CUPS_WHICHJOBS_ACTIVE), jobs);
    httpClose(http);
    ASSERT_TRUE(s.admin("/usr/sbin/cupsenable", {"label_300"}));
}

TEST_F(PortCups, ThreeProgramsWaitingForTheirJobsOnOneSlowQueueAllSucceed) {
    // The printer takes 4 s a job, so the last of three jobs queued together completes
    // after about 12 s: beyond the write time-out, within the wait for a job.
    Server& s = Server::get();
    if (!s.slow_added) {
        ASSERT_TRUE(s.admin("/usr/sbin/lpadmin", {"-p", "slow", "-E", "-v", "capture:" + s.capture("slow") + "?sleep=4",
                                                  "-P", kSource + "/ppd/krom-203dpi.ppd"}));
        s.slow_added = true;
    }
    std::filesystem::remove(s.capture("slow"));
    auto label = [](int i) { return "N\r\nA50,100,0,3,1,1,N,\"Program " + std::to_string(i) + "\"\r\nP1\r\n"; };
    std::vector<pid_t> programs;
    for (int i = 0; i < 3; ++i) {
        // Separate processes and not threads, so that each has its own copy of the port library's
        // state, as three real programs would.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string bytes = label(i);
            const int size = static_cast<int>(bytes.size());
            int rc = PortOpen_Entry(10, "cups:slow?waitjob=true", 0, 0, 0, 0, 1, 1, 1, 1);
            // _exit skips the static destructors; a plain exit would run the child's copy of
            // ~Server() and stop the cupsd that all three print to. The result goes back as the
            // exit status because a check failing in the child would not reach the parent's test
            // report.
            _exit(rc == 0 && PortWrite_Entry(1, size, bytes.data(), 0) == size ? 0 : 1);
        }
        programs.push_back(pid);
    }
    for (pid_t pid : programs) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program's print failed";
    }
    const std::string out = read_file(s.capture("slow"));
    for (int i = 0; i < 3; ++i) {
        std::size_t at = out.find(label(i));
        EXPECT_NE(at, std::string::npos) << escaped(out);
        // Searches on from just behind the first match, so a second copy of the label is found.
        EXPECT_EQ(out.find(label(i), at + 1), std::string::npos) << "printed twice: " << escaped(out);
    }
    // The program numbers have one digit, so the three labels are equally long and their sum
    // leaves no room for stray bytes.
    EXPECT_EQ(out.size(), label(0).size() * 3) << escaped(out);
}

// A machine without a working libcups (here: one that has none of its functions) prints
// to files as ever and never loads it; a CUPS target says what is missing.
TEST(WithoutLibcups, FilesPrintAndCupsTargetsSayWhatIsMissing) {
    TempDir dir;
    const std::string mark = (dir / "loaded").string(), err = (dir / "stderr").string();
    const std::vector<std::string> env = {std::string("LD_LIBRARY_PATH=") + STUB_CUPS_DIR,
                                          "KROM_STUB_CUPS_MARK=" + mark};
    const std::string file = (dir / "form.prn").string();
    EXPECT_EQ(run_with({PRODUCT_FORM_EXE, file}, env, err), 0) << read_file(err);
    EXPECT_FALSE(read_file(file).empty());
    EXPECT_FALSE(std::filesystem::exists(mark)) << "libcups was loaded for a file";

    for (const char* target : {"cups:label_203", "ipp://127.0.0.1:1/printers/label_203"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(run_with({PRODUCT_FORM_EXE, target}, env, err), 1);
        EXPECT_NE(read_file(err).find("K_Get_PrinterState(): libcups.so.2 cannot be loaded"), std::string::npos)
            << read_file(err);
        EXPECT_TRUE(std::filesystem::exists(mark)) << "the stand-in was not the libcups looked for";
    }
    // Opening the port says the same.
    EXPECT_EQ(run_with({SHIPPING_LABEL_EXE, "cups:label_203"}, env, err), 1);
    EXPECT_NE(read_file(err).find("K_CreatePrn(): Port Open Failed. libcups.so.2 cannot be loaded"), std::string::npos)
        << read_file(err);
}

TEST_F(PortCups, TheProductFormExampleStopsWhenThePrinterCannotPrint) {
    Server& s = Server::get();
    const std::string err = (dir / "stderr").string();
    ASSERT_TRUE(s.admin("/usr/sbin/cupsdisable", {"label_203"}));
    std::filesystem::remove(s.capture("label_203"));
    EXPECT_EQ(run_with({PRODUCT_FORM_EXE, "cups:label_203"}, {}, err), 1);
    EXPECT_NE(read_file(err).find("cannot print: paused"), std::string::npos) << read_file(err);
    ASSERT_TRUE(s.admin("/usr/sbin/cupsenable", {"label_203"}));
    // The same command on the enabled queue succeeds, which shows that the stopped state alone
    // caused the failure above.
    EXPECT_EQ(run_with({PRODUCT_FORM_EXE, "cups:label_203"}, {}, err), 0) << read_file(err);
    EXPECT_NE(captured(s.capture("label_203"), 1).find("FS\"PRODUCT\""), std::string::npos);
}

TEST_F(PortCups, WithTheServerGoneNothingHangs) {
    Server& s = Server::get();
    // Opened while the server still runs, so the write below meets a server that vanished after a
    // good open.
    ASSERT_EQ(PortOpen_Entry(10, "cups:label_203", 0, 0, 0, 0, 1, 1, 1, 1), 0);
    // The next fixture test starts the server again, with the same folder and port, so the queues
    // need not be added anew.
    s.stop();

    // One clock covers all the calls that follow: together they must be done within 2 s, not each
    // of them.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PortWrite_Entry(1, 4, "P1\r\n", 0), 0) << "a job no server took counts as unwritten";
    std::vector<krom::InstalledPrinter> printers;
    // False tells a failed query apart from a server that simply has no queues.
    EXPECT_FALSE(krom::cups_spooler().list_printers(printers));
    EXPECT_TRUE(printers.empty());
    EXPECT_EQ(K_Create_PrinterDC("label_203"), nullptr);
    EXPECT_EQ(PortOpen_Entry(10, "cups:label_203", 0, 0, 0, 0, 1, 1, 1, 1), HALYARD_ERR_SPOOLER);
    char cause[256];
    PortLastError_Entry(cause, sizeof cause);
    // Tests the start of the text only, since the server's address that follows depends on the
    // temporary folder.
    EXPECT_EQ(std::string(cause).rfind("cups:label_203: no CUPS server at ", 0), 0u) << cause;
    std::string ipp = "ipp://127.0.0.1:" + std::to_string(s.port()) + "/printers/label_203";
    EXPECT_EQ(PortOpen_Entry(10, ipp.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), HALYARD_ERR_CONNECT);
    int state = -1;
    char reasons[64];
    EXPECT_EQ(K_Get_PrinterState("cups:label_203", &state, reasons, sizeof reasons), 2804);
    EXPECT_EQ(K_Get_PrinterState(ipp.c_str(), &state, reasons, sizeof reasons), 2804);

    // The library's search for its reference printer finds none: the port's printer it is.
    auto file = dir / "label.prn";
    // Printing to a file needs no server, so a picture must still be accepted.
    ASSERT_EQ(K_CreatePrn(10, file.c_str()), 0);
    std::vector<uint8_t> dib = tiny_dib();
    EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(10, 20, 0, 0, "LOGO", dib.data()), 0);
    K_ClosePrn();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace

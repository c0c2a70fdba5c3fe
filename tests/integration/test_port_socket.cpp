// The port library against a raw TCP listener on the loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

namespace {

// A printer's data port: accepts connections and reads what arrives.
class Listener {
public:
    // A failed listener leaves port_ at 0, which the fixture's SetUp checks. The kernel completes
    // up to a backlog of connections by itself, so one thread can open the port first and call
    // accept_one afterwards.
    Listener() { fd_ = loopback_listener(4, port_); }
    ~Listener() { stop(); }
    // Later connects are refused, while connections already accepted stay open. Setting fd_ to -1
    // lets the destructor call this again without closing a descriptor twice.
    void stop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }
    // The receive buffer of the connections accepted from now on.
    void set_receive_buffer(int bytes) { setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // For the printers that keep the connection open between jobs.
    std::string keep_open() const { return target() + "?waiteof=false"; }

    // The next connection, or -1 when none comes within the time.
    int accept_one(int timeout_ms = 2000) {
        // A time-out of 0 only asks whether a connection is already queued. After stop() the
        // descriptor is -1, which poll ignores, so the call waits out its time and returns -1.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Ends at `want` bytes, at the peer's close, on an error, or after timeout_ms of silence. The
    // time-out starts anew with each wait, so a slow but steady sender is read for longer than
    // that.
    static std::string read_some(int conn, std::size_t want, int timeout_ms = 2000) {
        std::string got;
        char buf[65536];
        while (got.size() < want) {
            pollfd p{conn, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) != 1) break;
            // Never takes more than was asked for: with `want` at 100, the rest of a large label
            // stays unread in the socket. The tests that close on a partly read label depend on
            // this.
            ssize_t n = recv(conn, buf, std::min(sizeof buf, want - got.size()), 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // npos is the largest size, so only a close, an error or two seconds of silence ends the
    // reading. A returned string is therefore no proof that the peer closed.
    static std::string read_to_end(int conn) { return read_some(conn, std::string::npos); }

private:
    int fd_ = -1;
    int port_ = 0;
};

int open_target(const std::string& target) { return PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1); }

// Returns the number of bytes the port library counts as written, which the tests compare with the
// full size or with 0.
int write_str(const std::string& s, int job = 1) {
    return PortWrite_Entry(job, static_cast<int>(s.size()), s.data(), 0);
}

class PortSocket : public ::testing::Test {
protected:
    // The time-outs are set before every test because one test below shortens the last one to 300
    // ms and TearDown does not put it back.
    void SetUp() override {
        ASSERT_GT(printer.port(), 0);
        PortTimeSet_Entry(0, 0, 0, 1000, 5000);
    }
    // Runs after a failed ASSERT too, and before the listener member is destroyed.
    void TearDown() override { PortClose_Entry(); }
    Listener printer;
};

const std::string kJob1 = "N\r\nA50,100,0,3,1,1,N,\"Hello\"\r\nP1\r\n";
const std::string kJob2 = "N\r\nB10,10,0,1,2,4,80,B,\"0001\"\r\nP2\r\n";

TEST_F(PortSocket, WithoutWaitingForTheCloseJobsArriveExactlyOnOneConnection) {
    for (const std::string& target : {printer.keep_open(), printer.target() + "/?waiteof=false"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(open_target(target), 0);
        EXPECT_EQ(write_str(kJob1, 1), static_cast<int>(kJob1.size()));
        EXPECT_EQ(write_str(kJob2, 2), static_cast<int>(kJob2.size()));
        // Closing first gives read_to_end its end of stream. The connection and both jobs wait in
        // the kernel until they are accepted and read.
        PortClose_Entry();
        int conn = printer.accept_one();
        ASSERT_GE(conn, 0);
        EXPECT_TRUE(same_bytes(kJob1 + kJob2, Listener::read_to_end(conn)));
        close(conn);
        // No waiting is needed: the port is closed by now, so a second connection would already be
        // in the queue.
        EXPECT_EQ(printer.accept_one(0), -1) << "a second connection was made";
    }
}

TEST_F(PortSocket, BetweenJobsAClosedConnectionIsMadeAgainAndStatusRepliesAreDropped) {
    struct Row {
        const char* what;
        bool printer_closes;  // else the printer sends a status line back
    };
    for (const Row& r : {Row{"closes", true}, Row{"answers", false}}) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(open_target(printer.keep_open()), 0);
        ASSERT_EQ(write_str(kJob1, 1), static_cast<int>(kJob1.size()));
        int conn = printer.accept_one();
        ASSERT_GE(conn, 0);
        EXPECT_TRUE(same_bytes(kJob1, Listener::read_some(conn, kJob1.size())));
        if (r.printer_closes) {
            close(conn);
            conn = -1;
        } else {
            ASSERT_EQ(send(conn, "00,0,0\r\n", 8, 0), 8);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the FIN or reply reaches us

        // The full count alone would prove little, since the kernel can accept bytes for a
        // connection whose peer has closed. The comparison further down shows on which connection
        // the job really arrived.
        EXPECT_EQ(write_str(kJob2, 2), static_cast<int>(kJob2.size()));
        PortClose_Entry();
        if (r.printer_closes) {
            conn = printer.accept_one();
            ASSERT_GE(conn, 0) << "no new connection for the second job";
        } else {
            // Here conn is still the first connection, so the second job has to be read from it.
            EXPECT_EQ(printer.accept_one(0), -1) << "reconnected though the printer kept the connection";
        }
        EXPECT_TRUE(same_bytes(kJob2, Listener::read_to_end(conn)));
        close(conn);
    }
}

TEST_F(PortSocket, APrinterThatIsGoneWritesNothing) {
    ASSERT_EQ(open_target(printer.target()), 0);
    int conn = printer.accept_one();
    ASSERT_GE(conn, 0);
    close(conn);
    printer.stop();
    // Gives the close time to arrive, so the write meets a closed connection. With the listener
    // stopped as well, a new connection is refused and nothing can be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write_str(kJob1), 0);
}

TEST_F(PortSocket, APeerThatResetsMidLabelGivesAShortWriteNotSigpipe) {
    ASSERT_EQ(open_target(printer.target()), 0);
    std::thread peer([&] {
        int conn = printer.accept_one();
        if (conn < 0) return;
        // Waiting for one byte makes sure the label is under way before the reset.
        Listener::read_some(conn, 1);
        linger hard{1, 0};  // close with a reset, as a printer that reboots would
        setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(conn);
    });
    // The label has to be larger than what the socket buffers take in, or all of it could be
    // accepted before the reset.
    const std::string label(32 * 1024 * 1024, 'x');
    int written = write_str(label);
    // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
    // ends the process.
    peer.join();
    EXPECT_LT(written, static_cast<int>(label.size()));
    sigset_t pending;
    // Only a blocked signal can show up as pending. An unblocked SIGPIPE with its default action
    // would have ended the test process, so reaching this line covers that case.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A printer that takes each job on a connection of its own: reads (all of it, or only part),
// then closes.
class ClosingPrinter {
public:
    // The thread starts accepting at construction, so the object has to exist before a write that
    // waits for the printer's close. It gives up when no connection comes within accept_one's two
    // seconds.
    ClosingPrinter(Listener& l, std::size_t reads_at_most, int jobs = 1)
        : thread_([&l, reads_at_most, jobs, this] {
              for (int i = 0; i < jobs; ++i) {
                  int conn = l.accept_one();
                  if (conn < 0) return;
                  received.push_back(Listener::read_some(conn, reads_at_most));
                  close(conn);
              }
          }) {}
    ~ClosingPrinter() { join(); }
    // May be called more than once; the destructor calls it as well. `received` has no lock, so
    // read it only after joining.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Declared before thread_ so that it is constructed before the thread can push to it and
    // destroyed only after the thread object.
    std::vector<std::string> received;

private:
    std::thread thread_;
};

TEST_F(PortSocket, AJobCountsOnlyWhenThePrinterReadItAllAndClosed) {
    ASSERT_EQ(open_target(printer.target()), 0);
    {
        ClosingPrinter takes_all(printer, std::string::npos, 2);
        EXPECT_EQ(write_str(kJob1, 1), static_cast<int>(kJob1.size()));
        EXPECT_EQ(write_str(kJob2, 2), static_cast<int>(kJob2.size()));
        takes_all.join();
        ASSERT_EQ(takes_all.received.size(), 2u) << "each job has a connection of its own";
        EXPECT_TRUE(same_bytes(kJob1, takes_all.received[0]));
        EXPECT_TRUE(same_bytes(kJob2, takes_all.received[1]));
    }
    // A printer that reads 100 bytes of a large label and closes has lost the rest.
    const std::string label(65223, 'x');
    {
        // Closing with 65123 of the 65223 bytes unread makes the kernel send a reset. The job then
        // counts as 0, not as a partial length. The inner scope joins this printer before the next
        // one starts, so two threads never compete for a connection.
        ClosingPrinter takes_part(printer, 100);
        EXPECT_EQ(write_str(label, 3), 0);
    }
    // The next job connects afresh and is taken whole.
    ClosingPrinter takes_all(printer, std::string::npos);
    EXPECT_EQ(write_str(label, 4), static_cast<int>(label.size()));
    takes_all.join();
    ASSERT_EQ(takes_all.received.size(), 1u);
    EXPECT_EQ(takes_all.received[0].size(), label.size());
}

TEST_F(PortSocket, APrinterThatClosesItsSideAtOnceAndReadsOnlyPartGetsNoJobCounted) {
    // On each connection it half-closes as soon as it accepts, reads 100 bytes of the
    // label, then closes: what it had not read is lost, though its close came first. Its
    // small receive buffer keeps the label from being acknowledged before it closes, as a
    // printer's would.
    printer.set_receive_buffer(4096);
    // The kernel sets up the connection during the open, before accept_one runs, so the smaller
    // receive buffer has to be in place by now.
    ASSERT_EQ(open_target(printer.target()), 0);
    std::thread peer([&] {
        // Treats every reconnect the same way and ends after 500 ms without a new connection,
        // which lets the join below return.
        for (int conn; (conn = printer.accept_one(500)) >= 0;) {
            // The sender sees an end of stream at once, just as after a completed job, so that
            // alone must not make the job count.
            shutdown(conn, SHUT_WR);
            Listener::read_some(conn, 100);
            close(conn);
        }
    });
    const std::string label(62737, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write_str(label), 0);
    // The write time-out is 5000 ms, so finishing sooner shows that the reset ended the job and
    // not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the reset was missed";
    char cause[256];
    PortLastError_Entry(cause, sizeof cause);
    // rfind with position 0 tests for a prefix; whatever follows it in the message is left open.
    EXPECT_EQ(std::string(cause).rfind(printer.target() + ": the printer reset the connection", 0), 0u) << cause;
    peer.join();
}

TEST_F(PortSocket, APrinterThatNeverClosesFailsTheJobAtTheTimeOutUnlessToldNotToWait) {
    ASSERT_EQ(open_target(printer.target()), 0);
    int conn = printer.accept_one();
    ASSERT_GE(conn, 0);
    // Set while the port is open, and expected to hold for the very next write. The lower bound of
    // 250 ms leaves some slack under the 300.
    PortTimeSet_Entry(0, 0, 0, 0, 300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write_str(kJob1), 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(2));
    // The bytes did arrive although the write returned 0: that result means the job was not
    // confirmed, not that nothing was sent.
    EXPECT_TRUE(same_bytes(kJob1, Listener::read_some(conn, kJob1.size())));
    close(conn);

    ASSERT_EQ(open_target(printer.keep_open()), 0);
    conn = printer.accept_one();
    ASSERT_GE(conn, 0);
    // The printer is just as silent as before, yet the job counts in full because this target does
    // not wait for the close.
    EXPECT_EQ(write_str(kJob1), static_cast<int>(kJob1.size()));
    EXPECT_TRUE(same_bytes(kJob1, Listener::read_some(conn, kJob1.size())));
    close(conn);
}

TEST_F(PortSocket, TheWaitOptionMustRead) {
    // In turn: an unknown value, a missing value, an unknown option, and an unknown option after a
    // valid one, which must not be ignored.
    for (const char* opts : {"?waiteof=maybe", "?waiteof", "?timeout=5", "?waiteof=false&x=1"}) {
        SCOPED_TRACE(opts);
        EXPECT_EQ(open_target(printer.target() + opts), HALYARD_ERR_BAD_TARGET);
    }
    EXPECT_EQ(open_target(printer.target() + "?waiteof=true"), 0);
}

TEST_F(PortSocket, NoListenerFailsTheOpen) {
    std::string target = printer.target();
    printer.stop();
    EXPECT_EQ(open_target(target), HALYARD_ERR_CONNECT);
    EXPECT_EQ(write_str(kJob1), 0);
}

}  // namespace

// The system resolver itself, in a mount namespace where /etc/resolv.conf names a server
// on 127.0.0.1:53 that never answers and /etc/hosts is a file of the test's own.
TEST(NameLookup, ASilentNameServerIsBoundedAndAddressesServeTheReconnects) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the Python probe cannot load a port library built with AddressSanitizer";
#endif
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and port 53";
    if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/unshare (util-linux) and /usr/bin/python3";
    // Bound but never read: queries to port 53 vanish in silence. Without a socket there, the
    // kernel would report the port unreachable and the lookup could fail early.
    int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(silent);
        GTEST_SKIP() << "127.0.0.1:53 is taken";
    }
    TempDir dir;
    // Two attempts of 4 s let a lookup run for about 8 s if nothing cuts it short, far beyond the
    // 1.5 s allowed below.
    write_file(dir / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:4 attempts:2\n");
    write_file(dir / "hosts", "");
    const std::string script = std::string(KROM_SOURCE_DIR) + "/tests/integration/dns/lookup_probe.py";
    // The bind mounts exist only inside the new mount namespace, so the system's own files stay
    // untouched. The final 2>&1 brings errors from unshare and mount into `out`, where the prefix
    // check below turns them into a skip.
    const std::string cmd = "/usr/bin/unshare -m /bin/sh -c 'mount --bind " + (dir / "resolv.conf").string() +
                            " /etc/resolv.conf && mount --bind " + (dir / "hosts").string() +
                            " /etc/hosts && exec /usr/bin/python3 " + script + " " + HALYARD_LIB + " " +
                            (dir / "hosts").string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    // Kept open until pclose has waited for the probe to end, since the name server must stay
    // silent for the whole run.
    close(silent);
    if (out.rfind("unshare:", 0) == 0 || out.rfind("mount:", 0) == 0)
        GTEST_SKIP() << "no mount namespace here: " << out;

    // Cuts from the first "name " to the end of that line, or gives an empty string when the probe
    // printed no such line.
    auto line = [&](const std::string& name) {
        std::size_t at = out.find(name + " ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    // Reads the last field of the line: "x 0 0.41" gives 0.41. A missing line counts as 99 s, so
    // it fails the limit instead of passing it.
    auto seconds = [&](const std::string& name) {
        std::string l = line(name);
        return l.empty() ? 99.0 : std::stod(l.substr(l.rfind(' ') + 1));
    };
    for (const char* name : {"socket-silent", "ipp-silent"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(line(name).rfind(std::string(name) + " 9006 ", 0), 0u) << out;
        EXPECT_LT(seconds(name), 1.5) << "the lookup outlasted the 400 ms connect time-out";
    }
    EXPECT_EQ(line("open-by-name").rfind("open-by-name 0 ", 0), 0u) << out;
    EXPECT_EQ(line("first-job").rfind("first-job 7 ", 0), 0u) << out;
    EXPECT_EQ(line("second-job").rfind("second-job 7 ", 0), 0u) << "the reconnect looked the name up again\n" << out;
}

// The resolver is not exported; the test builds its own copy to hand it a name server
// that takes its time.
#include "halyard/resolve.cpp"

namespace {

// Its 600 ms lie between the two time limits used below, 150 ms and 5000 ms, so the same lookup is
// once too slow and once in time.
int slow_lookup(const std::string&, const std::string&, std::vector<halyard::Address>& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    halyard::Address a;
    a.family = AF_INET;
    out.push_back(a);
    return 0;
}

int failing_lookup(const std::string&, const std::string&, std::vector<halyard::Address>&) { return EAI_NONAME; }

// Fails whenever it is called, so a result of 0 shows that the lookup was skipped.
int unused_lookup(const std::string&, const std::string&, std::vector<halyard::Address>&) { return EAI_FAIL; }

TEST(BoundedResolver, ASilentNameServerCostsNoMoreThanTheTimeOut) {
    using std::chrono::milliseconds;
    std::vector<halyard::Address> addrs;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(halyard::resolve_bounded("printer.example", 9100, start + milliseconds(150), addrs, slow_lookup),
              HALYARD_ERR_RESOLVE);
    // 500 ms is less than the lookup's own 600 ms, so the call must have returned while the lookup
    // was still running.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
    EXPECT_TRUE(addrs.empty());

    // Given the time, the same lookup succeeds; a name that does not exist fails at once.
    EXPECT_EQ(halyard::resolve_bounded("printer.example", 9100, start + milliseconds(5000), addrs, slow_lookup), 0);
    EXPECT_EQ(addrs.size(), 1u);
    EXPECT_EQ(halyard::resolve_bounded("printer.example", 9100, start + milliseconds(5000), addrs, failing_lookup),
              HALYARD_ERR_RESOLVE);

    // Addresses need no lookup at all.
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        // The deadline has already passed and must not matter for a literal address. addrs still
        // holds an earlier entry, so the size of 1 below also shows that results replace the old
        // content.
        EXPECT_EQ(halyard::resolve_bounded(host, 9100, std::chrono::steady_clock::now(), addrs, unused_lookup), 0);
        ASSERT_EQ(addrs.size(), 1u);
        // On Linux the port sits at the same offset in sockaddr_in and sockaddr_in6, so this cast
        // reads it for ::1 too.
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&addrs[0].addr)->sin_port), 9100);
    }
}

}  // namespace

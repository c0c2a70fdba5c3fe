// Several printers from several threads, one session each, through the real label, port
// and barcode drawing libraries: every printer gets exactly its own labels, byte for byte
// what one session prints alone; sessions made and freed many times leave nothing behind.
#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep the heap themselves; their runtime says how much is in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#define SESSIONS_UNDER_SANITIZER 1
#endif

#include "test_port_util.h"

extern "C" {
#include "session_label.h"
}

namespace {

#ifndef KROM_SESSION_LABELS
#define KROM_SESSION_LABELS 1000
#endif
constexpr int kStations = 8;
constexpr int kLabels = KROM_SESSION_LABELS;

// A raw TCP printer on a free loopback port: takes every connection in turn and keeps
// all the bytes it read, until the connection closes.
class Listener {
public:
    Listener() {
        fd_ = port_test::loopback_listener(16, port_);
        if (fd_ < 0) {
            ADD_FAILURE() << "no listener";
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() { (void)bytes(); }
    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_) + "?waiteof=false"; }
    // What arrived, once every connection made so far is closed.
    std::string bytes() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return bytes_;
    }

private:
    // Connections one after another, each read to its end; once stopped, the ones still
    // waiting are taken too.
    void serve() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready <= 0) {
                if (stop_) break;
                continue;
            }
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            char buf[65536];
            ssize_t n;
            while ((n = read(c, buf, sizeof buf)) > 0) bytes_.append(buf, static_cast<std::size_t>(n));
            close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string bytes_;
};

// Where two large streams part, with a little of each around it.
::testing::AssertionResult same_stream(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    const std::size_t from = i < 40 ? 0 : i - 40;
    return ::testing::AssertionFailure() << "streams of " << expected.size() << " and " << actual.size()
                                         << " bytes part at " << i << ": expected ..."
                                         << ::testing::PrintToString(expected.substr(from, 80)) << "... actual ..."
                                         << ::testing::PrintToString(actual.substr(from, 80)) << "...";
}

struct Messages {
    std::atomic<int> count{0};
    static void handler(const char*, const char*, int, void* user) { ++static_cast<Messages*>(user)->count; }
};

// The station's labels on the calling thread's session; the first failing code or 0.
int print_station(int station, const std::string& target, int labels) {
    unsigned char dib[SESSION_DIB_SIZE];
    session_label_picture(dib);
    if (const int rc = K_CreatePrn(10, target.c_str()); rc != 0) return rc;
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    int rc = 0;
    for (int n = 1; n <= labels && rc == 0; ++n) rc = session_label(station, n, dib);
    K_ClosePrn();
    K_Delete_DC(dc);
    return rc;
}

// A private folder, on a memory file system where there is one: the library-drawn QR
// Codes pass through files in it too (TMPDIR), thousands of them.
class TempDir {
public:
    TempDir() {
        const std::filesystem::path base =
            access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "krom-sessions-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
        const char* before = std::getenv("TMPDIR");
        had_tmpdir_ = before != nullptr;
        if (had_tmpdir_) tmpdir_ = before;
        if (!path_.empty()) setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TempDir() {
        if (had_tmpdir_) setenv("TMPDIR", tmpdir_.c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool had_tmpdir_ = false;
    std::string tmpdir_;
};

// What each station prints when its program uses the one default session: a process of
// its own per station, all at once.
std::vector<std::string> single_session_runs(const std::filesystem::path& dir) {
    std::vector<std::string> files(kStations);
    std::vector<pid_t> children;
    for (int s = 0; s < kStations; ++s) {
        files[s] = (dir / ("station" + std::to_string(s) + ".prn")).string();
        const pid_t pid = fork();
        if (pid == 0) {
            // file: since a path under /dev names a device by itself.
            const int rc = print_station(s, "file:" + files[s], kLabels);
            if (rc != 0) std::fprintf(stderr, "station %d: %d\n", s, rc);
            _exit(rc == 0 ? 0 : 1);
        }
        if (pid > 0) children.push_back(pid);
    }
    bool ok = children.size() == static_cast<std::size_t>(kStations);
    for (pid_t pid : children) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    std::vector<std::string> expected;
    if (!ok) return expected;
    for (const std::string& f : files) expected.push_back(port_test::read_file(f));
    return expected;
}

TEST(Sessions, EightPrintersFromEightThreadsGetTheirOwnLabels) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::vector<std::string> expected = single_session_runs(dir.path());
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kStations));

    std::vector<Listener> printers(kStations);
    std::vector<int> results(kStations, -1);
    std::vector<Messages> messages(kStations);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            KromSession* session = K_Session_New();
            if (session == nullptr) return;
            EXPECT_EQ(K_Session_Select(session), nullptr);
            K_Set_MessageHandler(&Messages::handler, &messages[s]);
            results[s] = print_station(s, printers[s].target(), kLabels);
            EXPECT_EQ(K_Session_Select(nullptr), session);
            K_Session_Free(session);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int s = 0; s < kStations; ++s) {
        EXPECT_EQ(results[s], 0) << "station " << s;
        EXPECT_EQ(messages[s].count, 0) << "station " << s;
        EXPECT_TRUE(same_stream(expected[s], printers[s].bytes())) << "station " << s;
    }
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

std::size_t heap_in_use() {
#ifdef SESSIONS_UNDER_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One session's whole life: made, selected, a label printed to a file without closing
// the port (freeing closes it), freed.
void session_life(const std::string& target, const unsigned char* dib) {
    KromSession* s = K_Session_New();
    ASSERT_NE(s, nullptr);
    K_Session_Select(s);
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    ASSERT_EQ(K_CreatePrn(10, target.c_str()), 0);
    ASSERT_EQ(K_Prn_Text(40, 20, 0, 3, 1, 1, 'N', "life"), 0);
    ASSERT_EQ(K_Get_Graphic_ColorBMP_Mem(600, 20, 0, 0, "LOGO", dib), 0);
    ASSERT_EQ(K_Print_Out(1), 0);
    K_Session_Free(s);
    K_Delete_DC(dc);
    ASSERT_EQ(K_Session_Select(nullptr), nullptr);  // freeing its own selection put the thread back
}

TEST(Sessions, MadeAndFreedTenThousandTimesLeaveNothingBehind) {
    // Every open truncates the file: the null device keeps that cheap.
    const std::string target = "/dev/null";
    unsigned char dib[SESSION_DIB_SIZE];
    session_label_picture(dib);
    for (int i = 0; i < 100; ++i) ASSERT_NO_FATAL_FAILURE(session_life(target, dib));
    const int fds = open_descriptors();
    const std::size_t heap = heap_in_use();
    for (int i = 0; i < 10000; ++i) ASSERT_NO_FATAL_FAILURE(session_life(target, dib));
    EXPECT_EQ(open_descriptors(), fds);
    // A few pages of slack for the allocator's own bookkeeping; one session that stayed
    // behind each time would be megabytes.
    EXPECT_LT(heap_in_use(), heap + 64 * 1024);
}

// The example program: eight stations, eight files, each with its own five labels.
TEST(Sessions, TheExamplePrintsEveryStationsLabels) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string err = (dir.path() / "err.txt").string();
    ASSERT_EQ(port_test::run_with({MULTI_PRINTER_EXE}, {}, err, dir.path().c_str()), 0) << port_test::read_file(err);
    for (int s = 1; s <= 8; ++s) {
        const std::string bytes = port_test::read_file(dir.path() / ("station-" + std::to_string(s) + ".prn"));
        // The parcel number's start value, then the five labels.
        const std::string end = "?\r\nPK0" + std::to_string(s) + "0000\r\nP5\r\n";
        ASSERT_GE(bytes.size(), end.size()) << "station " << s;
        EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end) << "station " << s;
    }
}

}  // namespace

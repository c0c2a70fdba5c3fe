// The port library against an IPP printer application nobody on this project wrote
// (ippeveprinter from cups-ipp-utils): the document format it is sent in, a printer that
// takes one job at a time, failing and slow jobs, and the reasons it reports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <winkrom.h>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

extern char** environ;

namespace {

const std::string kSource = KROM_SOURCE_DIR;
const std::string kLabel = "N\r\nA50,100,0,3,1,1,N,\"IPP\"\r\nP1\r\n";

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

bool port_answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::optional<std::string> unusable() {
    if (access("/usr/sbin/ippeveprinter", X_OK) != 0) return "no /usr/sbin/ippeveprinter (Debian package cups-ipp-utils)";
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) return "no /usr/bin/dbus-daemon (Debian package dbus-daemon)";
    return std::nullopt;
}

// One printer application in a folder of its own, listening on a free loopback port. Its
// print command appends each document to `printed` and its format to `formats`, after
// what the file `mode` says (copy, fail, "slow SECONDS", media-empty).
class IppPrinter {
public:
    explicit IppPrinter(const std::vector<std::string>& options = {}) {
        std::filesystem::copy_file(kSource + "/tests/integration/ipp/command.sh", dir_ / "command.sh");
        port_ = free_port();
        std::vector<std::string> args = {"/bin/sh", kSource + "/tests/integration/ipp/printer.sh",
                                         dir_.path().string(), std::to_string(port_), "-c",
                                         (dir_ / "command.sh").string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string log = (dir_ / "printer.log").string();
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && !port_answers(port_)) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
                stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        running_ = pid_ > 0;
    }
    ~IppPrinter() { stop(); }

    ::testing::AssertionResult started() const {
        if (running_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the printer application did not start:\n"
                                             << read_file(dir_ / "printer.log");
    }
    std::string target(const std::string& options = "") const {
        return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print" + options;
    }
    void set_mode(const std::string& mode) { write_file(dir_ / "mode", mode); }
    // What the print command received, once it holds `want` bytes or 10 s passed.
    std::string printed(std::size_t want) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string got;
        while ((got = read_file(dir_ / "printed")).size() < want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return got;
    }
    std::string formats() const { return read_file(dir_ / "formats"); }
    std::string titles() const { return read_file(dir_ / "titles"); }
    std::string log() const { return read_file(dir_ / "printer.log"); }

private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

std::string cause() {
    char text[1024];
    PortLastError_Entry(text, sizeof text);
    return text;
}

int open_target(const std::string& target) { return PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1); }

int write_label(int job = 1, const std::string& bytes = kLabel) {
    return PortWrite_Entry(job, static_cast<int>(bytes.size()), bytes.data(), 0);
}

std::string reasons_of(const std::string& target, int* state = nullptr, std::string* message = nullptr) {
    int s = 0;
    char reasons[512], text[512];
    if (PortStateEx_Entry(target.c_str(), &s, reasons, sizeof reasons, text, sizeof text) != 0) return "<" + cause() + ">";
    if (state) *state = s;
    if (message) *message = text;
    return reasons;
}

class PortIpp : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = unusable()) GTEST_SKIP() << *why;
        PortTimeSet_Entry(0, 0, 0, 1000, 5000);
    }
    void TearDown() override {
        PortClose_Entry();
        PortTimeSet_Entry(0, 0, 0, 1000, 5000);
    }
};

TEST_F(PortIpp, TheDocumentFormatIsOneThePrinterLists) {
    const int size = static_cast<int>(kLabel.size());
    {
        // CUPS's raw format where it is listed.
        IppPrinter printer({"-f", "application/vnd.cups-raw,image/pwg-raster"});
        ASSERT_TRUE(printer.started());
        ASSERT_EQ(open_target(printer.target("?waitjob=true")), 0) << cause();
        EXPECT_EQ(write_label(), size) << cause();
        EXPECT_TRUE(same_bytes(kLabel, printer.printed(kLabel.size())));
        EXPECT_EQ(printer.formats(), "application/vnd.cups-raw\n");
    }
    {
        // Its default list has no raw format: the label goes as plain bytes, which it
        // refuses for not recognising them. The refusal is the cause and the next state.
        IppPrinter printer;
        ASSERT_TRUE(printer.started());
        ASSERT_EQ(open_target(printer.target()), 0) << cause();
        EXPECT_EQ(write_label(), 0);
        EXPECT_NE(cause().find("application/octet-stream: client-error-"), std::string::npos) << cause();
        EXPECT_NE(cause().find("(Unsupported document-format"), std::string::npos) << cause();
        EXPECT_EQ(reasons_of(printer.target()), "client-error-attributes-or-values-not-supported");
        EXPECT_EQ(reasons_of(printer.target()), "none") << "given once";
        EXPECT_EQ(printer.formats(), "");
    }
    {
        // A format named in the target.
        IppPrinter printer({"-f", "image/pwg-raster,text/plain"});
        ASSERT_TRUE(printer.started());
        ASSERT_EQ(open_target(printer.target("?format=text/plain+waitjob=true")), 0) << cause();
        EXPECT_EQ(write_label(), size) << cause();
        EXPECT_TRUE(same_bytes(kLabel, printer.printed(kLabel.size())));
        EXPECT_EQ(printer.formats(), "text/plain\n");
    }
    {
        // Nothing it lists fits, and a named format it does not list: the open fails and
        // says what it takes.
        IppPrinter printer({"-a", kSource + "/tests/integration/ipp/pwg-only.conf"});
        ASSERT_TRUE(printer.started());
        for (const std::string& options : {std::string(), std::string("?format=text/plain")}) {
            SCOPED_TRACE(options);
            EXPECT_EQ(open_target(printer.target(options)), HALYARD_ERR_OPEN);
            EXPECT_EQ(cause().rfind(printer.target(options) + ": ", 0), 0u) << cause();
            EXPECT_NE(cause().find("it takes image/pwg-raster"), std::string::npos) << cause();
            EXPECT_EQ(write_label(), 0);
        }
    }
}

TEST_F(PortIpp, APrinterThatTakesOneJobAtATimeGetsThemAllInOrder) {
    IppPrinter printer({"-f", "application/vnd.cups-raw"});
    ASSERT_TRUE(printer.started());
    printer.set_mode("slow 0.4");
    ASSERT_EQ(open_target(printer.target()), 0) << cause();
    std::string all;
    for (int i = 1; i <= 3; ++i) {
        std::string label = "N\r\nA50,100,0,3,1,1,N,\"Label " + std::to_string(i) + "\"\r\nP1\r\n";
        EXPECT_EQ(write_label(i, label), static_cast<int>(label.size())) << cause();
        EXPECT_GT(PortJobId_Entry(), 0);
        all += label;
    }
    EXPECT_TRUE(same_bytes(all, printer.printed(all.size())));
    EXPECT_NE(printer.log().find("server-error-busy"), std::string::npos) << "the printer was never busy";

    // Busy beyond the write time-out: the write fails, and says why.
    PortTimeSet_Entry(0, 0, 0, 0, 300);
    printer.set_mode("slow 2");
    EXPECT_EQ(write_label(4), static_cast<int>(kLabel.size()));
    EXPECT_EQ(write_label(5), 0);
    EXPECT_NE(cause().find("busy until the write time-out: server-error-busy"), std::string::npos) << cause();
    EXPECT_EQ(PortJobId_Entry(), 0) << "no job was made";
    EXPECT_EQ(reasons_of(printer.target()), "server-error-busy");
}

TEST_F(PortIpp, FailingAndSlowJobsAndTheReasonsThePrinterGives) {
    IppPrinter printer({"-f", "application/vnd.cups-raw"});
    ASSERT_TRUE(printer.started());
    const std::string target = printer.target("?waitjob=true+title=Case%20labels");

    // The print command fails: the job is aborted, and the write with it.
    printer.set_mode("fail");
    ASSERT_EQ(open_target(target), 0) << cause();
    EXPECT_EQ(write_label(), 0);
    const int failed = PortJobId_Entry();
    EXPECT_GT(failed, 0);
    EXPECT_NE(cause().find("job " + std::to_string(failed) + " job-aborted"), std::string::npos) << cause();
    EXPECT_EQ(reasons_of(printer.target()).rfind("job-aborted", 0), 0u);

    // A job still printing when the wait ends is not cancelled: the print fails, the
    // cause names the job, and the label prints. Through the label library this time.
    printer.set_mode("slow 2");
    K_Set_DebugDialog(0);
    ASSERT_EQ(K_CreatePrn(10, printer.target("?waitjob=true+timeout=1+title=Case%20labels").c_str()), 0);
    ASSERT_EQ(K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "IPP"), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(K_Print_Out(1), 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
    const std::string job = "job " + std::to_string(K_Get_LastJobId());
    char text[512];
    EXPECT_EQ(K_Get_LastError(text, sizeof text), 1000);
    EXPECT_NE(std::string(text).find(job + " job-still-processing"), std::string::npos) << text;
    K_ClosePrn();
    K_Set_DebugDialog(1);
    EXPECT_NE(reasons_of(printer.target()).find("job-still-processing"), std::string::npos);
    EXPECT_TRUE(same_bytes(kLabel, printer.printed(kLabel.size()))) << printer.log();
    EXPECT_EQ(printer.titles(), "Case labels\n");

    // Out of labels: the reason comes with its severity, the state may stay idle.
    printer.set_mode("media-empty");
    ASSERT_EQ(open_target(target), 0) << cause();
    EXPECT_EQ(write_label(4), static_cast<int>(kLabel.size())) << cause();
    int state = 0;
    std::string message;
    // ippeveprinter calls it a report while it is idle.
    const std::string reasons = reasons_of(printer.target(), &state, &message);
    EXPECT_TRUE(reasons == "media-empty-error" || reasons == "media-empty-report") << reasons;
    EXPECT_TRUE(state == 3 || state == 4) << state;
    EXPECT_FALSE(message.empty()) << "no printer-state-message";
}

TEST(IppTargets, TheOptionsMustRead) {
    for (const char* target : {"ipp://127.0.0.1:1/ipp/print?timeout=0", "ipp://127.0.0.1:1/ipp/print?timeout=x",
                               "ipp://127.0.0.1:1/ipp/print?format=text", "ipp://127.0.0.1:1/ipp/print?title=",
                               "ipp://127.0.0.1:1/ipp/print?title=a%0Ab", "cups:q?format=a/b%2", "cups:q?colour=1"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(open_target(target), HALYARD_ERR_BAD_TARGET);
    }
}

}  // namespace

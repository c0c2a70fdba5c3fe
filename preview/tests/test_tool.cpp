// The krom-preview tool from outside: its PDF, its options and its addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "../../tests/integration/test_port_util.h"
#include "preview_support.h"

namespace {

using port_test::read_file;
using port_test::TempDir;

// Runs a shell command; its standard output and error (together) go to `out`.
int run(const std::string& command, std::string* out = nullptr) {
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tool() { return std::string("'") + KROM_PREVIEW_EXE + "'"; }

// A binary PBM (P4) as rows of 1 = black, the way the printer's labels are kept.
struct Pbm {
    int width = 0, height = 0;
    std::string bits;
    bool black(int x, int y) const {
        return (static_cast<unsigned char>(bits[static_cast<std::size_t>(y) * ((width + 7) / 8) + x / 8]) >> (7 - x % 8)) & 1;
    }
};
Pbm read_pbm(const std::string& data) {
    Pbm p;
    int pos = 0;
    if (std::sscanf(data.c_str(), "P4 %d %d%n", &p.width, &p.height, &pos) != 2) return {};
    p.bits = data.substr(static_cast<std::size_t>(pos) + 1);
    return p;
}

// Every label is one page at its size; rasterised again at the printer's resolution, each page
// has exactly the label's dots.
TEST(ToolPdf, EachLabelIsAPageWithItsDots) {
    if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    TempDir dir;
    const std::string stream =
        "N\r\nq400\r\nQ300,24\r\nA50,50,0,3,1,1,N,\"Hello\"\r\nX10,10,2,390,290\r\nLO7,3,1,1\r\nP1\r\n"
        "N\r\nq203\r\nQ120,24\r\nB10,10,0,1,2,4,60,N,\"PDF\"\r\nLE0,0,203,5\r\nP1\r\n";
    std::ofstream(dir.path() / "in.prn", std::ios::binary) << stream;
    const std::string pdf = (dir.path() / "out.pdf").string();
    std::string out;
    ASSERT_EQ(run(tool() + " --dpi 300 --pdf '" + pdf + "' '" + (dir.path() / "in.prn").string() + "'", &out), 0) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "label-0001.png")) << "--pdf without --out writes no PNG";
    EXPECT_NE(out.find("label 2: 203 x 120 dots"), std::string::npos) << out;

    krompreview::Options options;
    options.dpi = 300;
    const auto expected = preview_test::render(stream, options);
    ASSERT_EQ(expected.labels.size(), 2u);
    ASSERT_EQ(run("/usr/bin/pdftoppm -r 300 -mono '" + pdf + "' '" + (dir.path() / "page").string() + "'", &out), 0) << out;
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const auto& label = expected.labels[page - 1];
        const Pbm pbm = read_pbm(read_file(dir.path() / ("page-" + std::to_string(page) + ".pbm")));
        // the page is the label's size in points (a page of a new size rounded up to whole
        // points: 300 / 72 dots at most); rasterising may add a row or column
        ASSERT_GE(pbm.width, label.width);
        ASSERT_LE(pbm.width, label.width + (page == 1 ? 1 : 6));
        ASSERT_GE(pbm.height, label.height);
        ASSERT_LE(pbm.height, label.height + (page == 1 ? 1 : 6));
        int differ = 0, black = 0;
        for (int y = 0; y < label.height; ++y)
            for (int x = 0; x < label.width; ++x) {
                differ += pbm.black(x, y) != label.black(x, y);
                black += label.black(x, y);
            }
        // white past the label (the rasteriser may still touch the column or row at its edge)
        for (int y = 0; y < pbm.height; ++y)
            for (int x = label.width + 1; x < pbm.width; ++x) differ += pbm.black(x, y);
        for (int y = label.height + 1; y < pbm.height; ++y)
            for (int x = 0; x < pbm.width; ++x) differ += pbm.black(x, y);
        EXPECT_GT(black, 100);
        EXPECT_EQ(differ, 0);
    }

    // standard output, and a stream that prints nothing writes no PDF
    std::string piped;
    ASSERT_EQ(run(tool() + " --pdf=- '" + (dir.path() / "in.prn").string() + "' | head -c 5", &piped), 0);
    EXPECT_EQ(piped, "%PDF-");
    std::ofstream(dir.path() / "none.prn") << "N\r\n";
    EXPECT_EQ(run(tool() + " --pdf '" + (dir.path() / "none.pdf").string() + "' '" + (dir.path() / "none.prn").string() + "'", &out), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.pdf"));
}

TEST(ToolOptions, ValuesAfterEqualsVersionAndUsageErrors) {
    TempDir dir;
    std::ofstream(dir.path() / "in.prn") << "N\r\nq100\r\nQ50,0\r\nP1\r\n";
    std::string out;
    ASSERT_EQ(run(tool() + " --dpi=300 --out=" + dir.path().string() + " --name=x " + (dir.path() / "in.prn").string(), &out), 0)
        << out;
    EXPECT_NE(out.find("x-0001.png: label 1: 100 x 50 dots (0.33 x 0.17 in) at 300 dpi"), std::string::npos) << out;

    out.clear();
    EXPECT_EQ(run(tool() + " --version", &out), 0);
    EXPECT_EQ(out.rfind("krom-preview 3.", 0), 0u) << out;

    for (const char* args : {"--dpi=250 x", "--dpi", "--quiet=yes x", "--bogus", "a b", "--http 1 x", "--pdf= x",
                             "--pdf x --listen 1"}) {
        out.clear();
        EXPECT_EQ(run(tool() + " " + args, &out), 2) << args << ": " << out;
        EXPECT_NE(out.find("krom-preview:"), std::string::npos) << args;
    }
}

// A busy address is reported with the system's reason, and nothing claims to listen on it.
TEST(ToolAddresses, ABusyPortIsReportedBeforeAnythingListens) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    for (const std::string& args : {"--listen " + busy, "--http " + busy, "--http 127.0.0.1:0 --listen " + busy}) {
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_EQ(run("timeout 10 " + tool() + " " + args, &out), 1);
        EXPECT_NE(out.find("cannot listen on " + busy + ": Address already in use"), std::string::npos) << out;
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
        EXPECT_EQ(out.find("the page is at"), std::string::npos) << out;
    }
    ::close(fd);
}

}  // namespace

// Labels made through the label library's calls, captured from its file port (or its
// socket port) and rendered: the pictures must show what the calls asked for.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <winkrom.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "../../tests/integration/test_port_util.h"
#include "preview_support.h"

namespace {

using port_test::read_file;
using port_test::TempDir;
using preview_test::black_in;
using preview_test::decode;
using preview_test::have_zxing;
using preview_test::render;

// Drives the label library as a program would, captures the bytes it sends to a file or socket,
// and renders them with the virtual printer. In the file tests open_file() comes first, then the
// library calls, then close_and_render(), which also demands a render without messages. item() and
// graphic() find what was drawn by its command, and the tests compare its place, text and dots
// with what the calls asked for. The socket tests run the printer in a second thread and collect
// labels under a mutex. The last tests run the command line tool as a child process.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { K_Set_DebugDialog(0); }
    std::string open_file() {
        file_ = (dir_ / "label.prn").string();
        EXPECT_EQ(K_CreatePrn(10, file_.c_str()), 0);
        return file_;
    }
    // The port is closed before the file is read, so that the job is complete on disk.
    preview_test::Result close_and_render() {
        K_ClosePrn();
        auto r = render(read_file(file_));
        EXPECT_EQ(r.all_messages(), "");
        return r;
    }
    // nth counts only items of this command, from 0, because nth-- is reached only when the
    // command matches. A miss records a failure but does not end the test, so callers must check
    // for null. The pointer refers into the label and is good only as long as that label lives.
    const krompreview::Item* item(const krompreview::Label& l, const std::string& cmd, std::size_t nth = 0) {
        for (const auto& it : l.items)
            if (it.command == cmd && nth-- == 0) return &it;
        ADD_FAILURE() << "no " << cmd << " item";
        return nullptr;
    }
    // The placement of the stored graphic of this name.
    const krompreview::Item* graphic(const krompreview::Label& l, const std::string& name) {
        for (const auto& it : l.items)
            if (it.command == "GG" && it.text == name) return &it;
        ADD_FAILURE() << "no GG item for " << name;
        return nullptr;
    }
    TempDir dir_;
    std::string file_;
};

// Text where it was placed, a box, and a counter barcode stepping over three labels.
TEST_F(EndToEnd, TextBoxAndACountingBarcodeOverThreeLabels) {
    open_file();
    K_Set_Labwidth(600);
    K_Set_Labgap(400, 24);
    ASSERT_EQ(K_Prn_Text(30, 20, 0, 4, 1, 1, 'N', "HELLO WORLD"), 0);
    ASSERT_EQ(K_Draw_Box(10, 10, 3, 590, 390), 0);
    // The <+1> makes the data count up by one a label: 0001, 0002, 0003.
    ASSERT_EQ(K_Prn_Barcode(80, 150, 0, "1", 2, 4, 100, 'B', "0001<+1>"), 0);
    ASSERT_EQ(K_Print_Out(3), 0);
    auto r = close_and_render();
    ASSERT_EQ(r.labels.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& l = r.labels[i];
        EXPECT_EQ(l.width, 600);
        EXPECT_EQ(l.height, 400);
        const auto* text = item(l, "A");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text, "HELLO WORLD");
        // eleven characters of font 4 (14 x 24) from (30, 20), with ink in both halves
        EXPECT_EQ((std::vector<int>{text->x, text->y, text->width, text->height}), (std::vector<int>{30, 20, 154, 24}));
        // The text is 11 x 14 = 154 dots wide, so each half is 77.
        EXPECT_GT(black_in(l, 30, 20, 77, 24), 50);
        EXPECT_GT(black_in(l, 107, 20, 77, 24), 50);
        EXPECT_EQ(black_in(l, 13, 13, 17, 7), 0);  // nothing between the box and the text
        // The top edge runs from x 10 to 590 and is 3 dots thick, so all 580 x 3 dots must be
        // black.
        EXPECT_EQ(black_in(l, 10, 10, 580, 3), 580 * 3);
        const auto* bar = item(l, "B");
        ASSERT_TRUE(bar);
        std::string expected = "000" + std::to_string(i + 1);
        EXPECT_EQ(bar->text, expected);
        if (have_zxing()) {
            EXPECT_EQ(decode(l, *bar), expected);
        }
    }
}

// A 24-bit BMP picture downloaded as a graphic: its dots where GG put them.
TEST_F(EndToEnd, APictureLandsWhereItWasPlaced) {
    const int w = 16, h = 8;
    // Blocks of 4 x 2 dots in a checkerboard. Mirroring it or turning it upside down swaps black
    // and white everywhere, so a picture drawn the wrong way round fails on every dot.
    auto dark = [](int x, int y) { return (x / 4 + y / 2) % 2 == 0; };
    // A BMP's two headers, 14 + 40 bytes; the fields not set below stay 0.
    std::string bmp(54, '\0');
    auto le32 = [&](std::size_t at, unsigned v) {
        for (int k = 0; k < 4; ++k) bmp[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    // File size, start of the pixels, size of the second header, width and height. A row takes 16
    // x 3 = 48 bytes, already a multiple of 4, so no padding is needed, and the file is 54 + 384 =
    // 438 bytes.
    le32(2, 54 + w * 3 * h), le32(10, 54), le32(14, 40), le32(18, w), le32(22, h);
    // One plane and 24 bits a pixel; both are two-byte fields whose high byte stays 0.
    bmp[26] = 1, bmp[28] = 24;
    le32(34, w * 3 * h);
    // A positive height means the rows are stored from the bottom up.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) bmp += std::string(3, dark(x, y) ? '\0' : '\xFF');
    std::ofstream(dir_ / "pic.bmp", std::ios::binary) << bmp;

    open_file();
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    K_Set_Labwidth(200);
    K_Set_Labgap(100, 24);
    ASSERT_EQ(K_Get_Graphic_ColorBMP(100, 50, (dir_ / "pic.bmp").c_str()), 0);
    ASSERT_EQ(K_Print_Out(1), 0);
    auto r = close_and_render();
    K_Delete_DC(dc);
    ASSERT_EQ(r.labels.size(), 1u);
    const auto& l = r.labels[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(l.black(100 + x, 50 + y), dark(x, y)) << x << "," << y;
    EXPECT_EQ(black_in(l, 0, 0, 200, 50), 0);
    // The picture covers rows 50 to 57, so the 42 rows from 58 down to the label's end must be
    // blank.
    EXPECT_EQ(black_in(l, 0, 58, 200, 42), 0);
}

// A named form stored once, then recalled with new values for its variables.
TEST_F(EndToEnd, AStoredFormRecalledWithNewValues) {
    open_file();
    K_Set_Labwidth(500);
    K_Set_Labgap(300, 24);
    // The first round of calls up to K_Print_Form_Save() defines the form. The loop below passes
    // only the two variables, so finding "SHELF TAG" on the labels shows that the stored form was
    // used.
    K_Set_Form_New("SHELF");
    ASSERT_EQ(K_Prn_Text(10, 10, 0, 3, 1, 1, 'N', "SHELF TAG"), 0);
    ASSERT_EQ(K_Prn_Text_Form(10, 50, 0, 3, 1, 1, 'N', "Item", 0, 10, "BOLTS", nullptr), 0);
    ASSERT_EQ(K_Prn_Barcode_Form(60, 100, 0, "3", 2, 5, 80, 'N', "Code", 0, 6, "A100", nullptr), 0);
    ASSERT_EQ(K_Print_Form_Save(1, 1), 0);  // stored, not printed
    const char* items[] = {"NUTS", "SCREWS"};
    const char* codes[] = {"B200", "C300"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(K_Prn_Text_Form(10, 50, 0, 3, 1, 1, 'N', "Item", 0, 10, items[i], nullptr), 0);
        ASSERT_EQ(K_Prn_Barcode_Form(60, 100, 0, "3", 2, 5, 80, 'N', "Code", 0, 6, codes[i], nullptr), 0);
        ASSERT_EQ(K_Print_Form_Save(1, 1), 0);
    }
    auto r = close_and_render();
    // Three saves but two labels, as the one that stored the form prints nothing.
    ASSERT_EQ(r.labels.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& l = r.labels[i];
        // the form's variable fields come first, then its plain lines
        const auto* value = item(l, "A", 0);
        const auto* fixed = item(l, "A", 1);
        const auto* bar = item(l, "B");
        ASSERT_TRUE(fixed && value && bar);
        EXPECT_EQ(fixed->text, "SHELF TAG");
        EXPECT_EQ(value->text, items[i]);
        EXPECT_GT(black_in(l, value->x, value->y, value->width, value->height), 30);
        if (have_zxing()) {
            EXPECT_EQ(decode(l, *bar), codes[i]);
        }
    }
}

// The README's main job, rendered: three labels whose codes read back as the example wrote
// them, the parcel number counting up.
TEST_F(EndToEnd, TheShippingLabelExample) {
    const std::string file = (dir_ / "ship.prn").string();
    // The example runs from its own directory, so the relative paths it opens are looked up there.
    // The output path is resolved after the cd too and has to be absolute.
    const std::string cmd = std::string("cd '") + KROM_SOURCE_DIR + "/examples' && '" + SHIPPING_LABEL_EXE + "' '" +
                            file + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto r = render(read_file(file));
    EXPECT_EQ(r.all_messages(), "");
    ASSERT_EQ(r.labels.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& l = r.labels[i];
        // 4 x 6 inches at 203 dots an inch.
        EXPECT_EQ(l.width, 812);
        EXPECT_EQ(l.height, 1218);
        const auto* parcel = item(l, "B");
        const auto* maxi = item(l, "b");
        ASSERT_TRUE(parcel && maxi);
        std::string number = "JD014233000" + std::to_string(i);
        EXPECT_EQ(parcel->text, number);
        const auto* logo = graphic(l, "logo");
        const auto* qr = graphic(l, "TRACKQR");
        ASSERT_TRUE(logo && qr);
        EXPECT_GT(black_in(l, logo->x, logo->y, logo->width, logo->height), 100);
        // Without the reader only the decoding is left out; the size, text and ink checks above
        // have already run for this label.
        if (!have_zxing()) continue;
        EXPECT_EQ(decode(l, *parcel), number);
        // The MaxiCode and the QR code carry the first parcel number on all three labels; only the
        // parcel barcode counts up.
        EXPECT_NE(decode(l, *maxi).find("JD0142330000 LS10 1RJ"), std::string::npos);
        EXPECT_EQ(decode(l, *qr), "https://northwind.example/t/JD0142330000");
    }
}

// Binding to port 0 lets the system choose an unused port, and getsockname() tells which. The
// socket is closed again so that the printer under test can bind the number itself.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The raw TCP printer takes the library's socket:// target unchanged, job after job.
TEST_F(EndToEnd, TheRawTcpPrinterRendersEveryJob) {
    int port = free_port();
    krompreview::Printer printer;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    std::vector<krompreview::Label> labels;
    std::thread server([&] {
        krompreview::serve_raw("127.0.0.1:" + std::to_string(port), printer,
                               [&](const krompreview::Job& job) {
                                   std::lock_guard<std::mutex> lock(m);
                                   // The labels are copied because the printer clears the job's
                                   // own list after this call. One job may also arrive in several
                                   // calls, so they are appended.
                                   labels.insert(labels.end(), job.labels.begin(), job.labels.end());
                                   cv.notify_all();
                               },
                               stop);
    });
    std::string target = "socket://127.0.0.1:" + std::to_string(port);
    int rc = -1;
    // The server thread may not be listening yet, so connecting is tried up to 50 times, 20 ms
    // apart: about a second.
    for (int attempt = 0; attempt < 50 && rc != 0; ++attempt) {
        rc = K_CreatePrn(10, target.c_str());
        if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(rc, 0);
    K_Set_Labwidth(300);
    K_Set_Labgap(200, 24);
    K_Draw_Line('O', 10, 10, 100, 5);
    ASSERT_EQ(K_Print_Out(1), 0);
    K_Draw_Line('O', 10, 20, 100, 5);
    ASSERT_EQ(K_Print_Out(1), 0);
    K_ClosePrn();
    {
        std::unique_lock<std::mutex> lock(m);
        // The callback runs in the server thread, hence the lock. If the labels do not come within
        // ten seconds the wait gives up, and the count below fails instead of the test hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return labels.size() >= 2; });
    }
    // serve_raw() returns only once stop is set, so this must come before join(). It looks at the
    // flag at least every 100 ms while idle. After the join the labels can be read without the
    // lock.
    stop = true;
    server.join();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(black_in(labels[0], 10, 10, 100, 5), 500);
    // The first job's line must not show up again on the second label.
    EXPECT_EQ(black_in(labels[1], 10, 10, 100, 5), 0);
    EXPECT_EQ(black_in(labels[1], 10, 20, 100, 5), 500);
}

// Returns a connected socket, which the caller closes, or -1 after about a second of trying.
// Success means only that the connection is in the listener's queue; the server may accept it much
// later.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    return -1;
}

// A sender that keeps its connection open and idle does not keep the next one waiting.
TEST(RawPrinter, AnIdleConnectionGivesWayToTheNextSender) {
    int port = free_port();
    krompreview::Printer printer;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    std::size_t labels = 0;
    std::thread server([&] {
        krompreview::serve_raw("127.0.0.1:" + std::to_string(port), printer,
                               [&](const krompreview::Job& job) {
                                   std::lock_guard<std::mutex> lock(m);
                                   labels += job.labels.size();
                                   cv.notify_all();
                               },
                               stop);
    });
    int first = connect_to(port);
    ASSERT_GE(first, 0);
    const char job1[] = "N\nq50\nQ50,0\nP1\n";
    // sizeof counts the string's closing zero byte, which is not part of the job.
    ASSERT_EQ(send(first, job1, sizeof job1 - 1, 0), static_cast<ssize_t>(sizeof job1 - 1));
    // This connects while the first sender still holds the printer, and waits in the listener's
    // queue. The server sees it there once the first has been silent for half a second, and then
    // drops the first.
    int second = connect_to(port);
    ASSERT_GE(second, 0);
    const char job2[] = "N\nLO0,0,5,5\nP1\n";
    ASSERT_EQ(send(second, job2, sizeof job2 - 1, 0), static_cast<ssize_t>(sizeof job2 - 1));
    close(second);
    {
        std::unique_lock<std::mutex> lock(m);
        // Ten seconds is far less than the five minutes after which an idle connection is closed
        // anyway, so the second label can arrive in time only if the first sender was made to give
        // way.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return labels >= 2; });
    }
    stop = true;
    server.join();
    // Kept open until the server is done: closing it sooner would end the first connection by
    // itself and prove nothing.
    close(first);
    EXPECT_EQ(labels, 2u);
}

// Runs a shell command and returns its exit status, or -1 if it could not be started or did not
// exit normally. Error output is joined to standard output, so both land in out.
int run(const std::string& cmd, std::string* out = nullptr) {
    std::string full = cmd + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    // The pipe is read to its end even when out is null, so that a talkative child does not block
    // on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool: one PNG per label and a summary line each; messages give the exit status 2.
TEST(Tool, WritesOnePngAndOneSummaryLinePerLabel) {
    TempDir dir;
    std::ofstream(dir / "in.prn", std::ios::binary) << "N\r\nq100\r\nQ50,0\r\nLO0,0,5,5\r\nWHAT\r\nLO90,0,20,5\r\nP2\r\n";
    std::string out;
    int rc = run(std::string("'") + KROM_PREVIEW_EXE + "' --out '" + dir.path().string() + "' '" +
                     (dir / "in.prn").string() + "'",
                 &out);
    EXPECT_EQ(rc, 2);
    EXPECT_NE(out.find("label-0001.png: label 1: 100 x 50 dots"), std::string::npos) << out;
    EXPECT_NE(out.find("label-0002.png: label 2:"), std::string::npos) << out;
    EXPECT_NE(out.find("in.prn:5 (byte 27): unknown command: \"WHAT\""), std::string::npos) << out;
    // A field off the label is a warning, with its place.
    EXPECT_NE(out.find("in.prn:6 (byte 33): warning: field partly off the label, cut"), std::string::npos) << out;
    std::string png = read_file(dir / "label-0002.png");
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with the byte 0x89 and then these three letters.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_FALSE(std::filesystem::exists(dir / "label-0003.png"));

    std::string help;
    EXPECT_EQ(run(std::string("'") + KROM_PREVIEW_EXE + "' --help", &help), 0);
    for (const char* option : {"--dpi", "--out", "--name", "--clock", "--listen", "--budget", "--quiet", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(run(std::string("'") + KROM_PREVIEW_EXE + "' --dpi 150 x"), 2);  // a usage error
    EXPECT_EQ(run(std::string("'") + KROM_PREVIEW_EXE + "' --clock yesterday x"), 2);  // a usage error
}

// On a terminal a stream of some MB shows how far it got; in a pipe nothing shows.
TEST(Tool, ShowsProgressOnATerminalForLargeStreams) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "/usr/bin/script (bsdutils) gives no terminal here";
    TempDir dir;
    std::string big;
    // Two million lines of 3 bytes make the 6.0 MB looked for below, with a megabyte taken as
    // 1,000,000 bytes.
    for (int i = 0; i < 2000000; ++i) big += "N\r\n";
    std::ofstream(dir / "big.prn", std::ios::binary) << big << "P1\r\n";
    // The paths are in single quotes because the whole command is put inside double quotes for
    // script.
    std::string tool = std::string("'") + KROM_PREVIEW_EXE + "' --out '" + dir.path().string() + "' '" +
                       (dir / "big.prn").string() + "'";
    std::string on_terminal, in_pipe;
    // script gives the tool a terminal of its own and copies what appears there to the pipe run()
    // reads. Its -e passes on the tool's exit status; without it the 0 would say nothing about the
    // tool.
    ASSERT_EQ(run("/usr/bin/script -qec \"" + tool + "\" /dev/null", &on_terminal), 0);
    EXPECT_NE(on_terminal.find("of 6.0 MB"), std::string::npos) << on_terminal;
    EXPECT_NE(on_terminal.find("label-0001.png: label 1:"), std::string::npos) << on_terminal;
    ASSERT_EQ(run(tool, &in_pipe), 0);
    EXPECT_EQ(in_pipe.find("MB"), std::string::npos) << in_pipe;
}

}  // namespace

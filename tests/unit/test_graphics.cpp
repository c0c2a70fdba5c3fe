// The reference printer device context and the download and placement of graphics.
#include <cstdlib>

#include "gdi/gdi.h"
#include "graphics/graphic.h"
#include "graphics/reference_dc.h"
#include "session/alloc.h"
#include "test_graphics_support.h"

namespace {

using gfx::BmpSpec;

// A session whose spooler the test fills itself.
class ReferencePrinter : public test::Session {
protected:
    // The state in krom::S is global, and a caller's context outlives K_ClosePrn. Without this
    // reset one test's context would still be the reference printer in the next.
    void TearDown() override {
        test::Session::TearDown();
        K_Set_PrinterDC(nullptr);
        krom::S.DCFromCaller = 0;
    }
    // A small picture through the rendering path: the call that finds the reference printer.
    int render() {
        BmpSpec spec;
        spec.width = 3;
        spec.height = 2;
        spec.bits = 24;
        spec.color = [](int x, int) { return x == 1 ? 0u : 0xFFFFFFu; };
        dib_ = gfx::dib_of(gfx::make_bmp(spec));
        return K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "p", dib_.data());
    }
    fake_spooler::FakeSpooler spooler;
    std::string dib_;
};

const char* const kNoPrinter = "On_CreatePrinterDC(): The default printer DC is created failed.\n";

TEST_F(ReferencePrinter, TheFirstPrinterCarryingEitherMarkBecomesTheReference) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> printers;  // name, data file
        const char* chosen;  // nullptr: none carries the mark, the port's printer at 203 dpi
    };
    // The mark is looked for anywhere in the data file's path, with case respected, and the list
    // is walked in order. In the second row "old" wins over "new" because it stands earlier,
    // although both carry a mark.
    const Row rows[] = {
        {"second mark only", {{"office", "/ppd/HPLJ.PPD"}, {"label", "/ppd/TQHDRV.PPD"}}, "label"},
        {"order decides, not the mark",
         {{"office", "/ppd/HPLJ.PPD"}, {"old", "/ppd/TQHDRV.PPD"}, {"new", "/ppd/TRHDRV.PPD"}},
         "old"},
        {"mark inside a longer name", {{"lab", "/usr/share/ppd/x-TRHDRV-203.ppd"}}, "lab"},
        {"marks are case-sensitive", {{"lab", "/ppd/trhdrv.ppd"}, {"lab2", "/ppd/TqHDRV.ppd"}}, nullptr},
        {"no printers", {}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // This spooler takes over from the fixture's own for as long as the row runs, so what was
        // opened is read from s.
        fake_spooler::FakeSpooler s;
        // All printers report 300 dpi, which tells a printer chosen from the spooler apart from
        // the 203 dpi fallback.
        for (const auto& [name, file] : r.printers) s.add(name, file, 300);
        test::messages().clear();
        krom::S.SendBuffer.clear();
        // The three bytes kept are the "N\r\n" that the command buffer starts with.
        krom::S.CommandBuffer.truncate(3);
        ASSERT_EQ(render(), 0);
        ASSERT_NE(krom::S.ReferenceDC, nullptr);
        EXPECT_EQ(krom::S.ReferenceDC->device_name, r.chosen != nullptr ? r.chosen : "/dev/lp0");
        EXPECT_EQ(krom::gdi::device_dpi(krom::S.ReferenceDC), r.chosen != nullptr ? 300 : 203);
        EXPECT_EQ(s.opened, r.chosen != nullptr ? std::vector<std::string>{r.chosen} : std::vector<std::string>{});
        EXPECT_TRUE(test::messages().empty());
        // Closing drops the reference the library found for itself. Without it the next row would
        // reuse this row's context and never search.
        K_ClosePrn();
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
    }
}

TEST_F(ReferencePrinter, AFailedSearchIsTriedAgainByTheNextCall) {
    spooler.add("label", "TRHDRV.PPD", 0);  // its device cannot be opened
    // This printer could be opened, but it must not be tried: a marked printer that fails ends the
    // search instead of passing it on.
    spooler.add("label2", "TRHDRV.PPD", 203);
    EXPECT_EQ(render(), 3000);
    EXPECT_EQ(test::message_lines(), kNoPrinter);
    // The walk stops at the first marked printer.
    EXPECT_EQ(spooler.opened, std::vector<std::string>{"label"});
    EXPECT_EQ(krom::S.ReferenceDC, nullptr);

    // A failure is not remembered. The second call lists the printers again, which is what lets a
    // printer that appears later be found without reopening the session.
    EXPECT_EQ(render(), 3000);
    EXPECT_EQ(spooler.list_calls, 2);

    fake_spooler::FakeSpooler working;
    working.add("label", "TRHDRV.PPD", 203);
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(working.list_calls, 1) << "the reference is kept once found";
}

TEST_F(ReferencePrinter, CreatePrinterDCReportsAContextAlreadyPresent) {
    spooler.add("label", "TRHDRV.PPD", 203);
    ASSERT_EQ(krom::On_CreatePrinterDC(), 0);
    test::messages().clear();
    // An existing context gives 3002 before the spooler is asked, hence no message and a list
    // count that stays at 1.
    EXPECT_EQ(krom::On_CreatePrinterDC(), 3002);
    EXPECT_TRUE(test::messages().empty());
    EXPECT_EQ(spooler.list_calls, 1);
}

TEST_F(ReferencePrinter, ACallersContextIsUsedAndNeverDeleted) {
    void* dc = K_Create_VirtualDC(300);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(K_Set_PrinterDC(dc), 1);
    EXPECT_EQ(krom::S.DCFromCaller, 1);
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(spooler.list_calls, 0);

    // Closing keeps it; opening resets DCFromCaller, and the next close still keeps it.
    K_ClosePrn();
    EXPECT_EQ(krom::S.ReferenceDC, dc);
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
    // DCFromCaller is 0 from here on, yet the close below must keep the context. That flag alone
    // therefore cannot decide at close who owns it.
    EXPECT_EQ(krom::S.DCFromCaller, 0);
    K_ClosePrn();
    EXPECT_EQ(krom::S.ReferenceDC, dc);
    EXPECT_TRUE(krom::gdi::is_live_dc(dc));
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
    ASSERT_EQ(render(), 0);

    // Freeing it makes the library search again rather than use a freed context.
    K_Delete_DC(dc);
    // Deleting the context also clears the library's pointer to it. The next render then asks the
    // spooler for the first time in this test, finds it empty and falls back to the port's
    // printer.
    EXPECT_EQ(krom::S.ReferenceDC, nullptr);
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(spooler.list_calls, 1);
    EXPECT_EQ(krom::S.ReferenceDC->device_name, "/dev/lp0");
}

TEST_F(ReferencePrinter, WithoutAMarkedPrinterThePortsPrinterIsDrawnForAtTheResolutionNamed) {
    // No CUPS server, no libcups, or no printer carrying the mark: the printer the port
    // leads to, at the target's dpi=N, else WINKROM_DPI, else 203 dpi.
    struct Row {
        const char* what;
        const char* target;
        const char* env;  // WINKROM_DPI; nullptr unset
        bool reachable;
        const char* missing;
        int dpi;          // 0: the search fails with 3000 and the cause
        const char* cause;
    };
    // The target's dpi beats the environment, which beats 203. A value that is present but
    // unusable fails the search and does not fall through to 203, and "300dpi" is refused whole,
    // not read as 300.
    const Row rows[] = {
        {"no server", "socket://printer.example", nullptr, false, "", 203, ""},
        {"no libcups", "socket://printer.example", nullptr, true, "libcups.so.2", 203, ""},
        {"environment", "socket://printer.example", "300", true, "", 300, ""},
        {"the target wins", "socket://printer.example?dpi=600", "300", true, "", 600, ""},
        {"serial option", "serial:/dev/ttyS0?baud=9600+dpi=300", nullptr, true, "", 300, ""},
        {"not a number", "socket://printer.example", "300dpi", true, "", 0,
         "WINKROM_DPI=300dpi: not a resolution (1-2400 dots per inch)"},
        {"out of range", "socket://printer.example", "0", true, "", 0,
         "WINKROM_DPI=0: not a resolution (1-2400 dots per inch)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The previous row's reference has to go first; while it is held, neither the target nor
        // WINKROM_DPI would be looked at again.
        K_ClosePrn();
        ASSERT_EQ(K_CreatePrn(10, r.target), 0);
        test::messages().clear();
        spooler.reachable = r.reachable;
        spooler.missing = r.missing;
        if (r.env != nullptr) ::setenv("WINKROM_DPI", r.env, 1);
        else ::unsetenv("WINKROM_DPI");
        const int rc = render();
        // The "x" is there to be overwritten: after a successful render the cause must come back
        // as an empty string, which an untouched buffer would not be.
        char cause[128] = "x";
        if (r.dpi != 0) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(krom::S.ReferenceDC->device_name, r.target);
            EXPECT_EQ(krom::gdi::device_dpi(krom::S.ReferenceDC), r.dpi);
            EXPECT_TRUE(test::messages().empty());
            EXPECT_EQ(K_Get_LastError(cause, sizeof cause), 0);
        } else {
            EXPECT_EQ(rc, 3000);
            EXPECT_EQ(test::message_lines(), kNoPrinter);
            EXPECT_EQ(K_Get_LastError(cause, sizeof cause), 3000);
            // The search comes before the picture is looked at, also for one it would refuse.
            std::string os2 = dib_;
            // Byte 0 is the low byte of the header size, so 40 becomes 12, a header that the DIB
            // check refuses. Getting 3000 here proves the order of the two steps.
            os2[0] = 12;
            EXPECT_EQ(K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "p", os2.data()), 3000);
            EXPECT_EQ(krom::S.SendLength(), 0u);
            EXPECT_BYTES("N\r\n", test::command_buffer());
        }
        ::unsetenv("WINKROM_DPI");
        EXPECT_STREQ(cause, r.cause);
    }
}

TEST_F(ReferencePrinter, SetPrinterDCWithNoContextSearchesAgain) {
    spooler.add("label", "TRHDRV.PPD", 203);
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(K_Set_PrinterDC(nullptr), 0);
    EXPECT_EQ(krom::S.ReferenceDC, nullptr);
    // The address of a plain int stands for a pointer that is no live context. It is treated like
    // null, so it must be recognised without being read as a context.
    int not_a_context = 0;
    EXPECT_EQ(K_Set_PrinterDC(&not_a_context), 0);
    EXPECT_EQ(krom::S.ReferenceDC, nullptr);
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(spooler.list_calls, 2);
    K_ClosePrn();
    EXPECT_EQ(krom::S.ReferenceDC, nullptr) << "the library's own context goes at close";
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
}

TEST_F(ReferencePrinter, ContextsMadeForTheCaller) {
    // The data file carries no mark: K_Create_PrinterDC goes by the printer's name alone.
    spooler.add("label", "x", 203);
    void* printer = K_Create_PrinterDC("label");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(krom::gdi::device_dpi(static_cast<KromDC*>(printer)), 203);
    EXPECT_EQ(K_Create_PrinterDC("nowhere"), nullptr);
    EXPECT_EQ(K_Create_PrinterDC(nullptr), nullptr);
    EXPECT_EQ(K_Create_VirtualDC(0), nullptr);
    K_Delete_DC(printer);
    EXPECT_FALSE(krom::gdi::is_live_dc(printer));
    K_Delete_DC(printer);  // a second time does nothing
    K_Delete_DC(nullptr);
}

TEST_F(ReferencePrinter, DownloadAndPlacementBytes) {
    // The image runs through all 256 byte values, including zero, quotes and line ends. The data
    // must therefore be sent by its length, as nothing in it could serve as a terminator.
    std::string image(1234, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i);
    krom::S.GraphicBuffer.clear();
    krom::S.GraphicBuffer.append(image);
    ASSERT_EQ(krom::download_and_place("N", 100, 50), 0);
    // The two halves go to different buffers: the image with its name and size to the send buffer,
    // the placement to the command buffer after what is already there.
    EXPECT_BYTES("GM\"N\"1234\n" + image, test::send_buffer());
    EXPECT_BYTES("N\r\nGG100,50,\"N\"\r\n", test::command_buffer());
}

TEST_F(ReferencePrinter, ADownloadIsQueuedWholeOrNotAtAll) {
    const std::string image(100000, 'x');
    int rc = -1, failures = 0;
    // Each pass makes a later allocation fail, until nth exceeds the number needed and the call
    // succeeds. The limit of 10 stops the loop if that never happens, and the check on rc then
    // fails.
    for (int nth = 1; nth < 10 && rc != 0; ++nth) {
        // The storage is given up, not just emptied: a buffer with room left would need no
        // allocation, and there would be nothing to fail.
        krom::S.SendBuffer.release();
        krom::S.CommandBuffer.truncate(3);
        krom::S.GraphicBuffer.clear();
        krom::S.GraphicBuffer.append(image);
        // Armed after the graphic buffer is filled, so that filling it does not use up the count,
        // and disarmed straight after the call so that the checks can allocate.
        krom::test_fail_alloc_after(nth);
        rc = krom::download_and_place("big", 1, 2);
        krom::test_fail_alloc_after(0);
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, 3070);
            // Neither buffer may show a trace, whichever allocation failed. A placement without
            // its image, or an image never placed, would be half a job.
            EXPECT_EQ(krom::S.SendLength(), 0u) << nth;
            EXPECT_BYTES("N\r\n", test::command_buffer());
        }
    }
    EXPECT_EQ(rc, 0);
    // Guards the test itself: if no allocation had failed, the rollback checks above would never
    // have run.
    EXPECT_GT(failures, 0);
    EXPECT_BYTES("GM\"big\"100000\n" + image, test::send_buffer());
    EXPECT_BYTES("N\r\nGG1,2,\"big\"\r\n", test::command_buffer());
}

}  // namespace

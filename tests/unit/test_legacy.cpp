// The older names without the prefix give the same result, bytes and port calls as
// their twins.
#include "support.h"

#include <functional>

namespace {

using Legacy = test::Session;

// Everything a call can change that a caller or the printer could see.
std::string observe(int rc) {
    // Everything goes into one text with a labelled line for each part, so a single comparison
    // covers it all and a mismatch shows which part differs. Most of it is read from shared state,
    // so this must run straight after the call, before anything else changes the buffers.
    std::string out = "rc " + std::to_string(rc) + "\ncommand " + test::escape(test::command_buffer()) + "\nform " +
                      test::escape(test::form_buf()) + "\ndata " + test::escape(test::form_data()) + "\nsend " +
                      test::escape(test::send_buffer()) + "\ncounter " + std::to_string(krom::S.CounterIndex) +
                      "\nmessages " + test::escape(test::message_lines()) + "\n";
    // The port calls are listed in order with arguments, target and bytes. The same bytes sent
    // through a different sequence of calls therefore count as a difference.
    for (const fake_port::Call& c : fake_port::calls()) {
        out += c.name + "(";
        // The comma after each argument keeps them apart: 1 and 2 give "1,2," while a single 12
        // gives "12,".
        for (long a : c.args) out += std::to_string(a) + ",";
        out += test::escape(c.target) + ") " + test::escape(c.bytes) + "\n";
    }
    return out;
}

// A label in progress, so that the print calls have something to send.
std::string run(const std::function<int()>& call) {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. Opening the printer afresh gives each run its own start.
    EXPECT_EQ(K_CreatePrn(0, ""), 0);
    EXPECT_EQ(K_Prn_Text(1, 2, 0, 3, 1, 1, 'N', "label"), 0);
    // Forgets the port calls made while opening and describing the label, so the call under test
    // is the only one that can add to the list. The label itself stays in the command buffer.
    fake_port::reset();
    // Messages pile up across runs, so without this a refused twin's message would also appear in
    // the older name's result.
    test::messages().clear();
    // The argument is evaluated first, so the call is complete before observe reads the state it
    // left.
    return observe(call());
}

TEST_F(Legacy, EveryOlderNameBehavesAsItsTwin) {
    // Built from the source folder, so the test does not depend on the working directory. The
    // lambdas that capture it by reference run inside this test, while it still exists.
    const std::string form = KROM_SOURCE_DIR "/tests/fixtures/forms/shelf.frm";
    const struct {
        const char* name;
        // Both calls of a row need identical arguments, or the comparison would fail for the wrong
        // reason. ClosePrn gives no result, so its lambdas return 0 to fit the signature. A new
        // older name needs a row here, and a second one with bad arguments if its error code and
        // message are to be compared too.
        std::function<int()> legacy, twin;
    } rows[] = {
        {"Bar2d_Maxi", [] { return Bar2d_Maxi(10, 20, 999, 840, 681, "1Z"); },
         [] { return K_Bar2d_Maxi(10, 20, 999, 840, 681, "1Z"); }},
        {"Bar2d_Maxi refused", [] { return Bar2d_Maxi(10, 20, 999, 840, -1, "1Z"); },
         [] { return K_Bar2d_Maxi(10, 20, 999, 840, -1, "1Z"); }},
        {"Bar2d_PDF417", [] { return Bar2d_PDF417(10, 20, 400, 300, 2, 0, 3, 10, 0, 0, 0, 0, "D"); },
         [] { return K_Bar2d_PDF417(10, 20, 400, 300, 2, 0, 3, 10, 0, 0, 0, 0, "D"); }},
        {"Bar2d_PDF417 refused", [] { return Bar2d_PDF417(10, 20, 400, 300, 2, 0, 3, 10, 0, 0, 0, 4, "D"); },
         [] { return K_Bar2d_PDF417(10, 20, 400, 300, 2, 0, 3, 10, 0, 0, 0, 4, "D"); }},
        {"ClosePrn", [] { ClosePrn(); return 0; }, [] { K_ClosePrn(); return 0; }},
        {"CreatePrn", [] { return CreatePrn(10, "out.prn"); }, [] { return K_CreatePrn(10, "out.prn"); }},
        {"CreatePrn refused", [] { return CreatePrn(7, ""); }, [] { return K_CreatePrn(7, ""); }},
        {"Del_Form", [] { return Del_Form("SHELF"); }, [] { return K_Del_Form("SHELF"); }},
        {"Del_Pcx", [] { return Del_Pcx("LOGO"); }, [] { return K_Del_Pcx("LOGO"); }},
        {"Draw_Box", [] { return Draw_Box(10, 20, 3, 200, 100); }, [] { return K_Draw_Box(10, 20, 3, 200, 100); }},
        {"Draw_Line", [] { return Draw_Line('o', 10, 20, 300, 4); }, [] { return K_Draw_Line('o', 10, 20, 300, 4); }},
        {"Draw_Line refused", [] { return Draw_Line('X', 1, 1, 1, 1); }, [] { return K_Draw_Line('X', 1, 1, 1, 1); }},
        {"Error_Reporting", [] { return Error_Reporting('s'); }, [] { return K_Error_Reporting('s'); }},
        {"Get_Pcx", [] { return Get_Pcx(1, 2, "/nonexistent/LOGO.PCX"); },
         [] { return K_Get_Pcx(1, 2, "/nonexistent/LOGO.PCX"); }},
        {"Initial_Setting", [] { return Initial_Setting(0, "ZT"); }, [] { return K_Initial_Setting(0, "ZT"); }},
        {"Load_Pcx", [] { return Load_Pcx(5, 6, "LOGO"); }, [] { return K_Load_Pcx(5, 6, "LOGO"); }},
        {"Open_ChineseFont", [] { return Open_ChineseFont("/nonexistent"); },
         [] { return K_Open_ChineseFont("/nonexistent"); }},
        {"Open_ChineseFont refused", [] { return Open_ChineseFont(nullptr); },
         [] { return K_Open_ChineseFont(nullptr); }},
        {"Print_Form", [] { return Print_Form(2, 1, "SHELF", "Milk,1"); },
         [] { return K_Print_Form(2, 1, "SHELF", "Milk,1"); }},
        {"Print_MCopy", [] { return Print_MCopy(2, 3); }, [] { return K_Print_MCopy(2, 3); }},
        {"Print_MCopy refused", [] { return Print_MCopy(1, 0); }, [] { return K_Print_MCopy(1, 0); }},
        {"Print_Out", [] { return Print_Out(1); }, [] { return K_Print_Out(1); }},
        {"Prn_Barcode", [] { return Prn_Barcode(1, 2, 0, "1", 2, 4, 80, 'b', "0001<+1>"); },
         [] { return K_Prn_Barcode(1, 2, 0, "1", 2, 4, 80, 'b', "0001<+1>"); }},
        {"Prn_Barcode refused", [] { return Prn_Barcode(1, 2, 0, nullptr, 2, 4, 80, 'b', "1"); },
         [] { return K_Prn_Barcode(1, 2, 0, nullptr, 2, 4, 80, 'b', "1"); }},
        {"Prn_Configuration", [] { return Prn_Configuration(); }, [] { return K_Prn_Configuration(); }},
        {"Prn_Text", [] { return Prn_Text(50, 100, 0, 3, 1, 1, 'n', "A\"B"); },
         [] { return K_Prn_Text(50, 100, 0, 3, 1, 1, 'n', "A\"B"); }},
        {"Prn_Text counter", [] { return Prn_Text(5, 6, 0, 3, 1, 1, 'X', "7<+1>"); },
         [] { return K_Prn_Text(5, 6, 0, 3, 1, 1, 'X', "7<+1>"); }},
        {"Prn_Text_Chinese", [] { return Prn_Text_Chinese(1, 2, 0, "CN", "\xA4\x40"); },
         [] { return K_Prn_Text_Chinese(1, 2, 0, "CN", "\xA4\x40"); }},
        {"Prn_Text_Chinese refused", [] { return Prn_Text_Chinese(1, 2, 5, "CN", "\xA4\x40"); },
         [] { return K_Prn_Text_Chinese(1, 2, 5, "CN", "\xA4\x40"); }},
        {"Prn_Text_TrueType refused", [] { return Prn_Text_TrueType(-1, 0, 40, nullptr, 0, 0, 0, 0, 0, "T", "a"); },
         [] { return K_Prn_Text_TrueType(-1, 0, 40, nullptr, 0, 0, 0, 0, 0, "T", "a"); }},
        {"Prn_Text_TrueType rotation", [] { return Prn_Text_TrueType(0, 0, 40, "Arial", 6, 0, 0, 0, 0, "T", "a"); },
         [] { return K_Prn_Text_TrueType(0, 0, 40, "Arial", 6, 0, 0, 0, 0, "T", "a"); }},
        {"Select_Option", [] { return Select_Option(3); }, [] { return K_Select_Option(3); }},
        {"Select_Symbol", [] { return Select_Symbol(8, 0, 1); }, [] { return K_Select_Symbol(8, 0, 1); }},
        {"Set_Backfeed", [] { return Set_Backfeed('f'); }, [] { return K_Set_Backfeed('f'); }},
        {"Set_Darkness", [] { return Set_Darkness(16); }, [] { return K_Set_Darkness(16); }},
        {"Set_Direction", [] { return Set_Direction('t'); }, [] { return K_Set_Direction('t'); }},
        {"Set_Form", [&form] { return Set_Form(form.c_str()); }, [&form] { return K_Set_Form(form.c_str()); }},
        {"Set_Labgap", [] { return Set_Labgap(406, 24); }, [] { return K_Set_Labgap(406, 24); }},
        {"Set_Labwidth", [] { return Set_Labwidth(812); }, [] { return K_Set_Labwidth(812); }},
        {"Set_Originpoint", [] { return Set_Originpoint(-1, 0); }, [] { return K_Set_Originpoint(-1, 0); }},
        {"Set_Prncomport", [] { return Set_Prncomport(96, 'N', 8, 1); },
         [] { return K_Set_Prncomport(96, 'N', 8, 1); }},
        {"Set_Speed", [] { return Set_Speed(4); }, [] { return K_Set_Speed(4); }},
    };
    for (const auto& r : rows) {
        // All rows share the one comparison below, so the name is what tells which row failed.
        SCOPED_TRACE(r.name);
        // The prefixed call runs first and its text is the expected value; no result is written
        // down in the table. Both calls go through run and thus the same preparation, but in one
        // process: state that the twin changes and K_CreatePrn does not put back would show up as
        // a difference between the names.
        const std::string twin = run(r.twin);
        // A mismatch does not end the loop, so one run of the test reports each name that differs.
        EXPECT_EQ(run(r.legacy), twin);
    }
}

}  // namespace

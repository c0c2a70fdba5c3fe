// Names and prompts the library writes between double quotes: a '"' in one is refused with
// the call's argument code, as CR and LF are, since the printer would take it for the end
// of the name and read the rest as further fields, commands or image bytes.
#include <functional>

#include "test_graphics_support.h"

namespace {

using QuotedNames = gfx::GraphicsSession;

// Checks that a double quote is refused in names and prompts and kept in printed text. The first
// test runs one table over the form, graphic, counter and variable calls, and after each refusal
// looks at the code, the message and every buffer the call could have written to. The files and
// the picture are prepared beforehand so that the quote is the reason for the refusal. The second
// test shows how text data is written when it holds a quote.
TEST_F(QuotedNames, AQuoteInANameOrPromptIsRefused) {
    // A complete small picture, so the in-memory call has nothing but the name to refuse.
    const std::string dib = gfx::dib_of(gfx::make_bmp([] {
        gfx::BmpSpec s;
        s.width = 2;
        s.height = 1;
        s.bits = 24;
        s.color = [](int, int) { return 0u; };
        return s;
    }()));
    // A real file whose own name holds the quote: the name is refused before it is read.
    const std::string pcx = temp_path("a\"0.pcx"), bmp = temp_path("a\"0.bmp");
    gfx::write_file(pcx, "12345678");
    gfx::write_file(bmp, gfx::make_bmp([] {
        gfx::BmpSpec s;
        s.width = 1;
        s.height = 1;
        s.bits = 24;
        s.color = [](int, int) { return 0u; };
        return s;
    }()));
    // The form counter row passes the address of this value, which must still be -1 at the end.
    int no = -1;
    struct Row {
        const char* what;
        // Some of the calls capture local variables, which a plain function pointer could not
        // hold.
        std::function<int()> call;
        int code;
        const char* message;
    };
    // Each call answers with its usual code for a bad argument, so callers have no new code to
    // handle. The quote stands in the middle of some values and at the end of others, as in the
    // prompt Serial", and is refused in both places.
    const Row rows[] = {
        {"form to delete", [] { return K_Del_Form("SHELF\"1"); }, 2081,
         "K_Del_Form(): The variable for formname is error."},
        {"form to print", [] { return K_Print_Form(1, 1, "SHELF\"1", "Tea"); }, 2461,
         "K_Print_Form(): Variable is error!"},
        {"graphic to delete", [] { return K_Del_Pcx("LOGO\"0"); }, 2101,
         "K_Del_Pcx(): The variable for pcxname is error."},
        {"graphic to place", [] { return K_Load_Pcx(0, 0, "LOGO\"0"); }, 2301, "K_Load_Pcx(): Variable is error."},
        {"name from a PCX file", [&] { return K_Get_Pcx(0, 0, pcx.c_str()); }, 2261, "K_Get_Pcx(): Variable is error!"},
        {"name from a BMP file", [&] { return K_Get_Graphic_ColorBMP(0, 0, bmp.c_str()); }, 2221,
         "K_Get_Graphic_ColorBMP(): Variable is error!"},
        {"picture name", [&] { return K_Get_Graphic_ColorBMP_Mem(0, 0, 0, 0, "a\"0", dib.data()); }, 2241,
         "K_Get_Graphic_ColorBMP_Mem(): Variable is error!"},
        {"counter prompt", [] { return K_Prn_Text_TIRVEX(0, 0, 0, 1, 1, 1, 'N', "", 1, "C0", "Serial\"", 4, 1, 0, 0, 0); },
         2421, "K_Prn_Text_TIRVEX(): Variable is error!"},
        {"variable name", [] { return K_Prn_Text_TIRVEX(0, 0, 0, 1, 1, 1, 'N', "", 2, "V0\"0", "Name", 4, 0, 0, 0, 0); },
         2421, "K_Prn_Text_TIRVEX(): Variable is error!"},
        {"variable part", [] { return K_Prn_Text_TIRVEX_A(0, 0, 0, 1, 1, 1, 'N', "", 5, "V00\"", "", 0, 0, 1, 1, 2); },
         2421, "K_Prn_Text_TIRVEX_A(): Variable is error!"},
        {"barcode variable prompt",
         [] { return K_Prn_Barcode_TIRVEX(0, 0, 0, "1", 2, 4, 60, 'B', "", 2, "V00", "Na\"me", 4, 0, 0, 0, 0); },
         2341, "K_Prn_Barcode_TIRVEX(): Variable is error!"},
        {"form variable prompt",
         [] { return K_Prn_Text_Form(0, 0, 0, 3, 1, 1, 'N', "Product\"", 0, 12, "Tea", nullptr); }, 2421,
         "K_Prn_Text_Form(): Variable is error!"},
        {"form counter prompt",
         [&] { return K_Prn_Barcode_Form(0, 0, 0, "1", 2, 4, 60, 'B', "Serial\"", 1, 4, "0001", &no); }, 2361,
         "K_Prn_Barcode_Form(): Variable is error!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Just the messages are cleared between rows. The buffers are not, so anything a refused
        // call writes also fails the rows after it.
        test::messages().clear();
        EXPECT_EQ(r.call(), r.code);
        EXPECT_EQ(test::message_lines(), std::string(r.message) + "\n");
        EXPECT_EQ(krom::S.SendLength(), 0u);
        EXPECT_BYTES("N\r\n", test::command_buffer());
        // The current form still holds its two opening lines and nothing more, so no variable or
        // counter was defined in it.
        EXPECT_BYTES("FK\"TEMP\"\r\nFS\"TEMP\"\r\n", test::form_buf());
        EXPECT_BYTES("", test::form_data());
    }
    EXPECT_EQ(no, -1);

    // Beginning a form of such a name changes nothing.
    K_Set_Form_New("SHELF\"1");
    // No return code is read from this call, so the refusal shows in the form text and the form
    // name, which both stay at TEMP.
    EXPECT_BYTES("FK\"TEMP\"\r\nFS\"TEMP\"\r\n", test::form_buf());
    EXPECT_EQ(krom::S.FormName.view(), "TEMP");
}

TEST_F(QuotedNames, TextAndBarcodeDataKeepTheirQuotes) {
    // K_Prn_Text writes the quote as it is, and so does K_Prn_Text_Form when it is given no
    // variable.
    ASSERT_EQ(K_Prn_Text(0, 0, 0, 3, 1, 1, 'N', "5\" pipe"), 0);
    // This call puts a backslash before the quote, so 5" pipe is written as 5\" pipe.
    ASSERT_EQ(K_Prn_Text_A(0, 0, 0, 3, 1, 1, 'N', "5\" pipe"), 0);
    ASSERT_EQ(K_Prn_Text_Form(0, 0, 0, 3, 1, 1, 'N', "5\" pipe", 0, 0, "", nullptr), 0);
    EXPECT_BYTES("N\r\nA0,0,0,3,1,1,N,\"5\" pipe\"\r\nA0,0,0,3,1,1,N,\"5\\\" pipe\"\r\n"
                 "A0,0,0,3,1,1,N,\"5\" pipe\"\r\n",
                 test::command_buffer());
}

}  // namespace

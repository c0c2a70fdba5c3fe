// The label format and printer settings: one line per call, refusals in check order.
#include "command_rows.h"

namespace {

using Settings = test::Session;

// The rows sit on the edges of what each setting accepts. Darkness takes 0 to 15 and speed 0 to 6,
// so 16 and 7 are refused, while label width, gap and origin are tried with large values and
// refused only below zero. Direction, backfeed and error reporting take lower-case letters and
// write them as capitals; parity does not, so 'n' is refused.
TEST_F(Settings, LinesAndRefusals) {
    const std::string gap = "K_Set_Labgap(): SVariable is error!\n";
    // One text serves both coordinates: a negative value in either place gives the same code,
    // 2701.
    const std::string origin = "K_Set_Originpoint(): Variable is error!\n";
    // Covers data bits and stop bits together, under code 2721; baud and parity have a code and
    // text each.
    const std::string com = "K_Set_Prncomport(): Variable is error!\n";
    // Baud is given in a short form: 96 is accepted and written as it stands, while 9600 is
    // refused with this text.
    const std::string baud = "K_Set_Prncomport(): The variable for baud is error.\n";
    // Parity is checked last although its code, 2722, is lower than baud's 2723. So 57,X,8,1,
    // wrong in both, reports baud, and this text appears only when the other three values are
    // good, as in 96,X,8,1.
    const std::string parity = "K_Set_Prncomport(): The variable for parity is error.\n";
    // Each row holds a label, the call, the expected code and the expected text. The text is the
    // command line when the code is 0 and the message otherwise. The calls are wrapped in lambdas,
    // so they run when the helper gets to them and not while the table is being built.
    test::check_rows({
        {"Labgap 406,24", [] { return K_Set_Labgap(406, 24); }, 0, "Q406,24\r\n"},
        {"Labgap 0,0", [] { return K_Set_Labgap(0, 0); }, 0, "Q0,0\r\n"},
        {"Labgap -1,20", [] { return K_Set_Labgap(-1, 20); }, 2661, gap},
        {"Labgap 400,-1", [] { return K_Set_Labgap(400, -1); }, 2661, gap},
        {"Labwidth 100000", [] { return K_Set_Labwidth(100000); }, 0, "q100000\r\n"},
        {"Labwidth 0", [] { return K_Set_Labwidth(0); }, 0, "q0\r\n"},
        {"Labwidth -1", [] { return K_Set_Labwidth(-1); }, 2681,
         "K_Set_Labwidth(): The variable for labwidth is error.\n"},
        {"Originpoint 0,2147483647", [] { return K_Set_Originpoint(0, 2147483647); }, 0, "R0,2147483647\r\n"},
        {"Originpoint -1,0", [] { return K_Set_Originpoint(-1, 0); }, 2701, origin},
        {"Originpoint 0,-1", [] { return K_Set_Originpoint(0, -1); }, 2701, origin},
        {"Darkness 0", [] { return K_Set_Darkness(0); }, 0, "D0\r\n"},
        {"Darkness 15", [] { return K_Set_Darkness(15); }, 0, "D15\r\n"},
        {"Darkness 16", [] { return K_Set_Darkness(16); }, 2581, "K_Set_Darkness(): The darkness is out of bounds.\n"},
        {"Darkness -1", [] { return K_Set_Darkness(-1); }, 2581, "K_Set_Darkness(): The darkness is out of bounds.\n"},
        {"Speed 0", [] { return K_Set_Speed(0); }, 0, "S0\r\n"},
        {"Speed 6", [] { return K_Set_Speed(6); }, 0, "S6\r\n"},
        {"Speed 7", [] { return K_Set_Speed(7); }, 2761, "K_Set_Speed(): The variable for speed is error.\n"},
        {"Speed -1", [] { return K_Set_Speed(-1); }, 2761, "K_Set_Speed(): The variable for speed is error.\n"},
        {"Direction t", [] { return K_Set_Direction('t'); }, 0, "ZT\r\n"},
        {"Direction b", [] { return K_Set_Direction('b'); }, 0, "ZB\r\n"},
        // Only the low byte of the slot is the letter.
        {"Direction 0x154", [] { return K_Set_Direction(0x100 | 'T'); }, 0, "ZT\r\n"},
        {"Direction X", [] { return K_Set_Direction('X'); }, 2601,
         "K_Set_Direction(): The variable for direction is error.\n"},
        {"Backfeed f", [] { return K_Set_Backfeed('f'); }, 0, "JF\r\n"},
        {"Backfeed B", [] { return K_Set_Backfeed('B'); }, 0, "JB\r\n"},
        {"Backfeed x", [] { return K_Set_Backfeed('x'); }, 2561,
         "K_Set_Backfeed(): The variable for option is error.\n"},
        {"Prncomport 96,N,8,1", [] { return K_Set_Prncomport(96, 'N', 8, 1); }, 0, "Y96,N,8,1\r\n"},
        {"Prncomport 19,E,7,2", [] { return K_Set_Prncomport(19, 'E', 7, 2); }, 0, "Y19,E,7,2\r\n"},
        {"Prncomport 24,O,8,1", [] { return K_Set_Prncomport(24, 'O', 8, 1); }, 0, "Y24,O,8,1\r\n"},
        {"Prncomport 48,N,7,1", [] { return K_Set_Prncomport(48, 'N', 7, 1); }, 0, "Y48,N,7,1\r\n"},
        {"Prncomport 38,N,8,2", [] { return K_Set_Prncomport(38, 'N', 8, 2); }, 0, "Y38,N,8,2\r\n"},
        // Check order: data and stop bits, then baud, then parity (case-sensitive).
        {"Prncomport 12,X,9,1", [] { return K_Set_Prncomport(12, 'X', 9, 1); }, 2721, com},
        {"Prncomport 12,X,8,0", [] { return K_Set_Prncomport(12, 'X', 8, 0); }, 2721, com},
        {"Prncomport 96,N,6,1", [] { return K_Set_Prncomport(96, 'N', 6, 1); }, 2721, com},
        {"Prncomport 96,N,8,3", [] { return K_Set_Prncomport(96, 'N', 8, 3); }, 2721, com},
        {"Prncomport 9600,N,8,1", [] { return K_Set_Prncomport(9600, 'N', 8, 1); }, 2723, baud},
        {"Prncomport 12,N,8,1", [] { return K_Set_Prncomport(12, 'N', 8, 1); }, 2723, baud},
        {"Prncomport 57,X,8,1", [] { return K_Set_Prncomport(57, 'X', 8, 1); }, 2723, baud},
        {"Prncomport 96,n,8,1", [] { return K_Set_Prncomport(96, 'n', 8, 1); }, 2722, parity},
        {"Prncomport 96,X,8,1", [] { return K_Set_Prncomport(96, 'X', 8, 1); }, 2722, parity},
        {"Prn_Configuration", [] { return K_Prn_Configuration(); }, 0, "U\r\n"},
        {"Error_Reporting s", [] { return K_Error_Reporting('s'); }, 0, "US\r\n"},
        {"Error_Reporting N", [] { return K_Error_Reporting('N'); }, 0, "UN\r\n"},
        {"Error_Reporting Y", [] { return K_Error_Reporting('Y'); }, 2201,
         "K_Error_Reporting(): The variable for option is error.\n"},
    });
}

// Settings are appended to the label's commands as they are called; a later call neither replaces
// nor reorders an earlier line.
TEST_F(Settings, LinesFollowInCallOrder) {
    EXPECT_EQ(K_Prn_Configuration(), 0);
    EXPECT_EQ(K_Set_Labwidth(400), 0);
    // The same call a second time must add a second U line, which shows that repeats are not
    // merged.
    EXPECT_EQ(K_Prn_Configuration(), 0);
    // The N line comes first because the fixture's open wrote it before any setting was made.
    EXPECT_BYTES("N\r\nU\r\nq400\r\nU\r\n", test::command_buffer());
}

TEST_F(Settings, ABufferThatCannotGrowIsReported) {
    // The lambda hands over the call itself and not its result, so the helper decides when it
    // runs. This one takes no arguments, so no value check can refuse it.
    test::check_full_buffer([] { return K_Prn_Configuration(); });
    // 8 is well inside the accepted 0 to 15, so a failure here cannot come from the range check
    // and must come from the buffer.
    test::check_full_buffer([] { return K_Set_Darkness(8); });
}

}  // namespace

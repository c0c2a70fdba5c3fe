// Printer options and the character set.
#include "command_rows.h"

namespace {

using Options = test::Session;

// Checks the printer lines written for the option and character set calls, and the code and
// message for values outside their ranges. The rows sit on both sides of each limit, so a shifted
// bound shows up as a wrong line or a missing refusal. A second test covers valid calls that find
// no room in the command buffer.
TEST_F(Options, LinesAndRefusals) {
    // K_Select_Option takes 1 to 6 and writes a count of 1 where the option has one: 3 gives OD,C1
    // and 5 gives OC1.
    const std::string option = "K_Select_Option(): The variable for object is error.\n";
    // K_Select_Option2 gives this one message for a bad option and for a bad count. The CR LF
    // inside it is part of the text compared.
    const std::string option2 =
        "K_Select_Option2(): The Seletion is 1 ~ 6!\r\nThe number for label is 1 ~ 255!\n";
    // The first value must be 7 or 8 and the second 0 to 8. The country is padded with zeros to
    // three digits, so 44 becomes 044, while 1000 keeps its four digits. The rows for 9, 10, 99
    // and 100 stand where the number of zeros changes.
    const std::string symbol = "K_Select_Symbol(): Variable is error!\n";
    // In K_Select_Option2 the count appears for options 3 and 5 alone: 3 with 255 gives OD,C255,
    // while 1 with 200 gives a bare O.
    test::check_rows({
        {"Option 1", [] { return K_Select_Option(1); }, 0, "O\r\n"},
        {"Option 2", [] { return K_Select_Option(2); }, 0, "OD\r\n"},
        {"Option 3", [] { return K_Select_Option(3); }, 0, "OD,C1\r\n"},
        {"Option 4", [] { return K_Select_Option(4); }, 0, "OD,N\r\n"},
        {"Option 5", [] { return K_Select_Option(5); }, 0, "OC1\r\n"},
        {"Option 6", [] { return K_Select_Option(6); }, 0, "ON\r\n"},
        {"Option 0", [] { return K_Select_Option(0); }, 2521, option},
        {"Option 7", [] { return K_Select_Option(7); }, 2521, option},
        {"Option2 3,255", [] { return K_Select_Option2(3, 255); }, 0, "OD,C255\r\n"},
        {"Option2 3,5", [] { return K_Select_Option2(3, 5); }, 0, "OD,C5\r\n"},
        {"Option2 5,1", [] { return K_Select_Option2(5, 1); }, 0, "OC1\r\n"},
        {"Option2 5,17", [] { return K_Select_Option2(5, 17); }, 0, "OC17\r\n"},
        {"Option2 6,1", [] { return K_Select_Option2(6, 1); }, 0, "ON\r\n"},
        {"Option2 1,200", [] { return K_Select_Option2(1, 200); }, 0, "O\r\n"},
        {"Option2 5,0", [] { return K_Select_Option2(5, 0); }, 2521, option2},
        // The count is checked even for an option that does not write it.
        {"Option2 2,256", [] { return K_Select_Option2(2, 256); }, 2521, option2},
        {"Option2 0,1", [] { return K_Select_Option2(0, 1); }, 2521, option2},
        {"Option2 7,1", [] { return K_Select_Option2(7, 1); }, 2521, option2},
        {"Symbol 8,0,1", [] { return K_Select_Symbol(8, 0, 1); }, 0, "I8,0,001\r\n"},
        {"Symbol 8,0,0", [] { return K_Select_Symbol(8, 0, 0); }, 0, "I8,0,000\r\n"},
        {"Symbol 7,3,44", [] { return K_Select_Symbol(7, 3, 44); }, 0, "I7,3,044\r\n"},
        {"Symbol 8,8,358", [] { return K_Select_Symbol(8, 8, 358); }, 0, "I8,8,358\r\n"},
        {"Symbol 8,0,9", [] { return K_Select_Symbol(8, 0, 9); }, 0, "I8,0,009\r\n"},
        {"Symbol 8,0,10", [] { return K_Select_Symbol(8, 0, 10); }, 0, "I8,0,010\r\n"},
        {"Symbol 8,0,99", [] { return K_Select_Symbol(8, 0, 99); }, 0, "I8,0,099\r\n"},
        {"Symbol 8,0,100", [] { return K_Select_Symbol(8, 0, 100); }, 0, "I8,0,100\r\n"},
        {"Symbol 8,0,1000", [] { return K_Select_Symbol(8, 0, 1000); }, 0, "I8,0,1000\r\n"},
        // The country is not checked: a negative one keeps its "00".
        {"Symbol 8,0,-5", [] { return K_Select_Symbol(8, 0, -5); }, 0, "I8,0,00-5\r\n"},
        {"Symbol 6,0,1", [] { return K_Select_Symbol(6, 0, 1); }, 2541, symbol},
        {"Symbol 9,0,1", [] { return K_Select_Symbol(9, 0, 1); }, 2541, symbol},
        {"Symbol 8,-1,1", [] { return K_Select_Symbol(8, -1, 1); }, 2541, symbol},
        {"Symbol 8,9,1", [] { return K_Select_Symbol(8, 9, 1); }, 2541, symbol},
    });
}

TEST_F(Options, ABufferThatCannotGrowIsReported) {
    // Both calls pass values within range, so the refusal can come from the full buffer alone.
    test::check_full_buffer([] { return K_Select_Option2(3, 9); });
    test::check_full_buffer([] { return K_Select_Symbol(8, 0, 1); });
}

}  // namespace

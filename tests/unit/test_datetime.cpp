// The date and time formats.
#include "command_rows.h"

namespace {

using DateTime = test::Session;

// Date codes 1 to 5 give y2, y4, me, mn and dd, time codes 1 to 3 give h, m and s, and 0 ends the
// list, so whatever follows it is dropped: 5, '-', 0, '-', 1 gives TDdd. A separator is written
// only between two items that are both there.
TEST_F(DateTime, LinesAndRefusals) {
    // Expected with 2781, when a code is outside 0 to 5 or a separator is outside 0x20 to 0x7E.
    // Only a separator's low byte counts: 0x100 | '/' passes as '/'.
    const std::string date = "K_Define_Date(): Variable is error!\n";
    // Expected with 2791. The plus argument must be 0 or 1, and its '+' is written even after a
    // list that ended early, as in TTh:m+ and TT+.
    const std::string time = "K_Define_Time(): Variable is error!\n";
    // Each call is wrapped in a lambda so that check_rows makes it, not the table. The last column
    // holds the command for a 0 result and the message for a refusal.
    test::check_rows({
        {"Date y4/mn/dd", [] { return K_Define_Date(2, '/', 4, '/', 5); }, 0, "TDy4/mn/dd\r\n"},
        {"Date dd.mn.y2", [] { return K_Define_Date(5, '.', 4, '.', 1); }, 0, "TDdd.mn.y2\r\n"},
        {"Date me y4", [] { return K_Define_Date(3, ' ', 2, '~', 0); }, 0, "TDme y4\r\n"},
        {"Date list ends second", [] { return K_Define_Date(5, '-', 0, '-', 1); }, 0, "TDdd\r\n"},
        {"Date list ends first", [] { return K_Define_Date(0, '-', 3, '-', 3); }, 0, "TD\r\n"},
        {"Date separators at the bounds", [] { return K_Define_Date(1, ' ', 4, '~', 5); }, 0, "TDy2 mn~dd\r\n"},
        {"Date separator low byte", [] { return K_Define_Date(5, 0x100 | '/', 4, '/', 0); }, 0, "TDdd/mn\r\n"},
        {"Date code 6", [] { return K_Define_Date(6, '/', 4, '/', 5); }, 2781, date},
        {"Date code -1", [] { return K_Define_Date(1, '/', -1, '/', 5); }, 2781, date},
        {"Date third code 6", [] { return K_Define_Date(1, '/', 4, '/', 6); }, 2781, date},
        {"Date sep1 0x1F", [] { return K_Define_Date(2, 0x1F, 4, '/', 5); }, 2781, date},
        {"Date sep1 0x7F", [] { return K_Define_Date(2, 0x7F, 4, '/', 5); }, 2781, date},
        {"Date sep2 0x80", [] { return K_Define_Date(2, '/', 4, 0x80, 5); }, 2781, date},
        {"Date sep2 CR", [] { return K_Define_Date(2, '/', 4, '\r', 5); }, 2781, date},
        {"Time h:m:s", [] { return K_Define_Time(1, ':', 2, ':', 3, 0); }, 0, "TTh:m:s\r\n"},
        {"Time h:m:s+", [] { return K_Define_Time(1, ':', 2, ':', 3, 1); }, 0, "TTh:m:s+\r\n"},
        {"Time h:m+", [] { return K_Define_Time(1, ':', 2, ':', 0, 1); }, 0, "TTh:m+\r\n"},
        {"Time + alone", [] { return K_Define_Time(0, ':', 1, ':', 1, 1); }, 0, "TT+\r\n"},
        {"Time s.m", [] { return K_Define_Time(3, '.', 2, '~', 0, 0); }, 0, "TTs.m\r\n"},
        {"Time code 4", [] { return K_Define_Time(1, ':', 4, ':', 3, 0); }, 2791, time},
        {"Time code -1", [] { return K_Define_Time(-1, ':', 2, ':', 3, 0); }, 2791, time},
        {"Time plus 2", [] { return K_Define_Time(1, ':', 2, ':', 3, 2); }, 2791, time},
        {"Time plus -1", [] { return K_Define_Time(1, ':', 2, ':', 3, -1); }, 2791, time},
        {"Time sep1 LF", [] { return K_Define_Time(1, '\n', 2, ':', 3, 0); }, 2791, time},
        {"Time sep2 0xFF", [] { return K_Define_Time(1, ':', 2, 0xFF, 3, 0); }, 2791, time},
    });
}

// Both calls use arguments that succeed in the table above, so a failure here comes from the
// buffer and not from the argument checks.
TEST_F(DateTime, ABufferThatCannotGrowIsReported) {
    test::check_full_buffer([] { return K_Define_Date(2, '/', 4, '/', 5); });
    test::check_full_buffer([] { return K_Define_Time(1, ':', 2, ':', 3, 1); });
}

}  // namespace

// Box outlines and straight lines.
#include "command_rows.h"

namespace {

using Lines = test::Session;

// Checks the exact printer line, return code and error message of the box and line calls, then
// what both do when the command buffer has no room. Each table row pairs a call with its expected
// code and with either the line it writes, when the code is 0, or the message it gives. The rows
// go to check_rows together, and the full-buffer case is left to check_full_buffer.
TEST_F(Lines, LinesAndRefusals) {
    // One message serves all four box coordinates. The line call has two, with code 2181 for a bad
    // number and 2182 for a bad mode letter.
    const std::string box = "K_Draw_Box(): Variable is error!\n";
    const std::string line = "K_Draw_Line(): Variable is error!\n";
    const std::string mode = "K_Draw_Line(): The variable for mode is error.\n";
    // Zero is the lowest coordinate or size taken, so -1 is refused, but a box thickness of -1 is
    // written as given. A mode letter may come in lower case and is written in upper case: 'o'
    // gives LO.
    test::check_rows({
        {"Box 10,20,3,200,100", [] { return K_Draw_Box(10, 20, 3, 200, 100); }, 0, "X10,20,3,200,100\r\n"},
        {"Box thickness -1", [] { return K_Draw_Box(10, 20, -1, 200, 100); }, 0, "X10,20,-1,200,100\r\n"},
        {"Box all 0", [] { return K_Draw_Box(0, 0, 0, 0, 0); }, 0, "X0,0,0,0,0\r\n"},
        {"Box end before start", [] { return K_Draw_Box(300, 200, 2, 10, 5); }, 0, "X300,200,2,10,5\r\n"},
        {"Box x -1", [] { return K_Draw_Box(-1, 20, 3, 200, 100); }, 2121, box},
        {"Box y -1", [] { return K_Draw_Box(10, -1, 3, 200, 100); }, 2121, box},
        {"Box x_end -1", [] { return K_Draw_Box(10, 20, 3, -1, 100); }, 2121, box},
        {"Box y_end -1", [] { return K_Draw_Box(10, 20, 3, 200, -1); }, 2121, box},
        {"Line o", [] { return K_Draw_Line('o', 10, 20, 300, 4); }, 0, "LO10,20,300,4\r\n"},
        {"Line e", [] { return K_Draw_Line('e', 10, 20, 300, 4); }, 0, "LE10,20,300,4\r\n"},
        {"Line W", [] { return K_Draw_Line('W', 10, 20, 300, 4); }, 0, "LW10,20,300,4\r\n"},
        {"Line width and height 0", [] { return K_Draw_Line('E', 0, 0, 0, 0); }, 0, "LE0,0,0,0\r\n"},
        {"Line X", [] { return K_Draw_Line('X', 10, 20, 300, 4); }, 2182, mode},
        // The numbers are checked before the mode.
        {"Line X, x -1", [] { return K_Draw_Line('X', -1, 20, 300, 4); }, 2181, line},
        {"Line y -1", [] { return K_Draw_Line('E', 10, -1, 300, 4); }, 2181, line},
        {"Line width -1", [] { return K_Draw_Line('E', 10, 20, -1, 4); }, 2181, line},
        {"Line height -1", [] { return K_Draw_Line('E', 10, 20, 300, -1); }, 2181, line},
    });
}

// The arguments are ones the table above accepts, so lack of room is the one thing that can fail
// here.
TEST_F(Lines, ABufferThatCannotGrowIsReported) {
    test::check_full_buffer([] { return K_Draw_Box(10, 20, 3, 200, 100); });
    test::check_full_buffer([] { return K_Draw_Line('E', 10, 20, 300, 4); });
}

}  // namespace

/*
 * Checks and writes the leading fields of text ("A") and barcode ("B") lines, and tests strings
 * bound for quotes. The head writers check nothing, so the numbers must be checked before; each
 * head ends in a comma, ready for the data.
 */
#include "commands/fields.h"

#include <cctype>
#include <cstring>

namespace krom {

// toupper is defined only for unsigned char values and EOF, hence the mask: 0x161 becomes 'a',
// then 'A'.
int upper_letter(int letter) { return std::toupper(static_cast<unsigned char>(letter & 0xFF)); }

bool text_numbers_ok(int x, int y, int ori, int hor_factor, int ver_factor) {
    return x >= 0 && y >= 0 && ori >= 0 && ori <= 3 && hor_factor >= 0 && hor_factor <= 25 && ver_factor >= 0 &&
           ver_factor <= 25;
}

Line& text_head(Line& line, int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode) {
    return line.cmd("A").num(x).comma().num(y).comma().num(ori).comma().num(font).comma().num(hor_factor).comma()
        .num(ver_factor).comma().ch(mode).comma();
}

bool barcode_numbers_ok(int x, int y, int ori, int narrow, int wide, int height) {
    return x >= 0 && y >= 0 && ori >= 0 && ori <= 3 && narrow >= 1 && wide >= 1 && height >= 1;
}

Line& barcode_head(Line& line, int x, int y, int ori, const char* type, int narrow, int wide, int height, int human) {
    return line.cmd("B").num(x).comma().num(y).comma().num(ori).comma().text(type).comma().num(narrow).comma()
        .num(wide).comma().num(height).comma().ch(human).comma();
}

// Null gives false, so a caller that needs data tests for null itself, as data_field does.
bool holds_line_break(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }
bool bad_quoted_name(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n\"") != nullptr; }

// Pads to two digits: 7 gives 07, 42 stays 42. From 100 on it returns false with the line
// untouched.
bool variable_number(Line& line, int n) {
    if (n >= 100) return false;
    if (n <= 9) line.raw("0");
    line.num(n);
    return true;
}

}  // namespace krom

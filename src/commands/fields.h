// Pieces shared by the text and barcode families: the argument checks, the command head
// up to the data field, the letters, the two-digit variable numbers and the data rules.
#pragma once

#include "session/buffer.h"

namespace krom {

// A letter argument: the low byte of its slot, upper-cased as the C library does.
int upper_letter(int letter);

// x >= 0, y >= 0, ori 0..3, hor_factor and ver_factor 0..25.
bool text_numbers_ok(int x, int y, int ori, int hor_factor, int ver_factor);
// "A" x,y,ori,font,hor,ver,MODE, : everything before the data field.
Line& text_head(Line& line, int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode);

// x >= 0, y >= 0, ori 0..3, narrow, wide and height >= 1.
bool barcode_numbers_ok(int x, int y, int ori, int narrow, int wide, int height);
// "B" x,y,ori,type,narrow,wide,height,HUMAN, : everything before the data field.
Line& barcode_head(Line& line, int x, int y, int ori, const char* type, int narrow, int wide, int height, int human);

// A CR or LF inside a field would end the command line early and let the rest be read
// as printer commands.
bool holds_line_break(const char* s);
// A name or prompt written between double quotes (form, graphic and variable names,
// prompts): a CR or LF would end the line early, a '"' would end the quotes early and let
// the rest be read as further fields or commands.
bool bad_quoted_name(const char* s);

// Form variables are written "V" and two digits: 00..99; negative numbers as "0" and
// the number (so -1 gives 0-1). Numbers from 100 have no two-digit form: nothing is
// written and false returned.
bool variable_number(Line& line, int n);
inline bool has_variable_number(int n) { return n < 100; }

}  // namespace krom

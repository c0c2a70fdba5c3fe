// Label settings and the printer's working settings: N, q, Q, R, D, S, Z, J, U, O, I, Y.
#include <cstring>

#include "model.h"

namespace krompreview {

// Handles one line that sets printer state, chosen by its first letter, so s must not be empty.
// True means the line was dealt with, even when a bad value was only reported; false means it does
// not have the expected form and is left to the caller. A bad value leaves the earlier setting in
// force, and what is stored here is read later when fields are made and drawn.
bool Printer::State::setting(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    char c = s[0];
    switch (c) {
        case 'N':
            // A longer line that merely starts with N must not wipe the picture.
            if (s != "N") return false;
            image.clear();
            form_in_image = form_printed = false;
            return true;
        case 'q': {
            long long v;
            if (parse_number(s.substr(1), v) && v > 0) width = v;
            else report_line(off, ln, "q needs a label width in dots", s);
            return true;
        }
        case 'Q': {
            // Just the first field counts: Q400,24 sets the height to 400.
            auto f = split(s.substr(1), 3);
            long long v;
            if (parse_number(f[0], v) && v > 0) height = v;
            else report_line(off, ln, "Q needs a label length in dots", s);
            return true;
        }
        case 'R': {
            auto f = split(s.substr(1), 2);
            long long x, y;
            // Both numbers are checked before either is stored, so a bad R keeps the old point
            // whole. text() adds this point to later positions.
            if (f.size() == 2 && parse_number(f[0], x) && parse_number(f[1], y) && x >= 0 && y >= 0) {
                ref_x = x;
                ref_y = y;
            } else {
                report_line(off, ln, "R needs a reference point x,y", s);
            }
            return true;
        }
        case 'D':
        case 'S': {
            long long v;
            // The number is checked but not stored, as it does not change the picture.
            if (!parse_number(s.substr(1), v)) report_line(off, ln, std::string(1, c) + " needs a number", s);
            return true;
        }
        case 'Z':
            if (s == "ZT") turned = false;
            else if (s == "ZB") turned = true;
            else if (s != "ZS" && s != "ZN") report_line(off, ln, "unknown Z command", s);
            return true;
        case 'J':
            return s == "J" || s == "JF" || s == "JB";
        case 'U':
            return s == "U" || s == "UN" || s == "US";
        case 'O':  // options: nothing to draw
            // The search starts after the letter, so a bare O is accepted too.
            return s.find_first_not_of("DCNFPS,0123456789", 1) == std::string_view::npos;
        case 'I': {  // character set: bits, set, country
            auto f = split(s.substr(1), 3);
            long long bits;
            if (f.size() != 3 || !parse_number(f[0], bits)) return false;
            const CodePage* selected = code_page(static_cast<int>(bits), trim(f[1]));
            // An unknown set keeps the old one, so code_page_ stays usable for the message below.
            if (selected) code_page_ = selected;
            else report_line(off, ln, std::string("I selects no character set the printer has (7 with 0 to 8, 8 with 0 to 8 "
                                                  "or A to F); text stays in ") + code_page_->name, s);
            return true;
        }
        case 'Y': {  // serial settings: baud, parity, data bits, stop bits
            auto f = split(s.substr(1), 5);
            long long v;
            // Splitting allows for five fields so that a surplus one shows up and is refused.
            bool ok = f.size() == 4 && parse_number(f[0], v);
            if (ok) ok = f[1].size() == 1 && std::strchr("NEO", f[1][0]) && parse_number(f[2], v);
            return ok;
        }
        default:
            return false;
    }
}

}  // namespace krompreview

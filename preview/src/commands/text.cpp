// Text in the resident fonts and the soft fonts: the A line and its picture.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Turns a text line into a Field and later draws that field's characters. text() checks the
// parameters and drops the line with a message at the first bad one, then copies the font,
// reference point and character set in force, so later setting lines do not alter the field.
// render_text() makes the upright, magnified picture; position and rotation stay in the field for
// whoever places it.
void Printer::State::text(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    auto f = split(s.substr(1), 8);
    if (f.size() < 8) {
        report_line(off, ln, "A needs x,y,rotation,font,h,v,N|R,data", s);
        return;
    }
    Field fd;
    fd.kind = Field::Text;
    fd.command = "A";
    long long x, y, r, h, v;
    std::string font = trim(f[3]), mode = trim(f[6]);
    // A multiplier of 0 passes here and is raised to 1 further down.
    if (!parse_number(f[0], x) || !parse_number(f[1], y) || !parse_number(f[2], r) || r < 0 || r > 3 ||
        !parse_number(f[4], h) || !parse_number(f[5], v) || h < 0 || v < 0 || h > 25 || v > 25) {
        report_line(off, ln, "A has a bad position, rotation or multiplier", s);
        return;
    }
    if (mode != "N" && mode != "R") {
        report_line(off, ln, "A needs N or R (normal or reversed)", s);
        return;
    }
    if (font.size() == 1 && font[0] >= 'a' && font[0] <= 'z') {
        // The field shares ownership of the font, so deleting or replacing it later leaves this
        // text as it was.
        fd.soft = soft[font[0] - 'a'];
        fd.soft_name = font[0];
        if (!fd.soft) {
            warn_line(off, ln, std::string("soft font ") + font[0] + " is not in the printer", s);
            return;
        }
    } else {
        long long n;
        // resident_cell() answers width 0 for numbers outside 1 to 5, which serves as the range
        // check.
        if (!parse_number(font, n) || resident_cell(static_cast<int>(n), dpi).width == 0) {
            warn_line(off, ln, "A needs a font 1 to 5 or a soft font a to z", s);
            return;
        }
        fd.cell = resident_cell(static_cast<int>(n), dpi);
    }
    std::string error;
    if (!field_data(f[7], fd.data, error)) {
        report_line(off, ln, error, s);
        if (fd.data.empty()) return;  // what came before the fault is still printed
    }
    // With reference point 10,20, a text at 50,100 lands at 60,120.
    fd.x = x + ref_x;
    fd.y = y + ref_y;
    fd.rotation = static_cast<int>(r);
    fd.hmul = static_cast<int>(std::max(1LL, h));
    fd.vmul = static_cast<int>(std::max(1LL, v));
    fd.reverse = mode == "R";
    fd.page = code_page_;
    fd.offset = off;
    fd.line = ln;
    // s is only a view, so the field takes its own copy for later messages.
    fd.source = std::string(s);
    add_field(std::move(fd));
}

Bitmap Printer::State::render_text(Field& f, const std::string& text, std::string& error) {
    Bitmap out;
    if (f.soft) {
        std::string missing;
        out = render_soft(text, *f.soft, std::max(width, height) + 256, missing);
        // The flag keeps a field that is drawn again from repeating the message.
        if (!missing.empty() && !f.reported) {
            f.reported = true;
            report(f.offset, f.line, std::string("soft font ") + f.soft_name + " has no glyph for \"" +
                                         printable(missing) + "\": \"" + printable(f.source) + "\"");
        }
    } else {
        // Characters wholly outside the label are not drawn.
        std::size_t limit =
            static_cast<std::size_t>((std::max(width, height) + f.cell.width * f.hmul) /
                                     std::max(1, f.cell.width * f.hmul)) + 1;
        // The larger label side is used because the text may be turned. With a side of 800, cell
        // width 8 and multiplier 2, the limit is 816 / 16 + 1 = 52 characters.
        std::string_view shown = text;
        // Cutting before drawing keeps a very long text from making a huge picture.
        if (shown.size() > limit) shown = shown.substr(0, limit);
        out = render_resident(shown, f.cell, f.page ? *f.page : default_code_page(), error);
    }
    // A failed drawing is handed back as it is, with error telling the caller why.
    if (!error.empty()) return out;
    return magnify(out, f.hmul, f.vmul);
}

}  // namespace krompreview

// Upright lines and box outlines: the X, LO, LE and LW lines.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Parses box and line commands into fields and paints them as filled rectangles. Both parsers need
// every number to be present, add the reference point and append to the image buffer directly,
// since these fields have no data to evaluate. draw calls draw_box or draw_line for each label, in
// buffer order, which matters because XOR and white lines act on what is already there.
void Printer::State::box(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    auto f = split(s.substr(1), 5);
    long long v[5];
    bool ok = f.size() == 5;
    for (int k = 0; ok && k < 5; ++k) ok = parse_number(f[k], v[k]);
    if (!ok) {
        report_line(off, ln, "X needs x,y,thickness,x_end,y_end", s);
        return;
    }
    Field fd;
    fd.kind = Field::Box;
    fd.command = "X";
    // The corners may come in any order: x 100 with x_end 20 gives a left edge of 20 and a right
    // edge of 100.
    fd.x = std::min(v[0], v[3]) + ref_x;
    fd.y = std::min(v[1], v[4]) + ref_y;
    fd.x2 = std::max(v[0], v[3]) + ref_x;
    fd.y2 = std::max(v[1], v[4]) + ref_y;
    fd.thickness = v[2];
    fd.fixed = true;
    // The field is kept all the same; draw_box paints nothing for it.
    if (v[2] <= 0) report_line(off, ln, "X with a thickness below 1 draws nothing", s);
    fd.offset = off;
    fd.line = ln;
    fd.source = std::string(s);
    image.push_back(std::move(fd));
}

void Printer::State::line_cmd(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    auto f = split(s.substr(2), 4);
    long long v[4];
    bool ok = f.size() == 4;
    for (int k = 0; ok && k < 4; ++k) ok = parse_number(f[k], v[k]);
    if (!ok || v[2] < 0 || v[3] < 0) {
        report_line(off, ln, "L needs x,y,width,height", s);
        return;
    }
    Field fd;
    fd.kind = Field::Line;
    fd.command = std::string(s.substr(0, 2));
    // LO paints black, LE inverts and LW erases to white.
    fd.ink = s[1] == 'O' ? Ink::Black : s[1] == 'E' ? Ink::Xor : Ink::White;
    fd.x = v[0] + ref_x;
    fd.y = v[1] + ref_y;
    fd.w = v[2];
    fd.h = v[3];
    fd.fixed = true;
    fd.offset = off;
    fd.line = ln;
    fd.source = std::string(s);
    image.push_back(std::move(fd));
}

void Printer::State::draw_box(Bitmap& label, const Field& f, Item& item) {
    long long t = f.thickness;
    long long w = f.x2 - f.x, h = f.y2 - f.y;
    item.width = static_cast<int>(std::min<long long>(w, INT32_MAX));
    item.height = static_cast<int>(std::min<long long>(h, INT32_MAX));
    if (t > 0) {
        // When two edges meet or overlap, no inside is left and the box is filled. Width 10 with
        // thickness 5 is solid; width 20 with thickness 3 and enough height keeps 14 white
        // columns.
        if (2 * t >= w || 2 * t >= h) {
            fill(label, f.x, f.y, w, h, Ink::Black);
        } else {
            fill(label, f.x, f.y, w, t, Ink::Black);
            // x2 and y2 lie just past the box, so the far edges start t dots before them.
            fill(label, f.x, f.y2 - t, w, t, Ink::Black);
            fill(label, f.x, f.y, t, h, Ink::Black);
            fill(label, f.x2 - t, f.y, t, h, Ink::Black);
        }
    }
}

void Printer::State::draw_line(Bitmap& label, const Field& f, Item& item) {
    item.width = static_cast<int>(f.w);
    item.height = static_cast<int>(f.h);
    fill(label, f.x, f.y, f.w, f.h, f.ink);
}

}  // namespace krompreview

// Linear barcodes: the B line and its symbol.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Parses a B line into a barcode field and draws its bars at print time. The parser stores the
// checked parameters, with the resolution and code page in force at that moment, and add_field
// appends the field to the image buffer. On printing, render calls render_linear with the text
// evaluated for that label, so one field can give different bars on each set.
void Printer::State::barcode(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    // The ninth part takes the rest of the line, so commas within the quoted data survive.
    auto f = split(s.substr(1), 9);
    if (f.size() < 9) {
        report_line(off, ln, "B needs x,y,rotation,selector,narrow,wide,height,B|N,data", s);
        return;
    }
    long long x, y, r, n, w, h;
    std::string human = trim(f[7]);
    if (!parse_number(f[0], x) || !parse_number(f[1], y) || !parse_number(f[2], r) || r < 0 || r > 3 ||
        !parse_number(f[4], n) || !parse_number(f[5], w) || !parse_number(f[6], h) || n < 1 || w < 1 ||
        h < 1 || n > 100 || w > 100 || h > 100000) {
        report_line(off, ln, "B has a bad position, rotation, bar width or height", s);
        return;
    }
    if (human != "B" && human != "N") {
        report_line(off, ln, "B needs B or N (with or without the human-readable line)", s);
        return;
    }
    Field fd;
    fd.kind = Field::Barcode;
    fd.command = "B";
    fd.barcode.selector = trim(f[3]);
    fd.barcode.narrow = static_cast<int>(n);
    fd.barcode.wide = static_cast<int>(w);
    fd.barcode.height = static_cast<int>(h);
    fd.barcode.human = human == "B";
    fd.barcode.dpi = dpi;
    fd.barcode.page = code_page_;
    std::string error;
    if (!field_data(f[8], fd.data, error)) {
        report_line(off, ln, error, s);
        // Data that breaks off after at least one piece is reported but still printed from the
        // pieces read.
        if (fd.data.empty()) return;
    }
    fd.x = x + ref_x;
    fd.y = y + ref_y;
    fd.rotation = static_cast<int>(r);
    fd.offset = off;
    fd.line = ln;
    fd.source = std::string(s);
    add_field(std::move(fd));
}

Bitmap Printer::State::render_linear(Field& f, const std::string& text, std::string& error) {
    BarcodeRequest req = f.barcode;
    req.data = text;
    req.max_bytes = max_label_bytes;
    std::string shown;
    Bitmap out = render_barcode(req, error, shown);
    // A selector the printer does not have, or data the symbology cannot hold: the printer
    // takes the line and prints no barcode.
    if (!error.empty() && error.rfind("barcode of ", 0) != 0) {
        render_warning = true;
        // An unknown selector has nothing to do with the data, so its message stays as it is;
        // other failures name the selector and the data.
        if (error.rfind("unknown barcode selector", 0) != 0)
            error = "barcode " + printable(req.selector) + " cannot hold the data \"" + printable(text) + "\" (" + error + ")";
    }
    return out;
}

}  // namespace krompreview

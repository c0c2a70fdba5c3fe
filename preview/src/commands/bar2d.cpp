// Two-dimensional barcodes: the b line, MaxiCode and PDF417.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Turns a b line into a field of the image buffer and later draws its symbol. The parser checks
// the parameters, copies them into a MaxiCode or PDF417 request inside the field, and hands the
// field to add_field; no symbol is built yet. When a label is printed, render passes the evaluated
// text to render_maxi or render_pdf, which complete a copy of that request. Problems in the line
// are reported while parsing, problems with the data only when drawing.
void Printer::State::barcode2d(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    // The limit of 4 leaves the rest of the line, commas included, in head[3]; each kind splits
    // that rest in its own way.
    auto head = split(s.substr(1), 4);
    long long x, y;
    if (head.size() < 4 || !parse_number(head[0], x) || !parse_number(head[1], y)) {
        report_line(off, ln, "b needs x,y,M|P,...", s);
        return;
    }
    Field fd;
    // The reference point is added here, so a later change of it does not move fields already in
    // the buffer.
    fd.x = x + ref_x;
    fd.y = y + ref_y;
    fd.offset = off;
    fd.line = ln;
    fd.source = std::string(s);
    std::string kind = trim(head[2]);
    std::string error;
    if (kind == "M") {
        // "class,country,postal,data" in one pair of quotes
        std::vector<Piece> pieces;
        // Class, country and postal code are taken out of the text right here, so it must be one
        // literal; a variable or counter is refused.
        if (!field_data(head[3], pieces, error) || pieces.size() != 1 || pieces[0].kind != Piece::Literal) {
            report_line(off, ln, error.empty() ? "b M needs its data in one pair of quotes" : error, s);
            return;
        }
        auto parts = split(pieces[0].text, 4);
        long long cls, country;
        if (parts.size() < 4 || !parse_number(parts[0], cls) || !parse_number(parts[1], country) || cls < 0 ||
            country < 0) {
            report_line(off, ln, "b M needs class,country,postal code,data", s);
            return;
        }
        fd.kind = Field::Maxi;
        fd.command = "b";
        fd.maxi.service_class = static_cast<int>(cls);
        fd.maxi.country = static_cast<int>(country);
        fd.maxi.postal = trim(parts[2]);
        fd.maxi.dpi = dpi;
        Piece p;
        // Only the fourth part becomes field data. It may hold commas, since the split stops at 4.
        p.text = std::string(parts[3]);
        fd.data.push_back(std::move(p));
    } else if (kind == "P") {
        auto f = split(head[3], 11);
        long long v[10];
        bool ok = f.size() == 11;
        // Stops at the first bad number. The entries of v after it stay unset, which is why the
        // range tests below come behind !ok.
        for (int k = 0; ok && k < 10; ++k) ok = parse_number(f[k], v[k]);
        if (!ok || v[2] < 0 || v[2] > 8 || v[4] < 1 || v[4] > 100 || v[5] < 1 || v[5] > 1000 || v[9] < 0 ||
            v[9] > 3) {
            report_line(off, ln, "b P needs width,height,error level,compression,module,row height,rows,"
                                 "columns,truncate,rotation,data",
                        s);
            return;
        }
        fd.kind = Field::Pdf;
        fd.command = "b";
        fd.pdf.ecc = static_cast<int>(v[2]);
        fd.pdf.module_width = static_cast<int>(v[4]);
        fd.pdf.row_height = static_cast<int>(v[5]);
        fd.pdf.rows = static_cast<int>(v[6]);
        fd.pdf.columns = static_cast<int>(v[7]);
        fd.pdf.truncate = v[8] != 0;
        fd.rotation = static_cast<int>(v[9]);
        if (!field_data(f[10], fd.data, error)) {
            report_line(off, ln, error, s);
            // field_data keeps the pieces read before an error. With "AB"? the line is reported,
            // yet the symbol is still drawn from AB; with no piece at all the field is dropped.
            if (fd.data.empty()) return;
        }
    } else {
        report_line(off, ln, "b needs M (MaxiCode) or P (PDF417)", s);
        return;
    }
    add_field(std::move(fd));
}

Bitmap Printer::State::render_maxi(Field& f, const std::string& text, std::string& error) {
    // Works on a copy, so the field's stored parameters stay as parsed for the next label.
    MaxiRequest req = f.maxi;
    req.data = text;
    Bitmap out = render_maxicode(req, error);
    if (!error.empty()) {
        render_warning = true;
        error = "MaxiCode cannot hold the data \"" + printable(text) + "\" (" + error + ")";
    }
    return out;
}

Bitmap Printer::State::render_pdf(Field& f, const std::string& text, std::string& error) {
    Pdf417Request req = f.pdf;
    req.data = text;
    req.max_bytes = max_label_bytes;
    Bitmap out = render_pdf417(req, error);
    // A size error passes through unchanged and is not marked as a warning; other errors are, and
    // get the data added. The test relies on the words "too large" in the message of
    // render_pdf417.
    if (!error.empty() && error.find("too large") == std::string::npos) {
        render_warning = true;
        error = "PDF417 cannot hold the data \"" + printable(text, 40) + "\" (" + error + ")";
    }
    return out;
}

}  // namespace krompreview

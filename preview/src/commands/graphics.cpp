// Stored graphics: the GM download, GG placement and GK deletion.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Keeps downloaded pictures by name and places them on labels. graphic_store reads the GM header
// and switches the input mode to take graphic_left bytes; store_graphic then decodes the collected
// bytes and puts the picture in graphics. A GG line adds a field that shares the picture, so
// storing or deleting that name later leaves fields already placed unchanged.
void Printer::State::store_graphic() {
    mode = Mode::Lines;
    Bitmap bm;
    std::string error;
    if (decode_pcx(graphic_bytes.data(), graphic_bytes.size(), max_label_bytes, bm, error)) {
        warn_graphic_in_use(graphic_name, "is stored again", binary_offset, binary_line);
        // Puts a new object under the name instead of writing into the old one, which placed
        // fields may still hold.
        graphics[graphic_name] = std::make_shared<const Bitmap>(std::move(bm));
    } else {
        report(binary_offset, binary_line, "graphic \"" + printable(graphic_name) + "\" not stored: " + error);
    }
    graphic_bytes.clear();
    // clear alone keeps the capacity; this asks for the memory of a large download to be given
    // back.
    graphic_bytes.shrink_to_fit();
}

void Printer::State::graphic_store(std::string_view l, std::uint64_t off, std::uint32_t ln) {
    // GM"NAME"size, then exactly size bytes
    std::string_view rest = l.substr(2);
    // For GM"LOGO"1024 the quotes are at 0 and 5, so the name is LOGO and the size 1024. A comma
    // between name and size is accepted too.
    std::size_t q1 = rest.find('"'), q2 = q1 == std::string_view::npos ? q1 : rest.find('"', q1 + 1);
    long long size = 0;
    std::string_view num = q2 == std::string_view::npos ? std::string_view() : rest.substr(q2 + 1);
    if (!num.empty() && num.front() == ',') num.remove_prefix(1);
    // At most 18 digits, so stoll cannot overflow.
    bool digits = !num.empty() && num.size() <= 18 && num.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) size = std::stoll(std::string(num));
    if (q1 != 0 || q2 == std::string_view::npos || !digits) {
        report_line(off, ln, "GM needs a quoted name and a byte count", l);
        return;
    }
    if (static_cast<unsigned long long>(size) > kMaxGraphic) {
        report_line(off, ln, "GM size " + std::to_string(size) + " is beyond the printer's " +
                                 std::to_string(kMaxGraphic) + " bytes; the bytes that follow are read as commands",
                    l);
        return;
    }
    graphic_name = std::string(rest.substr(1, q2 - 1));
    graphic_left = static_cast<std::uint64_t>(size);
    graphic_bytes.clear();
    binary_offset = off;
    binary_line = ln;
    // No bytes will follow to end the download, so it ends at once.
    if (size == 0) {
        store_graphic();
        return;
    }
    // Reserves at most 1 MiB up front; a large size in the header alone costs no more memory than
    // that.
    graphic_bytes.reserve(static_cast<std::size_t>(std::min<long long>(size, 1 << 20)));
    mode = Mode::Graphic;
}

void Printer::State::graphic_place(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    auto f = split(s.substr(2), 3);
    long long x, y;
    std::string name;
    if (f.size() != 3 || !parse_number(f[0], x) || !parse_number(f[1], y) || !quoted_name(f[2], name)) {
        report_line(off, ln, "GG needs x,y,\"NAME\"", s);
        return;
    }
    auto it = graphics.find(name);
    if (it == graphics.end()) {
        report_line(off, ln, "graphic \"" + printable(name) + "\" is not in the printer", s);
        return;
    }
    Field fd;
    fd.kind = Field::Graphic;
    fd.command = "GG";
    fd.x = x + ref_x;
    fd.y = y + ref_y;
    fd.name = name;
    fd.graphic = it->second;
    // Set by hand, as this field has no pieces and does not go through add_field.
    fd.fixed = true;
    fd.offset = off;
    fd.line = ln;
    fd.source = std::string(s);
    image.push_back(std::move(fd));
}

void Printer::State::graphic_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    std::string name;
    if (!quoted_name(s.substr(2), name)) {
        report_line(off, ln, "GK needs a quoted name", s);
        return;
    }
    // The name * stands for all graphics, here as in the warning.
    warn_graphic_in_use(name, "is deleted", off, ln);
    if (name == "*") graphics.clear();
    else graphics.erase(name);
}

void Printer::State::draw_graphic(Bitmap& label, const Field& f, Item& item) {
    item.width = f.graphic->width;
    item.height = f.graphic->height;
    item.text = f.name;
    place(label, *f.graphic, f.x, f.y, 0, Ink::Black);
}

}  // namespace krompreview

// Printing: P and PA draw the image buffer's fields onto each label.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// The field's picture before its turn; empty when nothing is drawn.
Bitmap Printer::State::render(Field& f, const std::string& text) {
    std::string error;
    Bitmap out;
    // The render functions only ever set this flag, so a value left by the field before must be
    // cleared.
    render_warning = false;
    switch (f.kind) {
        case Field::Text: out = render_text(f, text, error); break;
        case Field::Barcode: out = render_linear(f, text, error); break;
        case Field::Maxi: out = render_maxi(f, text, error); break;
        case Field::Pdf: out = render_pdf(f, text, error); break;
        default: break;
    }
    // One flag serves all messages about drawing the field, so a run of many labels reports a
    // faulty field once.
    if (!error.empty() && !f.reported) {
        f.reported = true;
        report(f.offset, f.line, error + ": \"" + printable(f.source) + "\"", render_warning);
    }
    // Checks the finished picture as well; one over the bound is replaced by an empty bitmap, and
    // nothing is drawn.
    if (static_cast<unsigned long long>(out.stride()) * out.height > max_label_bytes) {
        if (!f.reported) {
            f.reported = true;
            report(f.offset, f.line, "field too large to draw: \"" + printable(f.source) + "\"");
        }
        return Bitmap();
    }
    return out;
}

// Paints one field and records it in the label's items. Boxes, lines and graphics paint
// themselves; the other kinds have their pieces joined to text, rendered and placed. The field is
// not const because the cached picture and the flags for messages already given are kept in it
// between labels.
void Printer::State::draw(Bitmap& label, Field& f, const std::tm& now, Label& meta) {
    Item item;
    item.command = f.command;
    // Positions are long long and may lie far outside int, so they are clamped for the record;
    // painting uses the full values.
    item.x = static_cast<int>(std::clamp<long long>(f.x, INT32_MIN, INT32_MAX));
    item.y = static_cast<int>(std::clamp<long long>(f.y, INT32_MIN, INT32_MAX));
    switch (f.kind) {
        case Field::Box: draw_box(label, f, item); break;
        case Field::Line: draw_line(label, f, item); break;
        case Field::Graphic: draw_graphic(label, f, item); break;
        default: {
            std::string text;
            for (const auto& p : f.data) {
                text += value_of(p, now, &meta.counters);
                if ((p.kind == Piece::Variable || p.kind == Piece::Counter) && !f.reported && !defs.count(p.text)) {
                    f.reported = true;
                    report(f.offset, f.line, p.text + " is not defined; it prints empty: \"" + printable(f.source) + "\"");
                }
            }
            Bitmap pic;
            // Only fields without variables, counters, date or time are cached. A failed render is
            // cached too, so it is not tried again on every label.
            if (f.cache_valid) {
                pic = f.cached;
            } else {
                pic = render(f, text);
                if (f.fixed) {
                    f.cached = pic;
                    f.cache_valid = true;
                }
            }
            // text as the character set reads it; barcode data as its bytes
            item.text = f.kind == Field::Text && !f.soft ? to_utf8(text, f.page ? *f.page : default_code_page()) : text;
            long long a[4];
            // Fills a with left, top, width and height after rotation; these replace the unrotated
            // position in the item.
            placed_area(pic, f.x, f.y, f.rotation, a);
            item.x = static_cast<int>(std::clamp<long long>(a[0], INT32_MIN, INT32_MAX));
            item.y = static_cast<int>(std::clamp<long long>(a[1], INT32_MIN, INT32_MAX));
            item.width = static_cast<int>(a[2]);
            item.height = static_cast<int>(a[3]);
            // Inverting the area and then the picture's own dots leaves white characters on black
            // where the label was white.
            if (f.reverse) {
                fill(label, a[0], a[1], a[2], a[3], Ink::Xor);
                place(label, pic, f.x, f.y, f.rotation, Ink::Xor);
            } else {
                place(label, pic, f.x, f.y, f.rotation, Ink::Black);
            }
            break;
        }
    }
    item.offset = f.offset;
    item.line = f.line;
    // Must follow the switch, since it reads the final position and size from the item.
    warn_off_label(f, item, label);
    meta.items.push_back(std::move(item));
}

// A field the label does not wholly hold: the printer prints what falls on the label, or
// nothing, and says nothing.
void Printer::State::warn_off_label(Field& f, const Item& item, const Bitmap& label) {
    if (f.warned_off || item.width <= 0 || item.height <= 0) return;
    if (f.kind == Field::Box && f.thickness <= 0) return;
    // x1 and y1 lie one past the last dot. On a label 800 wide, a field at 790 with width 20 ends
    // at 810 and is cut; one starting at 800 is wholly off. The message names the last covered
    // dot, here 809.
    long long x0 = item.x, y0 = item.y, x1 = x0 + item.width, y1 = y0 + item.height;
    bool wholly = x1 <= 0 || y1 <= 0 || x0 >= label.width || y0 >= label.height;
    bool partly = x0 < 0 || y0 < 0 || x1 > label.width || y1 > label.height;
    if (!wholly && !partly) return;
    f.warned_off = true;
    std::string where = "it covers x " + std::to_string(x0) + " to " + std::to_string(x1 - 1) + ", y " +
                        std::to_string(y0) + " to " + std::to_string(y1 - 1) + "; the label is " +
                        std::to_string(label.width) + " x " + std::to_string(label.height) + " dots";
    warn(f.offset, f.line, std::string(wholly ? "field wholly off the label, not printed (" : "field partly off the label, cut (") +
                               where + "): \"" + printable(f.source) + "\"");
}

// Looks through the image buffer for a placed graphic of that name and warns about the first one
// only, however many there are.
void Printer::State::warn_graphic_in_use(const std::string& name, const char* what, std::uint64_t off,
                                          std::uint32_t ln) {
    for (const auto& f : image) {
        if (f.kind != Field::Graphic || (name != "*" && f.name != name)) continue;
        warn(off, ln, "graphic \"" + printable(f.name) + "\" " + what + " while this label still places it (GG on line " +
                          std::to_string(f.line) + "); the model prints the picture placed, a printer may print "
                          "another or none");
        return;
    }
}

// Describes a label in one line: number, size, fields by kind and the values used. Kinds follow
// the order of the table, not of drawing, so two boxes and a barcode read "1 barcode, 2 boxes".
std::string Printer::State::summary(const Label& l) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"A", "text"}, {"B", "barcode"}, {"b", "2-D barcode"}, {"X", "box"},
        {"LO", "line"}, {"LE", "XOR line"}, {"LW", "white line"}, {"GG", "graphic"}};
    char head[160];
    std::snprintf(head, sizeof head, "label %llu: %d x %d dots (%.2f x %.2f in) at %d dpi%s",
                  static_cast<unsigned long long>(printed), l.width, l.height, l.width / double(l.dpi),
                  l.height / double(l.dpi), l.dpi, l.turned ? ", turned" : "");
    std::string s = head;
    std::string drawn;
    for (const auto& [cmd, word] : kinds) {
        int n = 0;
        for (const auto& it : l.items) n += it.command == cmd;
        if (!n) continue;
        drawn += drawn.empty() ? "" : ", ";
        drawn += std::to_string(n) + " " + word + (n > 1 && std::strcmp(word, "box") == 0 ? "es" : n > 1 ? "s" : "");
    }
    s += drawn.empty() ? "; blank" : "; " + drawn;
    for (const auto& [name, value] : l.counters) s += "; " + name + "=" + printable(value, 40);
    return s;
}

// Draws the buffer once per set and hands on each set's copies. Leaving early, on the time budget
// or when hand_on returns false, skips the counter step and the clearing of the form below.
void Printer::State::print(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth) {
    bool auto_print = s.substr(0, 2) == "PA";
    auto f = split(s.substr(auto_print ? 2 : 1), 2);
    long long sets = 1, copies = 1;
    // A missing copy count stays 1, so P3 means three sets of one label.
    if (!parse_number(f[0], sets) || (f.size() > 1 && !parse_number(f[1], copies)) || sets < 1 || copies < 1) {
        report_line(off, ln, "P needs the number of label sets [and copies], each 1 or more", s);
        return;
    }
    // A recall still waiting for data must fill the buffer before anything is drawn. It comes
    // before the size is read because the form's lines run as commands.
    if (recalled) run_recalled(depth);
    // The cap keeps the product below from overflowing, whatever size was set.
    long long w = std::min<long long>(width, 1 << 20), h = std::min<long long>(height, 1 << 20);
    // Rows are padded to whole bytes: 812 dots take 102 bytes, so 1218 rows need 124236.
    unsigned long long label_bytes = static_cast<unsigned long long>((w + 7) / 8) * static_cast<unsigned long long>(h);
    if (label_bytes > max_label_bytes) {
        report_line(off, ln, "label of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " dots is beyond the memory bound; nothing printed",
                    s);
        return;
    }
    unsigned long long total = static_cast<unsigned long long>(sets) * static_cast<unsigned long long>(copies);
    // The larger of 1 and the size avoids a division by zero for an empty label. A budget of
    // 1000000 bytes holds 8 labels of 124236.
    unsigned long long fit = print_budget / std::max(1ULL, label_bytes);
    if (total > fit) {
        report_line(off, ln, "only " + std::to_string(fit) + " of the " + std::to_string(total) +
                                 " labels are drawn (memory bound)",
                    s);
    }
    unsigned long long made = 0;
    for (long long set = 0; set < sets && made < fit; ++set) {
        if (over_budget()) return;
        // Read once per set, so all fields and copies of a set show the same time.
        std::tm now = clock_now();
        Label label;
        label.width = static_cast<int>(w);
        label.height = static_cast<int>(h);
        label.dpi = dpi;
        label.offset = off;
        label.turned = turned;
        Bitmap pic(label.width, label.height);
        for (auto& fd : image) draw(pic, fd, now, label);
        // Turned only after all fields are painted, so positions and the off-label checks refer to
        // the label as written.
        if (turned) pic = turn_half(pic);
        label.bits = std::move(pic.bits);
        for (long long c = 0; c < copies && made < fit; ++c, ++made) {
            // a long run of copies stops at the time budget as a long stream does
            if (c > 0 && over_budget()) return;
            print_budget -= label_bytes;
            // Counted before summary runs, because summary prints this number.
            ++printed;
            label.summary = summary(label);
            // each copy is handed on as it is made, so the caller bounds what it keeps
            if (!hand_on(c + 1 == copies ? std::move(label) : Label(label))) return;
        }
        // every counter steps once a set
        for (auto& [name, d] : defs)
            if (d.counter) d.value = step_value(d.value, d.step);
    }
    // PA prints from inside the form; the P that follows a recall still finds its label.
    if (form_in_image && !auto_print) {
        // After P the form's fields are gone, so the next label starts empty. Fields sent outside
        // a form stay in the buffer and print again with the next P.
        image.clear();
        form_in_image = form_printed = false;
    } else if (form_in_image) {
        // Keeps the fields for a following P, but lets the next recall clear them first.
        form_printed = true;
    }
}

}  // namespace krompreview

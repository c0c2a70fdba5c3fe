// Soft fonts: the ES download (its binary glyph records) and EK deletion.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Receives a binary font download one byte at a time. Bytes gather in font_bytes until font_need
// of them are there, then font_byte() takes them as the header, a glyph record's head or a glyph's
// rows; font_name and font_code tell which stage it is. The font is built apart and enters the
// soft table when the download ends, so start_soft_font() has to run before the first byte.
void Printer::State::start_soft_font() {
    mode = Mode::SoftFont;
    pending.clear();
    binary_offset = pending_offset;
    binary_line = pending_line;
    font_bytes.clear();
    font = std::make_shared<SoftFont>();
    font_name = 0;
    font_need = 5;  // name, quote, count, 0, height
    font_code = -1;
    font_tail = false;
}

void Printer::State::end_soft_font() {
    // The finished font replaces an older one of the same letter here. Fields already made hold
    // their own reference to the old font.
    if (font_name >= 'a' && font_name <= 'z' && font) soft[font_name - 'a'] = font;
    font.reset();
    mode = Mode::Lines;
}

void Printer::State::font_byte(std::uint8_t b) {
    if (font_tail) {  // the CR LF that ends the download
        if (b == '\n') end_soft_font();
        else if (b != '\r') {
            // This byte already belongs to the next line, so it goes into pending with its own
            // offset instead of being lost.
            end_soft_font();
            pending_offset = bytes - 1;
            pending_line = line;
            pending.push_back(static_cast<char>(b));
        }
        return;
    }
    font_bytes.push_back(b);
    if (font_need && font_bytes.size() < font_need) return;
    if (font_code < 0 && font_name == 0) {
        // header: n " count 0 height
        font_name = static_cast<char>(font_bytes[0]);
        if (font_name < 'a' || font_name > 'z' || font_bytes[1] != '"') {
            report(binary_offset, binary_line, "ES needs a font name a to z in quotes: \"" +
                                                   printable(std::string(font_bytes.begin(), font_bytes.end())) +
                                                   "\"; the line is skipped");
            font_name = 0;
            // The half-made font is dropped; one stored earlier under that letter stays.
            font.reset();
            mode = Mode::Lines;
            // the rest of this line is no download
            overlong = std::find(font_bytes.begin(), font_bytes.end(), '\n') == font_bytes.end();
            return;
        }
        // The count in byte 2 is not used: a control byte in place of a glyph code ends the
        // records.
        font->height = font_bytes[4];
        font_bytes.clear();
        // One byte is enough to tell a new record from the end of the download.
        font_need = 1;
        return;
    }
    if (font_code < 0) {
        if (font_bytes.size() == 1 && font_bytes[0] < 0x20) {
            // no further record: CR LF ends the download
            font_bytes.clear();
            if (b == '\n') end_soft_font();
            else font_tail = true;
            return;
        }
        if (font_bytes.size() < 3) {
            // The byte is kept, and two more complete the head: code, width, bytes per row.
            font_need = 3;
            return;
        }
        font_code = font_bytes[0];
        font_width = font_bytes[1];
        font_row_bytes = std::max<int>(1, font_bytes[2]);
        font_bytes.clear();
        // For example, 2 bytes a row at height 24 means waiting for 48 bytes.
        font_need = static_cast<std::size_t>(font_row_bytes) * font->height;
        // Rows have at least one byte, so this happens only with height 0; the record then has no
        // rows and adds no glyph.
        if (font_need == 0) {
            font_code = -1;
            font_need = 1;
        }
        return;
    }
    // a glyph's rows are complete
    SoftGlyph& g = font->glyphs[font_code];
    g.width = font_width;
    g.bitmap = Bitmap(font_width, font->height);
    // Dots past the row's bytes stay white. With 2 bytes a row, dot x 10, y 3 is bit 5 of byte 7.
    for (int y = 0; y < font->height; ++y)
        for (int x = 0; x < font_width && x < font_row_bytes * 8; ++x)
            if ((font_bytes[static_cast<std::size_t>(y) * font_row_bytes + x / 8] >> (7 - x % 8)) & 1)
                g.bitmap.set(x, y);
    font->present[font_code] = true;
    font_bytes.clear();
    // Back to waiting for a record; a repeated code overwrites the earlier glyph.
    font_code = -1;
    font_need = 1;
}

void Printer::State::font_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    std::string name;
    // Anything but "*" must be a single letter a to z, which keeps the index below within 0 to 25.
    if (!quoted_name(s.substr(2), name) || (name != "*" && (name.size() != 1 || name[0] < 'a' || name[0] > 'z'))) {
        report_line(off, ln, "EK needs a quoted font name a to z or \"*\"", s);
        return;
    }
    if (name == "*") soft.fill(nullptr);
    else soft[name[0] - 'a'] = nullptr;
}

}  // namespace krompreview

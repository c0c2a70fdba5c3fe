// The printer model: splits the stream into command lines and binary downloads, keeps the
// image buffer as the list of fields drawn since N, and draws them at each P.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "internal.h"
#include "krompreview/preview.h"

namespace krompreview {

using namespace detail;

namespace {

constexpr std::size_t kDefaultMaxLabelBytes = 64u << 20;   // one label picture
constexpr std::size_t kMaxLine = 1u << 20;                 // one command line
constexpr std::size_t kMaxGraphic = 64u << 20;             // one GM download
constexpr std::size_t kMaxMessages = 10000;                // kept until take_messages()
constexpr std::size_t kPrintLabels = 8;                    // label pictures' worth one line may make
constexpr int kMaxFormDepth = 8;                           // forms recalling forms
constexpr long long kMaxFormSteps = 100000;                // form lines run for one line of input
constexpr long long kMaxNumber = 1000000000;

// One piece of a field's data: literal text, or a value the printer fills in.
struct Piece {
    enum Kind { Literal, Variable, Counter, Date, Time } kind = Literal;
    std::string text;   // literal text, the name (V00, C1), or the date or time format
    long long start = -1, count = -1;
};

struct Field {
    enum Kind { Text, Barcode, Maxi, Pdf, Box, Line, Graphic } kind = Text;
    std::string command;
    long long x = 0, y = 0;
    int rotation = 0;
    // text
    Cell cell{0, 0};
    std::shared_ptr<const SoftFont> soft;
    char soft_name = 0;
    int hmul = 1, vmul = 1;
    bool reverse = false;
    std::vector<Piece> data;
    // barcodes
    BarcodeRequest barcode;
    MaxiRequest maxi;
    Pdf417Request pdf;
    // boxes and lines
    long long thickness = 0, x2 = 0, y2 = 0, w = 0, h = 0;
    Ink ink = Ink::Black;
    // graphics
    std::string name;
    std::shared_ptr<const Bitmap> graphic;
    // where it came from, for messages while printing
    std::uint64_t offset = 0;
    std::uint32_t line = 0;
    std::string source;
    bool reported = false;
    // a field without printer values is drawn once
    bool fixed = false;
    bool cache_valid = false;
    Bitmap cached;
};

struct Definition {
    bool counter = false;
    long long length = 0;
    char justify = 'N';
    long long step = 0;
    std::string value;
    bool has_value = false;
};

struct StoredLine {
    std::string text;
    std::uint64_t offset;
    std::uint32_t line;
};

bool parse_number(std::string_view s, long long& v) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return false;
    bool neg = false;
    if (s.front() == '-' || s.front() == '+') {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > kMaxNumber) return false;
    }
    v = neg ? -n : n;
    return true;
}

// Splits at commas, at most max_fields - 1 times: the last field keeps the rest of the line.
std::vector<std::string_view> split(std::string_view s, std::size_t max_fields) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < max_fields) {
        std::size_t c = s.find(',');
        if (c == std::string_view::npos) break;
        out.push_back(s.substr(0, c));
        s.remove_prefix(c + 1);
    }
    out.push_back(s);
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// A quoted name ("LOGO") with optional spaces around it; false when it is not quoted.
bool quoted_name(std::string_view s, std::string& name) {
    std::string t = trim(s);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    name = t.substr(1, t.size() - 2);
    return true;
}

long long step_of(std::string_view s) {
    // "+1", "-10", and steps with several signs as "+1+2"
    long long total = 0, cur = 0;
    int sign = 1;
    bool any = false;
    for (char c : s) {
        if (c == '+' || c == '-') {
            if (any) total += sign * cur;
            cur = 0;
            any = true;
            sign = c == '-' ? -1 : 1;
        } else if (c >= '0' && c <= '9') {
            any = true;
            cur = std::min(cur * 10 + (c - '0'), kMaxNumber);
        }
    }
    return total + sign * cur;
}

// Steps the digits at the end of a counter value, keeping their number: a counter of four
// digits runs from 9999 on to 0000, as on the printer's counter.
std::string step_value(const std::string& value, long long step) {
    std::size_t end = value.size(), begin = end;
    while (begin > 0 && value[begin - 1] >= '0' && value[begin - 1] <= '9' && end - begin < 18) --begin;
    if (begin == end || step == 0) return value;
    std::size_t digits = end - begin;
    long long modulus = 1;
    for (std::size_t i = 0; i < digits; ++i) modulus *= 10;
    long long n = std::stoll(value.substr(begin));
    n = ((n + step % modulus) % modulus + modulus) % modulus;
    std::string text = std::to_string(n);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return value.substr(0, begin) + text;
}

std::string justify(std::string value, long long length, char how) {
    if (length <= 0) return value;
    auto len = static_cast<std::size_t>(std::min<long long>(length, 4096));
    if (value.size() > len) value.resize(len);
    std::size_t pad = len - value.size();
    switch (how) {
        case 'L': return value + std::string(pad, ' ');
        case 'R': return std::string(pad, ' ') + value;
        case 'C': return std::string(pad / 2, ' ') + value + std::string(pad - pad / 2, ' ');
        default: return value;
    }
}

std::string format_clock(const std::string& format, const std::tm& t, bool date) {
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char buf[16];
    std::string out;
    bool twelve = !date && !format.empty() && format.back() == '+';
    std::string f = twelve ? format.substr(0, format.size() - 1) : format;
    for (std::size_t i = 0; i < f.size();) {
        auto two = [&](int v) {
            std::snprintf(buf, sizeof buf, "%02d", v);
            out += buf;
        };
        if (date && f.compare(i, 2, "y2") == 0) two(t.tm_year % 100), i += 2;
        else if (date && f.compare(i, 2, "y4") == 0) out += std::to_string(t.tm_year + 1900), i += 2;
        else if (date && f.compare(i, 2, "me") == 0) out += months[t.tm_mon % 12], i += 2;
        else if (date && f.compare(i, 2, "mn") == 0) two(t.tm_mon + 1), i += 2;
        else if (date && f.compare(i, 2, "dd") == 0) two(t.tm_mday), i += 2;
        else if (!date && f[i] == 'h') two(twelve ? (t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12) : t.tm_hour), ++i;
        else if (!date && f[i] == 'm') two(t.tm_min), ++i;
        else if (!date && f[i] == 's') two(t.tm_sec), ++i;
        else out += f[i++];
    }
    if (twelve) out += t.tm_hour < 12 ? " AM" : " PM";
    return out;
}

}  // namespace

struct Printer::State {
    Options options;
    int dpi = 203;
    std::size_t max_label_bytes = kDefaultMaxLabelBytes;

    // Position in the stream.
    std::uint64_t bytes = 0;
    std::uint32_t line = 1;

    // What the stream reader is in the middle of.
    enum class Mode { Lines, Graphic, SoftFont } mode = Mode::Lines;
    std::string pending;
    std::uint64_t pending_offset = 0;
    std::uint32_t pending_line = 1;
    bool overlong = false;
    // a GM download
    std::string graphic_name;
    std::uint64_t graphic_left = 0;
    std::vector<std::uint8_t> graphic_bytes;
    std::uint64_t binary_offset = 0;
    std::uint32_t binary_line = 0;
    // an ES download: its header, then records of code, width, bytes a row and rows
    std::vector<std::uint8_t> font_bytes;
    std::shared_ptr<SoftFont> font;
    char font_name = 0;
    std::size_t font_need = 0;
    int font_code = -1, font_width = 0, font_row_bytes = 0;
    bool font_tail = false;

    // Label settings.
    long long width = 0, height = 0, ref_x = 0, ref_y = 0;
    bool turned = false;
    std::string date_format = "y4-mn-dd", time_format = "h:m:s";

    // The image buffer and the printer's memory. A recalled form's label is cleared once it
    // is printed, so the next recall starts on a clean label.
    std::vector<Field> image;
    bool form_in_image = false;
    bool form_printed = false;  // the form's label was printed (by PA) and is still there
    std::map<std::string, std::shared_ptr<const Bitmap>> graphics;
    std::map<std::string, std::vector<StoredLine>> forms;
    std::array<std::shared_ptr<const SoftFont>, 26> soft{};
    std::map<std::string, Definition> defs;

    // A form being stored (FS ... FE).
    bool storing = false;
    std::string storing_name;
    std::vector<StoredLine> storing_lines;

    // A recalled form waiting for its data (FR, ?, one line per prompt).
    bool recalled = false;
    std::string recall_name;
    std::vector<std::string> prompts;
    std::vector<std::string> answers;
    bool in_data = false;
    std::uint64_t recall_offset = 0;
    std::uint32_t recall_line = 0;

    std::vector<Message> messages;
    std::size_t suppressed = 0;
    std::vector<Label> out;
    std::uint64_t printed = 0;

    // Work that one line of input may cause through forms and P.
    long long form_steps = 0;
    unsigned long long print_budget = 0;

    // The time budget of the current feed().
    bool budget_on = false;
    bool stopped = false;
    std::chrono::steady_clock::time_point deadline;

    explicit State(const Options& o) : options(o) {
        dpi = o.dpi == 300 ? 300 : 203;
        if (o.max_label_bytes) max_label_bytes = o.max_label_bytes;
        width = 4 * dpi;
        height = 6 * dpi;
    }

    void report(std::uint64_t offset, std::uint32_t ln, std::string text) {
        if (messages.size() >= kMaxMessages) {
            ++suppressed;
            return;
        }
        messages.push_back({offset, ln, std::move(text)});
    }
    void report_line(std::uint64_t offset, std::uint32_t ln, const std::string& what, std::string_view l) {
        report(offset, ln, what + ": \"" + printable(l) + "\"");
    }

    // ---- the stream ----------------------------------------------------------------------

    void feed(const std::uint8_t* data, std::size_t size) {
        std::size_t i = 0;
        std::size_t since_check = 0;
        while (i < size) {
            if (budget_on && since_check >= 4096) {
                since_check = 0;
                if (over_budget()) return;
            }
            if (stopped) return;
            switch (mode) {
                case Mode::Graphic: {
                    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(graphic_left, size - i));
                    count_lines(data + i, take);
                    graphic_bytes.insert(graphic_bytes.end(), data + i, data + i + take);
                    i += take;
                    bytes += take;
                    since_check += take;
                    graphic_left -= take;
                    if (graphic_left == 0) store_graphic();
                    break;
                }
                case Mode::SoftFont: {
                    std::uint8_t b = data[i++];
                    advance(b);
                    ++since_check;
                    font_byte(b);
                    break;
                }
                case Mode::Lines: {
                    // Find the end of the line in bulk.
                    const std::uint8_t* lf = static_cast<const std::uint8_t*>(std::memchr(data + i, '\n', size - i));
                    std::size_t end = lf ? static_cast<std::size_t>(lf - data) : size;
                    if (pending.empty() && !overlong) {
                        pending_offset = bytes;
                        pending_line = line;
                    }
                    // A soft-font download begins ES" and then carries binary bytes.
                    std::size_t before = pending.size();
                    std::size_t room = kMaxLine - std::min(kMaxLine, pending.size());
                    std::size_t take = std::min(end - i, room);
                    if (!overlong) pending.append(reinterpret_cast<const char*>(data + i), take);
                    if (!overlong && pending.size() >= 3 && before < 3 && pending.compare(0, 3, "ES\"") == 0) {
                        std::size_t used = 3 - before;
                        bytes += used;
                        i += used;
                        since_check += used;
                        start_soft_font();
                        break;
                    }
                    if (!overlong && end - i > room) {
                        overlong = true;
                        report(pending_offset, pending_line, "line longer than " + std::to_string(kMaxLine) +
                                                                 " bytes skipped: \"" + printable(pending) + "\"");
                        pending.clear();
                    }
                    bytes += end - i;
                    since_check += end - i;
                    i = end;
                    if (lf) {
                        ++i;
                        ++bytes;
                        ++line;
                        ++since_check;
                        end_of_line();
                    }
                    break;
                }
            }
        }
    }

    void advance(std::uint8_t b) {
        ++bytes;
        if (b == '\n') ++line;
    }
    void count_lines(const std::uint8_t* p, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (p[k] == '\n') ++line;
    }

    bool over_budget() {
        if (!budget_on || stopped) return stopped;
        if (std::chrono::steady_clock::now() < deadline) return false;
        stopped = true;
        report(bytes, line, "stopped: the time budget of " + std::to_string(options.time_budget.count()) +
                                " ms is used up; the rest of this input is not rendered");
        return true;
    }

    void end_of_line() {
        if (overlong) {
            overlong = false;
            pending.clear();
            return;
        }
        std::string l;
        l.swap(pending);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        command(l, pending_offset, pending_line, 0);
    }

    void finish() {
        if (mode == Mode::Graphic) {
            report(binary_offset, binary_line,
                   "graphic \"" + printable(graphic_name) + "\" is cut short: " +
                       std::to_string(graphic_bytes.size()) + " of " +
                       std::to_string(graphic_bytes.size() + graphic_left) + " bytes arrived; not stored");
            graphic_bytes.clear();
            graphic_bytes.shrink_to_fit();
            mode = Mode::Lines;
        } else if (mode == Mode::SoftFont) {
            if (font_code >= 0 || font_need) {
                report(binary_offset, binary_line, std::string("soft font \"") + (font_name ? font_name : '?') +
                                                       "\" is cut short; the glyphs that arrived are kept");
            }
            end_soft_font();
        } else if (!pending.empty() && !overlong) {
            std::string l;
            l.swap(pending);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            command(l, pending_offset, pending_line, 0);
        }
        pending.clear();
        overlong = false;
        if (storing) {
            report(bytes, line, "form \"" + printable(storing_name) + "\" has no FE; it is not stored");
            storing = false;
            storing_lines.clear();
        }
        if (recalled && in_data) {
            report(recall_offset, recall_line, "form \"" + printable(recall_name) + "\" got " +
                                                   std::to_string(answers.size()) + " of " +
                                                   std::to_string(prompts.size()) + " data lines");
            run_recalled(0);
        }
    }

    // ---- GM ------------------------------------------------------------------------------

    void store_graphic() {
        mode = Mode::Lines;
        Bitmap bm;
        std::string error;
        if (decode_pcx(graphic_bytes.data(), graphic_bytes.size(), max_label_bytes, bm, error)) {
            graphics[graphic_name] = std::make_shared<const Bitmap>(std::move(bm));
        } else {
            report(binary_offset, binary_line, "graphic \"" + printable(graphic_name) + "\" not stored: " + error);
        }
        graphic_bytes.clear();
        graphic_bytes.shrink_to_fit();
    }

    void graphic_store(std::string_view l, std::uint64_t off, std::uint32_t ln) {
        // GM"NAME"size, then exactly size bytes
        std::string_view rest = l.substr(2);
        std::size_t q1 = rest.find('"'), q2 = q1 == std::string_view::npos ? q1 : rest.find('"', q1 + 1);
        long long size = 0;
        std::string_view num = q2 == std::string_view::npos ? std::string_view() : rest.substr(q2 + 1);
        if (!num.empty() && num.front() == ',') num.remove_prefix(1);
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
        if (size == 0) {
            store_graphic();
            return;
        }
        graphic_bytes.reserve(static_cast<std::size_t>(std::min<long long>(size, 1 << 20)));
        mode = Mode::Graphic;
    }

    // ---- ES ------------------------------------------------------------------------------

    void start_soft_font() {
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

    void end_soft_font() {
        if (font_name >= 'a' && font_name <= 'z' && font) soft[font_name - 'a'] = font;
        font.reset();
        mode = Mode::Lines;
    }

    void font_byte(std::uint8_t b) {
        if (font_tail) {  // the CR LF that ends the download
            if (b == '\n') end_soft_font();
            else if (b != '\r') {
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
                font.reset();
                mode = Mode::Lines;
                // the rest of this line is no download
                overlong = std::find(font_bytes.begin(), font_bytes.end(), '\n') == font_bytes.end();
                return;
            }
            font->height = font_bytes[4];
            font_bytes.clear();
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
                font_need = 3;
                return;
            }
            font_code = font_bytes[0];
            font_width = font_bytes[1];
            font_row_bytes = std::max<int>(1, font_bytes[2]);
            font_bytes.clear();
            font_need = static_cast<std::size_t>(font_row_bytes) * font->height;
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
        for (int y = 0; y < font->height; ++y)
            for (int x = 0; x < font_width && x < font_row_bytes * 8; ++x)
                if ((font_bytes[static_cast<std::size_t>(y) * font_row_bytes + x / 8] >> (7 - x % 8)) & 1)
                    g.bitmap.set(x, y);
        font->present[font_code] = true;
        font_bytes.clear();
        font_code = -1;
        font_need = 1;
    }

    // ---- command lines -------------------------------------------------------------------

    void command(std::string_view l, std::uint64_t off, std::uint32_t ln, int depth) {
        if (stopped) return;
        if (depth == 0) {
            form_steps = 0;
            print_budget = kPrintLabels * max_label_bytes;
        }
        if (storing) {
            if (l == "FE") {
                forms[storing_name] = std::move(storing_lines);
                storing_lines.clear();
                storing = false;
            } else if (l.substr(0, 2) == "FS") {
                report_line(off, ln, "FS inside the form \"" + printable(storing_name) + "\" being stored", l);
            } else if (l.substr(0, 2) == "GM") {
                graphic_store(l, off, ln);
            } else {
                storing_lines.push_back({std::string(l), off, ln});
            }
            return;
        }
        if (recalled && in_data) {
            answers.emplace_back(l);
            if (answers.size() >= prompts.size()) run_recalled(depth);
            return;
        }
        std::string t = trim(l);
        if (t.empty()) return;
        std::string_view s = t;
        char c = s[0];
        switch (c) {
            case 'N':
                if (s == "N") {
                    image.clear();
                    form_in_image = form_printed = false;
                    return;
                }
                break;
            case 'q': {
                long long v;
                if (parse_number(s.substr(1), v) && v > 0) width = v;
                else report_line(off, ln, "q needs a label width in dots", s);
                return;
            }
            case 'Q': {
                auto f = split(s.substr(1), 3);
                long long v;
                if (parse_number(f[0], v) && v > 0) height = v;
                else report_line(off, ln, "Q needs a label length in dots", s);
                return;
            }
            case 'R': {
                auto f = split(s.substr(1), 2);
                long long x, y;
                if (f.size() == 2 && parse_number(f[0], x) && parse_number(f[1], y) && x >= 0 && y >= 0) {
                    ref_x = x;
                    ref_y = y;
                } else {
                    report_line(off, ln, "R needs a reference point x,y", s);
                }
                return;
            }
            case 'D':
            case 'S': {
                long long v;
                if (!parse_number(s.substr(1), v)) report_line(off, ln, std::string(1, c) + " needs a number", s);
                return;
            }
            case 'Z':
                if (s == "ZT") turned = false;
                else if (s == "ZB") turned = true;
                else if (s != "ZS" && s != "ZN") report_line(off, ln, "unknown Z command", s);
                return;
            case 'J':
                if (s == "J" || s == "JF" || s == "JB") return;
                break;
            case 'U':
                if (s == "U" || s == "UN" || s == "US") return;
                break;
            case 'O':  // options: nothing to draw
                if (s.find_first_not_of("DCNFPS,0123456789", 1) == std::string_view::npos) return;
                break;
            case 'I':  // character set: bits, set, country
            case 'Y': {  // serial settings: baud, parity, data bits, stop bits
                auto f = split(s.substr(1), 5);
                long long v;
                bool ok = f.size() == (c == 'I' ? 3u : 4u) && parse_number(f[0], v);
                if (ok && c == 'Y') ok = f[1].size() == 1 && std::strchr("NEO", f[1][0]) && parse_number(f[2], v);
                if (ok) return;
                break;
            }
            case 'A':
                text(s, off, ln);
                return;
            case 'B':
                barcode(s, off, ln);
                return;
            case 'b':
                barcode2d(s, off, ln);
                return;
            case 'X':
                box(s, off, ln);
                return;
            case 'L':
                if (s.size() > 1 && (s[1] == 'O' || s[1] == 'E' || s[1] == 'W')) {
                    line_cmd(s, off, ln);
                    return;
                }
                break;
            case 'G':
                if (s.substr(0, 2) == "GM") return graphic_store(s, off, ln);
                if (s.substr(0, 2) == "GG") return graphic_place(s, off, ln);
                if (s.substr(0, 2) == "GK") return graphic_delete(s, off, ln);
                if (s == "GI") return;
                break;
            case 'F':
                if (s.substr(0, 2) == "FK") return form_delete(s, off, ln);
                if (s.substr(0, 2) == "FS") return form_start(s, off, ln);
                if (s == "FE") {
                    report_line(off, ln, "FE without FS", s);
                    return;
                }
                if (s.substr(0, 2) == "FR") return form_recall(s, off, ln, depth);
                if (s == "FI") return;
                break;
            case '?':
                if (s == "?") return data_start(off, ln, depth);
                break;
            case 'V':
            case 'C':
                if (definition(s, off, ln)) return;
                break;
            case 'T':
                if (s.substr(0, 2) == "TD") {
                    date_format = std::string(s.substr(2));
                    return;
                }
                if (s.substr(0, 2) == "TT") {
                    time_format = std::string(s.substr(2));
                    return;
                }
                break;
            case 'P':
                return print(s, off, ln, depth);
            case 'E':
                if (s.substr(0, 2) == "EK") return font_delete(s, off, ln);
                if (s == "EI") return;
                break;
            case '\x1B':
                if (s == "\x1B@0") return;  // memory selection
                break;
            default:
                break;
        }
        report_line(off, ln, "unknown command", s);
    }

    // Field data: quoted text with \" and \\, V00, V00[s,n], C0, TD, TT, in any sequence.
    bool field_data(std::string_view s, std::vector<Piece>& out, std::string& error) {
        std::size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == ' ') {
                ++i;
            } else if (c == '"') {
                Piece p;
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
                        p.text += s[i + 1];
                        i += 2;
                    } else if (s[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    } else {
                        p.text += s[i++];
                    }
                }
                out.push_back(std::move(p));
                if (!closed) {
                    error = "the quoted data has no closing quote";
                    return false;
                }
            } else if (c == 'V' && i + 2 < s.size() && isdigit(s[i + 1]) && isdigit(s[i + 2])) {
                Piece p;
                p.kind = Piece::Variable;
                p.text = std::string(s.substr(i, 3));
                i += 3;
                if (i < s.size() && s[i] == '[') {
                    std::size_t close = s.find(']', i);
                    auto f = close == std::string_view::npos ? std::vector<std::string_view>{}
                                                             : split(s.substr(i + 1, close - i - 1), 2);
                    if (f.size() != 2 || !parse_number(f[0], p.start) || !parse_number(f[1], p.count) ||
                        p.start < 0 || p.count < 0) {
                        error = "a variable's range is [start,count]";
                        return false;
                    }
                    i = close + 1;
                }
                out.push_back(std::move(p));
            } else if (c == 'C' && i + 1 < s.size() && isdigit(s[i + 1])) {
                Piece p;
                p.kind = Piece::Counter;
                std::size_t j = i + 1;
                while (j < s.size() && isdigit(s[j]) && j - i < 4) ++j;
                p.text = std::string(s.substr(i, j - i));
                i = j;
                out.push_back(std::move(p));
            } else if (s.substr(i, 2) == "TD" || s.substr(i, 2) == "TT") {
                Piece p;
                p.kind = s[i + 1] == 'D' ? Piece::Date : Piece::Time;
                p.text = p.kind == Piece::Date ? date_format : time_format;  // the format set before the field
                i += 2;
                out.push_back(std::move(p));
            } else {
                error = "the data field holds neither quoted text nor a variable, counter, TD or TT";
                return false;
            }
        }
        return true;
    }

    static bool has_values(const std::vector<Piece>& data) {
        for (const auto& p : data)
            if (p.kind != Piece::Literal) return true;
        return false;
    }

    void add_field(Field f) {
        f.fixed = !has_values(f.data);
        image.push_back(std::move(f));
    }

    void text(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
            fd.soft = soft[font[0] - 'a'];
            fd.soft_name = font[0];
            if (!fd.soft) {
                report_line(off, ln, std::string("soft font ") + font[0] + " is not in the printer", s);
                return;
            }
        } else {
            long long n;
            if (!parse_number(font, n) || resident_cell(static_cast<int>(n), dpi).width == 0) {
                report_line(off, ln, "A needs a font 1 to 5 or a soft font a to z", s);
                return;
            }
            fd.cell = resident_cell(static_cast<int>(n), dpi);
        }
        std::string error;
        if (!field_data(f[7], fd.data, error)) {
            report_line(off, ln, error, s);
            if (fd.data.empty()) return;  // what came before the fault is still printed
        }
        fd.x = x + ref_x;
        fd.y = y + ref_y;
        fd.rotation = static_cast<int>(r);
        fd.hmul = static_cast<int>(std::max(1LL, h));
        fd.vmul = static_cast<int>(std::max(1LL, v));
        fd.reverse = mode == "R";
        fd.offset = off;
        fd.line = ln;
        fd.source = std::string(s);
        add_field(std::move(fd));
    }

    void barcode(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
        std::string error;
        if (!field_data(f[8], fd.data, error)) {
            report_line(off, ln, error, s);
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

    void barcode2d(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        auto head = split(s.substr(1), 4);
        long long x, y;
        if (head.size() < 4 || !parse_number(head[0], x) || !parse_number(head[1], y)) {
            report_line(off, ln, "b needs x,y,M|P,...", s);
            return;
        }
        Field fd;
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
            p.text = std::string(parts[3]);
            fd.data.push_back(std::move(p));
        } else if (kind == "P") {
            auto f = split(head[3], 11);
            long long v[10];
            bool ok = f.size() == 11;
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
                if (fd.data.empty()) return;
            }
        } else {
            report_line(off, ln, "b needs M (MaxiCode) or P (PDF417)", s);
            return;
        }
        add_field(std::move(fd));
    }

    void box(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
        fd.x = std::min(v[0], v[3]) + ref_x;
        fd.y = std::min(v[1], v[4]) + ref_y;
        fd.x2 = std::max(v[0], v[3]) + ref_x;
        fd.y2 = std::max(v[1], v[4]) + ref_y;
        fd.thickness = v[2];
        fd.fixed = true;
        if (v[2] <= 0) report_line(off, ln, "X with a thickness below 1 draws nothing", s);
        fd.offset = off;
        fd.line = ln;
        image.push_back(std::move(fd));
    }

    void line_cmd(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
        fd.ink = s[1] == 'O' ? Ink::Black : s[1] == 'E' ? Ink::Xor : Ink::White;
        fd.x = v[0] + ref_x;
        fd.y = v[1] + ref_y;
        fd.w = v[2];
        fd.h = v[3];
        fd.fixed = true;
        fd.offset = off;
        fd.line = ln;
        image.push_back(std::move(fd));
    }

    void graphic_place(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
        fd.fixed = true;
        fd.offset = off;
        fd.line = ln;
        image.push_back(std::move(fd));
    }

    void graphic_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        std::string name;
        if (!quoted_name(s.substr(2), name)) {
            report_line(off, ln, "GK needs a quoted name", s);
            return;
        }
        if (name == "*") graphics.clear();
        else graphics.erase(name);
    }

    void font_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        std::string name;
        if (!quoted_name(s.substr(2), name) || (name != "*" && (name.size() != 1 || name[0] < 'a' || name[0] > 'z'))) {
            report_line(off, ln, "EK needs a quoted font name a to z or \"*\"", s);
            return;
        }
        if (name == "*") soft.fill(nullptr);
        else soft[name[0] - 'a'] = nullptr;
    }

    // ---- forms ---------------------------------------------------------------------------

    void form_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        std::string name;
        if (!quoted_name(s.substr(2), name)) {
            report_line(off, ln, "FK needs a quoted name", s);
            return;
        }
        if (name == "*") forms.clear();
        else forms.erase(name);
    }

    void form_start(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        std::string name;
        if (!quoted_name(s.substr(2), name)) {
            report_line(off, ln, "FS needs a quoted name", s);
            return;
        }
        storing = true;
        storing_name = name;
        storing_lines.clear();
    }

    // The names a form asks for after ?, in the order it defines them.
    static std::vector<std::string> prompts_of(const std::vector<StoredLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            std::string_view t = l.text;
            std::size_t c = t.find(',');
            if (c == std::string_view::npos || c < 2) continue;
            std::string_view name = t.substr(0, c);
            bool var = name[0] == 'V' && name.size() == 3 && isdigit(name[1]) && isdigit(name[2]);
            bool ctr = name[0] == 'C' && name.size() >= 2 && name.size() <= 4 &&
                       std::all_of(name.begin() + 1, name.end(), [](char ch) { return isdigit(ch); });
            if ((var || ctr) && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
        }
        return out;
    }

    // A recall that is still waiting for its data runs first, at the depth of the line
    // that ends it: a stored form holding recalls of itself must still come to an end.
    void form_recall(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth) {
        std::string name;
        if (!quoted_name(s.substr(2), name)) {
            report_line(off, ln, "FR needs a quoted name", s);
            return;
        }
        if (recalled) run_recalled(depth);
        auto it = forms.find(name);
        if (it == forms.end()) {
            report_line(off, ln, "form \"" + printable(name) + "\" is not in the printer", s);
            return;
        }
        recalled = true;
        in_data = false;
        recall_name = name;
        prompts = prompts_of(it->second);
        answers.clear();
        recall_offset = off;
        recall_line = ln;
    }

    void data_start(std::uint64_t off, std::uint32_t ln, int depth) {
        if (!recalled) {
            report(off, ln, "? without a recalled form (FR)");
            return;
        }
        if (prompts.empty()) {
            run_recalled(depth);
            return;
        }
        in_data = true;
    }

    // Draws the recalled form with its answers: its lines run as if they arrived now.
    void run_recalled(int depth) {
        recalled = false;
        in_data = false;
        auto it = forms.find(recall_name);
        if (it == forms.end()) return;
        std::vector<StoredLine> lines = it->second;  // the form may delete or store forms
        std::vector<std::string> names = prompts;
        std::vector<std::string> values = answers;
        answers.clear();
        for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) {
            Definition& d = defs[names[k]];
            d.value = values[k];
            d.has_value = true;
        }
        if (depth >= kMaxFormDepth) {
            report(recall_offset, recall_line, "forms recall each other more than " +
                                                   std::to_string(kMaxFormDepth) + " deep; stopped");
            return;
        }
        if (form_in_image && form_printed) image.clear();
        form_in_image = true;
        form_printed = false;
        for (const auto& l : lines) {
            if (++form_steps > kMaxFormSteps) {
                if (form_steps == kMaxFormSteps + 1)
                    report(recall_offset, recall_line, "forms ran more than " + std::to_string(kMaxFormSteps) +
                                                           " lines for one line of input; stopped");
                return;
            }
            if (over_budget()) return;
            command(l.text, l.offset, l.line, depth + 1);
        }
    }

    // Vnn,length,J,"prompt" and Cn,length,J,step,"prompt".
    bool definition(std::string_view s, std::uint64_t off, std::uint32_t ln) {
        auto f = split(s, 5);
        std::string_view name = f[0];
        bool var = name.size() == 3 && name[0] == 'V' && isdigit(name[1]) && isdigit(name[2]);
        bool ctr = name.size() >= 2 && name.size() <= 4 && name[0] == 'C' &&
                   std::all_of(name.begin() + 1, name.end(), [](char ch) { return isdigit(ch); });
        if (!var && !ctr) return false;
        long long length;
        std::string just = f.size() > 2 ? trim(f[2]) : "";
        bool ok = f.size() >= (var ? 4u : 5u) && parse_number(f[1], length) && length >= 0 && just.size() == 1 &&
                  std::strchr("LRCN", just[0]);
        if (ok && ctr) {
            std::string step = trim(f[3]);
            ok = !step.empty() && (step[0] == '+' || step[0] == '-');
        }
        if (!ok) {
            report_line(off, ln, var ? "V needs Vnn,length,L|R|C|N,\"prompt\""
                                     : "C needs Cn,length,L|R|C|N,+step|-step,\"prompt\"",
                        s);
            return true;
        }
        Definition& d = defs[std::string(name)];
        d.counter = ctr;
        d.length = length;
        d.justify = just[0];
        d.step = ctr ? step_of(trim(f[3])) : 0;
        return true;
    }

    // ---- printing ------------------------------------------------------------------------

    std::string value_of(const Piece& p, const std::tm& now, std::vector<std::pair<std::string, std::string>>* seen) {
        switch (p.kind) {
            case Piece::Literal: return p.text;
            case Piece::Date: return format_clock(p.text, now, true);
            case Piece::Time: return format_clock(p.text, now, false);
            default: break;
        }
        auto it = defs.find(p.text);
        std::string v;
        if (it != defs.end()) v = justify(it->second.value, it->second.length, it->second.justify);
        if (seen && std::none_of(seen->begin(), seen->end(), [&](const auto& e) { return e.first == p.text; }))
            seen->emplace_back(p.text, v);
        if (p.start >= 0) {
            auto start = static_cast<std::size_t>(p.start);
            v = start >= v.size() ? std::string() : v.substr(start, static_cast<std::size_t>(p.count));
        }
        return v;
    }

    // The field's picture before its turn; empty when nothing is drawn.
    Bitmap render(Field& f, const std::string& text) {
        std::string error;
        Bitmap out;
        switch (f.kind) {
            case Field::Text: {
                if (f.soft) {
                    std::string missing;
                    out = render_soft(text, *f.soft, std::max(width, height) + 256, missing);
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
                    std::string_view shown = text;
                    if (shown.size() > limit) shown = shown.substr(0, limit);
                    out = render_resident(shown, f.cell, error);
                }
                if (!error.empty()) break;
                out = magnify(out, f.hmul, f.vmul);
                break;
            }
            case Field::Barcode: {
                BarcodeRequest req = f.barcode;
                req.data = text;
                req.max_bytes = max_label_bytes;
                std::string shown;
                out = render_barcode(req, error, shown);
                break;
            }
            case Field::Maxi: {
                MaxiRequest req = f.maxi;
                req.data = text;
                out = render_maxicode(req, error);
                break;
            }
            case Field::Pdf: {
                Pdf417Request req = f.pdf;
                req.data = text;
                req.max_bytes = max_label_bytes;
                out = render_pdf417(req, error);
                break;
            }
            default: break;
        }
        if (!error.empty() && !f.reported) {
            f.reported = true;
            report(f.offset, f.line, error + ": \"" + printable(f.source) + "\"");
        }
        if (static_cast<unsigned long long>(out.stride()) * out.height > max_label_bytes) {
            if (!f.reported) {
                f.reported = true;
                report(f.offset, f.line, "field too large to draw: \"" + printable(f.source) + "\"");
            }
            return Bitmap();
        }
        return out;
    }

    void draw(Bitmap& label, Field& f, const std::tm& now, Label& meta) {
        Item item;
        item.command = f.command;
        item.x = static_cast<int>(std::clamp<long long>(f.x, INT32_MIN, INT32_MAX));
        item.y = static_cast<int>(std::clamp<long long>(f.y, INT32_MIN, INT32_MAX));
        switch (f.kind) {
            case Field::Box: {
                long long t = f.thickness;
                long long w = f.x2 - f.x, h = f.y2 - f.y;
                item.width = static_cast<int>(std::min<long long>(w, INT32_MAX));
                item.height = static_cast<int>(std::min<long long>(h, INT32_MAX));
                if (t > 0) {
                    if (2 * t >= w || 2 * t >= h) {
                        fill(label, f.x, f.y, w, h, Ink::Black);
                    } else {
                        fill(label, f.x, f.y, w, t, Ink::Black);
                        fill(label, f.x, f.y2 - t, w, t, Ink::Black);
                        fill(label, f.x, f.y, t, h, Ink::Black);
                        fill(label, f.x2 - t, f.y, t, h, Ink::Black);
                    }
                }
                break;
            }
            case Field::Line:
                item.width = static_cast<int>(f.w);
                item.height = static_cast<int>(f.h);
                fill(label, f.x, f.y, f.w, f.h, f.ink);
                break;
            case Field::Graphic:
                item.width = f.graphic->width;
                item.height = f.graphic->height;
                item.text = f.name;
                place(label, *f.graphic, f.x, f.y, 0, Ink::Black);
                break;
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
                if (f.cache_valid) {
                    pic = f.cached;
                } else {
                    pic = render(f, text);
                    if (f.fixed) {
                        f.cached = pic;
                        f.cache_valid = true;
                    }
                }
                item.text = text;
                long long a[4];
                placed_area(pic, f.x, f.y, f.rotation, a);
                item.x = static_cast<int>(std::clamp<long long>(a[0], INT32_MIN, INT32_MAX));
                item.y = static_cast<int>(std::clamp<long long>(a[1], INT32_MIN, INT32_MAX));
                item.width = static_cast<int>(a[2]);
                item.height = static_cast<int>(a[3]);
                if (f.reverse) {
                    fill(label, a[0], a[1], a[2], a[3], Ink::Xor);
                    place(label, pic, f.x, f.y, f.rotation, Ink::Xor);
                } else {
                    place(label, pic, f.x, f.y, f.rotation, Ink::Black);
                }
                break;
            }
        }
        meta.items.push_back(std::move(item));
    }

    std::tm clock_now() {
        std::tm t{};
        if (options.clock) {
            std::time_t c = *options.clock;
            gmtime_r(&c, &t);
        } else {
            std::time_t c = std::time(nullptr);
            localtime_r(&c, &t);
        }
        return t;
    }

    std::string summary(const Label& l) {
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

    void print(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth) {
        bool auto_print = s.substr(0, 2) == "PA";
        auto f = split(s.substr(auto_print ? 2 : 1), 2);
        long long sets = 1, copies = 1;
        if (!parse_number(f[0], sets) || (f.size() > 1 && !parse_number(f[1], copies)) || sets < 1 || copies < 1) {
            report_line(off, ln, "P needs the number of label sets [and copies], each 1 or more", s);
            return;
        }
        if (recalled) run_recalled(depth);
        long long w = std::min<long long>(width, 1 << 20), h = std::min<long long>(height, 1 << 20);
        unsigned long long label_bytes = static_cast<unsigned long long>((w + 7) / 8) * static_cast<unsigned long long>(h);
        if (label_bytes > max_label_bytes) {
            report_line(off, ln, "label of " + std::to_string(width) + " x " + std::to_string(height) +
                                     " dots is beyond the memory bound; nothing printed",
                        s);
            return;
        }
        unsigned long long total = static_cast<unsigned long long>(sets) * static_cast<unsigned long long>(copies);
        unsigned long long fit = print_budget / std::max(1ULL, label_bytes);
        if (total > fit) {
            report_line(off, ln, "only " + std::to_string(fit) + " of the " + std::to_string(total) +
                                     " labels are drawn (memory bound)",
                        s);
        }
        unsigned long long made = 0;
        for (long long set = 0; set < sets && made < fit; ++set) {
            if (over_budget()) return;
            std::tm now = clock_now();
            Label label;
            label.width = static_cast<int>(w);
            label.height = static_cast<int>(h);
            label.dpi = dpi;
            label.offset = off;
            label.turned = turned;
            Bitmap pic(label.width, label.height);
            for (auto& fd : image) draw(pic, fd, now, label);
            if (turned) pic = turn_half(pic);
            label.bits = std::move(pic.bits);
            for (long long c = 0; c < copies && made < fit; ++c, ++made) {
                print_budget -= label_bytes;
                ++printed;
                label.summary = summary(label);
                out.push_back(label);
            }
            // every counter steps once a set
            for (auto& [name, d] : defs)
                if (d.counter) d.value = step_value(d.value, d.step);
        }
        // PA prints from inside the form; the P that follows a recall still finds its label.
        if (form_in_image && !auto_print) {
            image.clear();
            form_in_image = form_printed = false;
        } else if (form_in_image) {
            form_printed = true;
        }
    }
};

Printer::Printer(Options options) : state_(std::make_unique<State>(options)) {}
Printer::~Printer() = default;
Printer::Printer(Printer&&) noexcept = default;
Printer& Printer::operator=(Printer&&) noexcept = default;

std::vector<Label> Printer::feed(const std::uint8_t* data, std::size_t size) {
    State& s = *state_;
    s.stopped = false;
    s.budget_on = s.options.time_budget.count() > 0;
    if (s.budget_on) s.deadline = std::chrono::steady_clock::now() + s.options.time_budget;
    try {
        if (data && size) s.feed(data, size);
    } catch (const std::bad_alloc&) {
        s.report(s.bytes, s.line, "out of memory; the rest of this input is not rendered");
    }
    s.budget_on = false;
    std::vector<Label> labels;
    labels.swap(s.out);
    return labels;
}

std::vector<Label> Printer::finish() {
    State& s = *state_;
    s.stopped = false;
    try {
        s.finish();
    } catch (const std::bad_alloc&) {
        s.report(s.bytes, s.line, "out of memory");
    }
    std::vector<Label> labels;
    labels.swap(s.out);
    return labels;
}

std::vector<Message> Printer::take_messages() {
    State& s = *state_;
    if (s.suppressed) {
        s.messages.push_back({s.bytes, s.line, std::to_string(s.suppressed) + " further messages left out"});
        s.suppressed = 0;
    }
    std::vector<Message> m = std::move(s.messages);
    s.messages.clear();
    return m;
}

std::uint64_t Printer::bytes_read() const { return state_->bytes; }

}  // namespace krompreview

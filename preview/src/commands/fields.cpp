// Field data: the quoted text, variables, counters, date and time a text or barcode field
// prints, and their values when the label is drawn.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

// Field data: quoted text with \" and \\, V00, V00[s,n], C0, TD, TT, in any sequence.
bool Printer::State::field_data(std::string_view s, std::vector<Piece>& out, std::string& error) {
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
                // A backslash escapes only a quote or another backslash; before any other
                // character it is printed itself.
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
            // Stored before the check for the closing quote, so callers that accept partial data
            // still get the text of an unclosed string.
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
                // With no closing bracket f stays empty, so the size test catches it along with
                // bad or negative numbers.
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
            // Takes at most three digits, as definition does. In C1234 the name is C123, and the 4
            // then fails as unknown data.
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

// True when the text may differ from label to label, which rules out keeping the drawn picture.
bool Printer::State::has_values(const std::vector<Piece>& data) {
    for (const auto& p : data)
        if (p.kind != Piece::Literal) return true;
    return false;
}

// Fields made of pieces enter the buffer here, because draw relies on fixed to decide whether a
// picture may be reused.
void Printer::State::add_field(Field f) {
    f.fixed = !has_values(f.data);
    image.push_back(std::move(f));
}

// Gives the text of one piece for the current label. Variables and counters are justified first
// and cut to their range afterwards; an undefined name gives an empty string.
std::string Printer::State::value_of(const Piece& p, const std::tm& now, std::vector<std::pair<std::string, std::string>>* seen) {
    switch (p.kind) {
        case Piece::Literal: return p.text;
        case Piece::Date: return format_clock(p.text, now, true);
        case Piece::Time: return format_clock(p.text, now, false);
        default: break;
    }
    auto it = defs.find(p.text);
    std::string v;
    if (it != defs.end()) v = justify(it->second.value, it->second.length, it->second.justify);
    // Records the whole justified value, once per name, for the label's summary, even if the field
    // prints only a part.
    if (seen && std::none_of(seen->begin(), seen->end(), [&](const auto& e) { return e.first == p.text; }))
        seen->emplace_back(p.text, v);
    // A range counts from zero in the padded value: "ABC" set right in length 5 is "  ABC", and
    // [2,2] picks "AB".
    if (p.start >= 0) {
        auto start = static_cast<std::size_t>(p.start);
        // The test keeps substr from throwing on a start beyond the end; a count that runs past
        // the end is cut.
        v = start >= v.size() ? std::string() : v.substr(start, static_cast<std::size_t>(p.count));
    }
    return v;
}

}  // namespace krompreview

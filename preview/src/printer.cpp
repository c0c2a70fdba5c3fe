// The printer model: splits the stream into command lines and binary downloads, keeps the
// image buffer as the list of fields drawn since N, and draws them at each P. Each command
// family's parsing and drawing lives in commands/<family>.cpp; this file reads the stream and
// hands every line to its family.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

namespace detail {

// Takes a whole number with an optional sign and spaces around it; a space after the sign is
// refused. v is written only on success, so a caller's default survives a bad field.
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
        // Checking after each digit keeps n far from overflow however long the text is. The limit
        // holds for both signs.
        if (n > kMaxNumber) return false;
    }
    v = neg ? -n : n;
    return true;
}

// Splits at commas, at most max_fields - 1 times: the last field keeps the rest of the line.
std::vector<std::string_view> split(std::string_view s, std::size_t max_fields) {
    std::vector<std::string_view> out;
    // With max_fields 3, "a,b,c,d" gives "a", "b" and "c,d". There is always at least one field,
    // an empty one for an empty line. The views point into the caller's text, which must outlive
    // them.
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
    // The length check keeps a lone quote from serving as both ends. Two quotes with nothing
    // between give an empty name, and quotes further inside stay part of it.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    name = t.substr(1, t.size() - 2);
    return true;
}

}  // namespace detail

// Input may be cut anywhere: mode, pending and graphic_left carry an unfinished line or download
// over to the next call. Each pass of the loop takes what the current mode can use, then looks at
// the mode again, since a command or a finished download may have changed it.
void Printer::State::feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    std::size_t since_check = 0;
    while (i < size) {
        // The clock is read only after 4096 bytes or more, to keep its cost out of the byte loop.
        if (budget_on && since_check >= 4096) {
            since_check = 0;
            if (over_budget()) return;
        }
        // The bytes left in this call are dropped and not counted in bytes.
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
            // Bytes go one at a time because only font_byte() can tell where the download ends;
            // what follows is then read in the new mode.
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
                // Only the first part of a line sets its position, so a line spread over several
                // calls is reported where it began.
                if (pending.empty() && !overlong) {
                    pending_offset = bytes;
                    pending_line = line;
                }
                // A soft-font download begins ES" and then carries binary bytes.
                std::size_t before = pending.size();
                std::size_t room = kMaxLine - std::min(kMaxLine, pending.size());
                std::size_t take = std::min(end - i, room);
                if (!overlong) pending.append(reinterpret_cast<const char*>(data + i), take);
                // The test fires only on the append that completes the three characters. If "E"
                // came in an earlier call, before is 1 and two bytes are used here; the rest is
                // left for the SoftFont mode, even if it holds a line feed.
                if (!overlong && pending.size() >= 3 && before < 3 && pending.compare(0, 3, "ES\"") == 0) {
                    std::size_t used = 3 - before;
                    bytes += used;
                    i += used;
                    since_check += used;
                    start_soft_font();
                    break;
                }
                // A line of exactly kMaxLine bytes is still accepted. Once overlong is set nothing
                // more is collected, so the line is reported once and skipped up to its line feed.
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

void Printer::State::advance(std::uint8_t b) {
    ++bytes;
    if (b == '\n') ++line;
}

// Moves only the line number; the caller adds to bytes itself.
void Printer::State::count_lines(const std::uint8_t* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (p[k] == '\n') ++line;
}

// True when rendering has stopped for whatever reason, a sink's refusal included. As stopped stays
// set for the rest of the call, the message is given once.
bool Printer::State::over_budget() {
    if (!budget_on || stopped) return stopped;
    if (std::chrono::steady_clock::now() < deadline) return false;
    stopped = true;
    report(bytes, line, "stopped: the time budget of " + std::to_string(options.time_budget.count()) +
                            " ms is used up; the rest of this input is not rendered");
    return true;
}

void Printer::State::end_of_line() {
    if (overlong) {
        overlong = false;
        pending.clear();
        return;
    }
    std::string l;
    // pending is emptied before the command runs, so the next line starts afresh whatever the
    // command does.
    l.swap(pending);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    command(l, pending_offset, pending_line, 0);
}

// The order matters: the last line may lack its line feed and may be the FE that closes a form or
// the last answer to a prompt, so it is run before the open form and the recalled form are looked
// at.
void Printer::State::finish() {
    if (mode == Mode::Graphic) {
        report(binary_offset, binary_line,
               "graphic \"" + printable(graphic_name) + "\" is cut short: " +
                   std::to_string(graphic_bytes.size()) + " of " +
                   std::to_string(graphic_bytes.size() + graphic_left) + " bytes arrived; not stored");
        graphic_bytes.clear();
        graphic_bytes.shrink_to_fit();
        mode = Mode::Lines;
    } else if (mode == Mode::SoftFont) {
        // A message is given only if a glyph or awaited bytes are still open; the font is closed
        // either way.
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
    // The form is run with the answers that came, although some prompts have none.
    if (recalled && in_data) {
        report(recall_offset, recall_line, "form \"" + printable(recall_name) + "\" got " +
                                               std::to_string(answers.size()) + " of " +
                                               std::to_string(prompts.size()) + " data lines");
        run_recalled(0);
    }
}

// Runs one line, from the stream (depth 0) or from a recalled form (deeper). A form being stored
// takes the line first, then a recalled form waiting for data; only otherwise is it carried out as
// a command.
void Printer::State::command(std::string_view l, std::uint64_t off, std::uint32_t ln, int depth) {
    if (stopped) return;
    // Only a line of the stream renews these limits, so all forms it sets off, however nested,
    // share one allowance.
    if (depth == 0) {
        form_steps = 0;
        print_budget = kPrintLabels * max_label_bytes;
    }
    if (storing) {
        if (l == "FE") {
            // A form stored earlier under the same name is replaced. The clear() is needed because
            // a moved-from vector has no promised content.
            forms[storing_name] = std::move(storing_lines);
            storing_lines.clear();
            storing = false;
        } else if (l.substr(0, 2) == "FS") {
            report_line(off, ln, "FS inside the form \"" + printable(storing_name) + "\" being stored", l);
        } else if (l.substr(0, 2) == "GM") {
            // GM is carried out even while storing, because its binary data follows in the stream
            // and cannot be kept as a form line.
            graphic_store(l, off, ln);
        } else {
            storing_lines.push_back({std::string(l), off, ln});
        }
        return;
    }
    if (recalled && in_data) {
        // Answers are kept as they came, spaces and empty lines included, and a line that looks
        // like a command is still an answer. With two prompts the first line waits and the second
        // runs the form.
        answers.emplace_back(l);
        if (answers.size() >= prompts.size()) run_recalled(depth);
        return;
    }
    // s looks into t, so t has to live until the command returns.
    std::string t = trim(l);
    if (t.empty()) return;
    std::string_view s = t;
    char c = s[0];
    switch (c) {
        case 'N':
        case 'q':
        case 'Q':
        case 'R':
        case 'D':
        case 'S':
        case 'Z':
        case 'J':
        case 'U':
        case 'O':
        case 'I':
        case 'Y':
            // When the family does not know the line, control leaves the switch and reaches the
            // report at the end.
            if (setting(s, off, ln)) return;
            break;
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
            // GI, like FI and EI below, is accepted without effect and without a message.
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
            if (clock_format(s)) return;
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

Printer::Printer(Options options) : state_(std::make_unique<State>(options)) {}
// Defined here, where State is complete, because the owning pointer has to delete it. A moved-from
// Printer has no State and may only be destroyed or assigned to.
Printer::~Printer() = default;
Printer::Printer(Printer&&) noexcept = default;
Printer& Printer::operator=(Printer&&) noexcept = default;

// A stop lasts for one call: the flag is cleared here and the time budget starts anew. The sink is
// only borrowed, so its pointer is dropped again before returning.
void Printer::feed(const std::uint8_t* data, std::size_t size, const LabelSink& sink) {
    State& s = *state_;
    s.stopped = false;
    s.sink = &sink;
    s.budget_on = s.options.time_budget.count() > 0;
    if (s.budget_on) s.deadline = std::chrono::steady_clock::now() + s.options.time_budget;
    try {
        if (data && size) s.feed(data, size);
    } catch (const std::bad_alloc&) {
        s.report(s.bytes, s.line, "out of memory; the rest of this input is not rendered");
    }
    s.budget_on = false;
    s.sink = nullptr;
}

void Printer::finish(const LabelSink& sink) {
    State& s = *state_;
    s.stopped = false;
    s.sink = &sink;
    try {
        s.finish();
    } catch (const std::bad_alloc&) {
        s.report(s.bytes, s.line, "out of memory");
    }
    s.sink = nullptr;
}

// This sink never refuses, so only the time budget or lack of memory ends the call early, and the
// labels made until then are still returned.
std::vector<Label> Printer::feed(const std::uint8_t* data, std::size_t size) {
    std::vector<Label> labels;
    feed(data, size, [&](Label&& l) {
        labels.push_back(std::move(l));
        return true;
    });
    return labels;
}

std::vector<Label> Printer::finish() {
    std::vector<Label> labels;
    finish([&](Label&& l) {
        labels.push_back(std::move(l));
        return true;
    });
    return labels;
}

// Hands over the messages and starts an empty list, making room for new ones. With 10000 kept and
// 5 suppressed, the caller gets 10001, the last one giving the count at the present position.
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

// Starts at 1 and also counts line feed bytes inside binary downloads.
std::uint32_t Printer::line_now() const { return state_->line; }

}  // namespace krompreview

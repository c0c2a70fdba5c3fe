// Stored forms: FS ... FE, FK, and the recall FR with its data after ?.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

void Printer::State::form_delete(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    std::string name;
    if (!quoted_name(s.substr(2), name)) {
        report_line(off, ln, "FK needs a quoted name", s);
        return;
    }
    if (name == "*") forms.clear();
    else forms.erase(name);
}

void Printer::State::form_start(std::string_view s, std::uint64_t off, std::uint32_t ln) {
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
std::vector<std::string> Printer::State::prompts_of(const std::vector<StoredLine>& lines) {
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
void Printer::State::form_recall(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth) {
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

void Printer::State::data_start(std::uint64_t off, std::uint32_t ln, int depth) {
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
void Printer::State::run_recalled(int depth) {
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

}  // namespace krompreview

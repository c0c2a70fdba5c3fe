// Variables (Vnn) and counters (Cn): their definitions, justification and steps.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

namespace detail {

// Defines variables and counters and supplies the arithmetic on their values. A definition line
// stores length, justification and step under the name in defs; the value itself comes from the
// answers to a recalled form. value_of pads or cuts the value with justify when a field is drawn,
// and print moves each counter on with step_value after a set of labels.
long long step_of(std::string_view s) {
    // "+1", "-10", and steps with several signs as "+1+2"
    long long total = 0, cur = 0;
    int sign = 1;
    bool any = false;
    for (char c : s) {
        if (c == '+' || c == '-') {
            // A sign closes the number before it. For "+1+2" the second plus adds 1 to total, and
            // the return adds the 2, giving 3.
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
    // At most 18 digits were taken, so the modulus, at most 10^18, and the sums below fit a long
    // long.
    long long modulus = 1;
    for (std::size_t i = 0; i < digits; ++i) modulus *= 10;
    long long n = std::stoll(value.substr(begin));
    // The remainder of a negative number is negative in C++, hence the second round. "0003" with
    // step -5 gives -2, then 9998.
    n = ((n + step % modulus) % modulus + modulus) % modulus;
    std::string text = std::to_string(n);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return value.substr(0, begin) + text;
}

std::string justify(std::string value, long long length, char how) {
    if (length <= 0) return value;
    auto len = static_cast<std::size_t>(std::min<long long>(length, 4096));
    // Cutting applies to N as well; only the padding is left out for it.
    if (value.size() > len) value.resize(len);
    std::size_t pad = len - value.size();
    switch (how) {
        case 'L': return value + std::string(pad, ' ');
        case 'R': return std::string(pad, ' ') + value;
        // An odd space goes to the right: "AB" in length 5 gets one before and two after.
        case 'C': return std::string(pad / 2, ' ') + value + std::string(pad - pad / 2, ' ');
        default: return value;
    }
}

// Vnn,length,J,"prompt" and Cn,length,J,step,"prompt".
}  // namespace detail

// Returns false only when the name is no Vnn or Cn; a malformed definition is reported and still
// counts as handled.
bool Printer::State::definition(std::string_view s, std::uint64_t off, std::uint32_t ln) {
    auto f = split(s, 5);
    std::string_view name = f[0];
    bool var = name.size() == 3 && name[0] == 'V' && isdigit(name[1]) && isdigit(name[2]);
    bool ctr = name.size() >= 2 && name.size() <= 4 && name[0] == 'C' &&
               std::all_of(name.begin() + 1, name.end(), [](char ch) { return isdigit(ch); });
    if (!var && !ctr) return false;
    long long length;
    std::string just = f.size() > 2 ? trim(f[2]) : "";
    // The size test must come before strchr, which would find the terminating zero of an empty
    // string.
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
    // Defining a name again changes its format and step but keeps its current value.
    Definition& d = defs[std::string(name)];
    d.counter = ctr;
    d.length = length;
    d.justify = just[0];
    d.step = ctr ? step_of(trim(f[3])) : 0;
    return true;
}

}  // namespace krompreview

/*
 * Turns a data suffix into a printer counter: find_counter_suffix gives the sign's position, by
 * which define_counter splits the data into step and start value.
 */
#include "commands/counter.h"

#include <cstring>
#include <string_view>

#include "session/state.h"

namespace krom {

int find_counter_suffix(const char* data) {
    if (data == nullptr) return -1;
    const int n = static_cast<int>(std::strlen(data));
    if (n < 3 || data[n - 1] != '>') return -1;
    for (int i = n - 2; i >= 1; --i) {
        const char c = data[i];
        if ((c == '+' || c == '-') && data[i - 1] == '<') return i;
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '+' && c != '-') return -1;
    }
    return -1;
}

int define_counter(const char* data, int sign_pos) {
    const int n = static_cast<int>(std::strlen(data));
    // For 0001<+1>, n is 8 and sign_pos 5: the step is the 2 characters +1, the start value the
    // first 4.
    const std::string_view step(data + sign_pos, static_cast<std::size_t>(n - 1 - sign_pos));
    const uint32_t form_before = S.form_buf.length();
    Line& line = S.LineBuffer.cmd("C").num(S.CounterIndex + 1).comma().num(sign_pos - 1).raw(",N,").raw(step)
                     .raw(",\"Temp Counter\"\r\n");
    if (copy_to_form(line) != 0) return 3070;
    if (add_form_data(data, static_cast<std::size_t>(sign_pos - 1)) != 0) {
        // Without its start value the "C" line must go too; CounterIndex has not moved yet.
        S.form_buf.truncate(form_before);
        return 3070;
    }
    ++S.CounterIndex;
    return 0;
}

}  // namespace krom

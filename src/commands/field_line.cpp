#include "commands/field_line.h"

#include "commands/counter.h"
#include "commands/fields.h"
#include "session/state.h"

namespace krom {

int data_field(const FieldHead& head, const char* caller, const char* data, bool escape) {
    if (!head.arguments_ok()) return report(head.bad_arguments, caller);
    // The data is written inside the command line (or, for a counter, as a value line),
    // so a CR or LF in it would let the rest be read as printer commands.
    if (data == nullptr || holds_line_break(data)) return report(head.bad_arguments, caller);

    const int sign_pos = find_counter_suffix(data);
    const bool counter = sign_pos >= 0;
    FieldUndo undo(nullptr);
    if (counter && define_counter(data, sign_pos) != 0) return undo.memory_failed();

    if (!head.letter_ok()) return report(head.bad_letter, caller);

    Line& line = head.write(S.LineBuffer);
    if (!counter) {
        (escape ? line.quoted_escaped(data) : line.quoted(data)).crlf();
        return line.append_to(S.CommandBuffer);
    }
    // The field shows the counter; its start value waits in FormData for the form's prompt.
    line.raw("C").num(S.CounterIndex).crlf();
    // A counter without its field would still be stepped and prompted for: take it back.
    if (copy_to_form(line) != 0) return undo.memory_failed();
    return 0;
}

}  // namespace krom

#include "commands/variants.h"

#include <cstring>

#include "commands/fields.h"
#include "session/state.h"

namespace krom {

namespace {

// A text that goes into a command line or a value line: present, and on one line, since
// a CR or LF would end the printer's line early and let the rest be read as commands.
bool one_line(const char* s) { return s != nullptr && !holds_line_break(s); }
// A variable name or prompt: on one line, and without a quote, which would end the
// prompt's quotes early.
bool name_ok(const char* s) { return s != nullptr && !bad_quoted_name(s); }

// The sources that name a variable or counter need its designator; the two that define
// one also need a prompt.
bool source_texts_ok(const TirvexSource& src, const char* data) {
    switch (src.data_source) {
        case 0: return one_line(data);
        case 1:
        case 2: return name_ok(src.var_name) && name_ok(src.prompt);
        case 5: return name_ok(src.var_name);
        default: return true;
    }
}

Line& tirvex_definition(Line& line, const TirvexSource& src) {
    line.cmd(src.var_name).comma().num(src.var_length).raw(",N,");
    if (src.data_source == 1) {
        if (src.counter_step > 0) line.raw("+");
        line.num(src.counter_step).comma();
    }
    return line.quoted(src.prompt).crlf();
}

Line& tirvex_data(Line& line, const TirvexSource& src, const char* data, bool escape) {
    switch (src.data_source) {
        case 0: return escape ? line.quoted_escaped(data) : line.quoted(data);
        case 1:
        case 2: return line.text(src.var_name);
        case 3: return line.raw("TD");
        case 4: return line.raw("TT");
        case 5:
            line.text(src.var_name);
            // The printer counts the range from 0 and by length.
            if (src.use_range != 0) {
                line.raw("[").num(static_cast<long long>(src.range_start) - 1).comma()
                    .num(static_cast<long long>(src.range_end) - src.range_start + 1).raw("]");
            }
            return line;
        default: return line;
    }
}

}  // namespace

int tirvex_field(const FieldHead& head, const char* caller, const char* data, bool escape,
                 const TirvexSource& source) {
    if (!head.arguments_ok()) return report(head.bad_arguments, caller);
    if (!head.letter_ok()) return report(head.bad_letter, caller);
    if (!source_texts_ok(source, data)) return report(head.bad_arguments, caller);

    FieldUndo undo(nullptr);
    if (source.data_source == 1 || source.data_source == 2) {
        if (copy_to_form(tirvex_definition(S.LineBuffer, source)) != 0) return undo.memory_failed();
    }
    Line& line = head.write(S.LineBuffer);
    tirvex_data(line, source, data, escape).crlf();
    if (line.append_to(S.CommandBuffer) != 0) return undo.memory_failed();
    return 0;
}

int form_field(const FieldHead& head, const char* caller, const char* data, const FormField& f) {
    if (!head.arguments_ok()) return report(head.bad_arguments, caller);

    // The form is on the printer already: only its next value is wanted.
    if (S.FormDownloaded != 0 && f.init_value != nullptr) {
        if (!one_line(f.init_value)) return report(head.bad_arguments, caller);
        return add_form_data(f.init_value, std::strlen(f.init_value));
    }

    const bool defines = f.var_length > 0;
    const bool plain = f.init_value != nullptr && !defines;
    if (defines) {
        // data is the definition's prompt here; init_value its first value.
        if (!one_line(f.init_value) || !name_ok(data)) return report(head.bad_arguments, caller);
        // From the 101st variable on there is no two-digit designator to define.
        if (f.kind == 0 && !has_variable_number(S.VariableIndex + 1)) return report(head.bad_arguments, caller);
        if (f.kind != 0 && f.counter_no == nullptr) return report(head.bad_arguments, caller);
    } else if (plain) {
        if (!one_line(data)) return report(head.bad_arguments, caller);
    } else if (f.kind > 0 && f.counter_no == nullptr) {
        return report(head.bad_arguments, caller);
    }

    // The caller's counter number is only written by a counter definition; a field that
    // does not use it may be handed any pointer, so it is not read here either.
    FieldUndo undo(defines && f.kind != 0 ? f.counter_no : nullptr);
    if (defines) {
        Line& def = S.LineBuffer.cmd("");
        if (f.kind == 0) {
            def.raw("V");
            variable_number(def, S.VariableIndex + 1);
        } else {
            def.raw("C").num(static_cast<long long>(S.CounterIndex) + 1);
        }
        def.comma().num(f.var_length).raw(",N,");
        if (f.kind != 0) {
            if (f.kind > 0) def.raw("+");
            def.num(f.kind).comma();
        }
        def.quoted(data).crlf();
        if (copy_to_form(def) != 0) return undo.memory_failed();
        if (add_form_data(f.init_value, std::strlen(f.init_value)) != 0) return undo.memory_failed();
        if (f.kind == 0) {
            ++S.VariableIndex;
        } else {
            ++S.CounterIndex;
            *f.counter_no = S.CounterIndex;
        }
    }

    // A bad letter keeps the definition just made, as the printer's form numbering has
    // already moved on.
    if (!head.letter_ok()) return report(head.bad_letter, caller);

    Line& line = head.write(S.LineBuffer);
    GrowBuffer* target = &S.CommandBuffer;
    if (plain) {
        line.quoted(data);
    } else if (f.kind == 0) {
        line.raw("V");
        variable_number(line, S.VariableIndex);
        target = &S.form_buf;
    } else if (f.kind > 0) {
        line.raw("C").num(*f.counter_no);
        target = &S.form_buf;
    } else if (f.kind == -1) {
        line.raw("TD");
    } else if (f.kind == -2) {
        line.raw("TT");
    }
    line.crlf();
    if (line.append_to(*target) != 0) return undo.memory_failed();
    return 0;
}

}  // namespace krom

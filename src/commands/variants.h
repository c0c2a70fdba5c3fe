// The variant calls of the text and barcode families: fields whose data comes from a
// printer variable, a counter, the printer's clock or a part of a variable, and the
// fields of a stored form. Both families share every rule below; they differ only in the
// command head up to the data field and in their codes.
#pragma once

#include "commands/heads.h"
#include "session/buffer.h"
#include "session/errors.h"
#include "session/state.h"

namespace krom {

// What a field call may have added before its last append, so that a failed append takes
// the whole field back and the label never holds half of it.
class FieldUndo {
public:
    explicit FieldUndo(int* counter_no)
        : form_(S.form_buf.length()),
          data_(S.FormData.length()),
          command_(S.CommandBuffer.length()),
          counter_index_(S.CounterIndex),
          variable_index_(S.VariableIndex),
          counter_no_(counter_no),
          counter_value_(counter_no != nullptr ? *counter_no : 0) {}

    int memory_failed() const {
        S.form_buf.truncate(form_);
        S.FormData.truncate(data_);
        S.CommandBuffer.truncate(command_);
        S.CounterIndex = counter_index_;
        S.VariableIndex = variable_index_;
        if (counter_no_ != nullptr) *counter_no_ = counter_value_;
        return error_code(Err::MemoryAlloc);
    }

private:
    uint32_t form_, data_, command_;
    int counter_index_, variable_index_;
    int* counter_no_;
    int counter_value_;
};

// Where a TIRVEX field takes its data from. The caller numbers its own variables and
// counters: var_name is written as the printer knows it.
struct TirvexSource {
    int data_source;   // 0 data, 1 counter, 2 variable, 3 date, 4 time, 5 (part of) a variable
    const char* var_name;
    const char* prompt;
    int var_length;
    int counter_step;
    int use_range;
    int range_start;   // counted from 1
    int range_end;     // counted from 1, included
};

// A field of the form being built; the library numbers the form's variables and counters.
struct FormField {
    int kind;                // 0 a variable, other a counter step; -1 date, -2 time
    int var_length;          // > 0: this call defines the variable or counter
    const char* init_value;  // the value line with a definition, a plain field without one
    int* counter_no;         // receives a new counter's number, or names the counter referred to
};

// K_Prn_Text_TIRVEX and K_Prn_Barcode_TIRVEX (escape: their _A twins): the definition
// line (sources 1, 2) into form_buf, the field line into CommandBuffer. 0, the head's
// codes, or 3070 with nothing written.
int tirvex_field(const FieldHead& head, const char* caller, const char* data, bool escape,
                 const TirvexSource& source);

// K_Prn_Text_Form and K_Prn_Barcode_Form: once the form is on the printer only the value
// is recorded; before that a definition, the field line and the value. 0, the head's
// codes, or 3070 with nothing written.
int form_field(const FieldHead& head, const char* caller, const char* data, const FormField& field);

}  // namespace krom

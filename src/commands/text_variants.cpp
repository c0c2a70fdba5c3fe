// The text variants: the "A" head and the text codes over the shared variant rules.
#include <winkrom.h>

#include "commands/fields.h"
#include "commands/variants.h"
#include "session/lock.h"

using namespace krom;

extern "C" {

// Numbers are checked first, then the mode letter, then the texts data_source needs, all before a
// line is written. Sources 1 and 2 add a definition line to the form buffer ahead of the field
// line.
WINKROM_API int K_Prn_Text_TIRVEX(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                                  const char* data, int data_source, const char* var_name, const char* prompt,
                                  int var_length, int counter_step, int use_range, int range_start, int range_end) {
    KROM_SESSION_LOCK();
    // The family shares the bad-numbers code with the form call and the mode code with K_Prn_Text.
    const TextHead head(Err::TextFormVariable, Err::TextMode, x, y, ori, font, hor_factor, ver_factor, mode);
    // With data_source 5 and use_range set, var_name V01 and range 3 to 6 give V01[2,4]: the start
    // less one, then the length.
    return tirvex_field(head, __func__, data, false,
                        {data_source, var_name, prompt, var_length, counter_step, use_range, range_start, range_end});
}

WINKROM_API int K_Prn_Text_TIRVEX_A(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                                    const char* data, int data_source, const char* var_name, const char* prompt,
                                    int var_length, int counter_step, int use_range, int range_start,
                                    int range_end) {
    KROM_SESSION_LOCK();
    const TextHead head(Err::TextFormVariable, Err::TextMode, x, y, ori, font, hor_factor, ver_factor, mode);
    // The true matters for data_source 0 only, where data is escaped inside its quotes; other
    // sources write the same lines either way.
    return tirvex_field(head, __func__, data, true,
                        {data_source, var_name, prompt, var_length, counter_step, use_range, range_start, range_end});
}

WINKROM_API int K_Prn_Text_Form(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                                const char* data, int kind, int var_length, const char* init_value, int* counter_no) {
    KROM_SESSION_LOCK();
    // The head only stores its arguments and upper-cases the mode, so 'n' passes as 'N';
    // form_field decides when each check runs.
    const TextHead head(Err::TextFormVariable, Err::TextFormMode, x, y, ori, font, hor_factor, ver_factor, mode);
    // After a mode error a defining call has already used its number, so repeating it defines
    // another variable or counter.
    return form_field(head, __func__, data, {kind, var_length, init_value, counter_no});
}

}  // extern "C"

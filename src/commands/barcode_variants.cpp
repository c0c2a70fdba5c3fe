// The barcode variants: the "B" head and the barcode codes over the shared variant rules.
#include <winkrom.h>

#include "commands/fields.h"
#include "commands/variants.h"
#include "session/lock.h"

using namespace krom;

extern "C" {

WINKROM_API int K_Prn_Barcode_TIRVEX(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                     int human, const char* data, int data_source, const char* var_name,
                                     const char* prompt, int var_length, int counter_step, int use_range,
                                     int range_start, int range_end) {
    KROM_SESSION_LOCK();
    const BarcodeHead head(Err::BarcodeVariable, Err::BarcodeHuman, x, y, ori, type, narrow, wide, height, human);
    // __func__ has to be taken here, as inside the helper it would give the helper's name. The
    // braced values are matched by position: most are plain ints, and var_name and prompt have the
    // same type, so two swapped values would still compile.
    return tirvex_field(head, __func__, data, false,
                        {data_source, var_name, prompt, var_length, counter_step, use_range, range_start, range_end});
}

WINKROM_API int K_Prn_Barcode_TIRVEX_A(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                       int human, const char* data, int data_source, const char* var_name,
                                       const char* prompt, int var_length, int counter_step, int use_range,
                                       int range_start, int range_end) {
    KROM_SESSION_LOCK();
    const BarcodeHead head(Err::BarcodeVariable, Err::BarcodeHuman, x, y, ori, type, narrow, wide, height, human);
    // The true is all that sets this call apart from K_Prn_Barcode_TIRVEX, so a change to the
    // arguments of one belongs in the other too.
    return tirvex_field(head, __func__, data, true,
                        {data_source, var_name, prompt, var_length, counter_step, use_range, range_start, range_end});
}

WINKROM_API int K_Prn_Barcode_Form(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                   int human, const char* data, int kind, int var_length, const char* init_value,
                                   int* counter_no) {
    KROM_SESSION_LOCK();
    // Form fields have their own pair of codes, while both TIRVEX calls use the pair of
    // K_Prn_Barcode.
    const BarcodeHead head(Err::BarcodeFormVariable, Err::BarcodeFormHuman, x, y, ori, type, narrow, wide, height,
                           human);
    // counter_no goes on as the caller's own pointer, so whatever form_field stores through it
    // lands in the caller's variable.
    return form_field(head, __func__, data, {kind, var_length, init_value, counter_no});
}

}  // extern "C"

// The older names without the prefix: each passes its arguments unchanged to its twin
// and returns the twin's result.
#include <winkrom.h>

extern "C" {

WINKROM_API void ClosePrn(void) { K_ClosePrn(); }
WINKROM_API int CreatePrn(int selection, const char* passthru) { return K_CreatePrn(selection, passthru); }
WINKROM_API int Del_Form(const char* formname) { return K_Del_Form(formname); }
WINKROM_API int Del_Pcx(const char* pcxname) { return K_Del_Pcx(pcxname); }
WINKROM_API int Get_Pcx(int x, int y, const char* filename) { return K_Get_Pcx(x, y, filename); }
WINKROM_API int Initial_Setting(int kind, const char* text) { return K_Initial_Setting(kind, text); }
WINKROM_API int Load_Pcx(int x, int y, const char* name) { return K_Load_Pcx(x, y, name); }
WINKROM_API int Print_Form(int labset, int copies, const char* formname, const char* vardata) {
    return K_Print_Form(labset, copies, formname, vardata);
}
WINKROM_API int Print_MCopy(int labset, int copies) { return K_Print_MCopy(labset, copies); }
WINKROM_API int Print_Out(int labset) { return K_Print_Out(labset); }
WINKROM_API int Set_Form(const char* filename) { return K_Set_Form(filename); }

}  // extern "C"

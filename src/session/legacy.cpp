// The older names without the prefix: each passes its arguments unchanged to its twin
// and returns the twin's result.
#include <winkrom.h>

extern "C" {

WINKROM_API void ClosePrn(void) { K_ClosePrn(); }
WINKROM_API int CreatePrn(int selection, const char* passthru) { return K_CreatePrn(selection, passthru); }
WINKROM_API int Get_Pcx(int x, int y, const char* filename) { return K_Get_Pcx(x, y, filename); }
WINKROM_API int Load_Pcx(int x, int y, const char* name) { return K_Load_Pcx(x, y, name); }
WINKROM_API int Print_MCopy(int labset, int copies) { return K_Print_MCopy(labset, copies); }
WINKROM_API int Print_Out(int labset) { return K_Print_Out(labset); }

}  // extern "C"

// The older names without the prefix: each passes its arguments unchanged to its twin
// and returns the twin's result.
#include <winkrom.h>

extern "C" {

WINKROM_API int Bar2d_Maxi(int x, int y, int service_class, int country_code, int postal_code, const char* data) {
    return K_Bar2d_Maxi(x, y, service_class, country_code, postal_code, data);
}
WINKROM_API int Bar2d_PDF417(int x, int y, int max_width, int max_height, int ecc_level, int compression,
                             int module_width, int bar_height, int max_rows, int max_columns, int truncate,
                             int rotation, const char* data) {
    return K_Bar2d_PDF417(x, y, max_width, max_height, ecc_level, compression, module_width, bar_height, max_rows,
                          max_columns, truncate, rotation, data);
}
// No session lock is taken here; K_ClosePrn takes it. Closing releases the send, command and form
// buffers, so a label that was built but not printed is dropped.
WINKROM_API void ClosePrn(void) { K_ClosePrn(); }
// Selections 0 to 6 and 10 are accepted. The session is reset before that check, so CreatePrn(7,
// ...) returns an error and has still dropped the bytes queued for sending.
WINKROM_API int CreatePrn(int selection, const char* passthru) { return K_CreatePrn(selection, passthru); }
// Nothing is sent yet: for the name ABC the line FK"ABC" joins the command buffer and goes out
// with a later print call. A null name is refused.
WINKROM_API int Del_Form(const char* formname) { return K_Del_Form(formname); }
// Queued like Del_Form, in the command buffer behind the label's earlier lines, but with GK as the
// command.
WINKROM_API int Del_Pcx(const char* pcxname) { return K_Del_Pcx(pcxname); }
WINKROM_API int Draw_Box(int x, int y, int thickness, int x_end, int y_end) {
    return K_Draw_Box(x, y, thickness, x_end, y_end);
}
WINKROM_API int Draw_Line(int mode, int x, int y, int width, int height) {
    return K_Draw_Line(mode, x, y, width, height);
}
WINKROM_API int Error_Reporting(int option) { return K_Error_Reporting(option); }
WINKROM_API int Get_Pcx(int x, int y, const char* filename) { return K_Get_Pcx(x, y, filename); }
// The kind decides how text is read: 0 takes it as a command line and adds CR LF, 1 takes it as
// the path of a file. Both end up in the send buffer, ahead of the next label.
WINKROM_API int Initial_Setting(int kind, const char* text) { return K_Initial_Setting(kind, text); }
WINKROM_API int Load_Pcx(int x, int y, const char* name) { return K_Load_Pcx(x, y, name); }
WINKROM_API int Open_ChineseFont(const char* path) { return K_Open_ChineseFont(path); }
// Both counts must be at least 1. Commas split vardata into value lines and ";," keeps a comma, so
// "A,B;,C" answers two prompts, with A and with B,C. Two adjacent commas are refused before
// anything is queued.
WINKROM_API int Print_Form(int labset, int copies, const char* formname, const char* vardata) {
    return K_Print_Form(labset, copies, formname, vardata);
}
WINKROM_API int Print_MCopy(int labset, int copies) { return K_Print_MCopy(labset, copies); }
// A labset below 1 is reported under the name K_Print_Out(), because the twin passes its own
// __func__ as the caption.
WINKROM_API int Print_Out(int labset) { return K_Print_Out(labset); }
WINKROM_API int Prn_Barcode(int x, int y, int ori, const char* type, int narrow, int wide, int height, int human,
                            const char* data) {
    return K_Prn_Barcode(x, y, ori, type, narrow, wide, height, human, data);
}
WINKROM_API int Prn_Configuration(void) { return K_Prn_Configuration(); }
WINKROM_API int Prn_Text(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode, const char* data) {
    return K_Prn_Text(x, y, ori, font, hor_factor, ver_factor, mode, data);
}
WINKROM_API int Prn_Text_Chinese(int x, int y, int fonttype, const char* name, const char* data) {
    return K_Prn_Text_Chinese(x, y, fonttype, name, data);
}
WINKROM_API int Prn_Text_TrueType(int x, int y, int height, const char* faceName, int rotation, int weight, int italic,
                                  int underline, int strikeOut, const char* name, const char* data) {
    return K_Prn_Text_TrueType(x, y, height, faceName, rotation, weight, italic, underline, strikeOut, name, data);
}
WINKROM_API int Select_Option(int object) { return K_Select_Option(object); }
WINKROM_API int Select_Symbol(int num_bit, int symbol, int country) {
    return K_Select_Symbol(num_bit, symbol, country);
}
WINKROM_API int Set_Backfeed(int option) { return K_Set_Backfeed(option); }
WINKROM_API int Set_Darkness(int darkness) { return K_Set_Darkness(darkness); }
WINKROM_API int Set_Direction(int direction) { return K_Set_Direction(direction); }
// Queues the file's bytes without printing; they precede the next label. Only a regular file of up
// to 64 MiB is accepted.
WINKROM_API int Set_Form(const char* filename) { return K_Set_Form(filename); }
WINKROM_API int Set_Labgap(int lablength, int gaplength) { return K_Set_Labgap(lablength, gaplength); }
WINKROM_API int Set_Labwidth(int labwidth) { return K_Set_Labwidth(labwidth); }
WINKROM_API int Set_Originpoint(int hor, int ver) { return K_Set_Originpoint(hor, ver); }
WINKROM_API int Set_Prncomport(int baud, int parity, int databits, int stopbits) {
    return K_Set_Prncomport(baud, parity, databits, stopbits);
}
WINKROM_API int Set_Speed(int speed) { return K_Set_Speed(speed); }

}  // extern "C"

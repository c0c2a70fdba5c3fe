/*
 * One whole job for the side-by-side benchmark (bench/truetype_vs_pillow.sh), run as a
 * process of its own so that start-up, font lookup and the write count too:
 *
 *     text_job text FACE TEXT OUT       a line in FACE, em 48 dots, as a picture
 *     text_job softfont FACE TEXT OUT   FACE as soft font 'a' (em 48 dots at 300 dpi) with
 *                                       the characters of TEXT above 127 added
 *
 * The label is printed into the file OUT.
 */
#include <stdio.h>
#include <string.h>
#include <winkrom.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: text_job text|softfont FACE TEXT OUT\n");
        return 2;
    }
    if (K_CreatePrn(10, argv[4]) != 0) return 1;
    void* dc = K_Create_VirtualDC(300);
    K_Set_PrinterDC(dc);
    int rc;
    if (strcmp(argv[1], "text") == 0) {
        rc = K_Prn_Text_TrueType(0, 0, -48, argv[2], 0, 400, 0, 0, 0, "LINE", argv[3]);
    } else {
        KromLogFont font;
        memset(&font, 0, sizeof font);
        font.height = -16; /* an em of 16 hundredths of an inch: 48 dots at 300 dpi */
        font.weight = 400;
        snprintf(font.face_name, sizeof font.face_name, "%s", argv[2]);
        rc = K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 300, font, argv[3]);
    }
    if (rc == 0) rc = K_Print_Out(1);
    K_ClosePrn();
    K_Delete_DC(dc);
    if (rc != 0) fprintf(stderr, "text_job: %d\n", rc);
    return rc == 0 ? 0 : 1;
}

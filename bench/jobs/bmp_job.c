/*
 * One BMP file printed as a picture at its own size, a whole process, for
 * bench/bmp_vs_pillow.sh: open the output file, K_Get_Graphic_ColorBMP, print, close.
 *
 *     bmp_job PICTURE.bmp OUT
 */
#include <stdio.h>
#include <winkrom.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bmp_job PICTURE.bmp OUT\n");
        return 2;
    }
    if (K_CreatePrn(10, argv[2]) != 0) return 1;
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    int rc = K_Get_Graphic_ColorBMP(0, 0, argv[1]);
    if (rc == 0) rc = K_Print_Out(1);
    K_ClosePrn();
    K_Delete_DC(dc);
    return rc == 0 ? 0 : 1;
}

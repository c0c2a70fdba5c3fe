/*
 * One library-drawn symbol through the whole library, as a program would print it: open
 * the port, draw the symbol with K_Bar2d_PDF417_TVex, print, close. bench/bar2d_vs_zint.sh
 * runs it as a whole process next to zint's own tool.
 *
 *     bench_bar2d_tvex SYMBOLOGY DATA TARGET
 *
 * SYMBOLOGY is zint's number (55 PDF417, 58 QR Code); modules of 2 dots, no quiet zone and
 * zint's own choice of every option (d4 = -1), as zint's tool draws by default. SYMBOLOGY 0 returns at once: the cost of starting a
 * program that links the library.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <winkrom.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s SYMBOLOGY DATA TARGET\n", argv[0]);
        return 2;
    }
    if (atoi(argv[1]) == 0) return K_Get_DLL_VersionA(0) == 0;
    if (K_CreatePrn(10, argv[3]) != 0) return 1;
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    intptr_t d[28] = {0};
    d[0] = atoi(argv[1]);
    d[1] = (intptr_t) argv[2];
    d[3] = -1;
    d[25] = 2;
    d[27] = (intptr_t) "BENCH";
    int rc = K_Bar2d_PDF417_TVex(0, 0, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11],
                                 d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22],
                                 d[23], d[24], d[25], d[26], d[27]);
    if (rc == 0) rc = K_Print_Out(1);
    K_ClosePrn();
    K_Delete_DC(dc);
    return rc == 0 ? 0 : 1;
}

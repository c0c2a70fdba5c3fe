/*
 * Many TrueType lines in one process, for the side-by-side benchmark
 * (bench/shaping_vs_pillow.sh):
 *
 *     lines_job FACE CHARSET TEXT COUNT OUT
 *
 * prints COUNT labels of one line each: TEXT (bytes in the character set CHARSET) in FACE,
 * em 48 dots, as a picture, with its characters at the positions 13 and 14 replaced by the
 * label's number (two digits), so that no two labels in a row are the same line. The
 * labels go to the file OUT.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winkrom.h>

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: lines_job FACE CHARSET TEXT COUNT OUT\n");
        return 2;
    }
    const int char_set = atoi(argv[2]);
    const long count = atol(argv[4]);
    char* text = strdup(argv[3]);
    if (text == NULL || strlen(text) < 15) {
        fprintf(stderr, "lines_job: the text needs 15 characters or more\n");
        return 2;
    }
    if (K_CreatePrn(10, argv[5]) != 0) return 1;
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    int rc = 0;
    for (long i = 0; i < count && rc == 0; ++i) {
        text[13] = (char)('0' + (i / 10) % 10);
        text[14] = (char)('0' + i % 10);
        rc = K_Prn_Text_TrueType_TVex(0, 0, -48, 0, argv[1], 0, 400, 0, 0, 0, char_set, "LINE", text, 0, 0, 0);
        if (rc == 0) rc = K_Print_Out(1);
    }
    K_ClosePrn();
    K_Delete_DC(dc);
    free(text);
    if (rc != 0) fprintf(stderr, "lines_job: %d\n", rc);
    return rc == 0 ? 0 : 1;
}

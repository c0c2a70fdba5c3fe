/*
 * The smallest label program: open a file, one text line, print, close.
 * bench/startup.sh builds it twice: against the label library, and with -DPLAIN as a
 * plain C program that writes the same bytes itself, to compare their start-up.
 *
 *     startup_label FILE
 */
#include <stdio.h>
#ifndef PLAIN
#include <winkrom.h>
#endif

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "/dev/null";
#ifdef PLAIN
    static const char label[] = "N\r\nA50,100,0,3,1,1,N,\"Hello\"\r\nP1\r\n";
    FILE* f = fopen(out, "wb");
    if (f == NULL) return 1;
    fwrite(label, 1, sizeof label - 1, f);
    return fclose(f) != 0;
#else
    if (K_CreatePrn(10, out) != 0) return 1;
    K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "Hello");
    int rc = K_Print_Out(1);
    K_ClosePrn();
    return rc;
#endif
}

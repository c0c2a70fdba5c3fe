/*
 * One label of many text lines through the library, as a whole process, for
 * bench/text_vs_snprintf.sh: open the file, N calls of K_Prn_Text, print, close.
 * bench/text_lines_peer.c writes the same bytes with one snprintf and one append a line.
 *
 *     text_lines N OUT
 *
 * Line i: x = i % 800, y = i * 7 % 1200, rotation i % 4, font 1 + i % 5, factors 1 + i % 3
 * and 1 + i % 2, mode N, and the data TEXTS[i % 8] (ready before the first call on both
 * sides, so that neither times the making of its data).
 */
#include <stdio.h>
#include <stdlib.h>
#include <winkrom.h>

static const char* const TEXTS[8] = {"Hello", "JD014233", "Leeds LS10 1RJ", "2.4 kg", "Parcel 1 of 3",
                                     "Northwind Traders", "PRIORITY", "0001"};

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: text_lines N OUT\n");
        return 2;
    }
    const long n = atol(argv[1]);
    if (K_CreatePrn(10, argv[2]) != 0) return 1;
    for (long i = 0; i < n; ++i) {
        if (K_Prn_Text((int)(i % 800), (int)(i * 7 % 1200), (int)(i % 4), (int)(1 + i % 5), (int)(1 + i % 3),
                       (int)(1 + i % 2), 'N', TEXTS[i % 8]) != 0) {
            return 1;
        }
    }
    const int rc = K_Print_Out(1);
    K_ClosePrn();
    return rc == 0 ? 0 : 1;
}

/*
 * The yardstick of bench/text_vs_snprintf.sh: the bytes of bench/jobs/text_lines.c written
 * by a plain C loop, one snprintf and one append a line into a growing buffer, the
 * buffer written to the file at the end.
 *
 *     text_lines_peer N OUT
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const TEXTS[8] = {"Hello", "JD014233", "Leeds LS10 1RJ", "2.4 kg", "Parcel 1 of 3",
                                     "Northwind Traders", "PRIORITY", "0001"};

static char* buf;
static size_t len, cap;

static int append(const char* s, size_t n) {
    if (len + n > cap) {
        size_t c = cap < 64 ? 64 : cap;
        while (c < len + n) c *= 2;
        char* grown = realloc(buf, c);
        if (grown == NULL) return -1;
        buf = grown;
        cap = c;
    }
    memcpy(buf + len, s, n);
    len += n;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: text_lines_peer N OUT\n");
        return 2;
    }
    const long n = atol(argv[1]);
    FILE* f = fopen(argv[2], "wb");
    if (f == NULL) return 1;
    if (append("N\r\n", 3) != 0) return 1;
    char line[256];
    for (long i = 0; i < n; ++i) {
        const int k = snprintf(line, sizeof line, "A%d,%d,%d,%d,%d,%d,N,\"%s\"\r\n", (int)(i % 800),
                               (int)(i * 7 % 1200), (int)(i % 4), (int)(1 + i % 5), (int)(1 + i % 3),
                               (int)(1 + i % 2), TEXTS[i % 8]);
        if (append(line, (size_t)k) != 0) return 1;
    }
    if (append("P1\r\n", 4) != 0) return 1;
    if (fwrite(buf, 1, len, f) != len) return 1;
    return fclose(f) != 0;
}

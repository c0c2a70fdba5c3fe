/* Stands in for libcups.so.2 on a machine where it is missing or broken: it loads, has
 * none of the functions, and leaves a mark (the file KROM_STUB_CUPS_MARK names) when
 * loaded, so a test sees whether a program loaded it at all. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void mark_loaded(void) {
    const char* mark = getenv("KROM_STUB_CUPS_MARK");
    if (mark == NULL) return;
    FILE* f = fopen(mark, "w");
    if (f != NULL) fclose(f);
}

__attribute__((visibility("default"))) int krom_stub_cups(void) { return 0; }

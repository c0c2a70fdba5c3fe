/* Stands in for a library the label library loads when it first needs it (FreeType, the
 * barcode drawing library) on a machine where that library is broken: it loads, has none
 * of its functions, and leaves a mark (the file KROM_STUB_MARK_DIR/STUB_NAME) when
 * loaded, so a test sees whether a program loaded it at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void mark_loaded(void) {
    const char* dir = getenv("KROM_STUB_MARK_DIR");
    if (dir == NULL) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, STUB_NAME);
    FILE* f = fopen(path, "w");
    if (f != NULL) fclose(f);
}

__attribute__((visibility("default"))) int krom_stub_library(void) { return 0; }

/* The virtual printer's C API from C: labels as PNG bytes, messages with their place and
   level, the bounds, and calls on what is not there. */
#include <krompreview/krompreview.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;
#define CHECK(cond)                                                           \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

static unsigned long be32(const unsigned char* p) {
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

int main(void) {
    /* Two labels of 400 x 300 dots, then a line the printer does not know on line 7. */
    static const char two[] =
        "N\r\nq400\r\nQ300,24\r\nA50,50,0,3,1,1,N,\"Hello\"\r\nX10,10,2,390,290\r\nP2\r\nWHAT\r\n";
    KromPreviewResult* r = krom_preview_render(two, sizeof two - 1, 0);
    CHECK(r != NULL);
    CHECK(krom_preview_label_count(r) == 2);
    for (int i = 0; i < 2; ++i) {
        size_t n = 0;
        const unsigned char* png = krom_preview_label_png(r, i, &n);
        CHECK(png != NULL && n > 33);
        if (png && n > 33) {
            CHECK(memcmp(png, "\x89PNG\r\n\x1a\n", 8) == 0);
            CHECK(be32(png + 16) == 400 && be32(png + 20) == 300);
            CHECK(png[24] == 1); /* one bit a dot */
        }
    }
    size_t n = 99;
    CHECK(krom_preview_label_png(r, 2, &n) == NULL && n == 0);
    CHECK(krom_preview_label_png(r, -1, NULL) == NULL);

    CHECK(krom_preview_message_count(r) == 1);
    int line = 0, level = -1;
    long offset = -1;
    const char* text = krom_preview_message(r, 0, &line, &offset, &level);
    CHECK(text != NULL && strstr(text, "WHAT") != NULL);
    CHECK(line == 7);
    CHECK(offset == (long)(strstr(two, "WHAT") - two));
    CHECK(level == 2);
    CHECK(krom_preview_message(r, 1, &line, &offset, &level) == NULL);
    CHECK(krom_preview_message(r, 0, NULL, NULL, NULL) == text);
    krom_preview_free(r);

    /* 300 dpi: the default label is 4 x 6 inches. */
    static const char one[] = "N\nA10,10,0,1,1,1,N,\"x\"\nP1\n";
    r = krom_preview_render(one, sizeof one - 1, 300);
    CHECK(krom_preview_label_count(r) == 1);
    const unsigned char* png = krom_preview_label_png(r, 0, &n);
    CHECK(png && be32(png + 16) == 1200 && be32(png + 20) == 1800);
    krom_preview_free(r);

    /* A label printed three million times stops at the bound and says so. */
    static const char many[] = "q8\nQ8,0\nN\nP1,3000000\n";
    r = krom_preview_render(many, sizeof many - 1, 203);
    CHECK(krom_preview_label_count(r) == 100000);
    int cut = 0;
    for (int i = 0; i < krom_preview_message_count(r); ++i) {
        text = krom_preview_message(r, i, NULL, NULL, &level);
        if (strstr(text, "more than 100000 labels") && level == 2) cut = 1;
    }
    CHECK(cut);
    krom_preview_free(r);

    /* Nothing, an unknown resolution, and calls on NULL. */
    r = krom_preview_render(NULL, 0, 0);
    CHECK(r != NULL && krom_preview_label_count(r) == 0 && krom_preview_message_count(r) == 0);
    krom_preview_free(r);
    CHECK(krom_preview_render(one, sizeof one - 1, 250) == NULL);
    CHECK(krom_preview_label_count(NULL) == 0 && krom_preview_message_count(NULL) == 0);
    CHECK(krom_preview_label_png(NULL, 0, NULL) == NULL && krom_preview_message(NULL, 0, NULL, NULL, NULL) == NULL);
    krom_preview_free(NULL);

    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}

/* krompreview.h: the virtual label printer's C API.
 *
 * Renders the byte stream a KROM label printer would receive into its labels, each as the
 * bytes of a 1-bit PNG (the resolution in its pHYs chunk), and the printer's messages about
 * the stream with their line and byte offset. Nothing is written anywhere; the library does not
 * need the label library.
 *
 *     KromPreviewResult* r = krom_preview_render(bytes, size, 0);   // 203 dpi
 *     for (int i = 0; i < krom_preview_label_count(r); ++i) {
 *         size_t n;
 *         const unsigned char* png = krom_preview_label_png(r, i, &n);
 *         fwrite(png, 1, n, file);
 *     }
 *     for (int i = 0; i < krom_preview_message_count(r); ++i) {
 *         int line, level;
 *         long offset;
 *         const char* text = krom_preview_message(r, i, &line, &offset, &level);
 *     }
 *     krom_preview_free(r);
 *
 * Limits: a render keeps at most 256 MB of pictures and 100,000 labels; past either it stops
 * and says so in an error message. Every call may run on any thread; a result is read-only
 * and may be shared by threads until it is freed.
 *
 * Link with -lkrompreview.
 */
#ifndef KROMPREVIEW_H
#define KROMPREVIEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KromPreviewResult KromPreviewResult;

/** Renders `size` bytes of a command stream at `dpi` (0 = 203; the printer model's
    resolutions: 152, 203, 300, 600). NULL only when memory runs out or dpi is not one of them. */
KromPreviewResult* krom_preview_render(const void* stream, size_t size, int dpi); /* dpi 0 = 203 */
/** The number of labels the stream printed (0 for NULL). */
int krom_preview_label_count(const KromPreviewResult* r);
/** Label `index` (from 0) as PNG bytes owned by the result, their number in *size (may be NULL);
    NULL when there is no such label. */
const unsigned char* krom_preview_label_png(const KromPreviewResult* r, int index, size_t* size);
/** The number of messages the printer gave about the stream (0 for NULL). */
int krom_preview_message_count(const KromPreviewResult* r);
/** Message `index` (from 0), NUL-terminated, owned by the result; its 1-based line, byte offset
    and level go to the pointers that are not NULL. NULL when there is no such message. */
const char* krom_preview_message(const KromPreviewResult* r, int index, int* line, long* offset, int* level); /* level 0 info, 1 warning, 2 error */
/** Frees a result and everything it handed out; NULL is ignored. */
void krom_preview_free(KromPreviewResult* r);

#ifdef __cplusplus
}
#endif

#endif /* KROMPREVIEW_H */

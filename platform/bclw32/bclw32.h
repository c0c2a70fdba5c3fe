/*
 * bclw32.h - the barcode drawing library: makes a symbol from a description, draws it to
 * a BMP file, deletes it. The symbols are encoded by libzint, so every symbology zint
 * knows works through the same three calls, and the values of a description are zint's
 * own (its manual lists them per symbology).
 *
 * Usage
 *
 *     #include <bclw32.h>
 *
 *     intptr_t d[BCL_DESCRIPTION_SLOTS] = {0};
 *     d[BCL_SYMBOLOGY] = 58;                       // QR Code
 *     d[BCL_DATA] = (intptr_t)"https://example.org/track/4471";
 *     d[BCL_QUIET_X] = d[BCL_QUIET_Y] = 8;         // 8 white dots on every side
 *     d[BCL_MODULE] = 4;                           // each module 4 x 4 dots
 *     BclHandle h = CreateBarCodeIndirect(d);
 *     if (h == 0 || DrawBarCodeToFile("/tmp/qr.bmp", 0, 8, 8, h, 4, 4) != BCL_OK)
 *         fprintf(stderr, "%s\n", BarCodeLastError());
 *     DeleteBarCode(h);
 *
 * The picture is a 1-bit BMP (14-byte file header, 40-byte info header, two colours:
 * index 0 black, index 1 white; rows bottom-up, each padded to 4 bytes), one dot of the
 * printer per pixel, no resolution recorded. A QR Code of version 1 (21 modules) with a
 * module of 4 dots and a quiet zone of 8 dots is 8 + 84 + 8 = 100 dots square.
 *
 * Handles are opaque numbers, never 0 and never used twice in a process; a handle the
 * library did not make, or one already deleted, is refused with BCL_ERR_HANDLE. Calls may
 * come from any thread. The library prints nothing: a failing call returns its code (or
 * 0 for a handle) and BarCodeLastError() says why.
 *
 * ---- The description: BCL_DESCRIPTION_SLOTS values d1..d28 -------------------------
 *
 * Index i of the array holds d(i+1). Every slot is an intptr_t, so it can carry a
 * pointer; numbers must fit in an int.
 *
 *     d1   BCL_SYMBOLOGY  zint's symbology number: 57 MaxiCode, 55 PDF417, 58 QR Code,
 *                         71 Data Matrix, 20 Code 128, ... (any BARCODE_ value of zint)
 *     d2   BCL_DATA       pointer to the data
 *     d3   BCL_LENGTH     the data's length in bytes; 0 means up to its NUL
 *     d4   BCL_OPTION_1   zint's option_1 as it is (PDF417 error level 0..8, MaxiCode
 *                         mode 2..6, QR Code error level 1..4, ...); -1 leaves zint's
 *                         default (for PDF417 the error level its data's length calls
 *                         for). 0 is PDF417's error level 0 (and Ultracode's EC0); for the
 *                         other symbologies it is zint's default too
 *     d5   BCL_OPTION_2   zint's option_2 (PDF417 columns, QR Code version 1..40, Data
 *                         Matrix size, ...); 0 leaves zint's default
 *     d6   BCL_OPTION_3   zint's option_3 (PDF417 rows, Data Matrix square or DMRE, ...);
 *                         0 leaves zint's default
 *     d7   BCL_PRIMARY    pointer to the primary message, or 0: MaxiCode modes 2 and 3
 *                         (postcode, 3-digit country code, 3-digit service class, e.g.
 *                         "152382802840001"), the linear part of a composite symbol;
 *                         at most 127 bytes
 *     d8   BCL_INPUT_MODE zint's input mode: 0 the bytes as they are, 1 UTF-8 (and zint's
 *                         other modes and flags, such as 2 GS1)
 *     d9..d20             reserved, 0
 *     d21  BCL_COLUMNS    PDF417 (also compact, HIBC and MicroPDF417): the number of data
 *                         columns; 0 leaves d5 (or zint's choice). Other symbologies: not read.
 *     d22  BCL_ROWS       PDF417 (also compact and HIBC): the number of rows; 0 leaves d6
 *                         (or zint's choice). Other symbologies: not read.
 *     d23  BCL_ROTATION   rotation of the picture in degrees, clockwise: 0, 90, 180, 270
 *     d24  BCL_QUIET_X    horizontal quiet zone in dots, left and right (the label library
 *                         passes it as the draw call's quiet_x)
 *     d25  BCL_QUIET_Y    vertical quiet zone in dots, above and below (the draw call's
 *                         quiet_y)
 *     d26  BCL_MODULE     module size in dots, at least 1 (the draw call's module_x and
 *                         module_y); for MaxiCode the width of one hexagon, which zint
 *                         draws well from 5 dots
 *     d27                 not read
 *     d28  BCL_NAME       pointer to the picture's name; not read here (the label library
 *                         names the file by it)
 *
 * CreateBarCodeIndirect reads d1..d8, d21..d23 and encodes the symbol at once, so data
 * that the symbology cannot hold is reported there. Each option must lie in the range the
 * symbology's manual gives it (an option the symbology does not read must be 0), and d8
 * must be one of zint's input modes: anything else is refused before zint sees it. It copies what it needs: the data
 * and the primary message may be freed as soon as it returns. DrawBarCodeToFile takes the
 * quiet zones and the module size as its own arguments.
 */
#ifndef BCLW32_H
#define BCLW32_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
/* Marks the drawing library's exports: they alone leave the shared library. */
#define BCLW32_API __attribute__((visibility("default")))
#else
#define BCLW32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Description slots (array indexes of d1..d28) ----------------------------------- */

#define BCL_DESCRIPTION_SLOTS 28  /* the number of values of a description */
#define BCL_SYMBOLOGY   0   /* d1: zint's symbology number */
#define BCL_DATA        1   /* d2: pointer to the data */
#define BCL_LENGTH      2   /* d3: the data's length in bytes, 0 up to its NUL */
#define BCL_OPTION_1    3   /* d4: zint's option_1 */
#define BCL_OPTION_2    4   /* d5: zint's option_2 */
#define BCL_OPTION_3    5   /* d6: zint's option_3 */
#define BCL_PRIMARY     6   /* d7: pointer to the primary message, or 0 */
#define BCL_INPUT_MODE  7   /* d8: zint's input mode */
#define BCL_COLUMNS     20  /* d21: PDF417 data columns */
#define BCL_ROWS        21  /* d22: PDF417 rows */
#define BCL_ROTATION    22  /* d23: rotation in degrees, clockwise */
#define BCL_QUIET_X     23  /* d24: horizontal quiet zone in dots */
#define BCL_QUIET_Y     24  /* d25: vertical quiet zone in dots */
#define BCL_MODULE      25  /* d26: module size in dots */
#define BCL_NAME        27  /* d28: pointer to the picture's name */

/* ---- Results ---------------------------------------------------------------------- */

/* Success. */
#define BCL_OK           0
/* A null or empty path, a null description, a null data pointer, a number outside its
 * range (a negative length or quiet zone, a module below 1, a rotation other than 0, 90,
 * 180 or 270, a primary message longer than 127 bytes), or a picture larger than
 * BCL_MAX_SIDE dots on a side. */
#define BCL_ERR_ARGUMENT 1
/* A handle this library did not make, or one already deleted. */
#define BCL_ERR_HANDLE   2
/* zint cannot encode or draw the symbol (data too long, a character the symbology cannot
 * hold, a bad option); BarCodeLastError() holds zint's own text. */
#define BCL_ERR_SYMBOL   3
/* The picture file could not be created or written. */
#define BCL_ERR_FILE     4
/* Memory ran out. */
#define BCL_ERR_MEMORY   5

/* The largest picture, in dots on either side, quiet zones included. */
#define BCL_MAX_SIDE 8192

/* A symbol made by CreateBarCodeIndirect; 0 is never a symbol. */
typedef intptr_t BclHandle;

/* ---- Calls -------------------------------------------------------------------------- */

/* Makes a symbol from the BCL_DESCRIPTION_SLOTS values at `description` (above) and
 * encodes it. Returns its handle, or 0 when it cannot be made (see BarCodeLastError). */
BCLW32_API BclHandle CreateBarCodeIndirect(const intptr_t* description);

/* Draws the symbol to a BMP file at `path` (created, or truncated when it is a regular
 * file), with quiet_x white dots left and right, quiet_y above and below, and each module
 * module_x dots wide and module_y high. `reserved` is not read; pass 0. A path that names
 * a symbolic link, a device, a FIFO or anything else but a regular file is refused with
 * BCL_ERR_FILE and left as it is. Returns BCL_OK or a BCL_ERR_ code; when the write fails,
 * the file this call created or emptied is removed, so no half picture stays behind. */
BCLW32_API int DrawBarCodeToFile(const char* path, intptr_t reserved, intptr_t quiet_x, intptr_t quiet_y,
                                 BclHandle handle, intptr_t module_x, intptr_t module_y);

/* Draws the symbol as DrawBarCodeToFile would, into memory instead of a file: on BCL_OK
 * *picture points at the *size bytes the BMP file would hold. They stay valid until this
 * thread's next DrawBarCodeToMemory (a program that prints the picture itself has no file
 * to make, read back and remove). A null picture or size gives BCL_ERR_ARGUMENT. */
BCLW32_API int DrawBarCodeToMemory(intptr_t quiet_x, intptr_t quiet_y, BclHandle handle, intptr_t module_x,
                                   intptr_t module_y, const void** picture, size_t* size);

/* Releases the symbol; the handle is not valid afterwards. BCL_OK or BCL_ERR_HANDLE. */
BCLW32_API int DeleteBarCode(BclHandle handle);

/* Why the last failing call of this thread failed ("" after a call that succeeded). The
 * text stays valid until the thread's next call of this library. */
BCLW32_API const char* BarCodeLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* BCLW32_H */

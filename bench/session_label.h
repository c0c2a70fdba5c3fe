/*
 * One label of a packing station, as the sessions test and benchmark print it: the
 * station's text, a Code 128 barcode with a printer counter, a line in an installed
 * TrueType face, a small picture from memory and a QR Code drawn by the barcode drawing
 * library, each carrying the station and label numbers so that a label printed on the
 * wrong printer shows.
 */
#ifndef SESSION_LABEL_H
#define SESSION_LABEL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <winkrom.h>

/* A 24 x 16 picture, 24 bits per pixel, as a packed DIB: a black and white checker. */
enum { SESSION_DIB_SIZE = 40 + 16 * 72 };
static inline void session_label_picture(unsigned char dib[SESSION_DIB_SIZE]) {
    memset(dib, 0, SESSION_DIB_SIZE);
    dib[0] = 40;                     /* header size */
    dib[4] = 24;                     /* width */
    dib[8] = 16;                     /* height, rows bottom-up */
    dib[12] = 1;                     /* planes */
    dib[14] = 24;                    /* bits per pixel */
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            const unsigned char v = ((x / 4 + y / 4) % 2) ? 0xFF : 0x00;
            unsigned char* px = dib + 40 + y * 72 + x * 3;
            px[0] = px[1] = px[2] = v;
        }
    }
}

/* Describes and prints label n of station `station` on the calling thread's session,
 * with or without its TrueType line: 0, or the code of the first call that failed. */
static inline int session_label_of(int station, int n, const unsigned char* dib, int truetype) {
    char text[64], number[32], barcode[32], qr[64];
    snprintf(text, sizeof text, "Station %d label %d", station, n);
    snprintf(number, sizeof number, "%d/%d", station, n);
    snprintf(barcode, sizeof barcode, "S%d-%05d<+1>", station, n);
    snprintf(qr, sizeof qr, "https://warehouse.example/s/%d/%d", station, n);
    int rc;
    if ((rc = K_Prn_Text(40, 20, 0, 3, 1, 1, 'N', text)) != 0) return rc;
    if ((rc = K_Prn_Barcode(40, 60, 0, "1", 2, 4, 80, 'B', barcode)) != 0) return rc;
    if (truetype && (rc = K_Prn_Text_TrueType(40, 180, 36, "DejaVu Sans", 0, 400, 0, 0, 0, "TTLINE", number)) != 0) return rc;
    if ((rc = K_Get_Graphic_ColorBMP_Mem(600, 20, 0, 0, "LOGO", dib)) != 0) return rc;
    intptr_t d[28] = {0};
    d[0] = 58;                       /* QR Code */
    d[1] = (intptr_t)qr;
    d[23] = d[24] = 8;               /* quiet zone in dots */
    d[25] = 4;                       /* module size in dots */
    d[27] = (intptr_t) "QR";
    if ((rc = K_Bar2d_Maxi_TVex(560, 180, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11],
                                d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22], d[23],
                                d[24], d[25], d[26], d[27])) != 0)
        return rc;
    return K_Print_Out(1);
}

static inline int session_label(int station, int n, const unsigned char* dib) {
    return session_label_of(station, n, dib, 1);
}

#endif /* SESSION_LABEL_H */

/*
 * Writes the test picture of the picture benchmarks: a 24-bit BMP of W x H pixels with
 * flat areas, gradients and fine detail. No colour lies near the black/white threshold of
 * luminance (0.299 R + 0.587 G + 0.114 B within 28 of 128), so that every converter
 * (ours, Pillow, ImageMagick) makes the same 1-bit picture of it whatever its rounding.
 *
 *     make_picture W H OUT.bmp
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_picture W H OUT.bmp\n");
        return 2;
    }
    const long w = atol(argv[1]), h = atol(argv[2]);
    if (w < 1 || h < 1) return 2;
    const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    unsigned char head[54] = {'B', 'M'};
    put32(head + 2, (uint32_t)(54 + stride * (size_t)h));
    put32(head + 10, 54);
    put32(head + 14, 40);
    put32(head + 18, (uint32_t)w);
    put32(head + 22, (uint32_t)h);
    head[26] = 1;
    head[28] = 24;
    put32(head + 34, (uint32_t)(stride * (size_t)h));
    put32(head + 38, 2835);
    put32(head + 42, 2835);
    FILE* f = fopen(argv[3], "wb");
    unsigned char* row = calloc(1, stride);
    if (f == NULL || row == NULL) return 1;
    fwrite(head, 1, sizeof head, f);
    for (long y = h - 1; y >= 0; --y) { /* rows bottom-up */
        for (long x = 0; x < w; ++x) {
            int r = (int)(x * 255 / (w > 1 ? w - 1 : 1)), g = (int)(y * 255 / (h > 1 ? h - 1 : 1)), b = (int)((x ^ y) & 0xFF);
            if (((x / 40) + (y / 25)) % 3 == 0) r = 20, g = 30, b = 40;
            int lum = 299 * r + 587 * g + 114 * b;
            if (lum >= 100000 && lum < 156000) { /* pushed out of the band, away from 128 */
                int d = lum >= 128000 ? 90 : -90;
                r += d, g += d, b += d;
                r = r < 0 ? 0 : r > 255 ? 255 : r;
                g = g < 0 ? 0 : g > 255 ? 255 : g;
                b = b < 0 ? 0 : b > 255 ? 255 : b;
                lum = 299 * r + 587 * g + 114 * b;
                if (lum >= 100000 && lum < 156000) r = g = b = d > 0 ? 255 : 0;
            }
            row[3 * x] = (unsigned char)b;
            row[3 * x + 1] = (unsigned char)g;
            row[3 * x + 2] = (unsigned char)r;
        }
        fwrite(row, 1, stride, f);
    }
    free(row);
    return fclose(f) != 0;
}

/*
 * Writes the sender logo of the shipping label example: a 24-bit colour BMP, 144 x 104
 * pixels, of a compass rose in a ring with the letter N above it. Its colours fall on
 * both sides of the printer's black-or-white threshold, so the label shows what a colour
 * picture becomes on a thermal printer.
 *
 *     make_logo [OUT]        (default: logo.bmp in the current directory)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define W 144
#define H 104

static void put16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

static void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

/* Inside the triangle (ax, ay), (bx, by), (cx, cy)? */
static int in_triangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
    const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
    const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
    const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
    const int neg = d1 < 0 || d2 < 0 || d3 < 0;
    const int pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

/* The colour of pixel (x, y), y from the top, as red, green, blue. */
static void pixel(int x, int y, unsigned char rgb[3]) {
    /* A pale cream ground: white on the printer. */
    rgb[0] = 250, rgb[1] = 240, rgb[2] = 200;
    const double cx = 72, cy = 60, dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double r2 = dx * dx + dy * dy;

    /* The ring: navy, black on the printer. */
    if (r2 >= 36 * 36 && r2 <= 42 * 42) {
        rgb[0] = 20, rgb[1] = 40, rgb[2] = 110;
        return;
    }
    /* The rose: four long points in dark red, four short ones in light orange. */
    if (r2 < 36 * 36) {
        const double px = x + 0.5, py = y + 0.5;
        const int dark = in_triangle(px, py, cx, cy - 34, cx - 6, cy, cx + 6, cy) ||
                         in_triangle(px, py, cx, cy + 34, cx - 6, cy, cx + 6, cy) ||
                         in_triangle(px, py, cx - 34, cy, cx, cy - 6, cx, cy + 6) ||
                         in_triangle(px, py, cx + 34, cy, cx, cy - 6, cx, cy + 6);
        const double k = 0.7071;
        const int light = in_triangle(px, py, cx + 20 * k * 1.2, cy - 20 * k * 1.2, cx - 4, cy - 4, cx + 4, cy + 4) ||
                          in_triangle(px, py, cx - 20 * k * 1.2, cy + 20 * k * 1.2, cx - 4, cy - 4, cx + 4, cy + 4) ||
                          in_triangle(px, py, cx - 20 * k * 1.2, cy - 20 * k * 1.2, cx - 4, cy + 4, cx + 4, cy - 4) ||
                          in_triangle(px, py, cx + 20 * k * 1.2, cy + 20 * k * 1.2, cx - 4, cy + 4, cx + 4, cy - 4);
        if (dark) {
            rgb[0] = 150, rgb[1] = 20, rgb[2] = 30;
        } else if (light) {
            rgb[0] = 255, rgb[1] = 190, rgb[2] = 90;
        }
        return;
    }
    /* The letter N above the ring, in strokes three pixels wide. */
    if (y >= 2 && y < 16) {
        const int lx = x - 66; /* the letter spans columns 66..77 */
        const double t = (y - 2) / 13.0;
        if (lx >= 0 && lx < 3) rgb[0] = rgb[1] = rgb[2] = 0;
        if (lx >= 9 && lx < 12) rgb[0] = rgb[1] = rgb[2] = 0;
        const double off = lx - (1 + t * 9);
        if (lx >= 0 && lx < 12 && off > -1.6 && off < 1.6) rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "logo.bmp";
    const unsigned row = (24 * W + 31) / 32 * 4;
    const uint32_t image = row * H;
    unsigned char header[54] = {0};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, 54 + image);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, W);
    put32(header + 22, H);
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, image);
    put32(header + 38, 8000); /* 203 dpi in pixels per metre */
    put32(header + 42, 8000);

    unsigned char* pixels = calloc(image, 1);
    if (pixels == NULL) return 1;
    for (int y = 0; y < H; ++y) {
        unsigned char* p = pixels + (size_t)(H - 1 - y) * row; /* rows bottom-up */
        for (int x = 0; x < W; ++x) {
            unsigned char rgb[3];
            pixel(x, y, rgb);
            p[3 * x] = rgb[2];
            p[3 * x + 1] = rgb[1];
            p[3 * x + 2] = rgb[0];
        }
    }
    FILE* f = fopen(out, "wb");
    if (f == NULL) {
        perror(out);
        free(pixels);
        return 1;
    }
    const int ok = fwrite(header, 1, sizeof header, f) == sizeof header && fwrite(pixels, 1, image, f) == image;
    free(pixels);
    if (fclose(f) != 0 || !ok) {
        perror(out);
        return 1;
    }
    return 0;
}

"""The Pillow side of bench/preview_vs_pillow.sh: the labels of the benchmark's stream drawn
with Pillow the same way and each saved as a 1-bit PNG, one process for the whole run.

    pillow_labels.py FONTFILE COUNT OUTDIR

Each label is 812 x 1218 dots: a 3-dot frame, three rules, four lines of text in the monospace
face at the printer's cells (font 3: 12 x 20, font 4: 14 x 24, font 5: 32 x 48, twice as
wide and high) and the 56 bars of the label's Code 128 symbol (the widths the stream's
barcode has, drawn as rectangles), the parcel number counting up from label to label.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

# Bar and space widths of "PARCEL" and the running number in Code 128 B are what the printer
# draws; the benchmark only needs the same amount of drawing: 56 bars of 2 to 8 dots.
BARS = [(2 + (i * 7) % 4 * 2, 2 + (i * 5) % 3 * 2) for i in range(56)]


def main():
    font_file, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    fonts = {size: ImageFont.truetype(font_file, size) for size in (20, 24, 48, 96)}
    for n in range(1, count + 1):
        img = Image.new("1", (812, 1218), 1)
        d = ImageDraw.Draw(img)
        d.fontmode = "1"
        d.rectangle((10, 10, 801, 1207), outline=0, width=3)
        for y in (200, 600, 900):
            d.rectangle((10, y, 801, y + 3), fill=0)
        d.text((40, 40), "KROM PARCEL SERVICE", font=fonts[48], fill=0)
        d.text((40, 240), f"Parcel JD01423{n:05d}", font=fonts[24], fill=0)
        d.text((40, 300), "To: Leeds LS10 1RJ", font=fonts[20], fill=0)
        d.text((40, 650), f"{n:05d}", font=fonts[96], fill=0)
        x = 60
        for bar, space in BARS:
            d.rectangle((x, 950, x + bar - 1, 1149), fill=0)
            x += bar + space
        img.save(os.path.join(out, f"label-{n:04d}.png"))


if __name__ == "__main__":
    main()

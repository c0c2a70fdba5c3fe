"""The Pillow side of bench/truetype_vs_pillow.sh: the same jobs as text_job, one per process.

    pillow_text_job.py text FONTFILE TEXT OUT      the line, em 48 px, drawn 1-bit, saved as PCX
    pillow_text_job.py softfont FONTFILE TEXT OUT  characters 32..127 and those of TEXT above 127
                                                   (Windows-1252), each drawn 1-bit in its own
                                                   cell, packed 1 = black, written to OUT
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont


def glyph_rows(font, ch, ascent, descent):
    width = max(1, int(font.getlength(ch)))
    # Drawn as 1 on 0: the printer's sense, 1 is a black dot.
    img = Image.new("1", (width, ascent + descent), 0)
    draw = ImageDraw.Draw(img)
    draw.fontmode = "1"
    draw.text((0, 0), ch, font=font, fill=1)
    return bytes([width & 0xFF, (width + 7) // 8]) + img.tobytes()


def main():
    mode, font_file, text, out = sys.argv[1:5]
    font = ImageFont.truetype(font_file, 48)
    ascent, descent = font.getmetrics()
    if mode == "text":
        width = max(1, int(font.getlength(text)))
        img = Image.new("1", ((width + 7) // 8 * 8, ascent + descent), 1)
        draw = ImageDraw.Draw(img)
        draw.fontmode = "1"
        draw.text((0, 0), text, font=font, fill=0)
        img.save(out, format="PCX")
        return
    # The bytes as given on the command line, read as Windows-1252.
    codes = set(range(32, 128)) | {b for b in os.fsencode(text) if b > 127}
    parts = [b"\r\nES\"a\"", bytes([len(codes), 0, (ascent + descent) & 0xFF])]
    for code in sorted(codes):
        ch = bytes([code]).decode("cp1252", "replace")
        parts.append(bytes([code]) + glyph_rows(font, ch, ascent, descent))
    parts.append(b"\r\n")
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()

"""The Pillow side of bench/shaping_vs_pillow.sh: the same job as lines_job, in one process.

    pillow_lines_job.py FONTFILE TEXT COUNT OUT

draws COUNT lines: TEXT (UTF-8) with its characters 13 and 14 replaced by the line's number
(two digits), em 48 px, 1-bit, with Pillow's complex layout (libraqm), each saved as PCX
and written to OUT.
"""
import io
import sys

from PIL import Image, ImageDraw, ImageFont, features


def main():
    font_file, text, count, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if not features.check("raqm"):
        print("Pillow has no complex layout (libraqm0)", file=sys.stderr)
        sys.exit(3)
    font = ImageFont.truetype(font_file, 48, layout_engine=ImageFont.Layout.RAQM)
    ascent, descent = font.getmetrics()
    with open(out, "wb") as f:
        for i in range(count):
            line = text[:13] + "%02d" % (i % 100) + text[15:]
            width = max(1, int(font.getlength(line)))
            img = Image.new("1", ((width + 7) // 8 * 8, ascent + descent), 1)
            draw = ImageDraw.Draw(img)
            draw.fontmode = "1"
            draw.text((0, 0), line, font=font, fill=0)
            buf = io.BytesIO()
            img.save(buf, format="PCX")
            f.write(buf.getvalue())


if __name__ == "__main__":
    main()

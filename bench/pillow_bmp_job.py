# Pillow's side of bench/bmp_vs_pillow.sh, a whole process: a BMP file turned 1-bit by
# luminance (threshold 128, no dithering) and saved as PCX.
#
#     python3 pillow_bmp_job.py PICTURE.bmp OUT.pcx
import sys

from PIL import Image

Image.open(sys.argv[1]).convert("1", dither=Image.Dither.NONE).save(sys.argv[2], "PCX")

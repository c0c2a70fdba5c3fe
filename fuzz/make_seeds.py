#!/usr/bin/env python3
"""Writes the seed pictures of the BMP fuzz target into fuzz/seeds: one small BMP of each
depth and row order the library draws, plus a packed DIB with a two-byte size prefix."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)


def bmp(bits, w, h, top_down=False, bitfields=False, colours=None):
    row = (bits * w + 31) // 32 * 4
    entries = (1 << bits) if bits <= 8 else 0
    masks = b""
    if bitfields:
        masks = struct.pack("<3I", 0xF800, 0x07E0, 0x001F) if bits == 16 else struct.pack("<3I", 0xFF, 0xFF00, 0xFF0000)
    table = b"".join(struct.pack("<4B", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0) for i in range(entries))
    pixels = bytes((x * 7 + y * 3) & 255 for y in range(h) for x in range(row))
    offset = 54 + len(masks) + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, 3 if bitfields else 0,
                       len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + masks + table + pixels


seeds = {
    "1bit.bmp": bmp(1, 10, 3),
    "4bit.bmp": bmp(4, 5, 4),
    "8bit.bmp": bmp(8, 6, 2),
    "16bit.bmp": bmp(16, 3, 3),
    "16bit_masks.bmp": bmp(16, 3, 3, bitfields=True),
    "24bit.bmp": bmp(24, 7, 5),
    "24bit_topdown.bmp": bmp(24, 7, 5, top_down=True),
    "32bit.bmp": bmp(32, 4, 4),
    "32bit_masks.bmp": bmp(32, 4, 4, bitfields=True),
}
# The second half of each input is also drawn as a packed DIB after two size bytes.
seeds["dib_24bit"] = bytes([20, 9]) + bmp(24, 7, 5)[14:]
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/TARGET: small BMP files of
each depth, row order and compression the library draws (bmp_file), the same pictures as
packed DIBs in memory together with DIBs whose header size no real format has
(bmp_mem), and small PCX files (pcx)."""
import os
import struct

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def rle8_rows(w, h):
    out = b""
    for y in range(h):
        out += bytes([w, (y * 3) & 255]) + b"\0\0"
    return out + b"\0\1"


def rle4_rows(w, h):
    # A run, an absolute run padded to a word, a delta, end of line.
    out = b""
    for y in range(h):
        out += bytes([2, 0x1F]) + bytes([0, 3, 0x12, 0x30]) + bytes([0, 2, 1, 0]) + b"\0\0"
    return out + b"\0\1"


def bmp(bits, w, h, top_down=False, bitfields=False, header=40, rle=None):
    row = (bits * w + 31) // 32 * 4
    entries = (1 << bits) if bits <= 8 else 0
    masks = b""
    if bitfields:
        masks = struct.pack("<3I", 0xF800, 0x07E0, 0x001F) if bits == 16 else struct.pack("<3I", 0xFF, 0xFF00, 0xFF0000)
    table = b"".join(struct.pack("<4B", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0) for i in range(entries))
    pixels = bytes((x * 7 + y * 3) & 255 for y in range(h) for x in range(row))
    compression = 3 if bitfields else 0
    size_image = len(pixels)
    if rle is not None:
        compression = 1 if bits == 8 else 2
        size_image = len(rle)
        pixels = rle.ljust(row * h, b"\0")  # a file holds at least the uncompressed rows
    info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, compression,
                       size_image, 2835, 2835, 0, 0)
    inner = b""
    if header > 40:
        inner = (masks if bitfields else b"").ljust(header - 40, b"\0")
        masks = b""
    offset = 14 + header + len(masks) + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + inner + masks + table + pixels


files = {
    "1bit.bmp": bmp(1, 10, 3),
    "4bit.bmp": bmp(4, 5, 4),
    "8bit.bmp": bmp(8, 6, 2),
    "16bit.bmp": bmp(16, 3, 3),
    "16bit_masks.bmp": bmp(16, 3, 3, bitfields=True),
    "24bit.bmp": bmp(24, 7, 5),
    "24bit_topdown.bmp": bmp(24, 7, 5, top_down=True),
    "32bit.bmp": bmp(32, 4, 4),
    "32bit_masks.bmp": bmp(32, 4, 4, bitfields=True),
    "rle8.bmp": bmp(8, 9, 3, rle=rle8_rows(9, 3)),
    "rle4.bmp": bmp(4, 12, 3, rle=rle4_rows(12, 3)),
}
dibs = {name.replace(".bmp", ".dib"): data[14:] for name, data in files.items()}
# Run-length DIBs end where their size-image says.
dibs["rle8.dib"] = bmp(8, 9, 3, rle=rle8_rows(9, 3))[14:14 + 40 + 1024 + len(rle8_rows(9, 3))]
dibs["v4_masks.dib"] = bmp(32, 4, 2, bitfields=True, header=108)[14:]
dibs["v5.dib"] = bmp(24, 3, 2, header=124)[14:]
# Two bytes past the block choose a printed size.
dibs["24bit_stretched.dib"] = files["24bit.bmp"][14:] + bytes([20, 9])
# 52 bytes whose header-size field no real format has: the block ends after them.
crash = bmp(24, 3, 1)[14:]
dibs["header_0x10000.dib"] = struct.pack("<I", 0x10000) + crash[4:]
dibs["header_0xfffffff0.dib"] = struct.pack("<I", 0xFFFFFFF0) + crash[4:]


def pcx(w, h):
    bpl = (w + 15) // 16 * 2
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 1, 0, 0, w - 1, h - 1, 203, 203)
    header += bytes(48) + bytes([0, 1]) + struct.pack("<HH", bpl, 1) + bytes(58)
    body = b"".join(bytes([0xC0 | bpl, 0xAA]) for _ in range(h))
    return header + body


pcxs = {"logo.pcx": pcx(16, 4), "wide.pcx": pcx(100, 2), "not_a_pcx.txt": b"N\r\nP1\r\n"}

for target, seeds in (("bmp_file", files), ("bmp_mem", dibs), ("pcx", pcxs)):
    os.makedirs(os.path.join(top, target), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(top, target, name), "wb") as f:
            f.write(data)

# Checks that the label the library printed carries the same 1-bit picture as a file made
# by another program: a PCX (run-length rows, its colours read from its palette) or a
# binary PBM, each decoded here, compared pixel for pixel over WIDTH x HEIGHT.
#
#     python3 same_picture.py OURS.prn OTHER.pcx|OTHER.pbm WIDTH HEIGHT
import re
import sys


def decode_pcx(data):
    xmin, ymin, xmax, ymax = (int.from_bytes(data[i:i + 2], "little") for i in (4, 6, 8, 10))
    planes, per_line = data[65], int.from_bytes(data[66:68], "little")
    if data[3] != 1 or planes != 1:
        raise SystemExit("not a 1-bit PCX")
    w, h = xmax - xmin + 1, ymax - ymin + 1
    # The palette's two colours; a header without one (all zero) means 1 = white.
    pal = data[16:22]
    if any(pal):
        lum = [299 * pal[3 * i] + 587 * pal[3 * i + 1] + 114 * pal[3 * i + 2] for i in (0, 1)]
        one_white = lum[1] > lum[0]
    else:
        one_white = True
    out, rows, row, i = [], 0, bytearray(), 128
    while rows < h and i < len(data):
        b = data[i]
        i += 1
        if b >= 0xC0:
            row += bytes([data[i]]) * (b - 0xC0)
            i += 1
        else:
            row.append(b)
        while len(row) >= per_line and rows < h:
            bits = "".join(format(x, "08b") for x in row[:per_line])[:w]
            out.append(bits if one_white else bits.translate(str.maketrans("01", "10")))
            row = row[per_line:]
            rows += 1
    return out


def decode_pbm(data):
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    per_line, at = (w + 7) // 8, m.end()
    rows = []
    for y in range(h):
        line = data[at + y * per_line:at + (y + 1) * per_line]
        rows.append("".join(format(x, "08b") for x in line)[:w].translate(str.maketrans("01", "10")))
    return rows


def ours(path):
    data = open(path, "rb").read()
    m = re.search(rb'GM"[^"]*"(\d+)\n', data)
    if m is None:
        raise SystemExit("no picture in " + path)
    return decode_pcx(data[m.end():m.end() + int(m.group(1))])


other = open(sys.argv[2], "rb").read()
a, b = ours(sys.argv[1]), decode_pbm(other) if other.startswith(b"P4") else decode_pcx(other)
w, h = int(sys.argv[3]), int(sys.argv[4])
a, b = [r[:w] for r in a[:h]], [r[:w] for r in b[:h]]
if a != b or len(a) != h:
    raise SystemExit("the pictures differ")

#!/usr/bin/python3
"""krom-print on 100,000 rows to a file target, once through the stored form and once with
every label whole ("form": false), the same rows.

    bench/krom_print_rows.py BUILD/krom-print [ROWS]

The rows come down a pipe and the output file is watched while the tool writes it: each row
adds the same number of bytes, so the file's size says how many rows are done. Prints rows per
second, bytes per label, the time of the last 10,000 rows against the first 10,000 (flat:
within 1.1x) and the tool's resident memory after the first 10,000 rows and at the end.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

TOOL = os.path.abspath(sys.argv[1])
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
BLOCK = ROWS // 10

TEMPLATE = """{"label": {"width": 812, "length": 406, "gap": 24, "darkness": 10, "form": %s},
 "fields": [{"type": "text", "x": 30, "y": 20, "font": 3, "reverse": true, "data": " NORTHWIND FOODS "},
            {"type": "line", "x": 20, "y": 70, "width": 772, "height": 3},
            {"type": "text", "x": 30, "y": 90, "font": 4, "data": "{product}", "length": 32},
            {"type": "text", "x": 30, "y": 150, "font": 3, "data": "{lot}", "length": 10},
            {"type": "barcode", "x": 30, "y": 200, "height": 100, "data": "{lot}"},
            {"type": "barcode", "x": 470, "y": 200, "height": 100, "symbology": "ean13", "data": "{ean}"},
            {"type": "box", "x": 10, "y": 10, "thickness": 3, "x_end": 802, "y_end": 396}]}"""


def ean(n: int) -> str:
    digits = "400%09d" % n
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return digits + str((10 - total % 10) % 10)


def rss_kib(pid: int) -> int:
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return 0


def run(folder: str, form: bool) -> dict:
    template = os.path.join(folder, f"t{int(form)}.json")
    with open(template, "w") as f:
        f.write(TEMPLATE % ('"BENCH"' if form else "false"))
    out = os.path.join(folder, f"out{int(form)}.prn")
    rows = [b"product,lot,ean\r\n"] + [b"Oat Biscuits 12x200g %06d,L%06d,%s\r\n" % (i, i, ean(i).encode())
                                       for i in range(ROWS)]

    def feed():
        proc.stdin.write(b"".join(rows))
        proc.stdin.close()

    # The bytes of one row: every row's values have the same length.
    size_of = {}
    with tempfile.TemporaryDirectory(dir=folder) as probe:
        for n in (1, 2):
            p = os.path.join(probe, "p.prn")
            subprocess.run([TOOL, template, "-", "--to", p, "-q"], input=b"".join(rows[:n + 1]), check=True)
            size_of[n] = os.path.getsize(p)
    per_row = size_of[2] - size_of[1]
    head = size_of[1] - per_row
    proc = subprocess.Popen([TOOL, template, "-", "--to", out, "-q"], stdin=subprocess.PIPE)
    start = time.perf_counter()
    threading.Thread(target=feed, daemon=True).start()
    marks, rss = {}, {}
    want = [k * BLOCK for k in range(1, 11)]
    want.insert(0, 0)
    while proc.poll() is None or not marks.get(ROWS):
        size = os.path.getsize(out) if os.path.exists(out) else 0
        done = (size - head) // per_row if size >= head else -1
        now = time.perf_counter()
        for w in want:
            if w not in marks and done >= w and size >= head:
                marks[w] = now
                rss[w] = rss_kib(proc.pid)
        if proc.poll() is not None and size == os.path.getsize(out):
            for w in want:
                marks.setdefault(w, now)
            break
        time.sleep(0.0005)
    proc.wait()
    total = time.perf_counter() - start
    assert proc.returncode == 0, proc.returncode
    assert os.path.getsize(out) == head + per_row * ROWS
    first = marks[BLOCK] - marks[0]
    last = marks[ROWS] - marks[ROWS - BLOCK]
    return {"rows_per_s": ROWS / total, "per_row": per_row, "head": head, "first": first, "last": last,
            "rss_first": rss.get(BLOCK, 0), "rss_end": rss.get(ROWS - BLOCK, 0)}


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="krom_print_bench_") as folder:
        form = run(folder, True)
        whole = run(folder, False)
    print(f"krom-print, {ROWS:,} rows to a file, {os.cpu_count()} cores")
    print(f"{'':14}{'rows/s':>10}{'bytes/label':>13}{'sent once':>11}{'last/first':>12}{'RSS first':>11}{'RSS at 90%':>12}")
    for name, r in (("stored form", form), ("whole labels", whole)):
        print(f"{name:14}{r['rows_per_s']:>10,.0f}{r['per_row']:>13}{r['head']:>11}{r['last'] / max(r['first'], 1e-9):>11.2f}x"
              f"{r['rss_first']:>8} KiB{r['rss_end']:>8} KiB")
    print(f"bytes per label, stored form against whole labels: {form['per_row'] / whole['per_row']:.2f}")
    flat = form["last"] <= 1.1 * form["first"]
    print(f"time per row flat (last {BLOCK:,} within 1.1x of the first {BLOCK:,}): {'yes' if flat else 'NO'}")


if __name__ == "__main__":
    main()

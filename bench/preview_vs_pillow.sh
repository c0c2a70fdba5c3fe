#!/usr/bin/env bash
# The virtual printer against Pillow on a stream of 1,000 labels: krom-preview renders the
# stream and writes each label as a 1-bit PNG; Pillow draws the same labels (frame, rules,
# text in the same monospace face at the printer's cells, a barcode's bars) and saves each
# as a 1-bit PNG. Both are whole processes, run in turn by farm-bench; the outputs are
# checked first (1,000 PNGs of 812 x 1218 dots at one bit each, on both sides). Prints the
# time per label on each side, the ratio ours / Pillow (target: at most 0.25), the machine's
# core count and Pillow's version.
#
#     bench/preview_vs_pillow.sh [RUNS]        (default 5 runs of each)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
labels=1000
build="$top/build/bench"
python=/usr/bin/python3
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target krom-preview >/dev/null
tool="$build/preview/krom-preview"
if ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "Pillow is not installed for $python (Debian: python3-pil)" >&2
  exit 1
fi
font_file=$(fc-match -f '%{file}' "DejaVu Sans Mono:spacing=mono")
case "$font_file" in
  *DejaVuSansMono*) ;;
  *) echo "fontconfig does not find DejaVu Sans Mono (Debian: fonts-dejavu-core): $font_file" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours" "$work/pillow"
# One label a counter step: the printer counts the parcel number itself.
{
  printf 'N\r\nq812\r\nQ1218,24\r\nFK"P"\r\nFS"P"\r\nV00,5,N,"Parcel"\r\n'
  printf 'N\r\nX10,10,3,802,1208\r\nLO10,200,792,4\r\nLO10,600,792,4\r\nLO10,900,792,4\r\n'
  printf 'A40,40,0,5,1,1,N,"KROM PARCEL SERVICE"\r\nA40,240,0,4,1,1,N,"Parcel JD01423"V00\r\n'
  printf 'A40,300,0,3,1,1,N,"To: Leeds LS10 1RJ"\r\nA40,650,0,5,2,2,N,V00\r\n'
  printf 'B60,950,0,1,2,4,200,N,"PARCEL"V00\r\nFE\r\n'
  for n in $(seq 1 "$labels"); do printf 'FR"P"\r\n?\r\n%05d\r\nP1\r\n' "$n"; done
} > "$work/labels.prn"

ours=("$tool" --quiet --out "$work/ours" "$work/labels.prn")
theirs=("$python" "$top/bench/pillow_labels.py" "$font_file" "$labels" "$work/pillow")

# The outputs first: the same number of labels, each 812 x 1218 at one bit a dot.
"${ours[@]}"
"${theirs[@]}"
"$python" - "$work/ours" "$work/pillow" "$labels" <<'PY'
import os, sys
from PIL import Image
count = int(sys.argv[3])
for side in sys.argv[1:3]:
    names = sorted(os.listdir(side))
    assert len(names) == count, (side, len(names))
    for name in (names[0], names[-1]):
        with Image.open(os.path.join(side, name)) as im:
            assert im.size == (812, 1218) and im.mode == "1", (side, name, im.size, im.mode)
PY

report=$(farm-bench -n "$runs" --timeout 600 --vs "${theirs[*]}" -- "${ours[@]}")
echo "$report"
pillow_version=$("$python" -c 'import PIL; print(PIL.__version__)')
echo "$report" | "$python" - "$labels" "$(nproc)" "$pillow_version" 3<&0 <<'PY'
import os, re, sys
text, labels = os.fdopen(3).read(), int(sys.argv[1])
def median(row):
    m = re.search(r"^" + re.escape(row) + r"\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", text, re.M)
    return float(m.group(2)) if m else float("nan")
ours, pillow = median("A wall s") * 1000 / labels, median("B wall s") * 1000 / labels
print(f"virtual printer, {labels}-label stream: ours {ours:.3f} ms a label, Pillow {pillow:.3f} ms a label")
print(f"ratio ours / Pillow (median of pairs): wall {median('A/B wall'):.3f}, cpu {median('A/B cpu'):.3f}"
      " (target: at most 0.25)")
print(f"cores: {sys.argv[2]}, Pillow {sys.argv[3]}")
PY

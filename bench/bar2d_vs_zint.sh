#!/usr/bin/env bash
# Library-drawn symbols against zint's own command-line tool, on the same data and the
# same symbols (zint's default options; modules of 2 dots, no quiet zone), each side a
# whole process, taken in turn:
#   - one QR Code of 200 bytes, and one PDF417 of 500 bytes, per process: ours prints
#     the label through K_Bar2d_PDF417_TVex (bench/bar2d_tvex.c), zint writes a BMP.
#     Target: at most 1.15 of zint;
#   - 1,000 of each in one process: ours a label a symbol through the same call
#     (bench/jobs/bar2d_batch.c), zint --batch over the same 1,000 lines, a BMP each.
#     Target: at most 0.8 of zint.
# The first symbol of each side is checked to be the same picture first.
#
#     bench/bar2d_vs_zint.sh [RUNS] [BATCH_RUNS]      (defaults: 101 and 7 runs of each)
source "$(dirname "$0")/common.sh"
runs=${1:-101}
batch_runs=${2:-7}
zint=/usr/bin/zint
python=/usr/bin/python3
[ -x "$zint" ] || { echo "$zint is missing (Debian: zint)" >&2; exit 1; }
"$python" -c 'import PIL' 2>/dev/null || { echo "Pillow is not installed for $python (Debian: python3-pil)" >&2; exit 1; }
bench_build bench_bar2d_tvex bar2d_batch
zint_version=$("$zint" --version | awk 'NR == 1 { print $NF }')
bench_machine "zint $zint_version"

# 1,000 lines of printable data of a given length, the same for both.
lines_of() {
  awk -v n="$1" 'BEGIN { for (k = 0; k < 1000; k++) { s = ""
    for (i = 0; length(s) < n; i++) s = s sprintf("PARCEL %06d NW/INV/%d; ", k * 100 + i, (k * 100 + i) * 7919 % 100000)
    print substr(s, 1, n) } }'
}

# Our first symbol against zint's BMP, as pictures.
same_symbol() {
  "$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("1").save(sys.argv[2])' "$2" "$work/zint.pbm"
  local wh
  wh=$("$python" -c 'import sys; from PIL import Image; print(*Image.open(sys.argv[1]).size)' "$2")
  "$python" "$top/bench/same_picture.py" "$1" "$work/zint.pbm" $wh
}

compare() {
  local name=$1 symbology=$2 length=$3
  lines_of "$length" >"$work/lines.txt"
  local data
  data=$(head -1 "$work/lines.txt")
  local ours=("$build/bench_bar2d_tvex" "$symbology" "$data" "file:$work/ours.prn")
  local zint_one=("$zint" -b "$symbology" --filetype=BMP -o "$work/zint.bmp" -d "$data")
  "${ours[@]}"
  "${zint_one[@]}"
  same_symbol "$work/ours.prn" "$work/zint.bmp"
  time_pair "$runs" ours zint_one
  echo "$name, one a process: ours $ours_ms ms, zint $peer_ms ms (median of $runs runs each, in turn)"
  bench_row "one $name a process" "zint $zint_version" "$(printf '%.2f' "$ratio")" 1.15

  mkdir -p "$work/batch"
  local batch=("$build/bar2d_batch" "$symbology" "$work/lines.txt" "file:$work/batch.prn")
  local zint_batch=("$zint" -b "$symbology" --batch -i "$work/lines.txt" --filetype=BMP -o "$work/batch/~~~~.bmp")
  "${batch[@]}"
  "${zint_batch[@]}"
  same_symbol "$work/batch.prn" "$work/batch/0001.bmp"
  time_pair "$batch_runs" batch zint_batch
  echo "$name, 1,000 in one process: ours $ours_ms ms, zint --batch $peer_ms ms (median of $batch_runs runs each)"
  bench_row "1,000 $name in one process" "zint --batch $zint_version" "$(printf '%.2f' "$ratio")" 0.8
}

compare "QR Code (200 bytes)" 58 200
compare "PDF417 (500 bytes)" 55 500

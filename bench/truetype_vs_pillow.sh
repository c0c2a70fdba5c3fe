#!/usr/bin/env bash
# Text in an installed font, ours against Pillow, each job a whole process (start-up, font
# lookup, rendering and the file written), run side by side on the same font file:
#   - a 40-character line at an em of 48 dots drawn 1-bit as a picture (ours: the PCX
#     download of K_Prn_Text_TrueType; Pillow: ImageDraw in mode "1" saved as PCX);
#   - a full soft font: the 96 characters and the 96 Latin letters above 127, one 1-bit
#     bitmap each, packed (ours: K_Make_SoftFont).
# Prints the time per job and how many times faster ours is (the target is 5 or more).
#
#     bench/truetype_vs_pillow.sh [RUNS]        (default 20 runs of each job)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target text_job >/dev/null
job="$build/text_job"
pillow="$top/bench/pillow_text_job.py"
python=/usr/bin/python3
if ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "Pillow is not installed for $python (Debian: python3-pil)" >&2
  exit 1
fi

face="Liberation Sans"
font_file=$(fc-match -f '%{file}' "$face")
case "$font_file" in
  *LiberationSans-Regular*) ;;
  *) echo "fontconfig does not find $face (Debian: fonts-liberation): $font_file" >&2; exit 1 ;;
esac
line="Parcel JD014233 to Leeds LS10 1RJ, 2.4kg"   # 40 characters
high=$(printf "$(printf '\\x%x' $(seq 160 255))")   # Windows-1252 0xA0..0xFF
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "WALL CPU": milliseconds of wall-clock and of processor time (user and system) for the
# runs of one command line. The processor time is the steadier figure on a busy machine.
time_runs() {
  local TIMEFORMAT='%R %U %S' t
  t=$( { time (for _ in $(seq "$runs"); do "$@" >/dev/null; done) ; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%d %d\n", a[1] * 1000, (a[2] + a[3]) * 1000 }'
}

compare() {
  local what=$1 mode=$2 text=$3
  "$job" "$mode" "$face" "$text" "$work/ours.prn"
  "$python" "$pillow" "$mode" "$font_file" "$text" "$work/pillow.out"
  local ours theirs
  ours=$(time_runs "$job" "$mode" "$face" "$text" "$work/ours.prn")
  theirs=$(time_runs "$python" "$pillow" "$mode" "$font_file" "$text" "$work/pillow.out")
  awk -v w="$what" -v o="$ours" -v t="$theirs" -v n="$runs" 'BEGIN {
    split(o, a, " "); split(t, b, " ")
    printf "%-32s wall: ours %6.2f ms, Pillow %6.2f ms, ratio %4.1fx   cpu: ours %6.2f ms, Pillow %6.2f ms, ratio %4.1fx\n",
      w, a[1] / n, b[1] / n, (a[1] > 0 ? b[1] / a[1] : 0), a[2] / n, b[2] / n, (a[2] > 0 ? b[2] / a[2] : 0) }'
}

echo "font file: $font_file, $runs runs of each job"
compare "40-character line, em 48 dots" text "$line"
compare "full soft font (192 characters)" softfont "$high"

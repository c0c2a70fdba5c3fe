#!/usr/bin/env bash
# TrueType lines in one process, ours against Pillow with its complex layout (libraqm):
# COUNT labels of a 40-character line at an em of 48 dots, drawn 1-bit as a picture (ours:
# K_Prn_Text_TrueType_TVex and the label printed to a file; Pillow: ImageDraw in mode "1",
# each picture saved as PCX to the same kind of file), the line's number changing from label
# to label. Both sides use the same font file. A Latin line (Liberation Sans) and an Arabic
# line (DejaVu Sans, Windows-1256 for ours). The cost per line leaves start-up out: the
# difference between a run of COUNT lines and a run of one line, over COUNT - 1 (the median
# of RUNS runs each). Then, in one process, what shaping costs a Latin line: the same line
# shaped against laid out by its advances alone (bench_truetype).
#
#     bench/shaping_vs_pillow.sh [COUNT] [RUNS]      (default 10000 lines, 3 runs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
runs=${2:-3}
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target lines_job bench_truetype >/dev/null
python=/usr/bin/python3
if ! "$python" -c 'from PIL import features; import sys; sys.exit(0 if features.check("raqm") else 1)' 2>/dev/null; then
  echo "Pillow with its complex layout is not installed for $python (Debian: python3-pil, libraqm0)" >&2
  exit 1
fi
pillow_version=$("$python" -c 'import PIL; print(PIL.__version__)')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

font_file() {
  local face=$1 want=$2 file
  file=$(fc-match -f '%{file}' "$face")
  case "$file" in
    *"$want"*) echo "$file" ;;
    *) echo "fontconfig does not find $face: $file" >&2; exit 1 ;;
  esac
}

# Median wall-clock seconds of RUNS runs of a command line.
median_seconds() {
  local times=() t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%R'; time "$@" >/dev/null; } 2>&1 )
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# Microseconds per line of a job whose last two arguments are COUNT and OUT.
per_line() {
  local one many
  one=$(median_seconds "$@" 1 "$work/out")
  many=$(median_seconds "$@" "$count" "$work/out")
  awk -v a="$one" -v b="$many" -v n="$count" 'BEGIN { printf "%.2f", (b - a) * 1e6 / (n - 1) }'
}

compare() {
  local what=$1 face=$2 want=$3 char_set=$4 utf8=$5
  local file ours_text ours theirs
  file=$(font_file "$face" "$want")
  ours_text=$(printf '%s' "$utf8" | iconv -f UTF-8 -t "$6")
  # Both sides must draw the line before they are timed.
  "$build/lines_job" "$face" "$char_set" "$ours_text" 2 "$work/ours.prn"
  "$python" "$top/bench/pillow_lines_job.py" "$file" "$utf8" 2 "$work/pillow.out"
  ours=$(per_line "$build/lines_job" "$face" "$char_set" "$ours_text")
  theirs=$(per_line "$python" "$top/bench/pillow_lines_job.py" "$file" "$utf8")
  awk -v w="$what" -v o="$ours" -v t="$theirs" 'BEGIN {
    printf "%-34s ours %8.2f us/line, Pillow %8.2f us/line, ratio ours/Pillow %.3f (%.1fx faster)\n",
      w, o, t, (t > 0 ? o / t : 0), (o > 0 ? t / o : 0) }'
}

echo "cores: $(nproc), Pillow $pillow_version with libraqm, $count lines a run, median of $runs runs"
compare "Latin line, 40 characters, em 48" "Liberation Sans" LiberationSans-Regular 1 \
  "Parcel JD014233 to Leeds LS10 1RJ, 2.4kg" WINDOWS-1252
compare "Arabic line, 40 characters, em 48" "DejaVu Sans" DejaVuSans.ttf 178 \
  "شحنة رقم 452300 إلى الرياض، الوزن 2.4 كغ" WINDOWS-1256

# What shaping costs a Latin line, in one process.
"$build/bench_truetype" --benchmark_filter='BM_LatinLine' --benchmark_min_time=0.5 --benchmark_repetitions=8 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  "$python" -c '
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
shaped, plain = runs["BM_LatinLineShaped"], runs["BM_LatinLineByAdvances"]
print("%-34s shaped %8.2f us/line, by advances %8.2f us/line, ratio %.3f" % ("Latin line, shaping cost", shaped, plain, shaped / plain))
'

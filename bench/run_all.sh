#!/usr/bin/env bash
# Runs every side-by-side benchmark of bench/ and writes the table of their figures into
# bench/README.md (between its table marks), one row a figure: the work, the peer, ours /
# peer, the target and whether it is met. A benchmark that adds no row of its own (or is
# missing) gets the row of its work with the last line it printed that gives a ratio (or
# its command).
#
#     bench/run_all.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
readme=$top/bench/README.md
table=$(mktemp)
log=$(mktemp)
trap 'rm -f "$table" "$log"' EXIT
export KROM_BENCH_TABLE=$table

# script|the work of its row when the script adds none|peer|target
benchmarks=(
  "text_vs_snprintf.sh|1,000,000 K_Prn_Text lines to a file|C snprintf loop|1.0"
  "bmp_vs_pillow.sh|812x1218 and 4000x6000 24-bit BMP to a sent graphic|Pillow, ImageMagick|0.067, 0.02; 0.2"
  "truetype_vs_pillow.sh|10,000 TrueType lines (40 characters, em 48) in one process, per line|Pillow|0.2"
  "bar2d_vs_zint.sh|QR Code and PDF417 through the TVex calls|zint|1.15 one a process, 0.8 for 1,000"
  "preview_vs_pillow.sh|virtual printer, 1,000-label stream, per label|Pillow (1-bit PNG)|0.25"
  "startup.sh|empty program linking the library|plain C|1.5"
)
for entry in "${benchmarks[@]}"; do
  IFS='|' read -r script work peer target <<<"$entry"
  before=$(wc -l <"$table")
  if [ ! -x "$top/bench/$script" ]; then
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$work" "$peer" "-" "$target" "not run: bench/$script is missing" \
      "bench/$script" >>"$table"
    continue
  fi
  echo "== bench/$script"
  status=0
  "$top/bench/$script" 2>&1 | tee "$log" || status=$?
  if [ "$(wc -l <"$table")" -eq "$before" ]; then
    # Its figure: the last line that gives a ratio, else its last line.
    last=$(grep -i 'ratio' "$log" | tail -1 || true)
    [ -n "$last" ] || last=$(grep -v '^\s*$' "$log" | tail -1)
    last=$(printf '%s' "$last" | tr '\t|' '  ')
    [ "$status" -eq 0 ] || last="failed ($status): $last"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$work" "$peer" "see output" "$target" "$last" "bench/$script" >>"$table"
  fi
done

{
  echo "Made by \`bench/run_all.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores."
  echo
  echo "| work | peer | ours / peer | target (at most) | | benchmark |"
  echo "|---|---|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | `%s` |\n", $1, $2, $3, $4, $5, $6 }' "$table"
} >"$table.md"
awk -v table="$table.md" '
  /<!-- bench-table:begin -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
  /<!-- bench-table:end -->/ { skip = 0 }
  !skip { print }' "$readme" >"$readme.new"
mv "$readme.new" "$readme"
rm -f "$table.md"
echo "table written to $readme"

#!/usr/bin/env bash
# Start-up cost of the label library, whole process: a program that prints one text
# label to a file through the library against a plain C program that writes the same
# bytes itself. Each is run RUNS times as a new process; the script prints the median
# time of a run, the ratio (the target: within 2x) and the libraries the label
# program loads.
#
#     bench/startup.sh [RUNS]          (default 300; builds the library in build/release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
build=${KROM_BENCH_BUILD:-$top/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROM_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target winkrom halyard >/dev/null
cc -O2 -o "$work/label" "$top/bench/startup_label.c" -I"$top/include" -L"$build" -lwinkrom -Wl,-rpath,"$build"
cc -O2 -DPLAIN -o "$work/plain" "$top/bench/startup_label.c"
cc -O2 -o "$work/spawn_timer" "$top/bench/spawn_timer.c"

"$work/label" "$work/label.prn"
"$work/plain" "$work/plain.prn"
cmp -s "$work/label.prn" "$work/plain.prn" || { echo "the two programs print different labels" >&2; exit 1; }

# Warm the page cache, then alternate the two so that both see the same machine load.
"$work/spawn_timer" 20 "$work/label" /dev/null >/dev/null
"$work/spawn_timer" 20 "$work/plain" /dev/null >/dev/null
label_ms=() plain_ms=()
for round in 1 2 3; do
  read -r median _ < <("$work/spawn_timer" "$runs" "$work/label" "$work/label.prn")
  label_ms+=("$median")
  read -r median _ < <("$work/spawn_timer" "$runs" "$work/plain" "$work/plain.prn")
  plain_ms+=("$median")
done
best() { printf '%s\n' "$@" | sort -g | head -1; }
label=$(best "${label_ms[@]}")
plain=$(best "${plain_ms[@]}")
libs=$(ldd "$work/label" | grep -c '=>' || true)
cups=$(ldd "$work/label" | grep -c 'libcups' || true)
ratio=$(awk -v a="$label" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')
printf 'label program (libwinkrom): %8.3f ms per run (best median of 3 x %d runs)\n' "$label" "$runs"
printf 'plain C program:            %8.3f ms per run\n' "$plain"
printf 'ratio:                      %8sx (target: within 2x) %s\n' "$ratio" \
  "$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "met" : "NOT met" }')"
printf 'shared libraries loaded at start: %d (libcups among them: %s)\n' "$libs" "$([ "$cups" -gt 0 ] && echo yes || echo no)"
printf '  %s\n' "$(ldd "$work/label" | awk '/=>/ { printf "%s ", $1 }')"

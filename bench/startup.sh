#!/usr/bin/env bash
# Start-up cost of the library, whole process: a program that prints one text label to a
# file against a plain C program that writes the same bytes itself, each run RUNS times
# (default 200). libcups is loaded only for CUPS targets, so the label program should stay
# within twice the plain one.
#     bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/plain.c" <<'C'
#include <stdio.h>
int main(int argc, char** argv) {
    FILE* f = fopen(argv[1], "wb");
    if (!f) return 1;
    fputs("N\r\nA50,100,0,3,1,1,N,\"Hello\"\r\nP1\r\n", f);
    return fclose(f) != 0;
}
C
cat >"$work/label.c" <<'C'
#include <winkrom.h>
int main(int argc, char** argv) {
    if (K_CreatePrn(10, argv[1]) != 0) return 1;
    K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "Hello");
    int rc = K_Print_Out(1);
    K_ClosePrn();
    return rc != 0;
}
C
cc -O2 -o "$work/plain" "$work/plain.c"
cc -O2 -I"$top/include" -o "$work/label" "$work/label.c" -L"$build" -lwinkrom -Wl,-rpath,"$build"

# Milliseconds per run of a program, whole process, averaged over the runs.
per_run() {
  local prog=$1 start end
  "$prog" "$work/out.prn"  # once to warm the caches
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$prog" "$work/out.prn"; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f", ns / 1e6 / n }' 
}
plain=$(per_run "$work/plain")
label=$(per_run "$work/label")
cmp -s <("$work/plain" /dev/stdout) <("$work/label" /dev/stdout) || echo "warning: the two programs wrote different bytes"
echo "plain C program:      $plain ms per run"
echo "label to a file:      $label ms per run"
echo "ratio:                $(awk -v a="$label" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
echo "libraries loaded by the label program: $(LD_TRACE_LOADED_OBJECTS=1 "$work/label" | wc -l)"

#!/usr/bin/env bash
# Library-drawn symbols against zint's own command-line tool, whole process against whole
# process, on the same data: a PDF417 of 500 bytes and a QR Code of 200 bytes. Ours draws
# the symbol, reads it back, packs it as PCX and prints the label (to /dev/null); zint
# writes the symbol to a BMP file. Prints the time per run of each and the ratio, and
# the same after taking off what starting each program costs without drawing anything
# (loading the libraries it links), so that the drawing itself can be compared too.
#
#     bench/bar2d_vs_zint.sh [BUILD_DIR] [RUNS]      (defaults: build/test, 200)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/test}
runs=${2:-200}
ours=$build/bench_bar2d_tvex
zint=/usr/bin/zint
[ -x "$ours" ] || { echo "build $ours first (cmake --build $build --target bench_bar2d_tvex)" >&2; exit 1; }
[ -x "$zint" ] || { echo "$zint is missing: apt-get install zint" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Printable data of a given length, the same for both.
data_of() { head -c 100000 /dev/zero | tr '\0' 'x' | awk -v n="$1" '{
    s = ""; for (i = 0; length(s) < n; i++) s = s sprintf("PARCEL %06d NW/INV/%d; ", i, i * 7919 % 100000);
    print substr(s, 1, n); exit }'; }

# Seconds for `runs` runs of the command.
time_runs() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    echo $(( (end - start) / runs ))
}

start_ours=$(time_runs "$ours" 0 - -)
start_zint=$(time_runs "$zint" --version)

compare() {
    local name=$1 symbology=$2 length=$3 data ns_ours ns_zint
    data=$(data_of "$length")
    # Both must draw before they are timed.
    "$ours" "$symbology" "$data" /dev/null
    "$zint" -b "$symbology" --filetype=BMP -o "$work/z.bmp" -d "$data"
    ns_ours=$(time_runs "$ours" "$symbology" "$data" /dev/null)
    ns_zint=$(time_runs "$zint" -b "$symbology" --filetype=BMP -o "$work/z.bmp" -d "$data")
    awk -v n="$name" -v o="$ns_ours" -v z="$ns_zint" -v so="$start_ours" -v sz="$start_zint" 'BEGIN {
        printf "%-20s ours %7.3f ms  zint %7.3f ms  ours/zint %5.2f", n, o / 1e6, z / 1e6, o / z
        d = z - sz; if (d < 1000) d = 1000
        printf "   | after start-up: ours %7.3f ms  zint %7.3f ms  ours/zint %5.2f\n", (o - so) / 1e6, (z - sz) / 1e6, (o - so) / d }'
}

echo "$runs runs of each, whole processes"
awk -v so="$start_ours" -v sz="$start_zint" 'BEGIN {
    printf "%-20s ours %7.3f ms  zint %7.3f ms\n", "start-up alone", so / 1e6, sz / 1e6 }'
compare "PDF417, 500 bytes" 55 500
compare "QR Code, 200 bytes" 58 200

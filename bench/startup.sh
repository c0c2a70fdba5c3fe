#!/usr/bin/env bash
# Start-up cost of the label library, whole processes:
#   - an empty program linking the library (its main returns at once) against the same
#     empty program in plain C: what loading the library costs every program. Target:
#     at most 1.5;
#   - the smallest label program, one text line printed to a file through the library
#     (bench/startup_label.c), against a plain C program writing the same bytes itself.
# Also prints the libraries a label program loads at start (four: libwinkrom,
# libhalyard, libc and libm; libcups, the font libraries and the barcode drawing library
# are loaded when first needed).
#
#     bench/startup.sh [RUNS]          (default 301 runs of each)
source "$(dirname "$0")/common.sh"
runs=${1:-301}
bench_build winkrom halyard
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 -o "$work/empty" "$work/empty.c" -Wl,--no-as-needed -L"$build" -lwinkrom -Wl,-rpath,"$build"
cc -O2 -o "$work/plain_empty" "$work/empty.c"
cc -O2 -o "$work/label" "$top/bench/startup_label.c" -I"$top/include" -L"$build" -lwinkrom -Wl,-rpath,"$build"
cc -O2 -DPLAIN -o "$work/plain" "$top/bench/startup_label.c"
bench_machine "plain C ($(cc --version | head -1))"

"$work/label" "file:$work/label.prn"
"$work/plain" "$work/plain.prn"
cmp -s "$work/label.prn" "$work/plain.prn" || { echo "the two programs print different labels" >&2; exit 1; }

ours=("$work/empty")
peer=("$work/plain_empty")
time_pair "$runs" ours peer
echo "empty program: with the library $ours_ms ms, plain C $peer_ms ms (median of $runs runs each, in turn)"
bench_row "empty program linking the library" "plain C" "$(printf '%.2f' "$ratio")" 1.5

ours=("$work/label" "file:$work/label.prn")
peer=("$work/plain" "$work/plain.prn")
time_pair "$runs" ours peer
echo "one-line label: through the library $ours_ms ms, plain C $peer_ms ms, ratio $(printf '%.2f' "$ratio")"
libs=$(ldd "$work/label" | grep -c '=>' || true)
echo "shared libraries loaded at start: $libs ($(ldd "$work/label" | awk '/=>/ { printf "%s ", $1 }'))"

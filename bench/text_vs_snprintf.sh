#!/usr/bin/env bash
# 1,000,000 K_Prn_Text lines printed to a file through the library, against a plain C
# loop that writes the same bytes with one snprintf and one append a line
# (bench/text_lines_peer.c), each a whole process. Target: ours at most 1.0x the loop.
#
#     bench/text_vs_snprintf.sh [RUNS] [LINES]       (defaults: 11 runs, 1000000 lines)
source "$(dirname "$0")/common.sh"
runs=${1:-11}
lines=${2:-1000000}
bench_build text_lines
cc -O2 -o "$work/peer" "$top/bench/text_lines_peer.c"
bench_machine "C loop of snprintf ($(cc --version | head -1))"

"$build/text_lines" "$lines" "file:$work/ours.prn"
"$work/peer" "$lines" "$work/peer.prn"
cmp -s "$work/ours.prn" "$work/peer.prn" || { echo "the two programs print different bytes" >&2; exit 1; }

ours=("$build/text_lines" "$lines" "file:$work/ours.prn")
peer=("$work/peer" "$lines" "$work/peer.prn")
time_pair "$runs" ours peer
echo "ours $ours_ms ms, loop $peer_ms ms (median of $runs runs each, in turn)"
bench_row "$lines K_Prn_Text lines to a file" "C snprintf loop" "$(printf '%.2f' "$ratio")" 1.0

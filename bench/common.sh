# Shared by the side-by-side benchmarks in bench/: sourced, not run.
#
# Every benchmark runs ours and the peer the same way, as whole processes taken in turn
# (A B A B ...), checks first that both made the same output, and prints the ratio of the
# median times (ours / peer) beside the target, the machine's core count and the peer's
# version. When KROM_BENCH_TABLE names a file, each figure is also added to it as one
# tab-separated row (work, peer, ratio, target, verdict, script) for bench/run_all.sh; a
# benchmark of its own kind may add its rows the same way.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KROM_BENCH_BUILD:-$top/build/bench}
# Both sides write their output into this folder (ours through a file: target, since the
# port library takes a path under /dev for a device): a memory file system where there is one,
# so that neither side's time is that of the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d -p /dev/shm)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

# Builds the library's benchmark targets named as arguments (Release, in $build) and the
# side-by-side timer.
bench_build() {
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROM_BENCH=ON >/dev/null
  cmake --build "$build" -j"${KROM_BENCH_JOBS:-8}" --target "$@" >/dev/null
  cc -O2 -o "$work/alternate" "$top/bench/alternate.c"
}

# The machine and the peer, printed once at the head of a benchmark.
bench_machine() {
  echo "machine: $(nproc) cores; peer: $1"
}

# Times two command lines (given as the names of two arrays) RUNS times each, in turn:
# sets ours_ms, peer_ms, ratio, ours_kib and peer_kib.
time_pair() {
  local runs=$1
  local -n first=$2 second=$3
  read -r ours_ms peer_ms ratio ours_kib peer_kib < <("$work/alternate" "$runs" "${first[@]}" -- "${second[@]}")
}

# Prints one figure and adds it to the table: WORK PEER RATIO TARGET (the figure must be at
# most TARGET) [UNIT].
bench_row() {
  local what=$1 peer=$2 value=$3 target=$4 unit=${5:-}
  local verdict
  verdict=$(awk -v r="$value" -v t="$target" 'BEGIN { print (r <= t) ? "met" : "NOT met" }')
  printf '%-58s %-22s %8s%s (target at most %s%s) %s\n' "$what" "$peer" "$value" "$unit" "$target" "$unit" "$verdict"
  if [ -n "${KROM_BENCH_TABLE:-}" ]; then
    printf '%s\t%s\t%s%s\t%s%s\t%s\t%s\n' "$what" "$peer" "$value" "$unit" "$target" "$unit" "$verdict" \
      "bench/$(basename "$0")" >>"$KROM_BENCH_TABLE"
  fi
}

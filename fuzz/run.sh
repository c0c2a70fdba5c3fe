#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs them side by side for SECONDS
# (default 20), each from its seeds in fuzz/seeds/NAME. Exits non-zero when a fuzzer finds
# a crash, a leak or undefined behaviour; the reproducer is left in the build folder.
#     fuzz/run.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${KROM_FUZZ_BUILD:-$top/build/fuzz}
targets="bmp_file_fuzzer bmp_mem_fuzzer pcx_fuzzer"

cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets >/dev/null

# New inputs go to a corpus of the build's own, so the checked-in seeds stay as they are.
cd "$build"
run_one() {
  local target=$1 name=${1%_fuzzer}
  mkdir -p "corpus/$name"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "./$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "corpus/$name" "$top/fuzz/seeds/$name" >"$name.log" 2>&1
}
pids=""
for target in $targets; do
  run_one "$target" & pids="$pids $!"
done
status=0
set -- $targets
for pid in $pids; do
  name=${1%_fuzzer}
  shift
  if ! wait "$pid"; then
    status=1
    tail -n 60 "$name.log"
    echo "fuzz: ${name}_fuzzer failed; the whole log is $build/$name.log" >&2
  else
    echo "fuzz: ${name}_fuzzer passed ($(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$name.log" || echo "no stats"))"
  fi
done
# The virtual printer's stream reader has a fuzz target of its own.
"$top/preview/fuzz/run.sh" 15 || status=$?
exit "$status"

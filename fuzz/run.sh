#!/usr/bin/env bash
# Builds the BMP fuzz target with clang and libFuzzer and runs it for SECONDS (default 20)
# from the seed pictures in fuzz/seeds. Exits non-zero when the fuzzer finds a crash, a
# leak or undefined behaviour; the reproducer is left in the build folder.
#     fuzz/run.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${KROM_FUZZ_BUILD:-$top/build/fuzz}

cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" --target bmp_fuzzer >/dev/null

# New inputs go to a corpus of the build's own, so the checked-in seeds stay as they are.
mkdir -p "$build/corpus"
cd "$build"
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ./bmp_fuzzer -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -print_final_stats=1 \
  corpus "$top/fuzz/seeds" >fuzz.log 2>&1 || status=$?
tail -n 60 fuzz.log
if [ "$status" -ne 0 ]; then
  echo "fuzz: bmp_fuzzer failed ($status); the whole log is $build/fuzz.log" >&2
fi
# The virtual printer's stream reader has a fuzz target of its own.
"$top/preview/fuzz/run.sh" 15 || status=$?
exit "$status"

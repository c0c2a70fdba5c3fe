#!/usr/bin/env bash
# Builds the virtual printer's stream fuzz target with clang and libFuzzer and runs it for
# SECONDS (default 15) from the seed streams in preview/fuzz/seeds. Exits non-zero when the
# fuzzer finds a crash, a leak, undefined behaviour, a run that takes too long or one that
# takes more memory than its bound (512 MB resident, 256 MB in one allocation); the reproducer
# is left in the build folder.
#     preview/fuzz/run.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-15}
build=${KROM_PREVIEW_FUZZ_BUILD:-$top/build/fuzz-preview}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" --target stream_fuzzer >/dev/null

mkdir -p "$build/corpus"
cd "$build"
status=0
# A small quarantine, so that the RSS bound measures the renderer and not AddressSanitizer's
# store of freed blocks.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ./stream_fuzzer -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=256 -print_final_stats=1 \
  -dict="$here/stream.dict" corpus "$here/seeds" >fuzz.log 2>&1 || status=$?
tail -n 30 fuzz.log
if [ "$status" -ne 0 ]; then
  echo "fuzz: stream_fuzzer failed ($status); the whole log is $build/fuzz.log" >&2
fi
exit "$status"

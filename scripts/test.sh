#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz target for a
# short while. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)

run_suite() {
  local build=$1; shift
  echo "==> configure $build $*"
  cmake -S "$top" -B "$build" "$@"
  echo "==> build $build"
  cmake --build "$build" -j"$jobs"
  echo "==> test $build"
  (cd "$build" && ctest --output-on-failure)
}

run_suite "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "==> install, packages, Python binding"
KROM_LABEL_BUILD="$top/build/test" "$top/scripts/test_install.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/tests/lsan.supp":print_suppressions=0 \
  run_suite "$top/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DKROM_SANITIZE=ON -DKROM_BENCH=OFF

# Several sessions printing from several threads, under ThreadSanitizer: only the three
# libraries and that test are built.
echo "==> ThreadSanitizer: sessions"
cmake -S "$top" -B "$top/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKROM_TSAN=ON -DKROM_BENCH=OFF >/dev/null
cmake --build "$top/build/tsan" -j"$jobs" --target session_tests
(cd "$top/build/tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -R '^sessions$')

if [ -x "$top/fuzz/run.sh" ]; then
  echo "==> fuzz"
  "$top/fuzz/run.sh" 20
fi
echo "==> all tests passed"

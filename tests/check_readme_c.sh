#!/usr/bin/env bash
# The README's C example, built with the README's own build line, runs: the line links it
# and gives it a run path to the libraries. Arguments: the source folder, the build folder
# (standing in for build/release, which the line names).
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readme="$src/README.md"
# The first C block under "Calling it from C", printing to memory: instead of a printer
# on the network.
awk '/^## Calling it from C/ {on=1} on && /^```c$/ {take=1; next} take && /^```$/ {exit} take {print}' "$readme" \
  | sed 's|"socket://192.168.1.50"|"memory:"|' > "$work/hello.c"
grep -q K_CreatePrn "$work/hello.c" || { echo "README: no C example under 'Calling it from C'"; exit 1; }
line=$(grep -E '^    cc hello\.c .*-lwinkrom' "$readme" | head -1 | sed 's/^    //')
[ -n "$line" ] || { echo "README: no build line 'cc hello.c ... -lwinkrom'"; exit 1; }
ln -s "$src/include" "$work/include"
mkdir -p "$work/build"
ln -s "$build" "$work/build/release"
cd "$work"
echo "$line"
eval "$line"
# Run from elsewhere: only the run path finds the libraries.
cd /
# A sanitizer build's library brings its run time in behind the program.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$work/hello"
echo "the README's C example built and ran"

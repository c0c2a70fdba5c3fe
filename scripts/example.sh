#!/usr/bin/env bash
# Installs what is missing, builds, and prints the example shipping label to a file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROM_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target shipping_label >/dev/null
out="${1:-$top/build/shipping_label.prn}"
cd "$top/examples"
"$build/shipping_label" "$out"

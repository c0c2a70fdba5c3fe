#!/usr/bin/env bash
# Installs what is missing, builds the examples, and prints the example shipping label to
# a file.
# Printed to a file, the labels are also drawn by the virtual printer: one PNG per label
# next to the command file (shipping_label-0001.png, ...).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROM_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target shipping_label product_form krom-preview
out="${1:-$top/build/shipping_label.prn}"
cd "$top/examples"
"$build/shipping_label" "$out"
case "$out" in
  *://* | serial:* | usb:* | parallel:* | cups:* | /dev/*) ;;
  *)
    path=${out#file:}
    dir=$(dirname "$path")
    name=$(basename "$path")
    "$build/preview/krom-preview" --out "$dir" --name "${name%.*}" "$path"
    ;;
esac

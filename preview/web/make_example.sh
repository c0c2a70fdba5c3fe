#!/usr/bin/env bash
# Prints the README's shipping label (examples/shipping_label.c) into the page's example stream,
# preview/web/assets/example.prn, which the page's example button loads. Run it after the
# example or the library's output changes, and commit the file.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/example.sh" "$top/preview/web/assets/example.prn"

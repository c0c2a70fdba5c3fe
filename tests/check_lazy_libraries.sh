#!/usr/bin/env bash
# Neither the label library nor the port library links FreeType, fontconfig, HarfBuzz, FriBidi or the barcode
# drawing library (nor libzint and libpng behind it): they are loaded the first time a
# font or a library-drawn symbol is needed, so a program printing a text label to a file
# starts without them.
set -euo pipefail
status=0
for lib in "$@"; do
  needed=$(/usr/bin/readelf -d "$lib" | grep NEEDED || true)
  if [ -z "$needed" ]; then echo "$lib: no NEEDED entries read"; status=1; continue; fi
  if echo "$needed" | grep -E 'libfreetype|libfontconfig|libharfbuzz|libfribidi|libbclw32|libzint|libpng'; then
    echo "$lib links a library that is loaded when first needed (above)"; status=1
  else
    echo "$lib: none of FreeType, fontconfig, HarfBuzz, FriBidi, the barcode drawing library, libzint, libpng among its NEEDED entries"
  fi
done
exit $status

#!/usr/bin/env bash
# Neither the label library nor the port library links libcups: it is loaded when a cups:
# or ipp: target or the printer search first needs it, so a program that prints to a
# file, a device or a socket never loads it.
set -euo pipefail
status=0
for lib in "$@"; do
  needed=$(/usr/bin/readelf -d "$lib" | grep NEEDED || true)
  if [ -z "$needed" ]; then echo "$lib: no NEEDED entries read"; status=1; continue; fi
  if echo "$needed" | grep -q 'libcups'; then
    echo "$lib links libcups:"; echo "$needed" | grep libcups; status=1
  else
    echo "$lib: no libcups among its NEEDED entries"
  fi
done
exit $status

#!/usr/bin/env bash
# The library exports exactly what include/winkrom.h declares: every K_ function, the
# older names and the documented extensions, nothing else. A third argument names the
# macro that starts a declaration in another library's header (default WINKROM_API).
set -euo pipefail
lib=$1
header=$2
macro=${3:-WINKROM_API}
declared=$(grep -E "^$macro " "$header" | grep -oE '^[^(]*\(' | sed -E 's/.*[ *]([A-Za-z_0-9]+)\($/\1/' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
status=0
if [ -n "$missing" ]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not declared:"; echo "$extra"; status=1; fi
[ $status -eq 0 ] && echo "exports match the header ($(echo "$declared" | wc -l) names)"
exit $status

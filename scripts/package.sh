#!/usr/bin/env bash
# Builds the Debian packages of the library:
#   libwinkrom3      the shared libraries, tools, PPD files and documentation
#   libwinkrom-dev   headers, winkrom.pc, the CMake package and the example sources
#
#     scripts/package.sh [OUTDIR]        (default: build/packages)
#
# A release build in build/package of what is installed (not the tests), under /usr,
# packed by CPack; the dependencies of the runtime package are found by dpkg-shlibdeps.
# Install the packages with:
#     sudo apt install ./OUTDIR/libwinkrom3_*.deb ./OUTDIR/libwinkrom-dev_*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/packages}" && cd "${1:-$top/build/packages}" && pwd)
build=${KROM_PACKAGE_BUILD:-$top/build/package}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKROM_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target krom_installables >/dev/null
log="$build/cpack.log"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$log" 2>&1); then
  cat "$log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb

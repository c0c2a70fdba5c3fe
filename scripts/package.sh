#!/usr/bin/env bash
# Builds the Debian packages the way Debian builds them (debian/, debhelper,
# dpkg-buildpackage) from a copy of this tree, and checks them with lintian:
#   libwinkrom3       the label library, the port library, the barcode drawing library
#   libkrompreview3   the virtual printer's renderer library
#   libwinkrom-dev    headers, pkg-config, CMake package, manuals, examples
#   winkrom-tools     krom-preview, krom-big5-fonts, krom-print, the PPD files
#   python3-winkrom   the Python binding
# and the -dbgsym packages with their debug symbols.
#
#     scripts/package.sh [OUTDIR]        (default: build/packages)
#
# The build tree stays in OUTDIR/src/obj-* (scripts/test_install.sh installs from it
# into a prefix). Install the packages with:
#     sudo apt install ./OUTDIR/*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/packages}" && cd "${1:-$top/build/packages}" && pwd)
src="$out/src"

# dpkg-buildpackage writes its packages beside the source tree, so the tree is copied
# into OUTDIR first (without build trees and the repository).
rm -rf "$src" "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$src"
# What an earlier dpkg-buildpackage run in the tree itself left in debian/ stays out, so
# its stamps cannot make debhelper skip or refuse a step.
tar -C "$top" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude='./obj-*' \
    --exclude='__pycache__' --exclude='*.egg-info' --exclude=./.pybuild \
    --exclude=./debian/.debhelper --exclude=./debian/tmp --exclude=./debian/files \
    --exclude='./debian/*.substvars' --exclude='./debian/*.debhelper.log' --exclude='./debian/*.debhelper' \
    --exclude=./debian/libwinkrom3 --exclude=./debian/libkrompreview3 --exclude=./debian/libwinkrom-dev \
    --exclude=./debian/winkrom-tools --exclude=./debian/python3-winkrom --exclude=./debian/debhelper-build-stamp \
    -cf - . | tar -C "$src" -xf -

echo "==> dpkg-buildpackage"
# Debian's own tools first: another python3 (a pyenv's, say) may come first on PATH.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
   dpkg-buildpackage -b -us -uc --no-sign)

echo "==> lintian"
changes=$(ls "$out"/winkrom_*.changes)
lintian --fail-on error,warning --tag-display-limit 0 "$changes"
ls "$out"/*.deb

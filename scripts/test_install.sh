#!/usr/bin/env bash
# Checks the library the way users get it:
#   * builds the Debian packages with dpkg-buildpackage and checks them with lintian
#     (no error, no warning), then checks their control fields and contents;
#   * installs them with apt into a clean Debian root made by mmdebstrap, builds and runs
#     the C examples there with pkg-config and with CMake's find_package, runs the Python
#     quick start, and purges them again, checking that nothing of them is left;
#   * installs the same build into a prefix, builds the examples against it with
#     pkg-config and CMake, and runs the Python binding's tests from a virtual environment.
# Called by scripts/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_install: $*" >&2; exit 1; }
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

echo "==> Debian packages"
debs="$work/debs"
"$top/scripts/package.sh" "$debs"
version=$(cat "$top/VERSION")
deb() { ls "$debs/$1_${version}_"*.deb 2>/dev/null | head -1 || true; }
runtime=$(deb libwinkrom3)
preview=$(deb libkrompreview3)
dev=$(deb libwinkrom-dev)
tools=$(deb winkrom-tools)
python=$(deb python3-winkrom)
for p in "$runtime" "$preview" "$dev" "$tools" "$python"; do
  [ -n "$p" ] || fail "a package is missing (version $version): $(ls "$debs")"
done
[ "$(cd "$debs/src" && dpkg-parsechangelog -S Version)" = "$version" ] ||
  fail "debian/changelog's version is not VERSION's ($version)"

field() { dpkg-deb -f "$1" "$2"; }
depends=$(field "$runtime" Depends)
[[ "$depends" == *"libc6"* ]] || fail "libwinkrom3 Depends lacks libc6: $depends"
# Loaded when first needed, so named by hand rather than found by shlibdeps.
for lib in libfreetype6 libfontconfig1 libzint libharfbuzz0b libfribidi0; do
  [[ "$depends" == *"$lib"* ]] || fail "libwinkrom3 Depends lacks $lib: $depends"
done
# The libraries alone: what only the tools and the renderer need stays out.
for lib in libpng libcairo libmicrohttpd libcpp-httplib; do
  [[ "$depends" != *"$lib"* ]] || fail "libwinkrom3 pulls in $lib: $depends"
done
[[ "$(field "$runtime" Recommends)" == *"libcups2"* ]] || fail "libwinkrom3 does not recommend libcups2"
[[ "$(field "$dev" Depends)" == *"libwinkrom3 (= $version)"* ]] || fail "libwinkrom-dev Depends: $(field "$dev" Depends)"
[[ "$(field "$python" Depends)" == *"libwinkrom3 (>= $version)"* ]] || fail "python3-winkrom Depends: $(field "$python" Depends)"
# Dependents get a versioned dependency, and ldconfig runs on install and removal.
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./shlibs | grep -q "^libwinkrom 3 libwinkrom3 (>= $version)" ||
  fail "libwinkrom3 has no shlibs entry for libwinkrom.so.3"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./triggers | grep -q "ldconfig" || fail "libwinkrom3 has no ldconfig trigger"
ls "$debs"/libwinkrom3-dbgsym_*.deb >/dev/null 2>&1 || fail "no debug symbols package"

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
has() { contents "$1" | grep -qx "$2" || fail "$(basename "$1") lacks $2"; }
for f in libwinkrom.so.3 libhalyard.so.3 libbclw32.so.3; do has "$runtime" "/usr/lib/$multiarch/$f"; done
has "$preview" "/usr/lib/$multiarch/libkrompreview.so.3"
for f in /usr/include/winkrom.h /usr/include/halyard.h /usr/include/bclw32.h "/usr/lib/$multiarch/pkgconfig/winkrom.pc" \
         "/usr/lib/$multiarch/cmake/winkrom/winkrom-config.cmake" "/usr/lib/$multiarch/libwinkrom.so" \
         /usr/share/man/man3/winkrom.3.gz /usr/share/doc/libwinkrom-dev/html/index.html \
         /usr/share/doc/libwinkrom-dev/examples/shipping_label.c; do
  has "$dev" "$f"
done
for f in /usr/bin/krom-preview /usr/bin/krom-big5-fonts /usr/share/man/man1/krom-preview.1.gz \
         /usr/share/man/man1/krom-big5-fonts.1.gz /usr/share/ppd/winkrom/krom-203dpi.ppd; do
  has "$tools" "$f"
done
contents "$python" | grep -q '/usr/lib/python3/dist-packages/winkrom/__init__.py' || fail "python3-winkrom lacks the binding"
for p in "$runtime" "$preview" "$dev" "$tools" "$python"; do
  if contents "$p" | grep -qE 'unit_tests|integration_tests|bench_|fuzz_|gtest|/tests/'; then
    fail "$(basename "$p") holds tests or benchmarks"
  fi
done

echo "==> the label of this build, for comparison"
# scripts/test.sh passes the build it has just tested; alone, this script makes one.
build=${KROM_LABEL_BUILD:-}
if [ -z "$build" ] || [ ! -x "$build/shipping_label" ]; then
  build="$top/build/install-check"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKROM_BENCH=OFF
  cmake --build "$build" -j"$(nproc)" --target shipping_label
fi
(cd "$top/examples" && "$build/shipping_label" "$work/build.prn" >/dev/null)

echo "==> install into a clean Debian root, run the examples, purge"
mkdir -p "$work/in"
cp "$runtime" "$preview" "$dev" "$tools" "$python" "$work/in/"
cp "$top/examples/shipping_label.c" "$top/examples/product_form.c" "$top/examples/logo.bmp" "$work/in/"
cat > "$work/in/check.sh" <<'CHECK'
#!/bin/sh
# Runs inside the clean root.
set -eu
cd /check
export DEBIAN_FRONTEND=noninteractive
before=$(mktemp)
find / -xdev -path /proc -prune -o -path /check -prune -o -path /tmp -prune -o -path /var -prune -o -print | sort >"$before"
apt-get install -y -q ./libwinkrom3_*.deb ./libkrompreview3_*.deb ./libwinkrom-dev_*.deb ./winkrom-tools_*.deb \
  ./python3-winkrom_*.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
# C: pkg-config, and CMake's find_package.
cc -o shipping shipping_label.c $(pkg-config --cflags --libs winkrom)
./shipping deb.prn >/dev/null
mkdir app
cat >app/CMakeLists.txt <<'EOF2'
cmake_minimum_required(VERSION 3.16)
project(app C)
find_package(winkrom 3 REQUIRED)
add_executable(product_form /check/product_form.c)
target_link_libraries(product_form PRIVATE winkrom::winkrom)
EOF2
cmake -S app -B app/build >/dev/null
cmake --build app/build >/dev/null
app/build/product_form form.prn >/dev/null
test -s form.prn
# Python: the quick start, printing to a file.
python3 - <<'EOF2'
import winkrom
with winkrom.open("/check/python.prn") as printer:
    printer.text(50, 100, "Hello")
    printer.barcode(50, 200, "0001<+1>")
    printer.print()
EOF2
grep -q 'A50,100,0,3,1,1,N,"Hello"' python.prn
# The tools: the virtual printer draws the example's three labels.
mkdir previews
krom-preview --quiet --out previews deb.prn
test -s previews/label-0003.png
# Removed again: nothing of the packages is left.
listed=$(mktemp)
dpkg -L libwinkrom3 libkrompreview3 libwinkrom-dev winkrom-tools python3-winkrom | sort -u >"$listed"
apt-get purge -y -q libwinkrom3 libkrompreview3 libwinkrom-dev winkrom-tools python3-winkrom >>apt.log 2>&1 ||
  { cat apt.log; exit 1; }
if dpkg -l | grep -E '^[a-z]{2} +(libwinkrom3|libkrompreview3|libwinkrom-dev|winkrom-tools|python3-winkrom)[: ]'; then
  echo "a package is still known to dpkg after the purge" >&2; exit 1
fi
left=""
while read -r f; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then left="$left $f"; fi
done <"$listed"
after=$(mktemp)
find / -xdev -path /proc -prune -o -path /check -prune -o -path /tmp -prune -o -path /var -prune -o -print | sort >"$after"
new=$(comm -13 "$before" "$after" | grep -vE '^/(root|etc/ld.so.cache|usr/lib/python3/dist-packages$)' | grep -E 'winkrom|krom|halyard|bclw32' || true)
if [ -n "$left$new" ]; then echo "left behind after the purge:$left $new" >&2; exit 1; fi
echo "clean root: installed, examples built and run, purged"
CHECK
chmod +x "$work/in/check.sh"
# fonts-liberation (recommended by libwinkrom3) for the example's "Arial" text, as in this build.
mmdebstrap --variant=apt --include=gcc,libc6-dev,cmake,make,pkg-config,python3,fonts-liberation \
  --customize-hook="mkdir -p \"\$1/check\" && cp -a \"$work/in/.\" \"\$1/check/\"" \
  --customize-hook='chroot "$1" /check/check.sh' \
  --customize-hook="cp \"\$1/check/deb.prn\" \"$work/deb.prn\"" \
  bookworm "$work/root" http://deb.debian.org/debian >"$work/mmdebstrap.log" 2>&1 ||
  { tail -40 "$work/mmdebstrap.log" >&2; fail "the clean-root check failed"; }
grep "clean root:" "$work/mmdebstrap.log"
cmp -s "$work/deb.prn" "$work/build.prn" || fail "the installed packages print another label than this build"
rm -rf "$work/root"

echo "==> prefix install"
prefix="$work/prefix"
pkgbuild=$(ls -d "$debs"/src/obj-*)
cmake --install "$pkgbuild" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libwinkrom.so.3)")
installed_files=$(find "$prefix")
if grep -qE 'unit_tests|bench_|fuzz' <<<"$installed_files"; then fail "the install holds tests or benchmarks"; fi

echo "==> example against the prefix (pkg-config)"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$work/shipping_pc" "$top/examples/shipping_label.c" $(pkg-config --cflags --libs winkrom)
(cd "$top/examples" && LD_LIBRARY_PATH="$libdir" "$work/shipping_pc" "$work/pc.prn" >/dev/null)
cmp -s "$work/build.prn" "$work/pc.prn" || fail "the prefix install prints another label than this build"
[ "$(pkg-config --modversion winkrom)" = "$version" ] || fail "pkg-config version"

echo "==> example against the prefix (CMake find_package)"
mkdir -p "$work/cmake-app"
cat > "$work/cmake-app/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(app C)
find_package(winkrom 4 QUIET)
if(winkrom_FOUND)
  message(FATAL_ERROR "find_package(winkrom 4) accepted version \${winkrom_VERSION}")
endif()
find_package(winkrom 3.99 QUIET)
if(winkrom_FOUND)
  message(FATAL_ERROR "find_package(winkrom 3.99) accepted version \${winkrom_VERSION}")
endif()
find_package(winkrom 3 REQUIRED)
add_executable(product_form "$top/examples/product_form.c")
target_link_libraries(product_form PRIVATE winkrom::winkrom)
EOF
cmake -S "$work/cmake-app" -B "$work/cmake-app/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-app/build" >/dev/null
"$work/cmake-app/build/product_form" "$work/form.prn" >/dev/null   # runs without LD_LIBRARY_PATH
[ -s "$work/form.prn" ] || fail "the CMake-built example printed nothing"

echo "==> Python binding against the prefix"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
mkdir -p "$work/python-src"
cp -r "$top/python" "$work/python-src/python"
cp "$top/VERSION" "$work/python-src/"
rm -rf "$work/python-src/python/build" "$work/python-src/python"/*.egg-info
"$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python-src/python" >/dev/null
cd "$work"
installed=$(LD_LIBRARY_PATH="$libdir" "$work/venv/bin/python" -c 'import winkrom; print(winkrom.__file__)')
[[ "$installed" == "$work/venv/"* ]] || fail "the tests would not use the installed binding ($installed)"
pyversion=$("$work/venv/bin/python" -c 'import importlib.metadata as m; print(m.version("winkrom"))')
[ "$pyversion" = "$(/usr/bin/python3 -c "from packaging.version import Version; print(Version('$version'))")" ] ||
  fail "the Python binding's version $pyversion is not the library's $version"
LD_LIBRARY_PATH="$libdir" WINKROM_HEADER="$prefix/include/winkrom.h" PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$top/python/tests"
echo "==> install checks passed"

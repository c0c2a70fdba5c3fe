#!/usr/bin/env bash
# Checks the library the way users get it: builds the Debian packages and checks their
# control fields and contents, unpacks them into a scratch root and builds an example
# against it with pkg-config, installs into a prefix and builds the examples with
# pkg-config and with CMake's find_package, and runs the Python binding's tests from a
# virtual environment against the install. Called by scripts/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_install: $*" >&2; exit 1; }

echo "==> Debian packages"
debs="$work/debs"
"$top/scripts/package.sh" "$debs" >/dev/null
runtime=$(ls "$debs"/libwinkrom3_*.deb)
dev=$(ls "$debs"/libwinkrom-dev_*.deb)
version=$(dpkg-deb -f "$runtime" Version)
depends=$(dpkg-deb -f "$runtime" Depends)
[ "$(dpkg-deb -f "$runtime" Package)" = libwinkrom3 ] || fail "runtime package name"
[[ "$depends" == *"libc6"* && "$depends" == *"libstdc++6"* ]] || fail "runtime Depends lacks libc6 or libstdc++6: $depends"
[[ "$(dpkg-deb -f "$runtime" Recommends)" == *"libcups2"* ]] || fail "runtime package does not recommend libcups2"
# Loaded when first needed, so named by hand rather than found by shlibdeps.
[[ "$depends" == *"libfreetype6"* && "$depends" == *"libfontconfig1"* && "$depends" == *"libzint"* ]] ||
  fail "runtime Depends lacks libfreetype6, libfontconfig1 or libzint: $depends"
[ "$(dpkg-deb -f "$dev" Depends)" = "libwinkrom3 (= $version)" ] || fail "development Depends: $(dpkg-deb -f "$dev" Depends)"

# What apt would do with them on this system (dependencies resolvable), without installing.
# apt plans an "Inst" for each package, or says that the same version is installed already;
# it exits non-zero when their dependencies cannot be met.
if command -v apt-get >/dev/null 2>&1; then
  status=0
  plan=$(LC_ALL=C apt-get install -s "$runtime" "$dev" 2>&1) || status=$?
  for pkg in libwinkrom3 libwinkrom-dev; do
    if [ $status -ne 0 ] || ! grep -qE "^Inst $pkg |^$pkg is already the newest version" <<<"$plan"; then
      fail "apt cannot install the packages: $(tail -3 <<<"$plan")"
    fi
  done
fi

root="$work/root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
# libcups is a hard dependency only while a shipped binary links it directly.
needed=$(find "$root" -type f \( -name '*.so.*' -o -path '*/bin/*' \) -exec readelf -d {} + 2>/dev/null)
if ! grep -q 'NEEDED.*libcups' <<<"$needed"; then
  [[ "$depends" != *"libcups"* ]] || fail "runtime Depends names libcups2 though nothing links it: $depends"
fi
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for f in "usr/lib/$multiarch/libwinkrom.so.3" "usr/lib/$multiarch/libhalyard.so.3" \
         usr/include/winkrom.h usr/include/halyard.h "usr/lib/$multiarch/pkgconfig/winkrom.pc" \
         "usr/lib/$multiarch/cmake/winkrom/winkrom-config.cmake" usr/share/ppd/winkrom/krom-203dpi.ppd \
         usr/share/doc/winkrom/README.md; do
  [ -e "$root/$f" ] || fail "no $f in the packages"
done
# The libraries and tools the build made are packaged too.
build="$top/build/package"
if [ -e "$build/libbclw32.so" ]; then
  for f in "usr/lib/$multiarch/libbclw32.so.3" usr/include/bclw32.h; do
    [ -e "$root/$f" ] || fail "no $f in the packages"
  done
fi
for tool in krom-preview krom-big5-fonts; do
  if [ -x "$build/$tool" ]; then [ -x "$root/usr/bin/$tool" ] || fail "no usr/bin/$tool in the packages"; fi
done
[ "$(readlink "$root/usr/lib/$multiarch/libwinkrom.so.3")" = "libwinkrom.so.$version" ] || fail "libwinkrom.so.3 link"
runtime_files=$(dpkg-deb -c "$runtime")
dev_files=$(dpkg-deb -c "$dev")
if grep -q '/usr/lib/.*\.so$' <<<"$runtime_files"; then fail "the runtime package holds an unversioned .so link"; fi
if grep -qE 'unit_tests|integration_tests|bench_|fuzz_|gtest|/tests/' <<<"$runtime_files"$'\n'"$dev_files"; then
  fail "the packages hold tests or benchmarks"
fi

echo "==> example against the unpacked packages (pkg-config)"
PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" \
  cc -o "$work/shipping_deb" "$root/usr/share/doc/winkrom/examples/shipping_label.c" \
  $(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs winkrom)
(cd "$top/examples" && LD_LIBRARY_PATH="$root/usr/lib/$multiarch" "$work/shipping_deb" "$work/deb.prn" >/dev/null)

echo "==> prefix install"
prefix="$work/prefix"
cmake --install "$top/build/package" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libwinkrom.so.3)")
installed_files=$(find "$prefix")
if grep -qE 'unit_tests|bench_|fuzz' <<<"$installed_files"; then fail "the install holds tests or benchmarks"; fi

echo "==> example against the prefix (pkg-config)"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$work/shipping_pc" "$top/examples/shipping_label.c" $(pkg-config --cflags --libs winkrom)
(cd "$top/examples" && LD_LIBRARY_PATH="$libdir" "$work/shipping_pc" "$work/pc.prn" >/dev/null)
cmp -s "$work/deb.prn" "$work/pc.prn" || fail "the two installs print different labels"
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
cp -r "$top/python" "$work/python-src"
rm -rf "$work/python-src/build" "$work/python-src"/*.egg-info
"$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python-src" >/dev/null
cd "$work"
installed=$(LD_LIBRARY_PATH="$libdir" "$work/venv/bin/python" -c 'import winkrom; print(winkrom.__file__)')
[[ "$installed" == "$work/venv/"* ]] || fail "the tests would not use the installed binding ($installed)"
LD_LIBRARY_PATH="$libdir" WINKROM_HEADER="$prefix/include/winkrom.h" PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$top/python/tests"
echo "==> install checks passed"

#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not yet on this machine.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfreetype-dev libfontconfig1-dev libcups2-dev libzint-dev fonts-liberation
  libgtest-dev libbenchmark-dev
  cups-daemon cups-client imagemagick
  zxing-cpp-tools zint
  clang libclang-rt-14-dev
  fonts-dejavu-core fonts-arphic-uming
  dpkg-dev file python3-venv python3-setuptools python3-wheel python3-pytest python3-pil
  libpng-dev fonts-dejavu-core
  libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver python3-selenium
)
packages+=(debhelper dh-python pybuild-plugin-pyproject python3-all lintian doxygen help2man mmdebstrap)  # Debian packages, manuals
packages+=(libcairo2-dev)  # the preview's PDF
packages+=(poppler-utils)  # PDF checks in the preview's tests
packages+=(cups-ipp-utils dbus-daemon)  # ippeveprinter and its private bus in the IPP tests
packages+=(libharfbuzz-dev libfribidi-dev)  # shaping and direction of TrueType text
packages+=(libharfbuzz-bin fonts-noto-core)  # hb-shape and complex-script faces in the tests
packages+=(libjs-codemirror)  # the web page's editor, built into the page

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  echo "Not root: installing with sudo."
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Not root and no sudo: please install these packages first: ${missing[*]}" >&2
  exit 1
fi

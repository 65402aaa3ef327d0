#!/usr/bin/env bash
# Installs whatever is missing from Debian's packages and configures a build.
#   scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
# Idempotent: a package is installed only when it is absent, and an existing
# build directory is only reconfigured.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake make pkg-config
  libgtest-dev libbenchmark-dev
  libsdl1.2-dev libsdl-ttf2.0-dev libx11-dev libx11-xcb-dev libxcb1-dev
  xvfb xdotool x11-utils imagemagick valgrind
  python3 dpkg-dev lintian gnuplot-nox linux-perf
  clang libclang-rt-14-dev
)
# The Windows cross build (scripts/test-windows.sh sets SCATTER_WINDOWS=1):
# the cross compiler, Wine, and the tools that unpack Debian's source
# packages; the Linux packages above provide the library versions to match.
if [ "${SCATTER_WINDOWS:-0}" = 1 ]; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 googletest dpkg-dev)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_DIR="${1:-build}"
shift || true
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCATTER_WERROR=ON "$@" >/dev/null
echo "setup: configured $BUILD_DIR"

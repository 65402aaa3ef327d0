#!/usr/bin/env bash
# Builds the browser page and runs its tests in headless Chromium.
#   scripts/test-web.sh [--build]     # --build: build both, run nothing
# The page is built in build-web/ (Emscripten); the tests run from a
# desktop tree of their own, build-web-tests/, which builds only their
# native model search (the CTest label "web"). Where this Debian release
# has no emscripten package the stage says so and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# apt's candidate for emscripten, empty where the release has none.
emscripten_candidate() {
  apt-cache policy emscripten 2>/dev/null | sed -n 's/^ *Candidate: \([^(]\)/\1/p'
}
# Lists never updated on this machine know no candidate for anything: as
# root they are brought up to date once before the release is judged.
if ! package_installed emscripten && [ -z "$(emscripten_candidate)" ] && [ "$(id -u)" = 0 ]; then
  apt-get update -qq >/dev/null 2>&1 || true
fi
if ! package_installed emscripten && [ -z "$(emscripten_candidate)" ]; then
  echo "test-web: this Debian release has no emscripten package; the browser page is not tested here"
  exit 0
fi
SCATTER_WEB=1 scripts/setup.sh build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
jobs="$(nproc)"
cmake --build build-web -j "$jobs"
scripts/setup.sh build-web-tests -DSCATTER_WEB_TESTS=ON -DSCATTER_WEB_DIR="$PWD/build-web" \
  -DCMAKE_BUILD_TYPE=Release -DSCATTER_UNIT_TESTS=OFF
cmake --build build-web-tests -j "$jobs" --target web_picture_match
[ "${1:-}" != --build ] || exit 0
cd build-web-tests
ctest --output-on-failure -L web -j "$jobs"

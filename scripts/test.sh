#!/usr/bin/env bash
# Builds and runs every test: the normal build, the soak and fuzz runs, the
# AddressSanitizer and UndefinedBehaviorSanitizer build, the real-window
# tests on the ThreadSanitizer build, and the Windows build under Wine.
#   scripts/test.sh
# SCATTER_WINDOWS_TESTS=0 leaves the Windows build out (it installs the
# cross compiler and Wine, and builds the video layer for Windows once).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")
scripts/test-sdl-compat.sh

# The demo drawing without growth, and each fuzzer for a short while; with
# SCATTER_LONG_TESTS=1 the ten-minute soak and ten minutes of each fuzzer.
if [ "${SCATTER_LONG_TESTS:-0}" = 1 ]; then
  SOAK_SECONDS=600 scripts/soak.sh build/scatter
  FUZZ_SECONDS=600 scripts/fuzz.sh
else
  SOAK_SECONDS=120 scripts/soak.sh build/scatter
  FUZZ_SECONDS=25 scripts/fuzz.sh
fi

scripts/test-sanitize.sh
scripts/test-tsan.sh

if [ "${SCATTER_WINDOWS_TESTS:-1}" != 0 ]; then
  scripts/test-windows.sh
fi

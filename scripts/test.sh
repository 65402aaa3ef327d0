#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then the real-window tests on the
# ThreadSanitizer build.
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")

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

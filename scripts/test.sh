#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build.
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")

scripts/test-sanitize.sh

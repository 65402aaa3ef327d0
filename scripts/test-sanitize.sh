#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs them: the unit tests and the real-window tests, the
# program under test built the same way. The pattern model the picture test
# replays stays uninstrumented (tests/CMakeLists.txt); memcheck and the
# package test run in the normal build only.
#   scripts/test-sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build-asan -DSCATTER_SANITIZE=ON
cmake --build build-asan --target scatter_tests -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j "$JOBS")

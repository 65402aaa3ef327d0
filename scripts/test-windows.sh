#!/usr/bin/env bash
# Builds the Windows zip (build-win/scatter-windows.zip) with the mingw-w64
# cross compiler and runs the Windows tests under Wine: the unit tests, then
# the real scatter.exe and the Windows message boxes in a private Xvfb.
#   scripts/test-windows.sh
# Installs what is missing first. The cross-built libraries are made once
# for the user (~/.cache/scatter/windows-deps) and the Wine prefix
# (build-win/wine) once for the tree; both are kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

SCATTER_WINDOWS=1 scripts/setup.sh build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-win -j "$JOBS"
echo "test-windows: built build-win/scatter-windows.zip"
# A unit test's process under Wine has once ended at once, with no output
# and a failure, on a loaded two-processor machine (Wine's start, not the
# test: the same test passes at the next start). Such a test is run once
# more; a failure stays in the log, and one that repeats fails the stage.
status=0
(cd build-win && ctest --output-on-failure -j "$JOBS" -L unit --repeat until-pass:2) || status=1
(cd build-win && ctest --output-on-failure -j "$JOBS" -LE unit) || status=1
exit "$status"

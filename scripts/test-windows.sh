#!/usr/bin/env bash
# Builds the Windows zip (build-win/scatter-windows.zip) with the mingw-w64
# cross compiler and runs the Windows tests under Wine: the unit tests, then
# the real scatter.exe and the Windows message boxes in a private Xvfb.
# Then the same program built against the font library's start-up part
# alone, the form an archive without the library's source gets
# (build-win-init, SCATTER_WINDOWS_TTF=init), through the tests that run
# the program and its boxes.
#   scripts/test-windows.sh
# Installs the missing packages first (scripts/setup.sh), then cross-builds
# the libraries (scripts/windows-deps.sh), once for the user
# (~/.cache/scatter/windows-deps, or $XDG_CACHE_HOME/scatter/windows-deps),
# and only then configures. The libraries and the Wine prefixes
# (build-win*/wine) are kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"
DEPS="${XDG_CACHE_HOME:-$HOME/.cache}/scatter/windows-deps"

SCATTER_WINDOWS=1 scripts/setup.sh --no-configure
started="$(date +%s)"
scripts/windows-deps.sh "$DEPS"
SCATTER_WINDOWS_TTF=init scripts/windows-deps.sh "$DEPS"
echo "test-windows: libraries ready in $(($(date +%s) - started)) s"

# configure TREE FORM: a Windows build tree whose font library is FORM.
configure() {
  SCATTER_WINDOWS=1 scripts/setup.sh "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DSCATTER_WINDOWS_DEPS="$DEPS" -DSCATTER_WINDOWS_TTF="$2"
}

configure build-win real
cmake --build build-win -j "$JOBS"
echo "test-windows: built build-win/scatter-windows.zip"
# A unit test's process under Wine has once ended at once, with no output
# and a failure, on a loaded two-processor machine (Wine's start, not the
# test: the same test passes at the next start). Such a test is run once
# more; a failure stays in the log, and one that repeats fails the stage.
status=0
(cd build-win && ctest --output-on-failure -j "$JOBS" -L unit --repeat until-pass:2) || status=1
(cd build-win && ctest --output-on-failure -j "$JOBS" -LE unit) || status=1

# The start-up part alone. The two forms differ only in the font library,
# which only the program's start and end call, so only the Wine tests that
# start the real program and end it run here, with what they need built:
# the window drawing, a clean end, and the ends after its boxes.
configure build-win-init init
cmake --build build-win-init -j "$JOBS" --target scatter_zip wine_prefix dialog_probe scatter_probe_win post_keys
(cd build-win-init && ctest --output-on-failure -j "$JOBS" -L wine \
  -R '^Wine\.(Window|CloseMessage|ProgramErrorNo|ProgramCritical)$') || status=1
exit "$status"

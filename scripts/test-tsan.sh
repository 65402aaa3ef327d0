#!/usr/bin/env bash
# Builds the real-window tests with ThreadSanitizer in build-tsan/ and runs
# them against a real X server (tests/x11): the real program in its window,
# the dialog, the picture against the model, the endings. A report from a
# test or from a program it starts fails the test; tests/sanitizers/tsan.supp
# lists the few reports that lie wholly inside the video layer or Xlib.
#   scripts/test-tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build-tsan -DSCATTER_TSAN=ON -DSCATTER_UNIT_TESTS=OFF
cmake --build build-tsan --target scatter_tests -j "$JOBS"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
# One test a processor, as in the other stages: the program's pattern
# thread never waits and ThreadSanitizer's own work rides on every thread,
# so each test takes what is free and runs slower beside another, but only
# the ending test, which runs alone, asserts a time.
(cd build-tsan && ctest --output-on-failure -L x11 -j "$JOBS")

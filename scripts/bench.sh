#!/usr/bin/env bash
# Builds and runs every benchmark (Google Benchmark) in build-bench/ with the
# real build's flags, and prints, after each benchmark's table, the ratios it
# measures against their goals and its figures:
#   Pattern: Program_Main and the floor loop in turns, passes per second and
#            their ratio;
#   Frames:  Display_Update on the video layer's dummy driver against
#            memcmp, memcpy and the palette expansion;
#   Running, Frames in Xvfb, Waiting, Start: the real program in Xvfb (its
#            passes per second against the floor, the time of its
#            SDL_UpdateRect calls, its CPU while paused against the sleeps
#            of a pause alone, the start with the wait for the second apart).
#   Browser: the page in headless Chromium (bench/web_speed.py): its passes
#            per second beside the real program's, its start, its files.
#   Ending:  the slowest of the ending test's hundred launches of the real
#            program (half as many at once as there are processors),
#            against its goal of half a second.
#   scripts/bench.sh
# About four minutes. The minute-long curve for the plot is
# scripts/bench-plot.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-bench
cmake --build build-bench --target pattern_bench frames_bench running_bench ending_test -j "$(nproc)"
build-bench/bench/pattern_bench --benchmark_filter=-BM_PatternMinute
build-bench/bench/frames_bench
build-bench/bench/running_bench
# The browser page's passes per second, beside the real program's above.
scripts/test-web.sh --build >/dev/null
if [ -f build-web/scatter.js ]; then
  python3 bench/web_speed.py build-web build-web-tests/tests/web/web_picture_match
fi
echo "Ending: the real program ended 100 times in Xvfb (tests/x11/ending_test.cpp)"
build-bench/tests/ending_test | sed -n 's/^\(  *slowest\|slowest\|[0-9]* launches\)/Ending: &/p'

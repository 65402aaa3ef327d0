#!/usr/bin/env bash
# Builds and runs every benchmark (Google Benchmark) in build-bench/ with the
# real build's flags, and prints the ratios each one measures.
#   scripts/bench.sh
# Pattern: the program's loop against the bare loop; Frames: Display_Update
# against memcmp, memcpy and palette expansion; Running, Waiting and Start:
# the real program in Xvfb; Ending: the slowest of the ending test's hundred
# launches of the real program (half as many at once as there are
# processors), against its bound of half a second. About four minutes. The
# minute-long curve for the plot is scripts/bench-plot.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-bench
cmake --build build-bench --target pattern_bench frames_bench running_bench ending_test -j "$(nproc)"
build-bench/bench/pattern_bench --benchmark_filter=-BM_PatternMinute
build-bench/bench/frames_bench
build-bench/bench/running_bench
echo "Ending: the real program ended 100 times in Xvfb (tests/x11/ending_test.cpp)"
build-bench/tests/ending_test | sed -n 's/^\(  *slowest\|slowest\|[0-9]* launches\)/Ending: &/p'

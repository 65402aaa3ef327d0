#!/usr/bin/env bash
# Builds and runs every benchmark (Google Benchmark) in build-bench/ with the
# real build's flags, and prints the ratios each one measures.
#   scripts/bench.sh
# Pattern: the program's loop against the bare loop; Frames: Display_Update
# against memcmp, memcpy and palette expansion; Running, Waiting and Start:
# the real program in Xvfb. About two minutes. The minute-long curve for the
# plot is scripts/bench-plot.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-bench
cmake --build build-bench --target pattern_bench frames_bench running_bench -j "$(nproc)"
build-bench/bench/pattern_bench --benchmark_filter=-BM_PatternMinute
build-bench/bench/frames_bench
build-bench/bench/running_bench

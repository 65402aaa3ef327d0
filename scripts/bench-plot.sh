#!/usr/bin/env bash
# Draws bench/passes_per_second.png: the program's passes per second, second
# by second, over a minute of drawing (BM_PatternMinute), with the bare
# loop's rate of the same run for comparison.
#   scripts/bench-plot.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-bench
cmake --build build-bench --target pattern_bench -j "$(nproc)"
data="build-bench/passes_per_second.txt"
SCATTER_RATE_CSV="$data" build-bench/bench/pattern_bench --benchmark_filter='BM_PatternMinute|BM_PatternBareLoop' \
  --benchmark_format=json --benchmark_out=build-bench/minute.json >/dev/null
bare="$(sed -n 's/.*"passes_per_s": \([0-9.e+]*\).*/\1/p' build-bench/minute.json | tail -n 1)"
gnuplot <<GNUPLOT
set terminal png size 800,450 noenhanced
set output "bench/passes_per_second.png"
set title "Passes per second over a minute of drawing"
set xlabel "seconds"
set ylabel "million passes per second"
set yrange [0:*]
set key bottom right
plot "$data" using 1:(\$2/1e6) with linespoints title "Program_Main (program thread)", \
     ${bare}/1e6 with lines title "bare loop"
GNUPLOT
echo "bench-plot: bench/passes_per_second.png"

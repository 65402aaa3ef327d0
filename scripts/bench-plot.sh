#!/usr/bin/env bash
# Draws bench/passes_per_second.png: the program's passes per second and the
# floor loop's, second by second, over a minute of drawing (BM_PatternMinute:
# the two in 20 ms turns on the same thread, the medians of each second).
#   scripts/bench-plot.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-bench
cmake --build build-bench --target pattern_bench -j "$(nproc)"
data="build-bench/passes_per_second.txt"
log="build-bench/passes_per_second.log"
rm -f "$data"
# A benchmark that stops with an error still exits 0: its message is in the
# output, and the curve is short or missing.
if ! SCATTER_RATE_CSV="$data" build-bench/bench/pattern_bench --benchmark_filter='BM_PatternMinute' >"$log" 2>&1 ||
  grep -q 'ERROR OCCURRED' "$log" || [ ! -s "$data" ]; then
  cat "$log" >&2
  echo "bench-plot: the minute of drawing did not complete; no plot drawn" >&2
  exit 1
fi
gnuplot <<GNUPLOT
set terminal png size 800,450 noenhanced
set output "bench/passes_per_second.png"
set title "Passes per second over a minute of drawing"
set xlabel "seconds of drawing"
set ylabel "million passes per second"
set yrange [0:*]
set key bottom right
plot "$data" using 1:(\$3/1e6) with lines linewidth 2 title "floor loop (same arithmetic, no checks)", \\
     "$data" using 1:(\$2/1e6) with linespoints title "Program_Main (program thread)"
GNUPLOT
echo "bench-plot: bench/passes_per_second.png"

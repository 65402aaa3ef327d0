#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs each for a while:
#   commandline_fuzz  random argument vectors through the command-line join
#                     and the chain-resume check (in an empty working
#                     directory that must stay empty)
#   events_fuzz       random key, focus, quit, mouse, lock and frame events
#                     through the event pump's handling of one event
#   scripts/fuzz.sh                     25 s each (the form CI runs)
#   FUZZ_SECONDS=3600 scripts/fuzz.sh   an hour each
# The corpora grow in build-fuzz/corpus/; a crash leaves its input in
# build-fuzz/ as crash-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${FUZZ_SECONDS:-25}"
BUILD_DIR="$PWD/build-fuzz"

FLAGS="-fsanitize=fuzzer-no-link -Wno-unknown-warning-option"
CC=clang CXX=clang++ scripts/setup.sh build-fuzz -DSCATTER_SANITIZE=ON -DSCATTER_FUZZ=ON \
  "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS"
cmake --build build-fuzz --target commandline_fuzz events_fuzz -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in commandline events; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  options=(-max_total_time="$SECONDS_EACH" -artifact_prefix="$BUILD_DIR/" -print_final_stats=1)
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="$PWD/tests/fuzz/$target.dict")
  echo "fuzz: $target for $SECONDS_EACH s"
  "$BUILD_DIR/tests/fuzz/${target}_fuzz" "${options[@]}" "$corpus" 2>"$BUILD_DIR/$target.log" || {
    tail -n 40 "$BUILD_DIR/$target.log" >&2
    echo "fuzz: $target FAILED (input in $BUILD_DIR/crash-*)" >&2
    exit 1
  }
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$BUILD_DIR/$target.log" || true
done
echo "fuzz: passed"

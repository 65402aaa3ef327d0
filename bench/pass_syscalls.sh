#!/usr/bin/env bash
# System calls the main thread makes per event-loop pass of the real
# program, counted with strace over a fixed stretch in a private Xvfb.
#   bench/pass_syscalls.sh [BINARY [SECONDS]]
# The program is first left drawing, then paused (Pause key): paused, a
# frame pass finds nothing changed and presents nothing, so what the passes
# cost beyond their sleeps is the event passes' work. Every pass sleeps
# 15 ms once, so the 15 ms sleeps count the passes. Prints the count per
# pass and per event pass, and the calls by name.
set -euo pipefail
cd "$(dirname "$0")/.."
BINARY="${1:-build/scatter}"
SECONDS_TRACED="${2:-5}"
. scripts/xvfb.sh
program=""
trace=""
cleanup() {
  [ -n "$trace" ] && kill "$trace" 2>/dev/null && wait "$trace" 2>/dev/null
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null && wait "$program" 2>/dev/null
  xvfb_stop
  rm -f "${log:-}"
}
trap cleanup EXIT
xvfb_start 1024x768x24 || { echo "pass_syscalls: Xvfb did not start" >&2; exit 1; }
SDL_AUDIODRIVER=dummy "$BINARY" >/dev/null 2>&1 &
program=$!
window=""
for _ in $(seq 1 200); do
  window="$(xdotool search --onlyvisible --name '^Untitled$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "pass_syscalls: no window" >&2; exit 1; }
sleep 1

# count STATE: traces the main thread (its id is the process id) for a while.
count() {
  log="$(mktemp)"
  strace -qq -p "$program" -o "$log" &
  trace=$!
  sleep "$SECONDS_TRACED"
  kill -INT "$trace"
  wait "$trace" 2>/dev/null || true
  trace=""
  local total passes
  total="$(grep -c . "$log")"
  passes="$(grep -c 'tv_nsec=15000000' "$log")"
  awk -v state="$1" -v total="$total" -v passes="$passes" 'BEGIN {
    printf "%s: %d system calls in %d passes: %.1f a pass, %.1f an event pass beyond the two passes'"'"' sleeps\n",
      state, total, passes, total / passes, (total - 2 * passes) / (passes / 2) }'
  sed -E 's/^([a-z_0-9]+)\(.*/\1/' "$log" | sort | uniq -c | sort -rn | head -12 | sed 's/^/    /'
  rm -f "$log"
}

xdotool mousemove --window "$window" 20 20
count drawing
xdotool key --window "$window" Pause
sleep 1
count paused

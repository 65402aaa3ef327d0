#!/usr/bin/env bash
# Lets the demo draw for a long time in a private Xvfb and looks for leaks:
# after the first 10 s its resident memory must stay within 1 MiB of that
# first value, its open file descriptors and threads must stay as many, and
# the window must keep presenting new frames. Prints every sample.
#   scripts/soak.sh [BINARY]            ten minutes (default build/scatter)
#   SOAK_SECONDS=120 scripts/soak.sh    the two-minute form CI runs
# Exit status 0 when nothing grew, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

BINARY="${1:-build/scatter}"
SECONDS_TOTAL="${SOAK_SECONDS:-600}"
INTERVAL="${SOAK_INTERVAL:-10}"
ALLOWED_KIB=1024

[ -x "$BINARY" ] || { echo "soak: no executable $BINARY (build it first)" >&2; exit 1; }

. scripts/xvfb.sh
scatter_pid=""
shots="$(mktemp -d)"
stop_all() {
  if [ -n "$scatter_pid" ] && kill -0 "$scatter_pid" 2>/dev/null; then
    kill -KILL "$scatter_pid" 2>/dev/null || true
    wait "$scatter_pid" 2>/dev/null || true
  fi
  xvfb_stop
  rm -rf "$shots"
}
trap stop_all EXIT

xvfb_start 1024x768x24 || { echo "soak: the virtual X server did not start" >&2; exit 1; }

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$BINARY" &
scatter_pid=$!

window=""
for _ in $(seq 300); do
  window="$(xdotool search --onlyvisible --name '^Untitled$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "soak: no window titled Untitled" >&2; exit 1; }

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$scatter_pid/status"; }
fd_count() { ls "/proc/$scatter_pid/fd" | wc -l; }
thread_count() { ls "/proc/$scatter_pid/task" | wc -l; }
shot_sum() { import -display "$DISPLAY" -window "$window" rgb:- 2>/dev/null | md5sum | cut -c1-12; }

sleep 10
kill -0 "$scatter_pid" 2>/dev/null || { echo "soak: the program ended in its first 10 s" >&2; exit 1; }
base_rss="$(rss_kib)"
base_fds="$(fd_count)"
base_threads="$(thread_count)"
last_shot="$(shot_sum)"
echo "soak: $BINARY for ${SECONDS_TOTAL} s on $DISPLAY"
echo "soak: after 10 s: resident ${base_rss} KiB, ${base_fds} descriptors, ${base_threads} threads"

failures=0
max_rss="$base_rss"
elapsed=10
while [ "$elapsed" -lt "$SECONDS_TOTAL" ]; do
  sleep "$INTERVAL"
  elapsed=$((elapsed + INTERVAL))
  if ! kill -0 "$scatter_pid" 2>/dev/null; then
    echo "soak: the program ended after ${elapsed} s" >&2
    exit 1
  fi
  rss="$(rss_kib)"
  fds="$(fd_count)"
  threads="$(thread_count)"
  shot="$(shot_sum)"
  [ "$rss" -gt "$max_rss" ] && max_rss="$rss"
  note=""
  if [ $((rss - base_rss)) -gt "$ALLOWED_KIB" ]; then note="$note resident memory grew;"; fi
  if [ "$fds" -ne "$base_fds" ]; then note="$note descriptors changed;"; fi
  if [ "$threads" -ne "$base_threads" ]; then note="$note threads changed;"; fi
  if [ "$shot" = "$last_shot" ]; then note="$note no new frame;"; fi
  printf 'soak: %4d s: resident %s KiB (%+d), %s descriptors, %s threads, frame %s%s\n' \
    "$elapsed" "$rss" $((rss - base_rss)) "$fds" "$threads" "$shot" "${note:+ <-$note}"
  [ -n "$note" ] && failures=$((failures + 1))
  last_shot="$shot"
done

# The close request (SIGTERM becomes the video layer's quit event) ends it.
kill -TERM "$scatter_pid"
status=0
for _ in $(seq 50); do
  kill -0 "$scatter_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$scatter_pid" 2>/dev/null; then
  echo "soak: the program did not end within 5 s of SIGTERM" >&2
  exit 1
fi
wait "$scatter_pid" || status=$?
scatter_pid=""
echo "soak: resident memory ${base_rss} KiB after 10 s, at most ${max_rss} KiB (+$((max_rss - base_rss)) KiB);" \
  "descriptors ${base_fds}, threads ${base_threads}; exit status ${status}"
if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
  echo "soak: FAILED ($failures bad samples, exit status $status)" >&2
  exit 1
fi
echo "soak: passed"

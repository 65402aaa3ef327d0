#!/usr/bin/env bash
# Makes the README's pictures again: the demo's window with its title bar
# (docs/window.png) and the error dialog over it (docs/error-dialog.png).
#   scripts/screenshots.sh
# Runs the fault probe (the real program that raises error 5 on SIGUSR1,
# see tests/faults/README.md) under a private virtual X server with a small
# window manager (openbox) for the title bars, and stops everything it
# started by its process id.
set -euo pipefail
cd "$(dirname "$0")/.."

SCATTER_SETUP=run SCATTER_SETUP_EXTRA="x11-utils xvfb xdotool imagemagick openbox" scripts/setup.sh --no-configure
[ -f build/CMakeCache.txt ] || scripts/setup.sh build
cmake --build build --target scatter_probe -j "$(nproc)" >/dev/null
PROBE="$PWD/build/tests/faults/scatter_probe"

work="$(mktemp -d)"
xvfb_pid="" wm_pid="" probe_pid=""
cleanup() {
  for pid in $probe_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for a command to succeed.
await() {
  for _ in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "screenshots: gave up waiting for: $*" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
await test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox >/dev/null 2>&1 &
wm_pid=$!
await xprop -root _NET_SUPPORTING_WM_CHECK

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$PROBE" &
probe_pid=$!
await xdotool search --name '^Untitled$'
window="$(xdotool search --name '^Untitled$' | head -n 1)"
# A few seconds of drawing: the square has grown over most of the picture.
sleep 4

# The window's picture with the frame the window manager drew around it.
shoot() {
  local x y width height left right top bottom
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print "x=" $4 }
    /Absolute upper-left Y/ { print "y=" $4 } /Width:/ { print "width=" $2 } /Height:/ { print "height=" $2 }')"
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
    +repage "$1"
  echo "screenshots: $1"
}
shoot docs/window.png

kill -USR1 "$probe_pid"
await xdotool search --name '^Unhandled Error #5$'
sleep 0.5
shoot docs/error-dialog.png

# No ends the program with status 0.
xdotool key n
wait "$probe_pid" && status=0 || status=$?
probe_pid=""
[ "$status" = 0 ] || { echo "screenshots: the probe ended with status $status" >&2; exit 1; }

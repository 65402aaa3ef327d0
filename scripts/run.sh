#!/usr/bin/env bash
# Builds and runs the demo.
#   scripts/run.sh
# On a desktop (DISPLAY set and reachable) it opens the window; close it,
# press Break or Ctrl+Break, or Ctrl+C in the terminal, to end. Where there
# is no display (a server, a container, CI) it runs the demo under a private
# virtual X server for a few seconds and saves a screenshot of the window as
# a PNG. It installs only the packages that building and running need.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what building and running needs; where no display is set, also the
# virtual X server and the tools that find and photograph its window.
HEADLESS_TOOLS="xvfb xdotool imagemagick"
extra="x11-utils"
[ -n "${DISPLAY:-}" ] || extra+=" $HEADLESS_TOOLS"
SCATTER_SETUP=run SCATTER_SETUP_EXTRA="$extra" scripts/setup.sh build
cmake --build build --target scatter -j "$(nproc)"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec build/scatter "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  echo "run: the display $DISPLAY cannot be reached"
  SCATTER_SETUP=run SCATTER_SETUP_EXTRA="x11-utils $HEADLESS_TOOLS" scripts/setup.sh --no-configure
fi

SECONDS_TO_RUN="${SCATTER_RUN_SECONDS:-4}"
SHOT="$PWD/build/scatter-screenshot.png"

. scripts/xvfb.sh
scatter_pid=""
cleanup() {
  if [ -n "$scatter_pid" ]; then kill "$scatter_pid" 2>/dev/null || true; wait "$scatter_pid" 2>/dev/null || true; fi
  xvfb_stop
}
trap cleanup EXIT
xvfb_start 1024x768x24 || { echo "run: the virtual X server did not start" >&2; exit 1; }

echo "run: no display here; running the demo on a virtual X server ($DISPLAY) for ${SECONDS_TO_RUN} s"
SDL_VIDEODRIVER=x11 build/scatter "$@" &
scatter_pid=$!
sleep "$SECONDS_TO_RUN"

window="$(xdotool search --name '^Untitled$' 2>/dev/null | head -n 1 || true)"
if [ -n "$window" ]; then
  import -window "$window" "$SHOT"
  echo "run: screenshot of the window saved to $SHOT"
else
  echo "run: the window did not appear; see the messages above" >&2
  exit 1
fi

# SIGTERM reaches the event loop as a quit event: the demo ends as when its
# window is closed.
kill -TERM "$scatter_pid"
wait "$scatter_pid" && status=0 || status=$?
scatter_pid=""
echo "run: the demo ended with status $status"
echo "run: on a desktop with X11 (DISPLAY set), scripts/run.sh opens the window itself."

#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix of a build tree.
#   tests/windows/wine-run.sh BUILD_DIR PROGRAM.exe [ARGUMENTS...]
#   tests/windows/wine-run.sh BUILD_DIR --prepare    (only makes the prefix)
# The prefix (BUILD_DIR/wine) is made on first use, without any prompt, by
# one caller at a time; the clean target removes it. The cross-built DLLs
# are found through WINEPATH: the font library's, in a prefix of its own
# (deps-ttf), and the others'. The program's exit status is this script's.
set -euo pipefail
BUILD_DIR="$(cd "$1" && pwd)"
shift

export WINEPREFIX="$BUILD_DIR/wine"
export WINEARCH=win64
# No Mono and no Gecko: their installers would ask before the first run.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
# Backslashed paths on Wine's drive Z:, which is the Unix root.
to_windows() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(to_windows "$BUILD_DIR/deps-ttf/bin");$(to_windows "$BUILD_DIR/deps/bin");$(to_windows /usr/x86_64-w64-mingw32/lib)"

(
  flock 9
  if [ ! -f "$WINEPREFIX/.scatter-ready" ]; then
    # Without a display the prefix is made all the same; the messages about
    # the missing X server are noise, kept in the build tree for a failure.
    # wineboot can fail on a loaded machine where the next try succeeds, so
    # a failure is tried once more before it counts.
    log="$BUILD_DIR/wineboot.log"
    made=0
    for attempt in 1 2; do
      rm -rf "$WINEPREFIX"
      if DISPLAY="" wineboot -i >"$log" 2>&1 && wineserver -w; then
        made=1
        break
      fi
      echo "wine-run: making the Wine prefix failed (try $attempt of 2), see $log:" >&2
      tail -n 20 "$log" >&2
      wineserver -k 2>/dev/null || true
    done
    [ "$made" = 1 ] || exit 1
    touch "$WINEPREFIX/.scatter-ready"
  fi
) 9>"$BUILD_DIR/wine.lock"

if [ "${1:-}" = --prepare ]; then
  exit 0
fi
exec wine "$@"

#!/usr/bin/env bash
# One test of the Windows build under Wine, in a private Xvfb:
#   tests/windows/wine_test.sh CASE BUILD_DIR ZIP DIALOG_PROBE PROGRAM_PROBE POST_KEYS
# CASE is one of Window, Pause, CtrlNumLockPauses, CloseMessage, Break,
# BreakWhilePaused, DialogYes, DialogNo, CriticalBox, InitFailure,
# ProgramErrorYes, ProgramErrorNo, ProgramCritical, FullScreen,
# FullScreenDialogYes. The program runs from a fresh unpacking of ZIP, so the zip is tested to hold everything the executable needs;
# PROGRAM_PROBE (the real program that raises an error by itself after a
# delay, scatter_probe_win.cpp) runs from beside the same DLLs; POST_KEYS
# posts key messages as Windows delivers them (post_keys.cpp). Exit status
# 0 means the case passed.
set -uo pipefail
CASE="$1"
BUILD_DIR="$(cd "$2" && pwd)"
ZIP="$(realpath "$3")"
PROBE="$(realpath "$4")"
PROGRAM_PROBE="$(realpath "$5")"
POST_KEYS="$(realpath "$6")"
RUN="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"

WORK="$BUILD_DIR/wine-tests/$CASE"
rm -rf "$WORK"
mkdir -p "$WORK"
EXE="$WORK/scatter/scatter.exe"

# The sixteen default palette colours as the window shows them.
PALETTE="000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA 555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF"

fail() {
  echo "FAIL ($CASE): $*"
  exit 1
}

# A private X server (scripts/xvfb.sh); everything started here is stopped
# by its process id at exit.
. "$(dirname "$0")/../../scripts/xvfb.sh"
program_pid=""
# The Wine server of the build's prefix serves every program of it; the
# one that starts it fixes its display. Wait for one left by an earlier
# run to end, and end the one of this test with it.
WINEPREFIX="$BUILD_DIR/wine" wineserver -w 2>/dev/null
cleanup() {
  if [ -n "$program_pid" ]; then kill -KILL "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
  WINEPREFIX="$BUILD_DIR/wine" wineserver -k 2>/dev/null
  xvfb_stop
}
trap cleanup EXIT
xvfb_start 1024x768x24 || fail "Xvfb did not start"

# The Windows program gets no SDL_VIDEODRIVER: the value the Linux tests use
# would make its video initialisation fail.
unset SDL_VIDEODRIVER SDL_AUDIODRIVER

# start PROGRAM ARGS...: runs a Windows program in the background.
start() {
  "$RUN" "$BUILD_DIR" "$@" >"$WORK/out.txt" 2>"$WORK/wine-err.txt" &
  program_pid=$!
}

# wait_exit SECONDS: waits for the program; sets STATUS to its exit status,
# or to "running" when it did not end in time.
wait_exit() {
  local tenths=$(($1 * 10))
  STATUS=running
  for _ in $(seq 1 "$tenths"); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid"
      STATUS=$?
      program_pid=""
      return
    fi
    sleep 0.1
  done
}

# find_window NAME SECONDS: prints the id of the viewable window titled NAME.
find_window() {
  local tenths=$(($2 * 10)) id
  for _ in $(seq 1 "$tenths"); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)"
    if [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
}

# wait_gone NAME SECONDS: true once no viewable window is titled NAME.
wait_gone() {
  local tenths=$(($2 * 10))
  for _ in $(seq 1 "$tenths"); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# wait_size WINDOW WIDTH HEIGHT SECONDS: true once the window has that size.
wait_size() {
  local tenths=$(($4 * 10))
  for _ in $(seq 1 "$tenths"); do
    if [[ "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | tr '\n' ' ')" == *"WIDTH=$2 HEIGHT=$3 "* ]]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# shot WINDOW NAME: saves the window's pixels as WORK/NAME.rgb (and .png).
shot() {
  import -window "$1" "$WORK/$2.png" 2>/dev/null && convert "$WORK/$2.png" -depth 8 "rgb:$WORK/$2.rgb"
}

# same_shots A B: true when two shots hold the same pixels.
same_shots() {
  cmp -s "$WORK/$1.rgb" "$WORK/$2.rgb"
}

# wait_still WINDOW NAME SECONDS: true once two shots of the window half a
# second apart agree (the frames on their way have been presented); the
# later one is saved as NAME.
wait_still() {
  shot "$1" "$2" || true
  for _ in $(seq 1 $(($3 * 2))); do
    mv -f "$WORK/$2.rgb" "$WORK/$2-before.rgb" 2>/dev/null
    sleep 0.5
    shot "$1" "$2" && same_shots "$2-before" "$2" && return 0
  done
  return 1
}

# wait_changed WINDOW NAME SECONDS: true once a shot of the window differs
# from the shot NAME.
wait_changed() {
  for _ in $(seq 1 $(($3 * 5))); do
    sleep 0.2
    shot "$1" changed && ! same_shots "$2" changed && return 0
  done
  return 1
}

# key WINDOW KEYS: clicks near the window's top left corner (on the text of
# a box, on the picture of the demo), which makes Wine activate it without a
# window manager, and types the xdotool key sequence.
key() {
  xdotool mousemove --window "$1" 12 8 click 1 && sleep 0.3 && xdotool key "$2"
}

# unpack: unpacks the zip into WORK/scatter.
unpack() {
  (cd "$WORK" && cmake -E tar xf "$ZIP") || fail "cannot unpack $ZIP"
  [ -f "$EXE" ] || fail "no scatter.exe in $ZIP"
}

# start_demo: runs scatter.exe and waits for its 640 by 480 picture; sets
# WINDOW.
start_demo() {
  unpack
  show "$EXE"
}

# start_probe: runs the program probe, beside the DLLs of the zip, as
# start_demo runs scatter.exe. The environment says which error it raises.
start_probe() {
  unpack
  cp "$PROGRAM_PROBE" "$WORK/scatter/" || fail "cannot copy $PROGRAM_PROBE"
  show "$WORK/scatter/$(basename "$PROGRAM_PROBE")"
}

# show EXE: runs EXE and waits for its 640 by 480 picture; sets WINDOW.
show() {
  start "$1"
  WINDOW="$(find_window Untitled 30)"
  [ -n "$WINDOW" ] || fail "no window titled Untitled"
  wait_size "$WINDOW" 640 480 20 || fail "the window did not become 640 by 480"
  sleep 0.5
}

# expect_clean_end STATUS: the demo ended with status 0 and the entry shim
# removed its empty stdout.txt and stderr.txt.
expect_clean_end() {
  [ "$1" = 0 ] || fail "exit status $1, expected 0"
  [ ! -e "$WORK/scatter/stdout.txt" ] || fail "stdout.txt was left behind"
  [ ! -e "$WORK/scatter/stderr.txt" ] || fail "stderr.txt was left behind: $(cat "$WORK/scatter/stderr.txt")"
}

# box_report FILE: waits for the report of a probe's box watcher
# (box_watch.h) in FILE and prints it without the carriage returns of
# Windows text mode.
box_report() {
  for _ in $(seq 1 300); do
    grep -q '^topmost=' "$1" 2>/dev/null && break
    sleep 0.1
  done
  tr -d '\r' <"$1" 2>/dev/null
}

# expect_box REPORT GREP_OPTION TEXT: the report shows TEXT (matched by grep
# with GREP_OPTION, -F or -E, against the whole text) in a box on top.
expect_box() {
  # Here-strings, not pipes: with pipefail, grep -q leaving at its first
  # match can kill the writer of a pipe and fail a check that matched.
  grep -qx "$2" "text=$3" <<<"$1" || fail "box text: $(grep '^text=' <<<"$1")"
  grep -qx 'topmost=1' <<<"$1" || fail "the box is not on top of other windows"
}

# dialog CAPTION KEY EXPECTED_TEXT EXPECTED_STATUS ARGS...: runs the probe,
# checks the box's text and that it stays on top, answers with KEY.
dialog() {
  local caption="$1" answer="$2" text="$3" status="$4"
  shift 4
  start "$PROBE" "$@"
  local box
  box="$(find_window "$caption" 30)"
  [ -n "$box" ] || fail "no box titled '$caption'"
  expect_box "$(box_report "$WORK/out.txt")" -F "$text"
  key "$box" "$answer" || fail "xdotool failed"
  wait_exit 30
  [ "$STATUS" = "$status" ] || fail "answer status $STATUS, expected $status"
}

# program_box CAPTION PATTERN: waits for the box titled CAPTION that the
# program probe brought up, checks its text against the extended regular
# expression PATTERN and that it stays on top; sets BOX. The probe's report
# is in its stdout.txt.
program_box() {
  BOX="$(find_window "$1" 30)"
  [ -n "$BOX" ] || fail "no box titled '$1'"
  expect_box "$(box_report "$WORK/scatter/stdout.txt")" -E "$2"
}

# expect_status EXPECTED STATUS: the probe ended with status EXPECTED and
# wrote nothing to standard error.
expect_status() {
  [ "$2" = "$1" ] || fail "exit status $2, expected $1"
  [ ! -s "$WORK/scatter/stderr.txt" ] || fail "stderr.txt: $(cat "$WORK/scatter/stderr.txt")"
}

# centred_picture WIDTH HEIGHT SECONDS: true once the whole screen is black
# but for a drawn WIDTH by HEIGHT picture in its middle.
centred_picture() {
  local tenths=$(($3 * 10)) geometry left top
  geometry="$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')"
  left=$(( (${geometry%x*} - $1) / 2 ))
  top=$(( (${geometry#*x} - $2) / 2 ))
  for _ in $(seq 1 "$tenths"); do
    if import -window root "$WORK/screen.png" 2>/dev/null; then
      local border inside
      border="$(convert "$WORK/screen.png" -fill black -draw "rectangle $left,$top $((left + $1 - 1)),$((top + $2 - 1))" \
                -format '%[fx:maxima]' info: 2>/dev/null)"
      inside="$(convert "$WORK/screen.png" -crop "$1x$2+$left+$top" -format '%[fx:maxima]' info: 2>/dev/null)"
      [ "$border" = 0 ] && [ -n "$inside" ] && [ "$inside" != 0 ] && return 0
    fi
    sleep 0.1
  done
  return 1
}

case "$CASE" in
Window)
  start_demo
  shot "$WINDOW" first || fail "no screenshot"
  wait_changed "$WINDOW" first 30 || fail "the picture did not change"
  colours="$(convert "$WORK/first.png" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#')"
  [ -n "$colours" ] || fail "no colours read"
  for colour in $colours; do
    case " $PALETTE " in *" $colour "*) ;; *) fail "colour $colour is not a default palette colour" ;; esac
  done
  [ "$(echo "$colours" | wc -l)" -ge 2 ] || fail "only one colour drawn"
  ;;
Pause)
  start_demo
  key "$WINDOW" Pause || fail "xdotool failed"
  wait_still "$WINDOW" paused 30 || fail "the picture did not hold still after Pause"
  sleep 1
  shot "$WINDOW" still
  same_shots paused still || fail "the picture moved while paused"
  key "$WINDOW" a || fail "xdotool failed"
  wait_changed "$WINDOW" paused 30 || fail "the picture did not resume after another key"
  ;;
CtrlNumLockPauses)
  # Windows gives Ctrl+Num Lock as the Pause key with Ctrl held; Wine makes
  # it from no key of an X server, so the messages are posted as Windows
  # would send them. It pauses, and does not end the program.
  start_demo
  "$RUN" "$BUILD_DIR" "$POST_KEYS" Untitled +11 +13 -13 -11 || fail "post_keys failed"
  wait_still "$WINDOW" paused 30 || fail "the picture did not hold still after Ctrl with Pause"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended: Ctrl with Pause was taken as Break"
  key "$WINDOW" a || fail "xdotool failed"
  wait_changed "$WINDOW" paused 30 || fail "the picture did not resume after another key"
  "$RUN" "$BUILD_DIR" taskkill /im scatter.exe >/dev/null 2>&1
  wait_exit 30
  expect_clean_end "$STATUS"
  ;;
CloseMessage)
  start_demo
  # taskkill without /f posts WM_CLOSE to the program's windows, as the
  # close button does.
  "$RUN" "$BUILD_DIR" taskkill /im scatter.exe >/dev/null 2>&1
  wait_exit 30
  expect_clean_end "$STATUS"
  ;;
Break)
  # Windows reports Ctrl+Break with the scan code of Scroll Lock, so the
  # video layer sees Ctrl+Scroll Lock. Wine gives the key the scan code of
  # Num Lock instead (Ctrl+Num Lock pauses), and xdotool can type Break only
  # as Ctrl+Pause: the key as Windows delivers it is typed here.
  start_demo
  key "$WINDOW" ctrl+Scroll_Lock || fail "xdotool failed"
  wait_exit 30
  expect_clean_end "$STATUS"
  ;;
BreakWhilePaused)
  start_demo
  key "$WINDOW" Pause || fail "xdotool failed"
  wait_still "$WINDOW" paused 30 || fail "the picture did not hold still after Pause"
  key "$WINDOW" ctrl+Scroll_Lock || fail "xdotool failed"
  wait_exit 30
  expect_clean_end "$STATUS"
  ;;
DialogYes)
  dialog "Unhandled Error #5" y 'Line:17\nIllegal function call\nContinue?' 6 error 5 17
  ;;
DialogNo)
  dialog "Unhandled Error #1000" n 'Line:3\nUnprintable error\nContinue?' 7 error 1000 3
  ;;
CriticalBox)
  dialog "Critical Error #4" Return 'Out of memory' 1 critical 504
  ;;
InitFailure)
  # No such video driver: the video layer's initialisation fails.
  unpack
  SDL_VIDEODRIVER=none start "$EXE"
  wait_exit 30
  [ "$STATUS" = 100 ] || fail "exit status $STATUS, expected 100"
  grep -q '^Unable to init SDL: .' "$WORK/scatter/stderr.txt" 2>/dev/null ||
    fail "stderr.txt: $(cat "$WORK/scatter/stderr.txt" 2>/dev/null || echo missing)"
  ;;
ProgramErrorYes)
  # The running program raises error 5 by itself; while the box is open the
  # program stands still, and Yes lets it draw on.
  export SCATTER_PROBE_ERROR_MS=3000
  start_probe
  program_box "Unhandled Error #5" 'Line:[0-9]+\\nIllegal function call\\nContinue\?'
  wait_still "$WINDOW" held 30 || fail "the picture did not hold still while the box was open"
  sleep 0.5
  shot "$WINDOW" still || fail "no screenshot"
  same_shots held still || fail "the picture moved while the box was open"
  key "$BOX" y || fail "xdotool failed"
  # Wine takes a second or two to close a box answered from the keyboard
  # while another window of the process is drawing.
  wait_gone "Unhandled Error #5" 30 || fail "the box stayed open after Yes"
  wait_changed "$WINDOW" still 30 || fail "the picture did not change after Yes"
  "$RUN" "$BUILD_DIR" taskkill /im "$(basename "$PROGRAM_PROBE")" >/dev/null 2>&1
  wait_exit 30
  expect_status 0 "$STATUS"
  ;;
ProgramErrorNo)
  export SCATTER_PROBE_ERROR_MS=3000
  start_probe
  program_box "Unhandled Error #5" 'Line:[0-9]+\\nIllegal function call\\nContinue\?'
  key "$BOX" n || fail "xdotool failed"
  wait_exit 30
  expect_status 0 "$STATUS"
  ;;
ProgramCritical)
  export SCATTER_PROBE_ERROR_MS=3000 SCATTER_PROBE_CRITICAL=1
  start_probe
  program_box "Critical Error #4" 'Out of memory'
  key "$BOX" Return || fail "xdotool failed"
  wait_exit 30
  expect_status 102 "$STATUS"
  ;;
FullScreenDialogYes)
  # An error while the window is in full screen: the window stays in full
  # screen under the box (only the X11 build leaves it, for its input grab)
  # and, after Yes, is shown again maximised, at the screen's size, drawing.
  # The error comes once the test has seen full screen, by a file the probe
  # waits for (Wine's drive Z: is the root folder).
  export SCATTER_PROBE_ERROR_FILE="Z:$WORK/raise"
  start_probe
  key "$WINDOW" alt+Return || fail "xdotool failed"
  centred_picture 640 480 30 || fail "no centred full-screen picture"
  : >"$WORK/raise"
  program_box "Unhandled Error #5" 'Line:[0-9]+\\nIllegal function call\\nContinue\?'
  for _ in $(seq 1 10); do
    for id in $(xdotool search --onlyvisible --name '^Untitled$' 2>/dev/null); do
      [[ "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | tr '\n' ' ')" == *"WIDTH=640 HEIGHT=480 "* ]] &&
        fail "the window left full screen for the box"
    done
    sleep 0.2
  done
  key "$BOX" y || fail "xdotool failed"
  wait_gone "Unhandled Error #5" 30 || fail "the box stayed open after Yes"
  WINDOW="$(find_window Untitled 30)"
  [ -n "$WINDOW" ] || fail "no window titled Untitled after Yes"
  wait_size "$WINDOW" 1024 768 30 || fail "the window is not the screen's size after Yes"
  shot "$WINDOW" after || fail "no screenshot"
  wait_changed "$WINDOW" after 30 || fail "not drawing after Yes"
  "$RUN" "$BUILD_DIR" taskkill /im "$(basename "$PROGRAM_PROBE")" >/dev/null 2>&1
  wait_exit 30
  expect_status 0 "$STATUS"
  ;;
FullScreen)
  # Full screen is the screen's own size (the only mode Xvfb lists), the
  # picture centred on black; the next Alt+Enter gives the window back.
  start_demo
  key "$WINDOW" alt+Return || fail "xdotool failed"
  centred_picture 640 480 30 || fail "no centred full-screen picture"
  WINDOW="$(find_window Untitled 30)"
  [ -n "$WINDOW" ] || fail "no window titled Untitled in full screen"
  wait_size "$WINDOW" 1024 768 30 || fail "the full-screen window is not the screen's size"
  key "$WINDOW" alt+Return || fail "xdotool failed"
  WINDOW="$(find_window Untitled 30)"
  wait_size "$WINDOW" 640 480 30 || fail "the window did not become 640 by 480 again"
  shot "$WINDOW" back || fail "no screenshot"
  wait_changed "$WINDOW" back 30 || fail "not drawing after leaving full screen"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASS ($CASE)"

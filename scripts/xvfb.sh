# A private X server for a script, sourced (not run):
#   . scripts/xvfb.sh
#   xvfb_start [SCREEN]   # SCREEN like 1024x768x24 (the default)
#   ...                   # DISPLAY is the server's
#   xvfb_stop             # also safe when it never started
# Xvfb picks a free display number itself and writes it to the -displayfd
# descriptor once it listens, so that servers started at the same moment,
# by runs side by side or by tests in parallel, never try the same number.
# The server is stopped by its own process id, never by name.

XVFB_PID=""

# Starts the server, waits until it accepts connections and exports
# DISPLAY. Returns 1, with nothing left running, when it did not come up
# within 10 s.
xvfb_start() {
  local screen="${1:-1024x768x24}" report number=""
  report="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$report" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 200); do
    # The number and its newline come in one write.
    if [ "$(wc -l <"$report")" -ge 1 ]; then
      number="$(tr -dc 0-9 <"$report")"
      break
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$report"
  if [ -n "$number" ] && DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$number"
    return 0
  fi
  xvfb_stop
  return 1
}

# Stops the server started by xvfb_start and waits for it to end.
xvfb_stop() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

#!/usr/bin/env bash
# Builds and runs every test: the normal build, the soak and fuzz runs, the
# AddressSanitizer and UndefinedBehaviorSanitizer build, the real-window
# tests on the ThreadSanitizer build, the Windows build under Wine, the
# browser page, and the Debian 13 stage (scripts/test-debian13.sh:
# scripts/run.sh and the normal build's tests in a Debian 13 chroot).
#   scripts/test.sh
# SCATTER_WINDOWS_TESTS=0 leaves the Windows build out (it installs the
# cross compiler and Wine, and cross-builds its libraries once for the user).
# SCATTER_DEBIAN13_TESTS=0 leaves the Debian 13 stage out (it makes the
# chroot once, and needs root: without it the stage is skipped, saying so).
# On Debian 13 itself the normal build is the Debian 13 stage, and the
# stages that only Debian 12 can serve are skipped with their reason.
# SCATTER_LONG_TESTS=1 runs the ten-minute soak and ten minutes of each
# fuzzer instead of the short forms.
#
# A stage that fails does not stop the others: every stage runs, each says
# how long it took, and the run ends with a line for each stage and a
# non-zero status when any failed. Every CTest test has a timeout, so a
# hang fails that test by name instead of holding the run.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

stages=()
failed=0
skipped=0
# skip NAME REASON: notes a stage that this release cannot serve.
skip() {
  echo "==== test: $1 skipped: $2"
  stages+=("$(printf '%-28s %-6s %s' "$1" skipped "$2")")
  skipped=$((skipped + 1))
}
RELEASE="$(. /etc/os-release && echo "${ID:-}-${VERSION_ID:-}")"
# stage NAME COMMAND...: runs one stage and notes its result and time.
stage() {
  local name="$1" started result
  shift
  started="$(date +%s)"
  echo "==== test: $name"
  if "$@"; then result=passed; else result=FAILED; failed=$((failed + 1)); fi
  stages+=("$(printf '%-28s %-6s %5d s' "$name" "$result" $(($(date +%s) - started)))")
  echo "==== test: $name $result"
}

# The normal build: the whole tree (tests and benchmarks, so that all of it
# builds without a warning), then every unit and real-window test, one a
# processor (tests/CMakeLists.txt says why the real-window tests count one).
normal() {
  scripts/setup.sh build && cmake --build build -j "$JOBS" || return 1
  local status=0
  (cd build && ctest --output-on-failure -j "$JOBS") || status=$?
  # Kept apart: the compatibility stage runs CTest in the same tree next.
  cp build/Testing/Temporary/LastTest.log build/Testing/normal-LastTest.log 2>/dev/null || true
  return "$status"
}

if [ "${SCATTER_LONG_TESTS:-0}" = 1 ]; then
  SOAK_SECONDS=600
  FUZZ_SECONDS=600
else
  SOAK_SECONDS=120
  FUZZ_SECONDS=25
fi

started_all="$(date +%s)"
stage "normal build" normal
if [ "$RELEASE" = debian-12 ]; then
  stage "SDL 1.2 compatibility library" scripts/test-sdl-compat.sh
else
  # There the normal build's libsdl1.2debian is that library already (and
  # its libsdl1.2-compat only a transitional package).
  skip "SDL 1.2 compatibility library" "the normal build already runs against it on $RELEASE"
fi
# The demo drawing without growth, and each fuzzer for a while. The soak
# looks for growth, not speed, so it draws beside the fuzz build and runs;
# its samples are printed when it is done.
soak_log="$(mktemp)"
env SOAK_SECONDS="$SOAK_SECONDS" scripts/soak.sh build/scatter >"$soak_log" 2>&1 &
soak_pid=$!
soak_result() {
  local status=0
  wait "$soak_pid" || status=$?
  cat "$soak_log"
  rm -f "$soak_log"
  return "$status"
}
stage "fuzz ${FUZZ_SECONDS} s each" env FUZZ_SECONDS="$FUZZ_SECONDS" scripts/fuzz.sh
stage "soak ${SOAK_SECONDS} s, beside fuzz" soak_result
stage "AddressSanitizer+UBSan" scripts/test-sanitize.sh
stage "ThreadSanitizer" scripts/test-tsan.sh
stage "browser page (Chromium)" scripts/test-web.sh
if [ "${SCATTER_WINDOWS_TESTS:-1}" != 0 ]; then
  if [ "$RELEASE" = debian-12 ]; then
    stage "Windows under Wine" scripts/test-windows.sh
  else
    # Its library sources are Debian 12's (scripts/windows-deps.sh).
    skip "Windows under Wine" "its cross-built libraries come from Debian 12's sources, not $RELEASE's"
  fi
fi
if [ "${SCATTER_DEBIAN13_TESTS:-1}" != 0 ]; then
  if [ "$RELEASE" = debian-13 ]; then
    skip "Debian 13 chroot" "this machine is Debian 13: the normal build was that stage"
  elif [ "$(id -u)" != 0 ]; then
    skip "Debian 13 chroot" "it needs root (debootstrap, chroot, mounts)"
  else
    stage "Debian 13 chroot" scripts/test-debian13.sh
  fi
fi

echo "==== test: $(($(date +%s) - started_all)) s on $JOBS processors"
for line in "${stages[@]}"; do
  echo "  $line"
done
# The ending test's figures from each build's last CTest run.
for log in build/Testing/normal-LastTest.log build-asan/Testing/Temporary/LastTest.log \
  build-tsan/Testing/Temporary/LastTest.log; do
  sed -n "s/^\(slowest ending\|[0-9]* launches on\)/  ending test, ${log%%/*}: &/p" "$log" 2>/dev/null || true
done
echo "stages: $((${#stages[@]} - failed - skipped)) passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]

#!/usr/bin/env bash
# Runs the real-window tests of the normal build (build/) once more, against
# the SDL 1.2 compatibility library over SDL2 (Debian 12's libsdl1.2-compat,
# which later Debian releases ship as libsdl1.2debian) instead of the classic
# library the build links.
#   scripts/test-sdl-compat.sh [ctest arguments...]
# The library is never installed: its package, and the SDL2 runtime with any
# of its libraries this machine lacks, are fetched with `apt-get download`
# and unpacked with `dpkg-deb -x` into build/sdl-compat, once; the tests
# then find it first through LD_LIBRARY_PATH, which every program they start
# inherits.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$PWD/build"
COMPAT="$BUILD/sdl-compat"
ROOT="$COMPAT/root"
LIBDIR="$ROOT/usr/lib/x86_64-linux-gnu"
COMPAT_LIB="$LIBDIR/sdl12-compat/libSDL-1.2.so.0"

if [ ! -x "$BUILD/scatter" ]; then
  echo "test-sdl-compat: build/scatter is missing; run scripts/setup.sh build && cmake --build build first" >&2
  exit 1
fi

. scripts/packages.sh

# Downloads the named packages into $COMPAT/debs; an archive list older
# than the archive is refreshed once (that needs root).
download() {
  mkdir -p "$COMPAT/debs"
  (cd "$COMPAT/debs" && apt-get download -qq "$@" >"$COMPAT/download.log" 2>&1) ||
    { [ "$(id -u)" = 0 ] && apt-get update -qq &&
      (cd "$COMPAT/debs" && apt-get download -qq "$@" >"$COMPAT/download.log" 2>&1); } ||
    { cat "$COMPAT/download.log" >&2
      echo "test-sdl-compat: could not download $*; run 'apt-get update' as root and try again" >&2
      exit 1; }
}

if [ ! -e "$COMPAT_LIB" ]; then
  rm -rf "$COMPAT"
  download libsdl1.2-compat
  # The compatibility library loads SDL2 at run time; where this machine has
  # no SDL2, its runtime and those of its libraries that are missing here
  # (the Wayland and resampling ones, on a machine set up for X11 only) are
  # unpacked beside it.
  if ! package_installed libsdl2-2.0-0; then
    download libsdl2-2.0-0
    sdl2_deb="$(ls "$COMPAT"/debs/libsdl2-2.0-0_*.deb)"
    absent=()
    for dependency in $(dpkg-deb -f "$sdl2_deb" Depends | tr ',' '\n' | awk '{ print $1 }'); do
      package_installed "$dependency" || absent+=("$dependency")
    done
    [ ${#absent[@]} -eq 0 ] || download "${absent[@]}"
  fi
  for deb in "$COMPAT"/debs/*.deb; do
    dpkg-deb -x "$deb" "$ROOT"
  done
fi

export LD_LIBRARY_PATH="$LIBDIR/sdl12-compat:$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The program must resolve the compatibility library, and that library must
# find SDL2 and everything SDL2 links.
libraries="$(ldd "$BUILD/scatter")"
if ! grep -q "libSDL-1.2.so.0 => $COMPAT_LIB " <<<"$libraries"; then
  echo "$libraries" >&2
  echo "test-sdl-compat: build/scatter does not resolve the compatibility library" >&2
  exit 1
fi
if ldd "$LIBDIR/libSDL2-2.0.so.0" 2>/dev/null | grep "not found" >&2; then
  echo "test-sdl-compat: SDL2 lacks the libraries above" >&2
  exit 1
fi
# SDL2 is opened only once the program runs: look at what a running program
# has mapped (the dummy video driver needs no display).
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$BUILD/scatter" >/dev/null 2>&1 &
probe_pid=$!
maps=""
for _ in $(seq 1 100); do
  maps="$(cat "/proc/$probe_pid/maps" 2>/dev/null || true)"
  grep -q "libSDL2-2.0.so" <<<"$maps" && break
  sleep 0.05
done
kill -TERM "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true
if ! grep -q "$LIBDIR/sdl12-compat/libSDL-1.2.so" <<<"$maps" || ! grep -q "libSDL2-2.0.so" <<<"$maps"; then
  echo "test-sdl-compat: a running build/scatter did not map the compatibility library and SDL2:" >&2
  grep -i sdl <<<"$maps" >&2 || true
  exit 1
fi
echo "test-sdl-compat: running the real-window tests against $(grep -o '[^ ]*libSDL-1.2.so[^ ]*' <<<"$maps" | head -n 1)" \
  "over $(grep -o '[^ ]*libSDL2-2.0.so[^ ]*' <<<"$maps" | head -n 1)"

# The tests know which library they run against (tests/support/
# sdl_library.h) and expect what differs by design with each. Left out
# here, with the reason:
# - the memcheck run: under valgrind the program on this SDL2 is still
#   running two minutes after SIGTERM, as the close message already is on
#   the classic library; what memcheck checks is our code, which the
#   classic run covers (and the Debian 13 stage runs it on that release's
#   compatibility library);
# - for time alone, the hundred-launch ending test and the mode-switch
#   requests (a minute and more each on two processors): the Debian 13
#   stage runs them against that release's compatibility library.
LEFT_OUT='^Memcheck\.|^Ending\.|^ModeSwitchRequest\.'

cd "$BUILD"
ctest -L x11 -E "$LEFT_OUT" --output-on-failure -j "$(nproc)" "$@"

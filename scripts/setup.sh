#!/usr/bin/env bash
# Installs whatever is missing from Debian's packages and configures a build.
#   scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
#   scripts/setup.sh --no-configure     # only the packages
# SCATTER_SETUP=run installs only what building and running the demo needs
# (scripts/run.sh); by default it also installs what the tests, the
# package and the benchmarks need (scripts/test.sh and the other scripts).
# SCATTER_WINDOWS=1 adds the Windows cross build's tools
# (scripts/test-windows.sh sets it); SCATTER_WEB=1 the browser build's.
# Idempotent: a package is installed only when it is absent, and an existing
# build directory is only reconfigured. Installing needs root; without it,
# the missing packages are named in one line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# Building and running: the compilers and build tools, Python for the icon
# generator, and the development files of the video layer, its font library
# and X11.
PACKAGES=(
  g++ cmake make pkg-config python3
  libsdl1.2-dev libsdl-ttf2.0-dev libx11-dev libx11-xcb-dev libxcb1-dev
)
case "${SCATTER_SETUP:-test}" in
  run) ;;
  test)
    # Testing: GoogleTest and Google Benchmark, the virtual X server and its
    # tools for the real-window tests, valgrind, Clang with its sanitizer and
    # fuzzer run-time, the package tools and lintian, perf and gnuplot for
    # the benchmarks; openbox, the window manager that the test of the
    # window's place after full screen runs under. Every name is one that
    # each supported release has (libclang-rt-dev is the run-time of the
    # default Clang: 14 on Debian 12, 19 on Debian 13).
    PACKAGES+=(
      libgtest-dev libbenchmark-dev
      xvfb xdotool x11-utils imagemagick openbox valgrind
      dpkg-dev lintian gnuplot-nox linux-perf
      clang libclang-rt-dev
    )
    ;;
  *)
    echo "setup: SCATTER_SETUP is '${SCATTER_SETUP}'; it is run or test" >&2
    exit 2
    ;;
esac
# The Windows cross build (scripts/test-windows.sh sets SCATTER_WINDOWS=1):
# the cross compiler, Wine, and the tools that unpack Debian's source
# packages; the Linux packages above provide the library versions to match.
if [ "${SCATTER_WINDOWS:-0}" = 1 ]; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 googletest dpkg-dev)
fi
# The browser build (scripts/run-web.sh and scripts/test-web.sh set
# SCATTER_WEB=1): Emscripten, and Chromium for the page tests and the
# screenshot.
if [ "${SCATTER_WEB:-0}" = 1 ]; then
  PACKAGES+=(emscripten chromium)
fi
# Packages that one caller of this script needs beyond the lists above
# (scripts/run.sh: the virtual X server where there is no display).
read -r -a extra <<<"${SCATTER_SETUP_EXTRA:-}"
PACKAGES+=("${extra[@]}")

missing=()
for package in "${PACKAGES[@]}"; do
  package_installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing Debian packages: ${missing[*]}; install them as root (for example with sudo):" \
      "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  log="$(mktemp)"
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup: apt could not install ${missing[*]} (its messages are above)" >&2
    exit 1
  fi
  rm -f "$log"
fi

BUILD_DIR="${1:-build}"
shift || true
[ "$BUILD_DIR" != --no-configure ] || exit 0
# A tree set up for running alone has no GoogleTest to build tests with;
# the test set-up turns them on again in a tree that had them off.
if [ "${SCATTER_SETUP:-test}" = test ]; then
  set -- -DSCATTER_TESTS=ON "$@"
elif ! package_installed libgtest-dev; then
  set -- -DSCATTER_TESTS=OFF "$@"
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCATTER_WERROR=ON "$@" >/dev/null
echo "setup: configured $BUILD_DIR"

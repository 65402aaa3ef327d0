#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own: with dpkg-buildflags'
# flags (all hardening on: stack protector, fortified functions, read-only
# relocations bound at start), in a tree of its own.
#   scripts/package.sh [BUILD_DIR]     # default build-deb
# Prints the package's path: BUILD_DIR/scatter_VERSION_amd64.deb. Two runs
# on one source give the same file, from any folder, under any umask,
# locale and time zone: its time stamps are the changelog's date
# (packaging/cpack_project.cmake), the paths compiled into the program are
# relative to the source tree (-ffile-prefix-map, run from there), and the
# modes, the locale and the time zone are set here. A folder whose path
# holds white space is refused: the compilers' flags cannot carry it.
# Needs what building needs and dpkg-dev; installs them where they are
# missing (as root), or names them.
set -euo pipefail
cd "$(dirname "$0")/.."
# The modes the package records are those the files get here: folders
# 0755 and files 0644 (0755 for the program), whatever the caller's umask
# (CMake's install sets the same for what it installs,
# packaging/linux.cmake); and no message or sort order depends on the
# caller's locale, nor a date on the time zone.
umask 022
export LC_ALL=C TZ=UTC
# dpkg-buildflags maps the source folder (this one) with
# -ffile-prefix-map=FOLDER=., and the build folder is mapped below: CMake
# splits its flags at spaces, so neither path may hold one.
refuse_space() {
  if [[ "$1" =~ [[:space:]] ]]; then
    echo "package: the path '$1' holds white space, which the compilers' -ffile-prefix-map flag cannot carry; build from and into folders without it" >&2
    exit 1
  fi
}
refuse_space "$PWD"
refuse_space "${1:-build-deb}"
BUILD_DIR="$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)"
refuse_space "$BUILD_DIR"

SCATTER_SETUP=run SCATTER_SETUP_EXTRA=dpkg-dev scripts/setup.sh --no-configure

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go
# with the compilers' own. The build folder is mapped too (after the source
# folder, which holds it in the usual case), so that its name and place
# leave no trace either.
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) -ffile-prefix-map=$BUILD_DIR=."
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -ffile-prefix-map=$BUILD_DIR=."
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

# Build type None: no optimisation or debug flags of CMake's own beside
# Debian's -O2 -g.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=None -DSCATTER_TESTS=OFF -DSCATTER_DEBIAN_PACKAGE=ON \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
# Run from a build of its own (the package test's tree is made by the
# normal build), it starts a make of its own rather than join the caller's.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  cmake --build "$BUILD_DIR" --target scatter scatter_install_files -j "$(nproc)" >/dev/null
# dpkg-shlibdeps names the packages of the libraries the program resolves:
# those of this machine, whatever library path the caller runs with.
(cd "$BUILD_DIR" && env -u LD_LIBRARY_PATH cpack >/dev/null)
ls "$BUILD_DIR"/scatter_*.deb

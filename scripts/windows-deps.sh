#!/usr/bin/env bash
# Cross-builds the libraries the Windows executable needs (the video layer,
# FreeType, the font library and GoogleTest) from Debian's own source
# packages, of the versions the Linux build links, into a prefix for
# x86_64-w64-mingw32.
#   scripts/windows-deps.sh PREFIX
# Each library is built once: a stamp file in PREFIX/stamps names the source
# version it was built from, and a library whose stamp matches is skipped.
# The configure step of the Windows build (CMakeLists.txt) runs this script.
# PREFIX is shared by every build tree of the user (cmake/windows.cmake):
# builds that configure at the same time take turns here.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PREFIX="$(mkdir -p "$1" && cd "$1" && pwd)"
SOURCES="$PREFIX/sources"
HOST=x86_64-w64-mingw32
JOBS="$(nproc)"
mkdir -p "$PREFIX/stamps" "$SOURCES"
exec 9>"$PREFIX/lock"
flock 9

# `apt-get source` needs a source line for Debian's archive. This file is
# the only one this script adds to apt's folder, and it is written once.
SOURCE_LIST=/etc/apt/sources.list.d/scatter-deb-src.sources
ensure_source_list() {
  if [ -f "$SOURCE_LIST" ]; then
    return
  fi
  cat >"$SOURCE_LIST" <<'EOF'
# Source packages for the Windows cross build of scatter (scripts/windows-deps.sh).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
}

# The source package and version behind an installed Linux package.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Unpacks source package NAME=VERSION (with Debian's own patches applied,
# as in the Linux packages) under $SOURCES and prints its folder. Fails when
# the archive cannot supply it.
fetch_source() {
  local spec="$1" name="${1%%=*}" version="${1#*=}"
  local dir="$SOURCES/$name-${version#*:}"
  if [ ! -d "$dir" ]; then
    ensure_source_list
    # A list written by an earlier run may be older than the archive.
    (cd "$SOURCES" && apt-get source -qq --download-only "$spec" >/dev/null 2>&1) ||
      { apt-get update -qq && (cd "$SOURCES" && apt-get source -qq --download-only "$spec" >/dev/null 2>&1); } ||
      return 1
    (cd "$SOURCES" && dpkg-source --no-check -x "${name}_${version#*:}.dsc" "$dir" >/dev/null) || return 1
  fi
  echo "$dir"
}

# True when library LABEL was already built from SPEC.
is_built() {
  [ -f "$PREFIX/stamps/$1" ] && [ "$(cat "$PREFIX/stamps/$1")" = "$2" ]
}

# Runs "configure && make && make install" for one autotools library from
# source directory DIR.
build_autotools() {
  local label="$1" spec="$2" dir="$3"
  shift 3
  echo "windows-deps: building $label ($spec)"
  local build="$PREFIX/obj/$label"
  rm -rf "$build"
  mkdir -p "$build"
  (
    cd "$build"
    export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
    export PKG_CONFIG_PATH=""
    "$dir/configure" --host="$HOST" --prefix="$PREFIX" --disable-static --enable-shared "$@" >configure.log 2>&1 ||
      { tail -n 40 configure.log >&2; exit 1; }
    make -j "$JOBS" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
    make install >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
  )
  echo "$spec" >"$PREFIX/stamps/$label"
}

SDL_SPEC="$(source_of libsdl1.2-dev)"
FREETYPE_SPEC="$(source_of libfreetype-dev)"
TTF_SPEC="$(source_of libsdl-ttf2.0-dev)"

# The video layer. Its configure enables the Windows video and audio
# drivers and builds libSDLmain.a, the entry shim, beside SDL.dll.
if ! is_built sdl "$SDL_SPEC"; then
  SDL_DIR="$(fetch_source "$SDL_SPEC")"
  build_autotools sdl "$SDL_SPEC" "$SDL_DIR"
fi

# FreeType, with only what the font library uses: no optional compressors
# or shapers, which have no Windows build here.
if ! is_built freetype "$FREETYPE_SPEC"; then
  FREETYPE_DIR="$(fetch_source "$FREETYPE_SPEC")"
  build_autotools freetype "$FREETYPE_SPEC" "$FREETYPE_DIR" \
    --with-zlib=no --with-bzip2=no --with-png=no --with-harfbuzz=no --with-brotli=no
fi

# The font library, against the two above. Where the archive serves its
# source package's description but not its tarballs, the start-up part the
# program uses (tools/windows/sdl_ttf_init.c) is built instead, behind the
# library's own header of the same version from the Linux package.
if is_built sdl_ttf "$TTF_SPEC" || is_built sdl_ttf "init-only $TTF_SPEC"; then
  :
elif TTF_DIR="$(fetch_source "$TTF_SPEC")"; then
  build_autotools sdl_ttf "$TTF_SPEC" "$TTF_DIR" \
    --with-sdl-prefix="$PREFIX" --with-freetype-prefix="$PREFIX"
else
  echo "windows-deps: the source of $TTF_SPEC cannot be fetched; building the font library's start-up part"
  cp /usr/include/SDL/SDL_ttf.h "$PREFIX/include/SDL/SDL_ttf.h"
  "$HOST-gcc-posix" -O2 -Wall -Wextra -Werror -shared -o "$PREFIX/bin/SDL_ttf.dll" \
    -Wl,--out-implib,"$PREFIX/lib/libSDL_ttf.dll.a" \
    "$ROOT/tools/windows/sdl_ttf_init.c" -I"$PREFIX/include/SDL" -I"$PREFIX/include/freetype2" \
    -L"$PREFIX/lib" -lSDL -lfreetype
  cat >"$PREFIX/lib/pkgconfig/SDL_ttf.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SDL_ttf
Description: start-up part of the font library for SDL 1.2
Version: ${TTF_SPEC#*=}
Requires: sdl
Libs: -L\${libdir} -lSDL_ttf
Cflags: -I\${includedir}/SDL
EOF
  echo "init-only $TTF_SPEC" >"$PREFIX/stamps/sdl_ttf"
fi

# GoogleTest from Debian's source package of it, with the same cross
# toolchain file as the program.
GTEST_SPEC="googletest=$(dpkg-query -W -f='${Version}' googletest)"
if ! is_built gtest "$GTEST_SPEC"; then
  echo "windows-deps: building gtest ($GTEST_SPEC)"
  rm -rf "$PREFIX/obj/gtest"
  cmake -S /usr/src/googletest -B "$PREFIX/obj/gtest" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$PREFIX/obj/gtest" -j "$JOBS" >/dev/null
  cmake --install "$PREFIX/obj/gtest" >/dev/null
  echo "$GTEST_SPEC" >"$PREFIX/stamps/gtest"
fi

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
# builds that configure at the same time take turns here. Outside PREFIX
# nothing is written: apt reads the machine's own configuration, with
# source lists and state of its own in PREFIX/apt.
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

# `apt-get source` needs deb-src entries. They are the twins of the deb
# entries the machine already has (the same archives, suites, components
# and keys), written under PREFIX/apt with lists of their own there, so that
# /etc/apt and apt's state on the machine stay as they are. Written again
# before each fetch, from the configuration as it is then.
APT_DIR="$PREFIX/apt"
APT_OPTIONS=(
  -o Dir::Etc::SourceList="$APT_DIR/sources.list"
  -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d"
  -o Dir::State::Lists="$APT_DIR/lists"
  -o Dir::Cache="$APT_DIR/cache"
)
write_source_lists() {
  rm -rf "$APT_DIR/sources.list.d"
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  # One-line entries: "deb [options] URI SUITE COMPONENT...".
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$file" ]; then
      sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file"
    fi
  done >"$APT_DIR/sources.list"
  # deb822 stanzas: those whose Types has deb, with Types deb-src and every
  # other field (an inline Signed-By key's continuation lines too) as it is.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() { if (binary) printf "%s\n", stanza; stanza = ""; binary = 0 }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
        stanza = stanza "Types: deb-src\n"
        next
      }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$file" >"$APT_DIR/sources.list.d/${file##*/}"
    [ -s "$APT_DIR/sources.list.d/${file##*/}" ] || rm "$APT_DIR/sources.list.d/${file##*/}"
  done
}
apt_private() {
  apt-get "${APT_OPTIONS[@]}" "$@"
}

# The source package and version behind an installed Linux package.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Unpacks source package NAME=VERSION (with Debian's own patches applied,
# as in the Linux packages) under $SOURCES and prints its folder. Fails,
# saying why in one line, when the archive cannot supply it.
fetch_source() {
  local spec="$1" name="${1%%=*}" version="${1#*=}"
  local dir="$SOURCES/$name-${version#*:}" log="$SOURCES/$name.log"
  if [ ! -d "$dir" ]; then
    write_source_lists
    # The lists of an earlier run may be older than the archive, or absent.
    # An entry of the machine's that has no source packages makes the update
    # fail without harm to the others; the fetch after it decides.
    (cd "$SOURCES" && apt_private source -qq --download-only "$spec") >"$log" 2>&1 ||
      { apt_private update -qq >>"$log" 2>&1 || true
        (cd "$SOURCES" && apt_private source -qq --download-only "$spec") >>"$log" 2>&1; } ||
      { echo "windows-deps: apt cannot fetch $spec: $(grep '^E:' "$log" | tail -n 1)" >&2; return 1; }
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

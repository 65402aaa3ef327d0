#!/usr/bin/env bash
# Cross-builds the libraries the Windows executable needs (the video layer,
# FreeType, the font library and GoogleTest) from Debian's own source
# packages, of the versions the Linux build links, into a prefix for
# x86_64-w64-mingw32.
#   scripts/windows-deps.sh PREFIX
#   SCATTER_WINDOWS_TTF=init scripts/windows-deps.sh PREFIX
# The video layer, FreeType and GoogleTest go into PREFIX. The font library
# goes into a prefix of its own inside it, so that its two forms never mix
# and both build against the same video layer and FreeType:
#   PREFIX/ttf       the real library (SCATTER_WINDOWS_TTF unset or real);
#                    only its start-up part where the archive cannot serve
#                    the library's source
#   PREFIX/ttf-init  only the start-up part, chosen on purpose
#                    (SCATTER_WINDOWS_TTF=init), so that a test builds it
# Each library is built once: a stamp file names the source version (and for
# the font library its form) it was built from, and a library whose stamp
# matches is skipped. scripts/test-windows.sh runs this before it configures
# the Windows build; the configure step only reads PREFIX. Builds of the same
# PREFIX at the same time take turns here.
#
# Outside PREFIX nothing is written: apt reads the machine's own
# configuration, with source lists and state of its own in PREFIX/apt.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PREFIX="$(mkdir -p "$1" && cd "$1" && pwd)"
SOURCES="$PREFIX/sources"
HOST=x86_64-w64-mingw32
JOBS="$(nproc)"
case "${SCATTER_WINDOWS_TTF:-real}" in
  real) TTF_PREFIX="$PREFIX/ttf" ;;
  init) TTF_PREFIX="$PREFIX/ttf-init" ;;
  *)
    echo "windows-deps: SCATTER_WINDOWS_TTF is '$SCATTER_WINDOWS_TTF'; it is real or init" >&2
    exit 2
    ;;
esac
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

# True when stamp file STAMP says SPEC.
is_built() {
  [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]
}

# Runs "configure && make && make install" for one autotools library from
# source directory DIR into INSTALL_PREFIX, with the configure arguments
# that follow, and after a "--" the make arguments. pkg-config sees only
# the target's libraries.
build_autotools() {
  local label="$1" spec="$2" dir="$3" install_prefix="$4" configure_args=()
  shift 4
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure_args+=("$1")
    shift
  done
  shift || true
  echo "windows-deps: building $label ($spec)"
  local build="$PREFIX/obj/$label"
  rm -rf "$build"
  mkdir -p "$build"
  (
    cd "$build"
    export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
    export PKG_CONFIG_PATH=""
    "$dir/configure" --host="$HOST" --prefix="$install_prefix" --disable-static --enable-shared "${configure_args[@]}" \
      >configure.log 2>&1 || { tail -n 40 configure.log >&2; exit 1; }
    make -j "$JOBS" "$@" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
    make install "$@" >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
  )
}

SDL_SPEC="$(source_of libsdl1.2-dev)"
FREETYPE_SPEC="$(source_of libfreetype-dev)"
TTF_SPEC="$(source_of libsdl-ttf2.0-dev)"

# The video layer. Its configure enables the Windows video and audio
# drivers and builds libSDLmain.a, the entry shim, beside SDL.dll.
if ! is_built "$PREFIX/stamps/sdl" "$SDL_SPEC"; then
  SDL_DIR="$(fetch_source "$SDL_SPEC")"
  build_autotools sdl "$SDL_SPEC" "$SDL_DIR" "$PREFIX"
  echo "$SDL_SPEC" >"$PREFIX/stamps/sdl"
fi

# FreeType, with only what the font library uses: no optional compressors
# or shapers, which have no Windows build here.
if ! is_built "$PREFIX/stamps/freetype" "$FREETYPE_SPEC"; then
  FREETYPE_DIR="$(fetch_source "$FREETYPE_SPEC")"
  build_autotools freetype "$FREETYPE_SPEC" "$FREETYPE_DIR" "$PREFIX" \
    --with-zlib=no --with-bzip2=no --with-png=no --with-harfbuzz=no --with-brotli=no
  echo "$FREETYPE_SPEC" >"$PREFIX/stamps/freetype"
fi

# An earlier form of this script put the font library into PREFIX itself
# (its stamp in PREFIX/stamps). Its files there would shadow either form's,
# so they go, and the form asked for is built in its own prefix.
if [ -e "$PREFIX/stamps/sdl_ttf" ]; then
  find "$PREFIX/bin" "$PREFIX/include" "$PREFIX/lib" -name '*SDL_ttf*' -delete
  rm -f "$PREFIX/stamps/sdl_ttf"
fi

# The real font library. The configure of its source asks freetype-config
# for FreeType's flags (Debian's patch to ask pkg-config instead changes
# only configure.in), and FreeType 2.12 installs no freetype-config: a
# small one answers from FreeType's pkg-config file. Its two example
# programs are left out: they need the entry shim, which the video layer's
# pkg-config file does not name.
build_ttf_real() {
  local dir="$1"
  mkdir -p "$PREFIX/obj/tools"
  cat >"$PREFIX/obj/tools/freetype-config" <<'EOF'
#!/bin/sh
exec pkg-config freetype2 "$@"
EOF
  chmod +x "$PREFIX/obj/tools/freetype-config"
  build_autotools sdl_ttf "$TTF_SPEC" "$dir" "$TTF_PREFIX" \
    --with-sdl-prefix="$PREFIX" FREETYPE_CONFIG="$PREFIX/obj/tools/freetype-config" \
    -- noinst_PROGRAMS=
}

# The start-up part the program uses (tools/windows/sdl_ttf_init.c), behind
# the library's own header of the same version from the Linux package.
build_ttf_init() {
  echo "windows-deps: building the font library's start-up part ($TTF_SPEC)"
  mkdir -p "$TTF_PREFIX/bin" "$TTF_PREFIX/include/SDL" "$TTF_PREFIX/lib/pkgconfig"
  cp /usr/include/SDL/SDL_ttf.h "$TTF_PREFIX/include/SDL/SDL_ttf.h"
  "$HOST-gcc-posix" -O2 -Wall -Wextra -Werror -shared -o "$TTF_PREFIX/bin/SDL_ttf.dll" \
    -Wl,--out-implib,"$TTF_PREFIX/lib/libSDL_ttf.dll.a" \
    "$ROOT/tools/windows/sdl_ttf_init.c" -I"$PREFIX/include/SDL" -I"$PREFIX/include/freetype2" \
    -I"$TTF_PREFIX/include/SDL" -L"$PREFIX/lib" -lSDL -lfreetype
  cat >"$TTF_PREFIX/lib/pkgconfig/SDL_ttf.pc" <<EOF
prefix=$TTF_PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SDL_ttf
Description: start-up part of the font library for SDL 1.2
Version: ${TTF_SPEC#*=}
Requires: sdl
Libs: -L\${libdir} -lSDL_ttf
Cflags: -I\${includedir}/SDL
EOF
}

# The stamp of a font library prefix is inside it and names the form, so
# that a prefix is never taken for the other form: "SPEC" for the real
# library; "init-only SPEC HASH" for the start-up part, whose source is
# ours and so is part of what it was built from. A prefix of another form
# or version is emptied before it is built again.
TTF_STAMP="$TTF_PREFIX/stamp"
INIT_STAMP="init-only $TTF_SPEC $(sha256sum "$ROOT/tools/windows/sdl_ttf_init.c" | cut -c 1-16)"
build_ttf_init_once() {
  if ! is_built "$TTF_STAMP" "$INIT_STAMP"; then
    rm -rf "$TTF_PREFIX"
    build_ttf_init
    echo "$INIT_STAMP" >"$TTF_STAMP"
  fi
}
if [ "${SCATTER_WINDOWS_TTF:-real}" = init ]; then
  build_ttf_init_once
elif ! is_built "$TTF_STAMP" "$TTF_SPEC"; then
  if TTF_DIR="$(fetch_source "$TTF_SPEC")"; then
    rm -rf "$TTF_PREFIX"
    build_ttf_real "$TTF_DIR"
    echo "$TTF_SPEC" >"$TTF_STAMP"
  else
    echo "windows-deps: without the font library's source, its start-up part stands in for it"
    build_ttf_init_once
  fi
fi

# GoogleTest from Debian's source package of it, with the same cross
# toolchain file as the program.
GTEST_SPEC="googletest=$(dpkg-query -W -f='${Version}' googletest)"
if ! is_built "$PREFIX/stamps/gtest" "$GTEST_SPEC"; then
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

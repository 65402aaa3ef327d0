#!/usr/bin/env bash
# Builds the whole tree (core, tests, benchmarks; with Clang the fuzzers
# too) with warnings as errors, once for every compiler and flag set a user
# or packager may use, and prints a table of what passed:
#   GCC and Clang  x  Debug, Release, RelWithDebInfo, Debian's build flags
#   scripts/build-matrix.sh                 every cell
#   scripts/build-matrix.sh clang Release   one cell
# Debian's flags are dpkg-buildflags' CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS
# with no build type of CMake's own, as the Debian helper passes them
# (DEB_BUILD_MAINT_OPTIONS is honoured, e.g. hardening=+all). Each cell
# builds in build-matrix/COMPILER-CONFIG/ and leaves its log there. Takes
# several minutes a cell on two processors; not part of scripts/test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

compilers=(gcc clang)
configs=(Debug Release RelWithDebInfo debian)
if [ $# -ge 1 ]; then compilers=("$1"); fi
if [ $# -ge 2 ]; then configs=("$2"); fi

declare -A result
failed=0
for compiler in "${compilers[@]}"; do
  case "$compiler" in
    gcc) cc=gcc cxx=g++ extra=() ;;
    clang) cc=clang cxx=clang++ extra=(-DSCATTER_FUZZ=ON) ;;
    *) echo "build-matrix: unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
  esac
  for config in "${configs[@]}"; do
    dir="build-matrix/$compiler-$config"
    rm -rf "$dir"
    mkdir -p "$dir"
    env=(CC="$cc" CXX="$cxx")
    if [ "$config" = debian ]; then
      cppflags="$(dpkg-buildflags --get CPPFLAGS)"
      env+=(CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
            CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
            LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
      type=None
    else
      type="$config"
    fi
    echo "build-matrix: $compiler $config"
    if env "${env[@]}" scripts/setup.sh "$dir" -DCMAKE_BUILD_TYPE="$type" "${extra[@]}" >"$dir/build.log" 2>&1 &&
       cmake --build "$dir" -j "$JOBS" >>"$dir/build.log" 2>&1; then
      result["$compiler $config"]=pass
    else
      result["$compiler $config"]=FAIL
      failed=1
      grep -E -m 5 'error|warning' "$dir/build.log" >&2 || tail -n 5 "$dir/build.log" >&2
    fi
  done
done

printf '\n%-8s' ""
for config in "${configs[@]}"; do printf '%-16s' "$config"; done
printf '\n'
for compiler in "${compilers[@]}"; do
  printf '%-8s' "$compiler"
  for config in "${configs[@]}"; do printf '%-16s' "${result["$compiler $config"]}"; done
  printf '\n'
done
exit "$failed"

#!/usr/bin/env bash
# The Debian 13 (trixie) stage: the README's commands on the current stable
# release, in a minimal Debian 13 chroot made on this machine. There the
# SDL 1.2 that the program links is the compatibility library over SDL2,
# GCC is 14 and CMake 3.31.
#   scripts/test-debian13.sh         scripts/run.sh, then the normal build
#                                    (the program and the tests) and its
#                                    unit and real-window tests
#   scripts/test-debian13.sh --all   scripts/run.sh, then the whole
#                                    scripts/test.sh
# Each run tests a fresh copy of this tree's files (tracked and new, as
# `git ls-files` lists them, without .git), so nothing of an earlier run's
# builds is reused.
#
# The chroot is made once with `debootstrap --variant=minbase trixie` from
# this machine's own Debian archive (the first release entry of its apt
# sources) and kept in ${XDG_CACHE_HOME:-~/.cache}/scatter/debian13, with
# the packages that the tree's scripts installed in it; it is made anew
# when it is older than SCATTER_DEBIAN13_MAX_DAYS (14) days, so that it
# follows the release's updates. A lock (flock) lets one run at a time use
# it. /proc, /sys, /dev, /dev/pts, /dev/shm and a private /tmp are mounted
# for the run in a mount namespace of its own, and unmounted when it ends,
# however it ends. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
TREE="$PWD"

mode=stage
case "${1:-}" in
  "") ;;
  --all) mode=all ;;
  *)
    echo "usage: scripts/test-debian13.sh [--all]" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" != 0 ]; then
  echo "test-debian13: needs root (debootstrap, chroot and mounts); run it as root, for example with sudo" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "test-debian13: installing debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y -qq --no-install-recommends debootstrap ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap; }; } >/dev/null
fi

# The mounts live in a mount namespace of this run: whatever ends it, none
# outlives it. The trap below unmounts them in order all the same.
if [ "${SCATTER_DEBIAN13_NAMESPACE:-}" != "$$" ]; then
  exec unshare --mount --propagation private env SCATTER_DEBIAN13_NAMESPACE="$$" "$TREE/scripts/test-debian13.sh" "$@"
fi

CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/scatter"
ROOT="$CACHE/debian13"
MAX_DAYS="${SCATTER_DEBIAN13_MAX_DAYS:-14}"
mkdir -p "$CACHE"
exec 9>"$CACHE/debian13.lock"
if ! flock -n 9; then
  echo "test-debian13: another run holds $CACHE/debian13.lock; waiting for it"
  flock 9
fi

# The first Debian release entry of this machine's apt sources: a "deb"
# entry, enabled, whose suite is this machine's release or a name of
# stable (not its -security, -updates or -backports parts), from the
# one-line files (sources.list, *.list) or the deb822 ones (*.sources).
archive_uri() {
  local codename file
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == codename || $(i + 1) == "stable" || $(i + 1) == "trixie") { print $i; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      function flush(  n, k, s, u) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(suites, s, " ")
          for (k = 1; k <= n; k++)
            if (s[k] == codename || s[k] == "stable" || s[k] == "trixie") { split(uris, u, " "); print u[1]; found = 1; exit }
        }
        types = uris = suites = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^[ \t]+/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { if (!found) flush() }' "$file"
  done
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT
mount_into() {
  local root="$1"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sysfs "$root/sys" && mounted+=("$root/sys")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
  mkdir -p "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" && mounted+=("$root/tmp")
  # apt inside resolves the archive as this machine does.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# Runs a command line in the chroot, in the tree's copy, with a clean
# environment: what a root shell there has, and the settings of the test
# command that the caller gave.
inside() {
  local pass=()
  for name in CI SCATTER_LONG_TESTS SCATTER_WINDOWS_TESTS SOAK_SECONDS FUZZ_SECONDS; do
    [ -z "${!name:-}" ] || pass+=("$name=${!name}")
  done
  chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 "${pass[@]}" bash -c "cd /root/scatter && $1"
}

started="$(date +%s)"
stale=0
if [ -e "$ROOT/.scatter-ready" ] &&
  [ $(((started - $(stat -c %Y "$ROOT/.scatter-ready")) / 86400)) -ge "$MAX_DAYS" ]; then
  stale=1
fi
if [ ! -e "$ROOT/.scatter-ready" ] || [ "$stale" = 1 ]; then
  uri="${SCATTER_DEBIAN13_MIRROR:-$(archive_uri | head -n 1)}"
  if [ -z "$uri" ]; then
    echo "test-debian13: no Debian archive in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.sources); set SCATTER_DEBIAN13_MIRROR to one" >&2
    exit 1
  fi
  echo "test-debian13: making a minimal Debian 13 chroot in $ROOT from $uri"
  rm -rf "$ROOT.new"
  keyring=()
  [ ! -f /usr/share/keyrings/debian-archive-keyring.gpg ] ||
    keyring=(--keyring=/usr/share/keyrings/debian-archive-keyring.gpg)
  if ! debootstrap --variant=minbase "${keyring[@]}" trixie "$ROOT.new" "$uri" >"$CACHE/debian13-debootstrap.log" 2>&1; then
    tail -n 20 "$CACHE/debian13-debootstrap.log" >&2
    echo "test-debian13: debootstrap failed (its log: $CACHE/debian13-debootstrap.log)" >&2
    exit 1
  fi
  # No service of a package starts inside, and apt keeps no downloaded
  # packages there.
  printf '#!/bin/sh\nexit 101\n' >"$ROOT.new/usr/sbin/policy-rc.d"
  chmod 755 "$ROOT.new/usr/sbin/policy-rc.d"
  echo 'DPkg::Post-Invoke { "rm -f /var/cache/apt/archives/*.deb || true"; };' \
    >"$ROOT.new/etc/apt/apt.conf.d/90scatter-clean"
  touch "$ROOT.new/.scatter-ready"
  rm -rf "$ROOT"
  mv "$ROOT.new" "$ROOT"
  echo "test-debian13: chroot made in $(($(date +%s) - started)) s"
fi
echo "test-debian13: $(. "$ROOT/etc/os-release" && echo "$PRETTY_NAME") in $ROOT"

# A fresh copy of the tree's files: those git lists (tracked and new, not
# ignored), or, in a tree without git, all but the build folders.
rm -rf "$ROOT/root/scatter"
mkdir -p "$ROOT/root/scatter"
if git -C "$TREE" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$TREE" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ ! -e "$TREE/$file" ] || printf '%s\0' "$file"  # a deleted file is still listed
    done | tar -C "$TREE" --null -T - -cf - | tar -C "$ROOT/root/scatter" -xf -
else
  tar -C "$TREE" --exclude='./build*' -cf - . | tar -C "$ROOT/root/scatter" -xf -
fi

mount_into "$ROOT"

status=0
step_started="$(date +%s)"
echo "test-debian13: scripts/run.sh"
inside 'scripts/run.sh' || status=1
echo "test-debian13: scripts/run.sh took $(($(date +%s) - step_started)) s"

step_started="$(date +%s)"
if [ "$mode" = all ]; then
  echo "test-debian13: scripts/test.sh"
  inside 'scripts/test.sh' || status=1
  echo "test-debian13: scripts/test.sh took $(($(date +%s) - step_started)) s"
else
  # The normal stage of scripts/test.sh without its benchmarks: the
  # program, every test program, and every unit and real-window test.
  echo "test-debian13: the normal build's unit and real-window tests"
  inside 'scripts/setup.sh build && cmake --build build --target scatter scatter_tests -j "$(nproc)" &&
    cd build && ctest --output-on-failure -j "$(nproc)"' || status=1
  echo "test-debian13: the normal build and its tests took $(($(date +%s) - step_started)) s"
fi

unmount_all
echo "test-debian13: $(($(date +%s) - started)) s in all"
exit "$status"

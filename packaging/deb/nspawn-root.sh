#!/usr/bin/env bash
# The Debian 12 root that check-nspawn.sh boots, made and kept up to date in
# KV_NSPAWN_CACHE (/var/cache/koravel-nspawn): debootstrap's minimal root with
# systemd and dbus, Debian's package lists, and in its apt cache every package
# the check installs there: those of debian-depends.txt (what the three
# packages depend on), with their own dependencies and recommendations, and
# the check's tools (check_tools of in-root.sh); with DIR, also whatever the
# .deb files in DIR need.
# This is the only part of the check that reaches Debian's mirror (the check
# itself boots a copy with no network but its loopback); scripts/install-deps
# runs it.
#
# Usage: packaging/deb/nspawn-root.sh [DIR]
#
# Root only; needs debootstrap. KV_DEBIAN_MIRROR names the mirror (by default
# the Debian archive of this machine's apt sources). Idempotent: when the root
# is there and neither the list, the mirror, DIR's packages nor this machine's
# installed packages (whose libraries the build links, and so the versions
# the packages need) changed since the last run, it fetches nothing and ends
# at once. It holds the cache's lock while it writes; a check copies the root
# under the same lock, shared.
set -euo pipefail

[ "$(id -u)" = 0 ] || { echo "nspawn-root: run as root" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/in-root.sh"
for tool in debootstrap flock; do
  command -v $tool >/dev/null || { echo "nspawn-root: $tool is not installed (scripts/install-deps)" >&2; exit 2; }
done
debs=
if [ $# -gt 0 ]; then
  debs=$(cd "$1" && pwd)
  ls "$debs"/koravel-*.deb >/dev/null
fi

cache=${KV_NSPAWN_CACHE:-/var/cache/koravel-nspawn}
mirror=${KV_DEBIAN_MIRROR:-$({ grep -rhoE '^(URIs:|deb) +https?://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null || true; } |
  awk '$2 ~ /\/debian\/?$/ {print $2; exit}')}
mirror=${mirror:-http://deb.debian.org/debian}
base=$cache/bookworm
mkdir -p "$cache"
exec 9>"$cache/lock"
flock -x 9

packages=$(sed 's/#.*//' "$here/debian-depends.txt" | xargs)
[ -n "$packages" ] || { echo "nspawn-root: $here/debian-depends.txt names no package" >&2; exit 2; }
stamp=$({
  echo "$mirror"
  echo "$packages"
  echo "$check_tools"
  [ -z "$debs" ] || md5sum "$debs"/koravel-*.deb
  dpkg-query -W -f='${Package} ${Version}\n'
} | md5sum | cut -d' ' -f1)
if [ -e "$base/.complete" ] && [ "$(cat "$base/.prepared" 2>/dev/null)" = "$stamp" ]; then
  echo "nspawn-root: the Debian 12 root in $base is up to date"
  exit 0
fi
started=$(date +%s)

# apt in the base root.
in_base() { in_root "$base" "$@"; }

if [ ! -e "$base/.complete" ]; then
  echo "nspawn-root: the Debian 12 root (debootstrap from $mirror)"
  rm -rf --one-file-system "$base"
  tarball=$cache/bookworm-minbase.tgz
  include=systemd,systemd-sysv,dbus
  if [ ! -s "$tarball" ]; then
    rm -rf "$cache/tarball-work"
    debootstrap --variant=minbase --include=$include --make-tarball="$tarball.new" bookworm "$cache/tarball-work" "$mirror"
    mv "$tarball.new" "$tarball"
    rm -rf "$cache/tarball-work"
  fi
  debootstrap --variant=minbase --include=$include --unpack-tarball="$tarball" bookworm "$base" "$mirror"
  printf 'deb %s bookworm main\n' "$mirror" >"$base/etc/apt/sources.list"
  echo koravel-check >"$base/etc/hostname"
  # systemd makes a machine id at the first boot of each copy.
  : >"$base/etc/machine-id"
  in_base apt-get update -qq
  touch "$base/.complete"
else
  echo "nspawn-root: Debian's package lists in $base brought up to date"
  printf 'deb %s bookworm main\n' "$mirror" >"$base/etc/apt/sources.list"
  in_base apt-get update -qq
fi

echo "nspawn-root: the packages the check installs, downloaded"
local_debs=()
if [ -n "$debs" ]; then
  rm -rf "$base/debs"
  cp -r "$debs" "$base/debs"
  for deb in "$debs"/koravel-*.deb; do local_debs+=("/debs/$(basename "$deb")"); done
fi
# shellcheck disable=SC2086 # one word per package
in_base apt-get install --download-only -y -qq $packages "${local_debs[@]}" $check_tools >/dev/null
rm -rf "$base/debs"
# Versions the lists no longer offer.
in_base apt-get autoclean -qq >/dev/null
echo "$stamp" >"$base/.prepared"
echo "nspawn-root: ready in $(($(date +%s) - started)) s: $base"

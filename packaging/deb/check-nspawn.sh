#!/usr/bin/env bash
# The three packages on a Debian 12 system where systemd really runs the
# units: a throw-away root made by debootstrap, booted by systemd-nspawn
# (with no network but its loopback), where an administrator's steps are
# taken and systemctl, journalctl and apt judge them (check-nspawn-inside.sh).
# Before it boots, it prints how many packages and how much disk each package
# needs on that minimal root.
#
# Usage: packaging/deb/check-nspawn.sh DIR   (DIR holds the .deb files cpack made)
#
# Root only; needs debootstrap and systemd-nspawn (systemd-container). The
# Debian root, with the packages' dependencies downloaded into its apt cache,
# is kept in KV_NSPAWN_CACHE (/var/cache/koravel-nspawn): a second run fetches
# nothing that the first fetched. KV_DEBIAN_MIRROR names the mirror (by
# default the Debian archive of this machine's apt sources). The result is the last
# line, and the status: 0 when every check passed.
set -euo pipefail

[ "$(id -u)" = 0 ] || { echo "check-nspawn: run as root" >&2; exit 2; }
debs=$(cd "${1:?usage: check-nspawn.sh DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in debootstrap systemd-nspawn openssl dpkg-deb; do
  command -v $tool >/dev/null || { echo "check-nspawn: $tool is not installed (scripts/install-deps)" >&2; exit 2; }
done
ls "$debs"/koravel-server_*.deb "$debs"/koravel-relay_*.deb "$debs"/koravel-desktop_*.deb >/dev/null

cache=${KV_NSPAWN_CACHE:-/var/cache/koravel-nspawn}
mirror=${KV_DEBIAN_MIRROR:-$({ grep -rhoE '^(URIs:|deb) +https?://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null || true; } |
  awk '$2 ~ /\/debian\/?$/ {print $2; exit}')}
mirror=${mirror:-http://deb.debian.org/debian}
base=$cache/bookworm
run=$cache/run
started=$(date +%s)
mkdir -p "$cache"

# chroot with the kernel's file systems, for apt in the base root.
in_base() {
  mount -t proc proc "$base/proc"
  local status=0
  chroot "$base" "$@" || status=$?
  umount "$base/proc"
  return $status
}

if [ ! -e "$base/.complete" ]; then
  echo "== the Debian 12 root (debootstrap from $mirror)"
  rm -rf "$base"
  tarball=$cache/bookworm-minbase.tgz
  include=systemd,systemd-sysv,dbus
  if [ ! -s "$tarball" ]; then
    debootstrap --variant=minbase --include=$include --make-tarball="$tarball" bookworm "$cache/tarball-work" "$mirror"
    rm -rf "$cache/tarball-work"
  fi
  debootstrap --variant=minbase --include=$include --unpack-tarball="$tarball" bookworm "$base" "$mirror"
  printf 'deb %s bookworm main\n' "$mirror" >"$base/etc/apt/sources.list"
  echo koravel-check >"$base/etc/hostname"
  # systemd makes a machine id at the first boot of each copy.
  : >"$base/etc/machine-id"
  in_base apt-get update -qq
  touch "$base/.complete"
fi

echo "== what each package needs on it (apt, from Debian's archive alone)"
rm -rf "$base/debs"
cp -r "$debs" "$base/debs"
server=/debs/$(basename "$debs"/koravel-server_*.deb)
relay=/debs/$(basename "$debs"/koravel-relay_*.deb)
desktop=/debs/$(basename "$debs"/koravel-desktop_*.deb)
needs() {  # needs LABEL PACKAGES...: how many packages apt adds, and their size
  local label=$1 out
  shift
  local line=
  for recommends in true false; do
    out=$(in_base apt-get install --assume-no -o APT::Install-Recommends=$recommends "$@" 2>&1 || true)
    line+=$(printf '%5s packages, %8s' "$(sed -n 's/.* \([0-9]\+\) newly installed.*/\1/p' <<<"$out")" \
      "$(sed -n 's/^After this operation, \(.*\) of additional disk space.*/\1/p' <<<"$out")")
    [ $recommends = false ] || line+="; without recommends:"
  done
  printf '%-56s %s\n' "$label" "$line"
}
needs koravel-server "$server"
needs koravel-relay "$relay"
needs "koravel-desktop (with koravel-server)" "$desktop" "$server"
# What the server needed when its attach library linked OpenCV's contrib QR reader.
needs "koravel-server, as when it needed libopencv-contrib406" "$server" libopencv-contrib406
# Every package the check installs, downloaded once into the root's cache.
in_base apt-get install --download-only -y -qq "$server" "$relay" "$desktop" curl jq man-db >/dev/null
rm -rf "$base/debs"

echo "== a copy of it, booted"
rm -rf "$run"
cp -a "$base" "$run"
# What an installed system has and debootstrap does not make.
[ -s "$run/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$run/etc/hosts"
mkdir -p "$run/kvcheck/debs" "$run/kvcheck/next" "$run/kvcheck/certs" "$run/kvcheck/deb"
cp "$debs"/koravel-*.deb "$run/kvcheck/debs/"
cp "$here/check-nspawn-inside.sh" "$run/kvcheck/"
cp "$here/check-install.sh" "$run/kvcheck/deb/"
# The next release: the same packages, one version higher.
version=$(dpkg-deb -f "$debs"/koravel-server_*.deb Version)
next=${version%.*}.$((${version##*.} + 1))
tree=$(mktemp -d)
for deb in "$debs"/koravel-*.deb; do
  rm -rf "$tree/p"
  dpkg-deb -R "$deb" "$tree/p"
  sed -i "s/^Version: .*/Version: $next/; s/(= $version)/(= $next)/" "$tree/p/DEBIAN/control"
  dpkg-deb -b "$tree/p" "$run/kvcheck/next/" >/dev/null
done
rm -rf "$tree"
# The relay's certificate (for localhost, where the relay runs) and its CA.
certs=$run/kvcheck/certs
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=koravel-check-ca -keyout "$certs/ca.key" \
  -out "$certs/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$certs/relay.key" -out "$certs/relay.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' >"$certs/ext"
openssl x509 -req -in "$certs/relay.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial -days 2 \
  -extfile "$certs/ext" -out "$certs/relay.pem" 2>/dev/null
# The check runs as a service once the system is up, and powers it off.
cat >"$run/etc/systemd/system/kvcheck.service" <<EOF
[Unit]
Description=The packages' check
After=multi-user.target

[Service]
Type=simple
Environment=KV_VERSION=$version KV_NEXT=$next
ExecStart=/bin/bash -c '/kvcheck/check-nspawn-inside.sh >/kvcheck/check.log 2>&1; echo \$? >/kvcheck/status; systemctl poweroff'
EOF
ln -s ../kvcheck.service "$run/etc/systemd/system/multi-user.target.wants/kvcheck.service"

log=$cache/boot.log
# The check's own time limit: a system that never gets there is stopped.
timeout --kill-after=30 ${KV_NSPAWN_TIMEOUT:-1500} systemd-nspawn -q -D "$run" -b --register=no --keep-unit \
  --private-network --console=passive >"$log" 2>&1 || true
cat "$run/kvcheck/check.log" 2>/dev/null || true
status=$(cat "$run/kvcheck/status" 2>/dev/null || echo "none (the system did not run the check: see $log)")
echo "== the check took $(($(date +%s) - started)) s; status $status"
[ "$status" = 0 ]

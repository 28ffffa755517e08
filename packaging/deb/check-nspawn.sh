#!/usr/bin/env bash
# The three packages on a Debian 12 system where systemd really runs the
# units: a copy of the Debian root that nspawn-root.sh keeps, booted by
# systemd-nspawn (with no network but its loopback), where an administrator's
# steps are taken and systemctl, journalctl and apt judge them
# (check-nspawn-inside.sh). Before it boots, it prints how many packages and
# how much disk each package needs on that minimal root.
#
# Usage: packaging/deb/check-nspawn.sh DIR   (DIR holds the .deb files cpack made)
#
# Root only; needs systemd-nspawn (systemd-container). It fetches nothing:
# the root, with every package the check installs in its apt cache, comes
# from nspawn-root.sh (scripts/install-deps runs it), in KV_NSPAWN_CACHE
# (/var/cache/koravel-nspawn); a package it lacks is named and fails the
# check. Each run boots a copy of its own (run.* in the cache, removed at the
# end), so that runs at the same time do not meet. KV_NSPAWN_TIMEOUT limits
# the booted system's time (1500 s); KV_TWO_SERVERS_SECONDS, how long two
# servers share one account behind the relay (120 s). The result is the last line, and the
# status: 0 when every check passed.
set -euo pipefail

[ "$(id -u)" = 0 ] || { echo "check-nspawn: run as root" >&2; exit 2; }
debs=$(cd "${1:?usage: check-nspawn.sh DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/in-root.sh"
for tool in systemd-nspawn openssl dpkg-deb flock; do
  command -v $tool >/dev/null || { echo "check-nspawn: $tool is not installed (scripts/install-deps)" >&2; exit 2; }
done
ls "$debs"/koravel-server_*.deb "$debs"/koravel-relay_*.deb "$debs"/koravel-desktop_*.deb >/dev/null

cache=${KV_NSPAWN_CACHE:-/var/cache/koravel-nspawn}
base=$cache/bookworm
started=$(date +%s)
setup="sudo scripts/install-deps (or sudo packaging/deb/nspawn-root.sh $debs)"

# A run's folder, with its own copy of the root. A run killed before its end
# leaves its folder behind: one older than a day is such a leftover.
mkdir -p "$cache"
unmount_proc() { ! mountpoint -q "$1/proc" || umount "$1/proc"; }
for old in $(find "$cache" -mindepth 1 -maxdepth 1 -name 'run.*' -mmin +1440); do
  unmount_proc "$old/root"
  rm -rf --one-file-system "$old"
done
work=$(mktemp -d "$cache/run.XXXXXX")
run=$work/root
cleanup() {
  unmount_proc "$run"
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
echo "== a copy of the Debian 12 root ($run)"
(
  # The setup writes the root under the lock, held alone.
  flock -s 9
  if [ ! -e "$base/.complete" ]; then
    echo "check-nspawn: no Debian 12 root in $base: $setup makes it" >&2
    exit 3
  fi
  cp -a "$base" "$run"
) 9>"$cache/lock"

# apt in the copy.
in_run() { in_root "$run" "$@"; }

echo "== what each package needs on it (apt, from Debian's archive alone)"
mkdir "$run/debs"
cp "$debs"/koravel-*.deb "$run/debs/"
server=/debs/$(basename "$debs"/koravel-server_*.deb)
relay=/debs/$(basename "$debs"/koravel-relay_*.deb)
desktop=/debs/$(basename "$debs"/koravel-desktop_*.deb)
needs() {  # needs LABEL PACKAGES...: how many packages apt adds, and their size
  local label=$1 out
  shift
  local line=
  for recommends in true false; do
    out=$(in_run apt-get install --assume-no -o APT::Install-Recommends=$recommends "$@" 2>&1 || true)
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
# Every package the check installs is in the root's apt cache: the booted
# system reaches no mirror.
# shellcheck disable=SC2086 # one word per package
if ! uris=$(in_run apt-get install --print-uris -y -qq "$server" "$relay" "$desktop" $check_tools 2>&1); then
  echo "check-nspawn: apt cannot install the packages on the Debian 12 root:" >&2
  echo "$uris" >&2
  echo "check-nspawn: $setup brings its package lists up to date" >&2
  exit 3
fi
# (apt lists the packages in /debs too, as file: addresses.)
fetch=$(sed -n "s/^'https\{0,1\}:[^']*' \([^_ ]*\)_.*/\1/p" <<<"$uris" | sort -u | xargs)
if [ -n "$fetch" ]; then
  echo "check-nspawn: the Debian 12 root's apt cache lacks what the packages need: $fetch" >&2
  echo "check-nspawn: a package they depend on belongs in $here/debian-depends.txt; $setup downloads them" >&2
  exit 3
fi
rm -rf "$run/debs"

echo "== the copy, booted"
# What an installed system has and debootstrap does not make.
[ -s "$run/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$run/etc/hosts"
mkdir -p "$run/kvcheck/debs" "$run/kvcheck/next" "$run/kvcheck/certs" "$run/kvcheck/deb"
cp "$debs"/koravel-*.deb "$run/kvcheck/debs/"
cp "$here/check-nspawn-inside.sh" "$here/../../docs/guide/cloud.md" "$run/kvcheck/"
cp "$here/check-install.sh" "$run/kvcheck/deb/"
# The next release: the same packages, one version higher.
version=$(dpkg-deb -f "$debs"/koravel-server_*.deb Version)
next=$version.1  # (dpkg orders a further part above: X.1 > X)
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
Environment=KV_VERSION=$version KV_NEXT=$next "KV_TOOLS=$check_tools" KV_TWO_SERVERS_SECONDS=${KV_TWO_SERVERS_SECONDS:-120}
ExecStart=/bin/bash -c '/kvcheck/check-nspawn-inside.sh >/kvcheck/check.log 2>&1; echo \$? >/kvcheck/status; systemctl poweroff'
EOF
ln -s ../kvcheck.service "$run/etc/systemd/system/multi-user.target.wants/kvcheck.service"

# systemd-nspawn --keep-unit puts the container in a control group "payload"
# (and itself in "supervisor") under the one it starts in: two runs started
# from one group would share it, and each system's systemd would manage the
# other's services. So each run starts in a group of its own, in each
# hierarchy systemd may use, removed after it.
cgroups=()
while IFS= read -r line; do
  case $line in
    *:name=systemd:*) hierarchy=/sys/fs/cgroup/systemd ;;
    0::*) if [ -e /sys/fs/cgroup/cgroup.controllers ]; then hierarchy=/sys/fs/cgroup; else hierarchy=/sys/fs/cgroup/unified; fi ;;
    *) continue ;;
  esac
  [ -e "$hierarchy/cgroup.procs" ] || continue
  group=$hierarchy${line#*:*:}
  group=${group%/}/koravel-check-${work##*.}
  mkdir "$group"
  cgroups+=("$group")
done </proc/self/cgroup
cleanup_cgroups() {
  local group
  for group in "${cgroups[@]}"; do
    [ ! -d "$group" ] || find "$group" -depth -type d -exec rmdir {} + 2>/dev/null || true
  done
}
trap 'cleanup_cgroups; cleanup' EXIT

log=$work/boot.log
(
  for group in "${cgroups[@]}"; do echo $BASHPID >"$group/cgroup.procs"; done
  # The check's own time limit: a system that never gets there is stopped.
  exec timeout --kill-after=30 ${KV_NSPAWN_TIMEOUT:-1500} systemd-nspawn -q -D "$run" -b --register=no --keep-unit \
    --private-network --console=passive
) >"$log" 2>&1 || true
cat "$run/kvcheck/check.log" 2>/dev/null || true
if ! status=$(cat "$run/kvcheck/status" 2>/dev/null); then
  status="none (the system did not run the check)"
  echo "== the end of its console"
  tail -n 60 "$log"
fi
echo "== the check took $(($(date +%s) - started)) s; status $status"
[ "$status" = 0 ]

#!/usr/bin/env bash
# Installs, upgrades, removes and purges the three packages on this machine
# as an administrator does, and checks what each step leaves: the users, the
# folders and their modes, the enable links, the unit actions, the data
# kept by remove and deleted by purge. It leaves nothing of the packages
# (the system users that purge keeps it deletes itself at its end).
# Root only, on a machine (or a chroot) where no koravel package or user is
# installed yet.
#
# Usage: packaging/deb/check-install.sh DIR   (DIR holds the .deb files cpack made;
#        from any folder)
#
# Where systemd is not running (a container, a chroot), the unit actions are
# seen through policy-rc.d: the script runs in a mount namespace of its own
# whose /run/systemd/system exists and whose policy-rc.d logs each action
# that deb-systemd-invoke asks for and refuses it (status 101).
set -euo pipefail

[ "$(id -u)" = 0 ] || { echo "check-install: run as root" >&2; exit 2; }
debs=$(cd "${1:?usage: check-install.sh DIR}" && pwd)
# Run again below by its full path: "$0" may be a bare name PATH does not find.
self=$(readlink -f "$0")

if [ "${KV_CHECK_INSIDE:-}" != 1 ]; then
  for p in koravel-server koravel-relay koravel-desktop; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
      echo "check-install: $p is installed here already" >&2
      exit 2
    fi
  done
  if [ -d /run/systemd/system ]; then
    echo "check-install: systemd runs here: the units really start and stop" >&2
    exec env KV_CHECK_INSIDE=1 KV_CHECK_REAL_SYSTEMD=1 bash "$self" "$debs"
  fi
  exec unshare --mount --propagation private env KV_CHECK_INSIDE=1 bash "$self" "$debs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
actions=$work/actions.log
: >"$actions"
if [ "${KV_CHECK_REAL_SYSTEMD:-}" != 1 ]; then
  mkdir -p /run/systemd
  mount -t tmpfs tmpfs /run/systemd
  mkdir /run/systemd/system
  printf '#!/bin/sh\necho "$*" >>%s\nexit 101\n' "$actions" >"$work/policy-rc.d"
  chmod +x "$work/policy-rc.d"
  [ -e /usr/sbin/policy-rc.d ] || { touch /usr/sbin/policy-rc.d; trap 'rm -rf "$work"; rm -f /usr/sbin/policy-rc.d' EXIT; }
  mount --bind "$work/policy-rc.d" /usr/sbin/policy-rc.d
fi

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
mode_of() { stat -c '%a %U:%G' "$1"; }
main_pid() { systemctl show -p MainPID --value "$1" 2>/dev/null; }
pid_before=
acted() {  # acted UNIT ACTION: the step asked for that action
  if [ "${KV_CHECK_REAL_SYSTEMD:-}" = 1 ]; then
    # A restart is a new main process: the one before the step is gone.
    case $2 in
      start) systemctl is-active --quiet "$1" ;;
      restart) systemctl is-active --quiet "$1" && [ "$(main_pid "$1")" != 0 ] && [ "$(main_pid "$1")" != "$pid_before" ] ;;
      stop) ! systemctl is-active --quiet "$1" ;;
    esac
  else
    grep -qx "$1 $2" "$actions"
  fi
}
wants=/etc/systemd/system/multi-user.target.wants
export DEBIAN_FRONTEND=noninteractive

# A higher version of the same packages, as the next release would be.
version=$(dpkg-deb -f "$debs"/koravel-server_*.deb Version)
next=$version.1  # (dpkg orders a further part above: X.1 > X)
mkdir -p "$work/next"
for deb in "$debs"/koravel-*.deb; do
  tree=$work/tree
  rm -rf "$tree"
  dpkg-deb -R "$deb" "$tree"
  sed -i "s/^Version: .*/Version: $next/; s/(= $version)/(= $next)/" "$tree/DEBIAN/control"
  dpkg-deb -b "$tree" "$work/next/" >/dev/null
done

echo "== install $version"
apt-get install -y -qq "$debs"/koravel-*.deb >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
check "user koravel, home /var/lib/KoravelServer, no login" \
  sh -c 'getent passwd koravel | grep -q ":/var/lib/KoravelServer:/usr/sbin/nologin$"'
check "user koravel-relay, home /var/lib/koravel-relay" \
  sh -c 'getent passwd koravel-relay | grep -q ":/var/lib/koravel-relay:/usr/sbin/nologin$"'
check "/var/lib/KoravelServer 700 koravel:koravel" test "$(mode_of /var/lib/KoravelServer)" = "700 koravel:koravel"
check "/var/lib/koravel-relay 700 koravel-relay:koravel-relay" \
  test "$(mode_of /var/lib/koravel-relay)" = "700 koravel-relay:koravel-relay"
check "/etc/koravel-relay 750 root:koravel-relay" test "$(mode_of /etc/koravel-relay)" = "750 root:koravel-relay"
for unit in koravel-server koravel-relay; do
  check "$unit.service enabled" test "$(readlink $wants/$unit.service)" = "/lib/systemd/system/$unit.service"
done
check "koravel-server.service started" acted koravel-server.service start
check "the manual pages" sh -c 'man -w koravel-server && man -w koravel-relay && man -w qnorvik'
check "the desktop program runs" sh -c "qnorvik --version | grep -qx $version"

echo "== upgrade to $next"
echo kept >/var/lib/KoravelServer/kept-by-upgrade
: >"$actions"
pid_before=$(main_pid koravel-server.service)
apt-get install -y -qq "$work/next"/koravel-*.deb >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; exit 1; }
check "koravel-server $next installed" sh -c "dpkg-query -W -f='\${Version}' koravel-server | grep -qx $next"
check "koravel-server.service restarted" acted koravel-server.service restart
if [ "${KV_CHECK_REAL_SYSTEMD:-}" != 1 ]; then
  check "koravel-server.service not stopped by the upgrade" sh -c "! grep -q stop $actions"
fi
check "the work directory kept" test -f /var/lib/KoravelServer/kept-by-upgrade
check "still enabled" test -L $wants/koravel-server.service

echo "== remove"
: >"$actions"
apt-get remove -y -qq koravel-desktop koravel-relay koravel-server >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; exit 1; }
check "koravel-server.service stopped" acted koravel-server.service stop
check "koravel-relay.service stopped" acted koravel-relay.service stop
check "the programs gone" sh -c '! test -e /usr/bin/koravel-server && ! test -e /usr/bin/qnorvik && ! test -e /usr/bin/koravel-relay'
check "the work directory kept" test -f /var/lib/KoravelServer/kept-by-upgrade
check "/var/lib/koravel-relay and /etc/koravel-relay kept" test -d /var/lib/koravel-relay -a -d /etc/koravel-relay
check "the users kept" sh -c 'getent passwd koravel && getent passwd koravel-relay'

echo "== purge"
# apt knows removed packages that no archive holds no longer: dpkg purges them.
dpkg --purge koravel-desktop koravel-relay koravel-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
check "purge says what it deletes" grep -q "purging deletes /var/lib/KoravelServer" "$work/purge.log"
check "the relay's purge says what each of its folders holds" sh -c \
  "grep -qxF 'koravel-relay: purging deletes /var/lib/koravel-relay (the accounts and the statistics)' '$work/purge.log' &&
   grep -qxF 'koravel-relay: purging deletes /etc/koravel-relay (the certificate and its key)' '$work/purge.log'"
check "no package left (dpkg -l)" sh -c '! dpkg-query -W "koravel-*" 2>/dev/null | grep -q .'
check "no file owned (dpkg -S)" sh -c '! dpkg -S /usr/bin/koravel-server /lib/systemd/system/koravel-server.service'
check "the users and groups kept by purge" sh -c 'getent passwd koravel && getent passwd koravel-relay && getent group koravel && getent group koravel-relay'
check "no folder" sh -c '! test -e /var/lib/KoravelServer && ! test -e /var/lib/koravel-relay && ! test -e /etc/koravel-relay'
check "no enable link, no mask" sh -c '! find /etc/systemd/system -name "koravel-*" | grep -q .'
check "no state of deb-systemd-helper" sh -c '! find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked -name "*koravel*" 2>/dev/null | grep -q .'
check "no file of the packages" sh -c '! find /usr/lib/koravel-server /usr/lib/koravel-relay /usr/share/doc/koravel-server /usr/share/koravel-server 2>/dev/null | grep -q .'

for user in koravel koravel-relay; do
  deluser --system --quiet "$user" >/dev/null 2>&1 || true
  delgroup --system --quiet "$user" >/dev/null 2>&1 || true
done

echo "== $failures failed"
[ $failures = 0 ]

#!/bin/bash
# The administrator's steps inside the booted Debian root of check-nspawn.sh,
# judged by systemctl, journalctl, apt and the server's own answers: install
# the three packages, watch live video and recordings, follow the cloud
# guide with the relay on this machine, mend a configuration that root wrote
# anew as that guide says, take away the relay's CA and an archive's folder,
# mend the folder while the server runs, start it with the folder's disk
# read-only and mend that as the service guide says, take the port, upgrade,
# remove and purge. /kvcheck holds
# the packages (debs/, next/ one version higher), the relay's certificates
# (certs/), the cloud guide (cloud.md), whose "sh service" blocks run here as
# root as they are written, and check-install.sh (deb/), which runs at the
# end. Ends with the number of failed checks as its status.
set -u
cd /kvcheck
export DEBIAN_FRONTEND=noninteractive
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...: the command succeeds within the time
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      echo "FAILED: $what (not within $limit s)"
      failures=$((failures + 1))
      return 1
    fi
    sleep 1
  done
  echo "ok: $what"
}
# Every file and folder an installation could leave, volatile state left out
# (/var/backups: the daily timer's copies of dpkg's own state, written when
# a check runs past midnight).
listing() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /kvcheck -o -path /var/log -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /var/lib/systemd/timers -o -path /var/lib/systemd/random-seed -o -path /var/lib/systemd/catalog \
    -o -path /var/lib/dbus -o -path /var/backups \) -prune -o -print | sort
}
cursor() { journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'; }
journal_since() { journalctl -u koravel-server --after-cursor "$1" -o cat; }
main_pid() { systemctl show -p MainPID --value koravel-server; }
conf=/var/lib/KoravelServer/camcored.config
edit_conf() {  # edit_conf JQ-FILTER: the server stopped, the configuration changed as jq says
  jq "$1" $conf >/tmp/conf.new && install -m 0600 -o koravel -g koravel /tmp/conf.new $conf
}
# guide_block PAGE N: the Nth "sh service" block of the page, its relay
# example.org host the relay here.
guide_block() {
  awk -v n="$2" '/^ *```sh service/ { on = ++seen == n; next } /^ *```/ { on = 0 } on' "$1" |
    sed 's/relay\.example\.org/localhost/g'
}
run_guide_block() {  # run_guide_block DESCRIPTION PAGE N: as root, in bash -e, from certs/, without sudo
  local script
  script=$(guide_block "$2" "$3")
  # A minimal Debian has no sudo: a block that needs it fails here.
  script="sudo() { echo 'sudo: not on a minimal Debian' >&2; return 127; }
$script"
  [ -n "$script" ] || { echo "FAILED: $1 (no block $3 in $2)"; failures=$((failures + 1)); return 1; }
  if (cd /kvcheck/certs && bash -e -o pipefail -c "$script") >/tmp/guide.out 2>&1; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    cat /tmp/guide.out
    failures=$((failures + 1))
  fi
}

# shellcheck disable=SC2086 # one word per package
apt-get install -y -qq ${KV_TOOLS:-curl jq man-db sudo} >/dev/null
listing >/kvcheck/before.txt

echo "== install ${KV_VERSION:-}"
if ! apt-get install -y -qq ./debs/koravel-*.deb >install.log 2>&1; then cat install.log; exit 1; fi
check "koravel-server.service active" systemctl is-active --quiet koravel-server
check "koravel-relay.service not failed before its certificate and accounts" sh -c '! systemctl is-failed --quiet koravel-relay'
wait_for 60 "the first start wrote its configuration" test -s $conf
pid=$(main_pid)
check "runs as koravel" test "$(stat -c %U /proc/$pid)" = koravel
check "no capability" grep -qx $'CapEff:\t0000000000000000' /proc/$pid/status
check "no new privileges" grep -qx $'NoNewPrivs:\t1' /proc/$pid/status
check "a seccomp filter" grep -qx $'Seccomp:\t2' /proc/$pid/status
check "the server loads no OpenCV contrib library" sh -c "! grep -q libopencv_wechat_qrcode /proc/$pid/maps"
check "koravel-desktop's QR reader module finds its libraries" sh -c \
  '! ldd /usr/lib/koravel-server/desktop/libqnorvik_qr.so | grep -q "not found"'
token=$(jq -r .localView.passwordHash $conf)
port=$(jq -r .localView.streamerPort $conf)
kv=http://127.0.0.1:$port
wait_for 60 "/status answers null" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
for unit in koravel-server koravel-relay; do
  echo "systemd-analyze security $unit: $(systemd-analyze security $unit 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: //p')"
done
check "the journal says where the token is" sh -c \
  "journalctl -u koravel-server -o cat | grep -qF 'The token (<token> below) is localView.passwordHash in $conf'"

echo "== an administrator's restarts"
# systemd counts every start against the unit's start limit: 20 restarts in
# a minute beside the first start must all run, and leave it serving.
restarts_start=$SECONDS
for i in $(seq 20); do
  systemctl restart koravel-server || echo "restart $i refused: $(systemctl show -p Result --value koravel-server)"
done
echo "20 restarts in $((SECONDS - restarts_start)) s"
check "20 restarts, the unit active, not start-limit-hit" sh -c \
  '[ "$(systemctl is-active koravel-server)" = active ] && [ "$(systemctl show -p Result --value koravel-server)" = success ]'
wait_for 60 "after 20 restarts it serves" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"

echo "== a start that keeps failing, as the service guide counts it"
# The guide: 40 starts in a span of 300 s, 39 waits of RestartSec=5 (a
# little over three minutes), then "failed". The unit's own numbers are
# checked; the count is then run with the waits cut to 100 ms, so that it
# takes seconds instead of minutes. A program that ends with status 1 at
# once stands for the server; the count begins anew with reset-failed.
check "the unit's start limit and wait are the guide's: 40 starts in 300 s, 5 s apart" sh -c \
  "[ \"\$(systemctl show -p StartLimitBurst --value koravel-server)\" = 40 ] &&
   [ \"\$(systemctl show -p StartLimitIntervalUSec --value koravel-server)\" = 5min ] &&
   [ \"\$(systemctl show -p RestartUSec --value koravel-server)\" = 5s ]"
mkdir -p /etc/systemd/system/koravel-server.service.d
printf '[Service]\nExecStart=\nExecStart=/bin/false\nRestartSec=100ms\n' >/etc/systemd/system/koravel-server.service.d/failing.conf
systemctl daemon-reload
systemctl reset-failed koravel-server
failing_start=$SECONDS
failing_mark=$(cursor)
systemctl restart koravel-server
# Between its tries the unit waits in "activating (auto-restart)": "failed"
# is the end, with systemd's line of the start limit.
wait_for 120 "the failing start ends in failed" sh -c '[ "$(systemctl is-failed koravel-server)" = failed ]'
failing_took=$((SECONDS - failing_start))
check "for the start limit" sh -c \
  "journalctl -u koravel-server --after-cursor '$failing_mark' -o cat | grep -qF 'Start request repeated too quickly'"
failing_starts=$(( $(systemctl show -p NRestarts --value koravel-server) + 1 ))
echo "failed after $failing_starts starts in $failing_took s"
check "40 starts (41 where systemd counts the refused one), as the guide says" sh -c \
  "[ $failing_starts -ge 40 ] && [ $failing_starts -le 41 ]"
rm /etc/systemd/system/koravel-server.service.d/failing.conf
rmdir /etc/systemd/system/koravel-server.service.d 2>/dev/null || true
systemctl daemon-reload
systemctl reset-failed koravel-server
systemctl start koravel-server
wait_for 60 "started again after reset-failed, it serves" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"

echo "== live video and recording"
check "live video: 6 s of FLV" sh -c "curl -s -m 6 -o /tmp/live.flv '$kv/flv/live?camera=1&authToken=$token';
  [ \"\$(head -c 3 /tmp/live.flv)\" = FLV ] && [ \$(stat -c %s /tmp/live.flv) -gt 10000 ]"
records() { curl -sf -m 5 "$kv/archive/list?camera=$1&startTime=0&endTime=4102444800&authToken=$token" | jq length; }
wait_for 90 "camera 1 recorded" sh -c "[ \"\$(curl -sf -m 5 '$kv/archive/list?camera=1&startTime=0&endTime=4102444800&authToken=$token' | jq length)\" -ge 1 ]"

echo "== the cloud link, as the cloud guide says, with the relay here"
install -m 0640 -g koravel-relay certs/relay.pem certs/relay.key /etc/koravel-relay/
printf 'server-password\nviewer-secret\n' |
  runuser -u koravel-relay -- koravel-relay passwd /var/lib/koravel-relay/accounts.txt 77 >/dev/null 2>&1
systemctl start koravel-relay
check "koravel-relay.service active" systemctl is-active --quiet koravel-relay
link_mark=$(cursor)
run_guide_block "cloud.md's step 3, as root" cloud.md 1
check "the configuration stays koravel's, 0600" test "$(stat -c %U:%G:%a $conf)" = koravel:koravel:600
link_up() { curl -sf -m 5 "$kv/koravel_connect_info?authToken=$token" | grep -q '"connection": *true'; }
wait_for 90 "the cloud link is up" link_up
# localhost is ::1 before 127.0.0.1, where the relay listens: the address
# tried first is no error of the link.
check "no error line for the address tried before the one that answered" sh -c \
  "! journalctl -u koravel-server --after-cursor '$link_mark' -o cat | grep 'HandleConnect' | grep -v 'trying its next address' | grep -q ."
check "the relay logs the server's login" sh -c "journalctl -u koravel-relay -o cat | grep -q 77"
check "the relay's start is one line" sh -c \
  "[ \$(journalctl -u koravel-relay -o cat | grep -c 'koravel-relay: listening on 0.0.0.0:8443 (TLS)') = 1 ]"
relay_pid=$(systemctl show -p MainPID --value koravel-relay)
reload_mark=$(cursor)
check "systemctl reload koravel-relay" systemctl reload koravel-relay
wait_for 10 "the reload re-reads the accounts" sh -c \
  "journalctl -u koravel-relay --after-cursor '$reload_mark' -o cat | grep -qF 'koravel-relay: SIGHUP: /var/lib/koravel-relay/accounts.txt read again, 1 account(s)'"
check "the relay reloads without a restart" test "$(systemctl show -p MainPID --value koravel-relay)" = "$relay_pid"

echo "== a configuration that root wrote anew, mended as the cloud guide says"
failed_start() {  # failed_start STATUS LINE: a start fails with the status and one journal line
  local mark
  mark=$(cursor)
  systemctl start koravel-server
  wait_for 60 "koravel-server.service failed" sh -c '[ "$(systemctl is-failed koravel-server)" = failed ]'
  check "status $1" test "$(systemctl show -p ExecMainStatus --value koravel-server)" = "$1"
  journal_since "$mark" >/tmp/owner.journal
  check "the journal says: $2" grep -qF "$2" /tmp/owner.journal
  systemctl reset-failed koravel-server
}
systemctl stop koravel-server
jq . $conf >/tmp/conf.root && mv /tmp/conf.root $conf
failed_start 78 "configuration file \`$conf' has mode 0644; it holds passwords and must be 0600 (chmod 600 '$conf'); it is owned by root, and the server runs as koravel, which must own it (chown koravel:koravel '$conf')"
chmod 600 $conf
failed_start 77 "permission denied reading configuration file \`$conf': it is owned by root, and the server runs as koravel, which must own it (chown koravel:koravel '$conf')"
run_guide_block "cloud.md's mend, as root" cloud.md 2
wait_for 60 "it serves again" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
check "the configuration is koravel's again, 0600" test "$(stat -c %U:%G:%a $conf)" = koravel:koravel:600
wait_for 90 "the cloud link is up again" link_up

echo "== an archive folder it may not write and a CA it may not read"
before=$(records 1)
systemctl stop koravel-server
mkdir -p /srv/video
edit_conf '.archives = [{"id": 1, "instanceId": "second", "name": "Second archive", "path": "/srv/video",
  "useArchive": true, "maxFragmentDuration": 10}]
  | .cameras += [{"id": 2, "name": "Second camera", "urlHigh": "animation://", "usePtz": false, "useSound": false,
  "archiveId": 1, "archiveInstanceId": "second", "recordType": "continuous"}]'
chmod 0600 /var/lib/KoravelServer/relay-ca.pem
mark=$(cursor)
systemctl start koravel-server
wait_for 60 "the server serves without its CA and its second archive" \
  sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
check "koravel-server.service active" systemctl is-active --quiet koravel-server
# The archives and the cloud link start beside the local view: their lines
# may come a moment after /status answers.
wait_for 30 "the journal names the CA and why" sh -c \
  "journalctl -u koravel-server --after-cursor '$mark' -o cat | grep -qF 'the CA bundle /var/lib/KoravelServer/relay-ca.pem (KORAVEL_OPENSSL_CA_FILE) cannot be loaded (Permission denied): TLS connections that check their peer fail until koravel, the user this server runs as, can read it'"
wait_for 30 "the journal names the archive, why and the ReadWritePaths= line it needs" sh -c \
  "journalctl -u koravel-server --after-cursor '$mark' -o cat | grep 'archive \"Second archive\": cannot write in the archive folder \`/srv/video' | grep -q 'Read-only file system.*ReadWritePaths='"
check "archive_status says the second archive fails" sh -c \
  "curl -sf -m 5 '$kv/plugin/archive_status?authToken=$token' | jq -r .args.response | jq -e '.archives[] | select(.path == \"/srv/video\") | .status == \"error\"'"
wait_for 90 "camera 1 records on in the other archive" sh -c "[ \"\$(curl -sf -m 5 '$kv/archive/list?camera=1&startTime=0&endTime=4102444800&authToken=$token' | jq length)\" -gt $before ]"
check "the cloud link is down without its CA" sh -c "! curl -sf -m 5 '$kv/koravel_connect_info?authToken=$token' | grep -q '\"connection\": *true'"
chmod 0644 /var/lib/KoravelServer/relay-ca.pem
wait_for 60 "the link comes up within a minute once the CA can be read, without a restart" link_up
wait_for 30 "the journal says the link is up again" sh -c \
  "journalctl -u koravel-server --after-cursor '$mark' -o cat | grep -qF 'the cloud link to localhost:8443 is up again'"

# KV_TWO_SERVERS_SECONDS: how long the two servers share the account (120).
two_seconds=${KV_TWO_SERVERS_SECONDS:-120}
echo "== a second server on the same account for $two_seconds s, then this one killed"
# Two live servers on one account settle instead of taking it from each other
# about once a second: each waits twice as long (from the 15 s reconnect
# time) each time the other takes it, and says once in its journal which
# server took it and what to do. Two minutes hold the waits of 15, 30 and
# 60 s, and so about six takes (at most 8), against the hundred and more of
# servers that take it back at once; five minutes add the wait of 120 s (at
# most 10). The second runs beside the unit, as its user, with a work
# directory and port of its own and no cameras.
second=/tmp/second
mkdir -p $second/KoravelServer
jq '.localView.streamerPort = 18080 | .cameras = [] | .archives = [] | .archive.path = "/tmp/second/archive"' \
  $conf >$second/KoravelServer/camcored.config
chown -R koravel:koravel $second
chmod 700 $second/KoravelServer
chmod 600 $second/KoravelServer/camcored.config
taken_mark=$(cursor)
runuser -u koravel -- env XDG_DATA_HOME=$second INVOCATION_ID=second-server \
  KORAVEL_OPENSSL_CA_FILE=/var/lib/KoravelServer/relay-ca.pem koravel-server >/kvcheck/second.out 2>&1 &
second_pid=$!
second_up() { curl -sf -m 5 "http://127.0.0.1:18080/koravel_connect_info?authToken=$token" | grep -q '"connection": *true'; }
takes=0 was_first=1 was_second=0
taken_end=$((SECONDS + two_seconds))
while [ $SECONDS -lt $taken_end ]; do
  if link_up; then first=1; else first=0; fi
  if second_up; then now_second=1; else now_second=0; fi
  [ $was_first = 1 ] && [ $first = 0 ] && takes=$((takes + 1))
  [ $was_second = 1 ] && [ $now_second = 0 ] && takes=$((takes + 1))
  was_first=$first was_second=$now_second
  sleep 1
done
if [ "$two_seconds" -le 120 ]; then max_takes=8; else max_takes=10; fi
echo "takes of account 77 in $two_seconds s: $takes"
check "at most $max_takes takes in $two_seconds s, and at least one" sh -c "[ $takes -ge 1 ] && [ $takes -le $max_takes ]"
journal_since "$taken_mark" >/tmp/taken.journal
taken_line='took account 77: two servers on one account take it from each other; give each server its own account'
echo "the lines that say so, the unit's and the second server's:"
grep -hF "$taken_line" /tmp/taken.journal /kvcheck/second.out || true
check "one error line in the unit's journal, naming the other server" sh -c \
  "[ \$(grep -cF '$taken_line' /tmp/taken.journal) = 1 ] && grep -F '$taken_line' /tmp/taken.journal | grep -qF 'another server (127.0.0.1)'"
check "one such line from the second server" sh -c \
  "[ \$(grep -cF '$taken_line' /kvcheck/second.out) = 1 ] && grep -F '$taken_line' /kvcheck/second.out | grep -q '^E '"
kill $second_pid
wait $second_pid || true
rm -rf $second
pid=$(main_pid)
systemctl kill -s KILL koravel-server
wait_for 30 "killed, the unit starts it again" sh -c "[ \"\$(systemctl show -p MainPID --value koravel-server)\" != 0 ] && [ \"\$(systemctl show -p MainPID --value koravel-server)\" != $pid ]"
wait_for 10 "its link is back within 10 s" link_up

echo "== the second archive's folder, in the sandbox but root's, mended while the server runs"
mkdir -p /etc/systemd/system/koravel-server.service.d
# The drop-in as the service guide writes it.
printf '[Service]\nReadWritePaths=-/srv/video\n' >/etc/systemd/system/koravel-server.service.d/archive.conf
systemctl daemon-reload
systemctl restart koravel-server
wait_for 60 "it serves with /srv/video in its sandbox" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
second_archive() {  # second_archive JQ-TEST: archive_status's entry of /srv/video passes the test
  curl -sf -m 5 "$kv/plugin/archive_status?authToken=$token" | jq -r .args.response |
    jq -e ".archives[] | select(.path == \"/srv/video\") | $1"
}
wait_for 30 "archive_status says what mends the second archive" second_archive \
  '.status == "error" and (.description | contains("owned by root, and the server runs as koravel, which must be able to write in it (chown koravel:koravel '"'/srv/video'"')"))'
pid=$(main_pid)
chown koravel:koravel /srv/video
# archive_status only: no request for the camera's records opens the archive.
wait_for 60 "the second archive records within a minute of the mend" second_archive \
  '.status == "ok" and .streams["2"].high.recording and .streams["2"].high.last_write_ts > 0'
wait_for 30 "camera 2's records are listed" sh -c "[ \"\$(curl -sf -m 5 '$kv/archive/list?camera=2&startTime=0&endTime=4102444800&authToken=$token' | jq length)\" -ge 1 ]"
check "without a restart" test "$(main_pid)" = "$pid"

echo "== the second archive's disk read-only when the service starts, then remounted read-write"
# The unit's sandbox keeps its own copy of the mount as it was at the start:
# the service guide's step after the remount is a restart.
systemctl stop koravel-server
mount --bind /srv/video /srv/video
mount -o remount,bind,ro /srv/video
mark=$(cursor)
systemctl start koravel-server
wait_for 60 "it serves with the disk read-only" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
wait_for 30 "the journal says to remount the disk read-write and restart the service" sh -c \
  "journalctl -u koravel-server --after-cursor '$mark' -o cat | grep -F '/srv/video' |
   grep -qF 'remount it read-write (mount -o remount,rw), then systemctl restart koravel-server'"
before=$(records 2)
mount -o remount,bind,rw /srv/video
systemctl restart koravel-server
camera_2_records_more() { [ "$(records 2)" -gt "${before:-0}" ]; }
wait_for 30 "camera 2 records within 30 s of the remount and the restart" camera_2_records_more
systemctl stop koravel-server
umount /srv/video

echo "== the second archive's folder missing at a start (a disk not mounted yet)"
systemctl stop koravel-server
mv /srv/video /srv/video.away
mark=$(cursor)
systemctl start koravel-server
wait_for 60 "it serves without the folder" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
check "koravel-server.service active" systemctl is-active --quiet koravel-server
wait_for 30 "the journal names the missing folder" sh -c \
  "journalctl -u koravel-server --after-cursor '$mark' -o cat | grep 'archive \"Second archive\": cannot write in the archive folder \`/srv/video' | grep -q 'No such file or directory'"
journal_since "$mark" | grep -F /srv/video >/tmp/folder.journal
cat /tmp/folder.journal
# The line of the start's check and the archive's own, each with the mend;
# no line of the steps between.
check "the journal's lines for the missing folder each say what mends it" sh -c \
  "[ \$(wc -l </tmp/folder.journal) -le 2 ] && ! grep -vqF \"mkdir -p '/srv/video'\" /tmp/folder.journal"
systemctl stop koravel-server
mv /srv/video.away /srv/video
systemctl start koravel-server
wait_for 60 "it serves with the folder back" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"

echo "== the port taken by another program"
systemctl stop koravel-server
printf 'x\ny\n' | koravel-relay passwd /kvcheck/holder-accounts.txt 1 >/dev/null 2>&1
koravel-relay --listen 127.0.0.1:$port --accounts /kvcheck/holder-accounts.txt >/dev/null 2>&1 &
holder=$!
wait_for 30 "port $port taken" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port"
mark=$(cursor)
systemctl start koravel-server
wait_for 60 "koravel-server.service failed" sh -c '[ "$(systemctl is-failed koravel-server)" = failed ]'
journal_since "$mark" >/tmp/port.journal
grep "cannot listen" /tmp/port.journal
check "one journal line names the port" test "$(grep -c "cannot listen on 127.0.0.1:$port" /tmp/port.journal)" = 1
check "it was not started again" test "$(grep -c 'Starting koravel-server' /tmp/port.journal)" = 1
kill $holder
wait $holder 2>/dev/null
systemctl reset-failed koravel-server
systemctl start koravel-server
wait_for 60 "it serves again once the port is free" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"

check "the journal holds no token" sh -c "! journalctl -u koravel-server -o cat | grep -qF '$token'"
check "the journal holds no warning of gcrypt's memory" sh -c "! journalctl -u koravel-server -o cat | grep -q 'insecure memory'"

echo "== upgrade to ${KV_NEXT:-}"
old_pid=$(main_pid)
if ! apt-get install -y -qq ./next/koravel-*.deb >upgrade.log 2>&1; then cat upgrade.log; failures=$((failures + 1)); fi
check "koravel-server ${KV_NEXT:-} installed" sh -c "dpkg-query -W -f='\${Version}' koravel-server | grep -qx '${KV_NEXT:-}'"
wait_for 60 "it serves after the upgrade" sh -c "curl -sf -m 5 '$kv/status?authToken=$token' | grep -qx null"
new_pid=$(main_pid)
check "restarted by the upgrade: main PID $old_pid, then $new_pid" sh -c "[ '$new_pid' != 0 ] && [ '$new_pid' != '$old_pid' ]"
check "the token kept" test "$(jq -r .localView.passwordHash $conf)" = "$token"
wait_for 60 "the recordings kept" sh -c "[ \"\$(curl -sf -m 5 '$kv/archive/list?camera=1&startTime=0&endTime=4102444800&authToken=$token' | jq length)\" -ge $before ]"

echo "== remove, then purge as the service guide says"
apt-get remove -y -qq koravel-desktop koravel-relay koravel-server >remove.log 2>&1 || { cat remove.log; failures=$((failures + 1)); }
check "koravel-server.service stopped" sh -c '! systemctl is-active --quiet koravel-server'
check "koravel-relay.service stopped" sh -c '! systemctl is-active --quiet koravel-relay'
check "the work directory kept by remove" test -f $conf
check "apt purge koravel-server koravel-relay after the remove" sh -c \
  'apt-get purge -y -qq koravel-server koravel-relay >/kvcheck/purge.log 2>&1'
cat /kvcheck/purge.log
# (apt gives dpkg a terminal: its lines end in a carriage return there.)
check "the relay's purge names what each of its folders holds" sh -c \
  "grep -qF 'koravel-relay: purging deletes /var/lib/koravel-relay (the accounts and the statistics)' /kvcheck/purge.log &&
   grep -qF 'koravel-relay: purging deletes /etc/koravel-relay (the certificate and its key)' /kvcheck/purge.log"
echo "== installed again after the purge, the cloud guide's drop-in kept"
# The drop-in names the CA in the work directory, which the purge removed;
# the new configuration has no cloud account, so nothing loads it.
mark=$(cursor)
if apt-get install -y -qq ./debs/koravel-server_*.deb >reinstall.log 2>&1; then
  wait_for 60 "it serves after the reinstall" sh -c \
    "test -s $conf && curl -sf -m 5 \"http://127.0.0.1:\$(jq -r .localView.streamerPort $conf)/status?authToken=\$(jq -r .localView.passwordHash $conf)\" | grep -qx null"
  check "no line of the CA without a cloud account" sh -c \
    "! journalctl -u koravel-server --after-cursor '$mark' -o cat | grep -qE 'CA bundle|CA certificates'"
  # Purge kept the users: the archive kept outside the work directory is the
  # new server's, and no other package's user was given its owner's id.
  check "the kept archive /srv/video is the reinstalled server's user's, all of it" sh -c \
    "test -d /srv/video && ! find /srv/video ! -user koravel | grep -q ."
  check "the relay's user is not the kept archive's owner" sh -c \
    "[ \"\$(id -u koravel-relay)\" != \"\$(stat -c %u /srv/video)\" ]"
else
  cat reinstall.log
  failures=$((failures + 1))
fi
apt-get purge -y -qq koravel-server >>/kvcheck/purge.log 2>&1
apt-get autoremove --purge -y -qq >/dev/null 2>&1
# What the administrator made: the archive folder and the drop-in.
rm -rf /srv/video /etc/systemd/system/koravel-server.service.d
systemctl daemon-reload
listing >/kvcheck/after.txt
# New paths that an installed package owns come from Debian's packages that
# the install brought and autoremove keeps (a recommendation of systemd's).
comm -13 /kvcheck/before.txt /kvcheck/after.txt | while read -r path; do
  # (dpkg knows the files of /usr/lib by their /lib names too.)
  dpkg -S "$path" >/dev/null 2>&1 || dpkg -S "${path#/usr}" >/dev/null 2>&1 || echo "$path"
done >/kvcheck/left.txt
comm -23 /kvcheck/before.txt /kvcheck/after.txt >/kvcheck/gone.txt
check "nothing left: every path the listing before the install lacks belongs to an installed package" \
  test ! -s /kvcheck/left.txt
check "nothing of before is gone" test ! -s /kvcheck/gone.txt
head -20 /kvcheck/left.txt /kvcheck/gone.txt

echo "== check-install.sh, run from its own folder"
(cd /kvcheck/deb && ./check-install.sh ../debs) >check-install.log 2>&1
grep -v '^ok' check-install.log
check "check-install.sh passes where systemd runs the units" grep -qx '== 0 failed' check-install.log

echo "== $failures failed"
exit $failures

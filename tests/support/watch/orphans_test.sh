#!/bin/sh
# A program whose children left its process group and session (as the
# servers and peers of a test do): once the watch has ended, none of them
# runs, whether the program passed, failed, crashed or hung at the limit.
# Usage: orphans_test.sh <kvtest_watch>
set -u
watch=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# end: what the program does once both children run; rc: the watch's status.
check() {
    name=$1 end=$2 want=$3
    : > "$dir/pids"
    # The limit leaves the program time to start both on a busy machine.
    "$watch" 8 /bin/sh -c '
        setsid sh -c "echo \$\$ >> $0/pids; exec sleep 177" &
        sh -c "set -m; sleep 178 & echo \$! >> $0/pids; wait" &
        while [ "$(wc -l < $0/pids)" -lt 2 ]; do sleep 0.05; done
        '"$end" "$dir"
    rc=$?
    if [ "$rc" -ne "$want" ]; then
        echo "FAIL: $name: the watch ended with $rc, not $want"
        failed=1
    fi
    count=$(wc -l < "$dir/pids" 2>/dev/null || echo 0)
    if [ "$count" -ne 2 ]; then
        echo "FAIL: $name: $count of the 2 children had started"
        failed=1
    fi
    for pid in $(cat "$dir/pids"); do
        if kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: $name: process $pid ($(tr '\0' ' ' < /proc/$pid/cmdline 2>/dev/null)) outlived the watch"
            kill -9 "$pid"
            failed=1
        fi
    done
}

check passes 'exit 0' 0
check fails 'exit 1' 1
check crashes 'kill -SEGV $$' 139
check hangs 'sleep 1000' 124
if [ "$failed" -eq 0 ]; then
    echo "PASS: the watch left none of the program's children, at each of its ends"
fi

#!/bin/sh
# A hung program whose children left its process group and session (as the
# servers and peers of a test do): once the watch has ended it at its limit,
# none of them runs. Usage: orphans_test.sh <kvtest_watch>
set -u
watch=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The limit leaves the program time to start both on a busy machine.
"$watch" 8 /bin/sh -c '
    setsid sh -c "echo \$\$ >> $0/pids; exec sleep 177" &
    sh -c "set -m; sleep 178 & echo \$! >> $0/pids; wait" &
    sleep 1000' "$dir"
rc=$?
if [ "$rc" -ne 124 ]; then
    echo "FAIL: the watch ended with $rc, not 124"
    exit 1
fi
count=$(wc -l < "$dir/pids" 2>/dev/null || echo 0)
if [ "$count" -ne 2 ]; then
    echo "FAIL: $count of the 2 children had started at the limit"
    exit 1
fi
for pid in $(cat "$dir/pids"); do
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: process $pid ($(cat /proc/$pid/cmdline 2>/dev/null | tr '\0' ' ')) outlived the watch"
        kill -9 "$pid"
        exit 1
    fi
done
echo "PASS: the watch left none of the hung program's children"

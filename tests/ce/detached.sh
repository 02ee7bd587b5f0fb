#!/bin/bash
# detached.sh BED TEST_EXE: a scheduler started by a program that then ends must not
# hold that program's output streams (a test runner would wait for it). The first
# step leaves a start pending, its streams on a pipe; the pipe must close when the
# step ends. The second step clears it again, whatever happened.
here="$(cd "$(dirname "$0")" && pwd)"
run="$here/../bed/bed-run"
log="$(mktemp)"
( set -o pipefail; "$run" "$1" "$2" --gtest_filter=DetachedScheduler.LeftPending 2>&1 | cat >"$log" ) &
step=$!
closed=0
start=$(date +%s%N)
for _ in $(seq 200); do
    if ! kill -0 "$step" 2>/dev/null; then
        closed=1
        break
    fi
    sleep 0.05
done
echo "pipe of the first step closed after $((($(date +%s%N) - start) / 1000000)) ms"
"$run" "$1" "$2" --gtest_filter=DetachedScheduler.Cleared
cleared=$?
wait "$step"
left=$?
cat "$log"
rm -f "$log"
if [ "$closed" != 1 ]; then
    echo "the scheduler kept the streams of the program that started it" >&2
    exit 1
fi
[ "$left" = 0 ] && [ "$cleared" = 0 ]

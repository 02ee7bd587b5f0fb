# shellcheck shell=bash
# A handheld comes up whatever crashed handhelds and X servers left behind: display
# locks of servers that no longer run are taken over (a live server's never), and a
# start after every process of the handheld was killed at once, or after its X
# server was killed under it, brings the desktop back by itself.
. "$(dirname "$0")/common.sh"

# shellcheck disable=SC2034 # hh_wine_procs reads it
WINEPREFIX="$HANDHELD_HOME/prefix"
windows() { exec_again "$bin/hhtool.exe" windows | tr -d '\r'; }
# up_with_harnel WHAT: start Harnel, and its window and the shell's bars are there.
up_with_harnel() {
    local out
    out="$("$hh" start Harnel 2>&1)"
    check "$1: start Harnel" "$?:$out" "0:"
    check "$1: the monitor and the navigation bar" \
        "$(windows | grep -cE '^(HARNEL hidden|HHTaskBar visible)')" 2
}

# A pid that runs no process, as a killed server leaves in its lock.
dead=$(($(cat /proc/sys/kernel/pid_max) - 1))
while [ -d "/proc/$dead" ]; do dead=$((dead - 1)); done
sleep 600 &
live=$!
# The lowest free display numbers: a live server's lock on the first, stale locks
# (one with its socket) on the next ones, as crashed servers leave them.
free=()
for n in $(seq 90 390); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || free+=("$n")
    [ ${#free[@]} -lt 4 ] || break
done
made=()
lock() { printf '%10d\n' "$2" >"/tmp/.X$1-lock" && made+=("/tmp/.X$1-lock"); }
lock "${free[0]}" "$live"
for n in "${free[@]:1}"; do lock "$n" "$dead"; done
mkdir -p /tmp/.X11-unix
: >"/tmp/.X11-unix/X${free[1]}" && made+=("/tmp/.X11-unix/X${free[1]}")
# At the end, what this test made goes, but not what a server has taken over since:
# the handhelds of other tests take over stale locks too, and their Xvfbs still run.
unmake() {
    local file pid
    for file in "${made[@]}"; do
        [ ! -S "$file" ] || continue
        if [[ "$file" == *-lock ]]; then
            pid="$(tr -d ' \n' <"$file" 2>/dev/null)"
            [ "$pid" = "$dead" ] || [ "$pid" = "$live" ] || continue
        fi
        rm -f "$file"
    done
}
trap 'kill "$live" 2>/dev/null; unmake; "$hh" stop' EXIT

setup
check "setup with stale display locks" "$?" 0
read -r display xvfb <"$HANDHELD_HOME/display"
check "the live server's lock is kept" "$(tr -d ' \n' <"/tmp/.X${free[0]}-lock")" "$live"
check "not the live server's number" "$([ "$display" != ":${free[0]}" ] && echo other)" other
# No stale lock is passed over: each one below the number taken was taken over, by
# this handheld or by another one starting beside it (other tests' handhelds run too).
passed=""
for n in "${free[@]:1}"; do
    [ "${display#:}" -gt "$n" ] || continue
    [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" != "$dead" ] || passed+=" :$n"
done
check "no stale lock passed over (took $display)" "${passed:-none}" none
for n in "${free[@]:1}"; do
    [ "$n" -lt "${display#:}" ] || continue
    pid="$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)"
    [ -z "$pid" ] || [ "$pid" != "$dead" ]
    check "the stale lock of :$n below it is taken over" "$?" 0
done
kill -0 "$xvfb" 2>/dev/null
check "its own Xvfb runs" "$?" 0
up_with_harnel "first"

# Every process of the handheld killed at once, as a crash or a kill -9 of its
# process group leaves it: the next start brings it all back.
for round in 1 2 3; do
    # shellcheck disable=SC2046 # the pids
    kill -KILL $(hh_wine_procs) 2>/dev/null
    hh_wait_until 10 eval '[ -z "$(hh_wine_procs)" ]'
    up_with_harnel "after kill $round"
done

# Its X server killed under it: a new display, the desktop and the shell on it.
read -r _ xvfb <"$HANDHELD_HOME/display"
kill -KILL "$xvfb"
hh_wait_until 10 eval '! kill -0 "$xvfb" 2>/dev/null'
up_with_harnel "after its X server was killed"

finish

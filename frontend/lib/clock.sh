# shellcheck shell=bash
# The handheld's own clock: set to another day and running N times faster, for a
# replayed day. Sourced by device.sh.
#
# Every process of the handheld (wineserver, desktop, scheduler, programs) must see
# the same time: Wine's timers, waits and sleeps run in wineserver and the programs
# alike. libfaketime gives each process its own clock that starts at the given moment
# when the process starts, unless FAKETIME_DONT_RESET is set and the process finds
# the shared memory of an earlier one (FAKETIME_SHARED): then all count from that
# one's start. A holder process keeps that shared memory for the clock's whole life;
# wrappers of the Wine commands in HOME/clock/bin, first on PATH (hh_env), start
# every Wine process on the clock, also the ones started by `exec wine`. Programs
# started by Wine programs inherit the environment. Nothing else of the front end
# (sleep, date, xdotool) runs on it.
#
# HOME/clock/holder  the holder's pid
# HOME/clock/shared  its FAKETIME_SHARED value
# HOME/clock/setting FAKETIME: "@YYYY-MM-DD hh:mm:ss xN"
# HOME/clock/bin/    wine, wineserver, winepath, wineboot on the clock

hh_clock_lib() {
    local f
    for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1 \
        /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1; do
        [ -f "$f" ] && echo "$f" && return 0
    done
    return 1
}

# hh_clock_live HOME: a clock runs for the handheld in HOME.
hh_clock_live() {
    local pid
    read -r pid 2>/dev/null <"$1/clock/holder" || return 1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
        grep -qzx 'FAKETIME_DONT_RESET=1' "/proc/$pid/environ" 2>/dev/null
}

# hh_clock_start START SPEED: a clock that shows START ("YYYY-MM-DD hh:mm:ss", local
# time) now and runs SPEED (a whole number) times faster than the host's.
hh_clock_start() {
    local dir="$HANDHELD_HOME/clock" lib name real
    lib="$(hh_clock_lib)" || {
        echo "handheld: libfaketime is not installed (scripts/deps installs it)" >&2
        return 1
    }
    hh_clock_end
    mkdir -p "$dir/bin" || return 1
    local setting="@$1 x$2"
    # The holder: the first process on the clock, so its shared memory is the clock's.
    # It writes the name of that memory and stays; its image is then sleep's.
    # shellcheck disable=SC2016 # the holder's own variables, expanded by the holder
    setsid env LD_PRELOAD="$lib" FAKETIME="$setting" FAKETIME_DONT_RESET=1 NO_FAKE_STAT=1 \
        bash -c 'printf "%s\n" "$FAKETIME_SHARED" >"$1.new" && mv -f "$1.new" "$1" &&
                 exec sleep infinity' holder "$dir/shared" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/holder"
    local _
    for _ in $(seq $((50 * $(hh_scale)))); do
        [ -s "$dir/shared" ] && break
        sleep 0.1
    done
    local shared
    read -r shared <"$dir/shared" 2>/dev/null
    if [ -z "$shared" ]; then
        echo "handheld: the clock did not start" >&2
        hh_clock_end
        return 1
    fi
    echo "$setting" >"$dir/setting"
    # File times stay the host's (NO_FAKE_STAT): Wine compares them to decide whether
    # the prefix needs an update, and the front end compares them to install programs.
    for name in wine wineserver winepath wineboot; do
        real="$(PATH="${PATH//$dir\/bin:/}" command -v "$name")" || continue
        cat >"$dir/bin/$name" <<EOF
#!/bin/sh
LD_PRELOAD="$lib\${LD_PRELOAD:+:\$LD_PRELOAD}" FAKETIME='$setting' FAKETIME_DONT_RESET=1 \\
FAKETIME_SHARED='$shared' NO_FAKE_STAT=1 exec '$real' "\$@"
EOF
        chmod +x "$dir/bin/$name"
    done
    export PATH="$dir/bin:${PATH//$dir\/bin:/}"
}

# hh_clock_end: the handheld back on the host's clock. What runs on the replay clock
# keeps it until it ends (the caller ends the Wine side first).
hh_clock_end() {
    local dir="$HANDHELD_HOME/clock" pid shared
    [ -d "$dir" ] || return 0
    read -r pid 2>/dev/null <"$dir/holder"
    read -r shared 2>/dev/null <"$dir/shared"
    if [ -n "$pid" ] && grep -qzx 'FAKETIME_DONT_RESET=1' "/proc/$pid/environ" 2>/dev/null; then
        kill "$pid" 2>/dev/null
    fi
    # Killed, the holder leaves its semaphore and shared memory behind.
    local sem shm
    read -r sem shm <<<"$shared"
    [[ "$sem" == /faketime_sem_* ]] && rm -f "/dev/shm/sem.${sem#/}"
    [[ "$shm" == /faketime_shm_* ]] && rm -f "/dev/shm/${shm#/}"
    rm -rf "$dir"
    export PATH="${PATH//$dir\/bin:/}"
}

# hh_clock_now: the handheld's time now, seconds since the epoch with a fraction.
hh_clock_now() {
    local dir="$HANDHELD_HOME/clock"
    if hh_clock_live "$HANDHELD_HOME"; then
        LD_PRELOAD="$(hh_clock_lib)" FAKETIME="$(cat "$dir/setting")" FAKETIME_DONT_RESET=1 \
            FAKETIME_SHARED="$(cat "$dir/shared")" date +%s.%N
    else
        date +%s.%N
    fi
}

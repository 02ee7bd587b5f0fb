# shellcheck shell=bash
# shellcheck disable=SC2154 # programs_dir, programs_win and the rest: set by handheld
# A recorded day replayed on the handheld:
#   handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
# Sourced by `handheld`; uses core.sh (need_handheld, up, start_program, tool, die).
#
# The trace, one line each, `#` starts a comment, blank lines are skipped, a byte-order
# mark and CR LF are taken (read by the native hhtrace, frontend/trace):
#   start 2024-05-06 06:30      the moment that offset 0:00 stands for (local time;
#                               optional, first; without it: now)
#   0:00 0x5678 0x1234          from that offset on (H:MM or H:MM:SS) the radio
#   7:10 none                   reports that cell (LAC CELLID, 0-65535) or none,
#                               silent, down
#
# The replay restarts the handheld's programs on a clock of its own (clock.sh) that
# runs N times faster and reaches the day's start once the monitor runs, starts the
# monitor, feeds the radio each line at its moment of that clock and, a little after
# the last one, ends the monitor and puts the handheld back on the host's clock. The
# 12-second poll timer and the 15-minute wake-ups run on the handheld's clock, as on
# the device; so do the times of the records.
#
# A day may be replayed in pieces, so that the user can use the monitor between them:
# --until T ends the piece at T (the lines before T fed), --from T begins one at T (the
# lines from T on fed; none before the first of them, as at the start of every replay).
# The radio reports no cell until then, so a restarted monitor logs nothing twice:
# --until T and then --from T log what the whole day logs.

replay_usage() { usage_of radio_replay; }

# The clock starts this many real seconds (times the speed) before the piece: the
# handheld is up with its monitor after about 3, and the monitor then gets the settle
# time to finish starting (and the caller time for what it does on "replaying") before
# the first line. One that comes up later, on a busy machine, is brought up again with
# twice the lead, up to the most, so that the piece never starts before the monitor is
# ready (its radio says none until then: nothing is logged).
replay_lead_s=6
replay_settle_s=2
replay_max_lead_s=96
replay_default_speed=240
replay_max_speed=1000

# hh_radio_feed LINE: what the simulated radio reports from its next request on.
hh_radio_feed() {
    local feed="$WINEPREFIX/drive_c/windows/ce/radio.txt"
    mkdir -p "$(dirname "$feed")" &&
        printf '%s\n' "$1" >"$feed.new.$$" && mv -f "$feed.new.$$" "$feed"
}

# replay_offset TEXT: the seconds of an offset H:MM or H:MM:SS; false for anything else.
replay_offset() {
    [[ "$1" =~ ^([0-9]{1,3}):([0-5][0-9])(:([0-5][0-9]))?$ ]] || return 1
    echo $((10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[4]:-0}))
}

# replay_reader: the native trace reader (frontend/trace), built in the native build
# tree when it is missing or older than its sources.
replay_reader() {
    local dir="${HANDHELD_NATIVE_BUILD:-$root/build/native}"
    local exe="$dir/bin/hhtrace"
    if [ -x "$exe" ] && [ -z "$(find "$root/frontend/trace" -newer "$exe" -print -quit)" ]; then
        echo "$exe"
        return 0
    fi
    mkdir -p "$dir" || return 1
    echo "handheld: building the trace reader in $dir" >&2
    # Replays of other handhelds may want it at the same moment.
    # shellcheck disable=SC2016 # the inner script's own arguments
    flock "$dir" bash -c '
        [ -f "$2/CMakeCache.txt" ] || cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo
        cmake --build "$2" --target hhtrace' build "$root" "$dir" >"$dir/hhtrace-build.log" 2>&1 ||
        {
            echo "handheld: the trace reader did not build (see $dir/hhtrace-build.log)" >&2
            return 1
        }
    echo "$exe"
}

# replay_parse FILE FROM [UNTIL]: the lines of the trace from offset FROM on and before
# UNTIL (seconds) into replay_start (epoch seconds, empty without a start line),
# replay_at (offsets in seconds) and replay_feed (feed lines). Every bad line of the
# whole trace is reported; false if any.
replay_parse() {
    local reader out line
    reader="$(replay_reader)" || return 1
    out="$("$reader" "$1" "$2" ${3:+"$3"})" || return 1
    replay_start="" replay_at=() replay_feed=()
    local -a lines
    mapfile -t lines <<<"$out"
    line="${lines[0]#start }"
    [ "$line" = - ] || replay_start="$line"
    for line in "${lines[@]:1}"; do
        [ -n "$line" ] || continue
        replay_at+=("${line%% *}")
        replay_feed+=("${line#* }")
    done
}

# replay_anchor: the handheld's clock and the host's taken at one moment, in
# microseconds, so that each line's moment is reckoned without asking the clock again
# (it runs replay_speed times as fast as the host's).
replay_anchor() {
    local clock
    clock="$(hh_clock_now)"
    replay_anchor_real="${EPOCHREALTIME//[!0-9]/}"
    replay_anchor_clock="${clock%.*}${clock#*.}"
    replay_anchor_clock="${replay_anchor_clock:0:${#replay_anchor_clock}-3}"
}

# replay_sleep_until EPOCH: until the handheld's clock shows EPOCH.
replay_sleep_until() {
    local due wait
    due=$((replay_anchor_real + ($1 * 1000000 - replay_anchor_clock) / replay_speed))
    wait=$((due - ${EPOCHREALTIME//[!0-9]/}))
    [ $wait -gt 0 ] || return 0
    # In the background, so that a signal ends the wait at once.
    sleep "$(printf '%d.%06d' $((wait / 1000000)) $((wait % 1000000)))" &
    replay_sleeper=$!
    wait "$replay_sleeper"
    replay_sleeper=""
}

# The files the programs write during a replay carry the replay's clock, as the
# device's files carry the device's: the host stamps them with its own time (the
# handheld's clock is libfaketime's, and file times stay the host's, NO_FAKE_STAT), so
# when a piece ends each file of the data folder and of the storage's root written
# during it is dated at the moment of the replay's clock at which it was written. A
# file written between the pieces `--until T` and `--from T` (the places named at
# lunch) is dated T, where the day stood meanwhile.

# replay_stamp_start: the clock's anchor for dating the piece's files, taken once the
# handheld is up on the piece's clock. The host's time is read before the clock's, so
# that a file's time is never reckoned earlier than it was (its last record is never
# later than the file).
replay_stamp_start() {
    local real="${EPOCHREALTIME//[!0-9]/}" clock
    clock="$(hh_clock_now)" || return 1
    replay_stamp_real="$real"
    clock="${clock%.*}${clock#*.}"
    replay_stamp_clock="${clock:0:${#clock}-3}"
}

# replay_stamp_files SINCE FUNCTION: FUNCTION MTIME_US gives the new time (epoch
# microseconds) of each file of the stamped folders last written after SINCE (epoch
# microseconds).
replay_stamp_files() {
    local since="$1" dir file mtime at
    for dir in "${replay_stamp_dirs[@]}"; do
        [ -d "$dir" ] || continue
        while IFS= read -r -d '' file; do
            mtime="$(stat -c %.6Y "$file" 2>/dev/null)" || continue
            mtime="${mtime//[!0-9]/}"
            [ "$mtime" -gt "$since" ] || continue
            at="$("$2" "$mtime")"
            touch -m -d "@$((at / 1000000)).$(printf '%06d' $((at % 1000000)))" "$file"
        done < <(find "$dir" -maxdepth 1 -type f -print0)
    done
}

# replay_clock_at MTIME_US: the replay's clock when the host's showed MTIME_US.
replay_clock_at() {
    echo $((replay_stamp_clock + ($1 - replay_stamp_real) * replay_speed))
}
# replay_paused_at MTIME_US: the moment the day stood at between two pieces.
replay_paused_at() {
    echo $((replay_paused_clock * 1000000))
}

# replay_date_pause: the folders whose files are dated; those written since the piece
# before this one ended by --until, when this piece goes on from there, dated at this
# piece's start.
replay_date_pause() {
    local paused="$HANDHELD_HOME/replay.paused" real day
    replay_stamp_dirs=("$(data_folder)" "$WINEPREFIX/drive_c")
    [ -f "$paused" ] || return 0
    read -r real day <"$paused"
    rm -f "$paused"
    [ -n "$replay_from" ] && [[ "$real" =~ ^[0-9]+$ && "$day" =~ ^[0-9]+$ ]] || return 0
    [ $((replay_start + replay_from_s)) -ge "$day" ] || return 0
    replay_paused_clock=$((replay_start + replay_from_s))
    replay_stamp_files "$real" replay_paused_at
}

# replay_end: the monitor of the replay ended, its wake-up forgotten, the handheld back
# on the host's clock, and what the programs wrote meanwhile dated by the replay's clock.
# Its pid stays in HOME/replay.pid until it has ended: a stop meanwhile waits for it,
# and the handheld stays down after both.
replay_end() {
    trap - EXIT INT
    trap 'replay_stopped=1' TERM
    [ -z "${replay_sleeper:-}" ] || kill "$replay_sleeper" 2>/dev/null
    # Ended by `handheld stop`, which ends the rest; the handheld stays down.
    if [ -n "${replay_stopped:-}" ]; then
        replay_forget_wakeup
        replay_stamp
        rm -f "$HANDHELD_HOME/replay.pid"
        return 0
    fi
    replay_down
    replay_stamp
    [ -n "${replay_stopped:-}" ] || up
    rm -f "$HANDHELD_HOME/replay.pid"
}

# replay_stamp: the piece's files dated (once its programs have ended); a piece ended by
# --until leaves where the day stood for the next.
replay_stamp() {
    [ -n "${replay_stamp_real:-}" ] || return 0
    replay_stamp_files "$replay_stamp_real" replay_clock_at
    if [ -n "${replay_until_s:-}" ] && [ -n "${replay_end_at:-}" ]; then
        echo "${EPOCHREALTIME//[!0-9]/} $replay_end_at" >"$HANDHELD_HOME/replay.paused"
    fi
}

# replay_forget_wakeup: the monitor was ended without cancelling its wake-up, which the
# host's clock would find due at once.
replay_forget_wakeup() {
    local f
    for f in "$WINEPREFIX/drive_c/windows/ce/runat/"*.txt; do
        [ -f "$f" ] && grep -qi '\\Harnel\.exe' "$f" && rm -f "$f"
    done
}

# replay_down: the Wine side of the replay ended, the monitor's wake-up forgotten, the
# handheld on the host's clock.
replay_down() {
    hh_wine_end
    replay_forget_wakeup
    hh_clock_end
    hh_env "$HANDHELD_HOME"
}

# replay_options ARGS: the command line into replay_trace, replay_speed, replay_from and
# replay_until as given, and replay_from_s and replay_until_s (seconds of the trace;
# replay_until_s empty: to the trace's end).
replay_options() {
    replay_trace="" replay_speed="$replay_default_speed" replay_from="" replay_until=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --speed | --from | --until)
                [ $# -ge 2 ] || replay_usage
                case "$1" in
                    --speed) replay_speed="$2" ;;
                    --from) replay_from="$2" ;;
                    *) replay_until="$2" ;;
                esac
                shift
                ;;
            --speed=*) replay_speed="${1#*=}" ;;
            --from=*) replay_from="${1#*=}" ;;
            --until=*) replay_until="${1#*=}" ;;
            -*) replay_usage ;;
            *)
                [ -z "$replay_trace" ] || replay_usage
                replay_trace="$1"
                ;;
        esac
        shift
    done
    [ -n "$replay_trace" ] || replay_usage
    [[ "$replay_speed" =~ ^[1-9][0-9]*$ ]] && [ ${#replay_speed} -le 4 ] &&
        [ "$replay_speed" -le $replay_max_speed ] ||
        die "the speed is a whole number from 1 to $replay_max_speed"
    replay_from_s=0 replay_until_s=""
    if [ -n "$replay_from" ]; then
        replay_from_s="$(replay_offset "$replay_from")" ||
            die "--from wants an offset of the trace: H:MM or H:MM:SS"
    fi
    if [ -n "$replay_until" ]; then
        replay_until_s="$(replay_offset "$replay_until")" ||
            die "--until wants an offset of the trace: H:MM or H:MM:SS"
        [ "$replay_until_s" -gt "$replay_from_s" ] ||
            die "--until $replay_until is not later than the piece's start"
    fi
}

# replay_up: the handheld restarted on the replay's clock with the monitor up, the
# clock a lead before the piece's start; brought up again with twice the lead while
# it came up too late for it.
replay_up() {
    local speed=$replay_speed lead=$replay_lead_s ready_s
    local piece=$((replay_start + replay_from_s))
    while :; do
        hh_clock_start "$(date -d "@$((piece - lead * speed))" '+%F %T')" "$speed" ||
            die "the handheld's clock could not be set"
        trap replay_end EXIT
        trap 'exit 130' INT
        trap 'replay_stopped=1; echo "handheld: the replay was stopped" >&2; exit 143' TERM
        ready_s=$SECONDS
        up
        start_program Harnel
        replay_anchor
        [ $((replay_anchor_clock / 1000000 + replay_settle_s * speed)) -ge $piece ] || break
        [ $((lead * 2)) -le $replay_max_lead_s ] ||
            die "the handheld came up $((SECONDS - ready_s)) s after its clock started, too late for the longest lead ($lead s)"
        echo "handheld: the handheld came up $((SECONDS - ready_s)) s after its clock started, too late for a lead of $lead s: again with $((lead * 2)) s" >&2
        trap - EXIT INT TERM
        replay_down
        lead=$((lead * 2))
    done
}

# replay_lines: each line of the piece fed at its moment, then its end awaited: a
# minute of the handheld's clock after the last line (two real seconds at least, for
# it to be polled and logged), or where the piece was told to end. Its end into
# replay_end_at.
replay_lines() {
    replay_anchor
    local at i linger=60
    for i in "${!replay_at[@]}"; do
        at=$((replay_start + replay_at[i]))
        replay_sleep_until "$at"
        hh_radio_feed "${replay_feed[i]}" || die "could not write the radio feed"
        printf '%(%F %T)T  %s\n' "$at" "${replay_feed[i]}"
    done
    [ $linger -ge $((2 * replay_speed)) ] || linger=$((2 * replay_speed))
    replay_end_at=$((at + linger))
    [ -z "$replay_until_s" ] || replay_end_at=$((replay_start + replay_until_s))
    replay_sleep_until $replay_end_at
}

# replay_runs PID: PID is a replay of a handheld.
replay_runs() {
    local args
    args="$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")"
    [[ "$args" == *handheld\ radio\ replay\ * ]]
}

# replay_claim: this replay the handheld's only one, its pid in HOME/replay.pid; fails
# when another replay has claimed it or runs its clock. Two starts at once check and
# claim one after the other.
replay_claim() {
    (
        flock -w "$(hh_scale)0" 9 || exit 1
        local pid
        if read -r pid 2>/dev/null <"$HANDHELD_HOME/replay.pid" && [[ "$pid" =~ ^[0-9]+$ ]] &&
            [ "$pid" != $$ ] && replay_runs "$pid"; then
            exit 1
        fi
        ! hh_clock_live "$HANDHELD_HOME" || exit 1
        echo $$ >"$HANDHELD_HOME/replay.pid.new" && mv -f "$HANDHELD_HOME/replay.pid.new" "$HANDHELD_HOME/replay.pid"
    ) 9>"$HANDHELD_HOME/replay.lock"
}

replay() {
    replay_options "$@"
    local trace="$replay_trace" from="$replay_from" until="$replay_until"
    [ -f "$trace" ] && [ -r "$trace" ] || die "cannot read $trace"
    # The piece: the lines from its start on and before its end.
    replay_parse "$trace" "$replay_from_s" "$replay_until_s" || exit 1
    [ ${#replay_at[@]} -gt 0 ] || die "$trace: no radio lines from ${from:-0:00}${until:+ until $until}"
    need_handheld
    replay_claim || die "a replay runs on this handheld already"
    hh_clock_lib >/dev/null || die "libfaketime is not installed (scripts/deps installs it)"
    [ -n "$replay_start" ] || replay_start="$(date +%s)"

    # No cell until the first line: the monitor logs nothing before the day.
    install_programs
    replay_date_pause
    hh_radio_feed none || die "could not write the radio feed"
    hh_wine_end
    replay_up
    replay_stamp_start || die "the handheld's clock could not be read"

    echo "handheld: replaying $trace from $(date -d "@$((replay_start + replay_from_s))" '+%F %R'), $replay_speed times faster"
    replay_lines
    replay_end
    echo "handheld: replayed to $(date -d "@$replay_end_at" '+%F %T'); the monitor has ended"
}

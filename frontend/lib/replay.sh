# A recorded day replayed on the handheld:
#   handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
# Sourced by `handheld`; uses its functions (number, need_handheld, up, tool, die).
#
# The trace, one line each, `#` starts a comment, blank lines are skipped:
#   start 2024-05-06 06:30      the moment that offset 0:00 stands for (local time;
#                               optional, first; without it: now)
#   0:00 0x5678 0x1234          from that offset on (H:MM or H:MM:SS) the radio
#   7:10 none                   reports that cell (LAC CELLID) or none, silent, down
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

replay_usage() {
    echo "usage: handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]" >&2
    exit 2
}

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
    { [ -d "${feed%/*}" ] || mkdir -p "${feed%/*}"; } &&
        printf '%s\n' "$1" >"$feed.new.$$" && mv -f "$feed.new.$$" "$feed"
}

# replay_offset TEXT: the seconds of an offset H:MM or H:MM:SS; false for anything else.
replay_offset() {
    [[ "$1" =~ ^([0-9]{1,3}):([0-5][0-9])(:([0-5][0-9]))?$ ]] || return 1
    echo $((10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[4]:-0}))
}

# replay_parse FILE: the trace into replay_start (epoch seconds), replay_at (offsets in
# seconds) and replay_feed (feed lines). Every bad line is reported; false if any.
replay_parse() {
    local file="$1" n=0 bad=0 line words off last=-1 lac cell
    replay_start="" replay_at=() replay_feed=()
    local start_line=""
    # error LINE TEXT
    error() {
        echo "handheld: $file:$1: $2" >&2
        bad=1
    }
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        line="${line%$'\r'}"
        line="${line%%#*}"
        read -r -a words <<<"$line"
        [ ${#words[@]} -gt 0 ] || continue
        if [ "${words[0]}" = start ]; then
            if [ -n "$start_line" ]; then
                error $n "a second start line (the first is line $start_line)"
            elif [ ${#replay_at[@]} -gt 0 ]; then
                error $n "the start line must come before the first radio line"
            elif [ ${#words[@]} -ne 3 ] || ! [[ "${words[1]}" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ &&
                "${words[2]}" =~ ^[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?$ ]] ||
                ! replay_start="$(date -d "${words[1]} ${words[2]}" +%s 2>/dev/null)"; then
                error $n "start wants a local date and time: start YYYY-MM-DD HH:MM[:SS]"
                replay_start=""
            fi
            start_line=$n
            continue
        fi
        if ! off="$(replay_offset "${words[0]}")"; then
            error $n "'${words[0]}' is no offset (H:MM or H:MM:SS) and no start line"
            continue
        fi
        if [ $off -le $last ]; then
            error $n "offset ${words[0]} is not later than the line before it"
            continue
        fi
        case "${#words[@]}:${words[1]:-}" in
            2:none | 2:silent | 2:down) line="${words[1]}" ;;
            3:*)
                if lac="$(number "${words[1]}")" && cell="$(number "${words[2]}")"; then
                    line="$lac $cell"
                else
                    error $n "LAC and CELLID are numbers from 0 to 4294967295 (decimal or 0x-hex)"
                    continue
                fi
                ;;
            *)
                error $n "after the offset: LAC CELLID, none, silent or down"
                continue
                ;;
        esac
        last=$off
        replay_at+=("$off")
        replay_feed+=("$line")
    done <"$file"
    unset -f error
    if [ $bad -eq 0 ] && [ ${#replay_at[@]} -eq 0 ]; then
        echo "handheld: $file: no radio lines" >&2
        bad=1
    fi
    [ $bad -eq 0 ]
}

# replay_sync: a reading of the handheld's clock, replay_clock_us, and a host time no
# earlier than it was taken, replay_host_us (microseconds since the epoch); the best of
# a few readings. Waits are reckoned from them without starting a process, so that
# each line comes a few milliseconds after its moment at most, whatever the load: at
# 240 times faster a late second is four minutes.
replay_sync() {
    local lib setting shared i before after now best=""
    lib="$(hh_clock_lib)" && read -r setting <"$HANDHELD_HOME/clock/setting" &&
        read -r shared <"$HANDHELD_HOME/clock/shared" || return 1
    for i in 1 2 3; do
        before="${EPOCHREALTIME//[!0-9]/}"
        now="$(LD_PRELOAD="$lib" FAKETIME="$setting" FAKETIME_DONT_RESET=1 FAKETIME_SHARED="$shared" \
            date +%s.%N)" || return 1
        after="${EPOCHREALTIME//[!0-9]/}"
        if [ -z "$best" ] || [ $((after - before)) -lt "$best" ]; then
            best=$((after - before))
            replay_host_us=$after
            now="${now%???}" # nanoseconds to microseconds
            replay_clock_us="${now//[!0-9]/}"
        fi
    done
}

# replay_sleep_until EPOCH: until the handheld's clock shows EPOCH.
replay_sleep_until() {
    local wait=$((replay_host_us + ($1 * 1000000 - replay_clock_us) / replay_speed - ${EPOCHREALTIME//[!0-9]/})) us
    [ $wait -gt 0 ] || return 0
    printf -v us %06d $((wait % 1000000))
    sleep "$((wait / 1000000)).$us"
}

# replay_down: the Wine side of the replay ended, the monitor's wake-up forgotten, the
# handheld on the host's clock.
replay_down() {
    hh_wine_end
    # The monitor was ended without cancelling its wake-up, which the host's clock
    # would find due at once.
    local f
    for f in "$WINEPREFIX/drive_c/windows/ce/runat/"*.txt; do
        [ -f "$f" ] && grep -qi '\\Harnel\.exe' "$f" && rm -f "$f"
    done
    hh_clock_end
    hh_env "$HANDHELD_HOME"
}

# replay_end: the handheld back up on the host's clock.
replay_end() {
    trap - EXIT INT TERM
    replay_down
    up
}

replay() {
    local trace="" speed="$replay_default_speed" from="" until=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --speed | --from | --until)
                [ $# -ge 2 ] || replay_usage
                case "$1" in
                    --speed) speed="$2" ;;
                    --from) from="$2" ;;
                    *) until="$2" ;;
                esac
                shift
                ;;
            --speed=*) speed="${1#*=}" ;;
            --from=*) from="${1#*=}" ;;
            --until=*) until="${1#*=}" ;;
            -*) replay_usage ;;
            *)
                [ -z "$trace" ] || replay_usage
                trace="$1"
                ;;
        esac
        shift
    done
    [ -n "$trace" ] || replay_usage
    [[ "$speed" =~ ^[1-9][0-9]*$ ]] && [ ${#speed} -le 4 ] && [ "$speed" -le $replay_max_speed ] ||
        die "the speed is a whole number from 1 to $replay_max_speed"
    local from_s=0 until_s=""
    if [ -n "$from" ]; then
        from_s="$(replay_offset "$from")" || die "--from wants an offset of the trace: H:MM or H:MM:SS"
    fi
    if [ -n "$until" ]; then
        until_s="$(replay_offset "$until")" || die "--until wants an offset of the trace: H:MM or H:MM:SS"
        [ "$until_s" -gt "$from_s" ] || die "--until $until is not later than the piece's start"
    fi
    [ -f "$trace" ] && [ -r "$trace" ] || die "cannot read $trace"
    replay_parse "$trace" || exit 1
    # The piece: the lines from its start on and before its end.
    local i piece_at=() piece_feed=()
    for i in "${!replay_at[@]}"; do
        [ "${replay_at[i]}" -ge "$from_s" ] || continue
        [ -z "$until_s" ] || [ "${replay_at[i]}" -lt "$until_s" ] || continue
        piece_at+=("${replay_at[i]}")
        piece_feed+=("${replay_feed[i]}")
    done
    [ ${#piece_at[@]} -gt 0 ] || die "$trace: no radio lines from ${from:-0:00}${until:+ until $until}"
    replay_at=("${piece_at[@]}") replay_feed=("${piece_feed[@]}")
    need_handheld
    ! hh_clock_live "$HANDHELD_HOME" || die "a replay runs on this handheld already"
    hh_clock_lib >/dev/null || die "libfaketime is not installed (scripts/deps installs it)"
    [ -n "$replay_start" ] || replay_start="$(date +%s)"
    replay_speed="$speed"

    # No cell until the first line: the monitor logs nothing before the day.
    install_programs
    hh_radio_feed none || die "could not write the radio feed"
    hh_wine_end
    local lead=$replay_lead_s ready_s
    while :; do
        hh_clock_start "$(date -d "@$((replay_start + from_s - lead * speed))" '+%F %T')" "$speed" ||
            die "the handheld's clock could not be set"
        trap replay_end EXIT
        trap 'exit 130' INT TERM
        ready_s=$SECONDS
        up
        [ -f "$programs_dir/Harnel.exe" ] || die "Harnel is not installed (build it, then: handheld setup)"
        mkdir -p "$HANDHELD_HOME/logs"
        (
            cd "$programs_dir" &&
                exec setsid wine "$programs_win\\Harnel.exe" </dev/null >>"$HANDHELD_HOME/logs/Harnel.log" 2>&1
        ) &
        # It is ended with the replay's Wine side, which is no news to report.
        disown $!
        local until=$((SECONDS + 30))
        until tool wait HARNEL 0; do
            [ $SECONDS -lt $until ] || die "Harnel has no window after 30 s"
            sleep 0.2
        done
        replay_sync || die "the handheld's clock cannot be read"
        [ $((replay_clock_us / 1000000 + replay_settle_s * speed)) -ge $((replay_start + from_s)) ] || break
        [ $((lead * 2)) -le $replay_max_lead_s ] ||
            die "the handheld came up $((SECONDS - ready_s)) s after its clock started, too late for the longest lead ($lead s)"
        echo "handheld: the handheld came up $((SECONDS - ready_s)) s after its clock started, too late for a lead of $lead s: again with $((lead * 2)) s" >&2
        trap - EXIT INT TERM
        replay_down
        lead=$((lead * 2))
    done

    echo "handheld: replaying $trace from $(date -d "@$((replay_start + from_s))" '+%F %R'), $speed times faster"
    local at
    for i in "${!replay_at[@]}"; do
        at=$((replay_start + replay_at[i]))
        replay_sleep_until "$at"
        hh_radio_feed "${replay_feed[i]}" || die "could not write the radio feed"
        echo "$(date -d "@$at" '+%F %T')  ${replay_feed[i]}"
    done
    # Time for the last change to be polled and logged: a minute of the handheld's
    # clock, and two real seconds at least; a piece ends where it was told to.
    local end linger=60
    [ $linger -ge $((2 * speed)) ] || linger=$((2 * speed))
    end=$((at + linger))
    [ -z "$until_s" ] || end=$((replay_start + until_s))
    replay_sleep_until $end
    replay_end
    echo "handheld: replayed to $(date -d "@$end" '+%F %T'); the monitor has ended"
}

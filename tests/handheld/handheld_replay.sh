# shellcheck shell=bash
# A recorded night replayed on a handheld, with place shortcuts made by `handheld link`:
# bad traces feed nothing, the records carry the trace's times (across midnight into a
# weekend) also when the night is replayed in two pieces, the monitor's shell opens the
# shortcuts and they start their program.
. "$(dirname "$0")/common.sh"

setup
check "setup" "$?" 0
root="$("$hh" path root)"
data="$("$hh" path appdata)/Brindlow"
feed="$root/windows/ce/radio.txt"
windows() { exec_again "$bin/hhtool.exe" windows | tr -d '\r'; }

# Wrong use: its usage line or error, exit 2 or 1; nothing runs, nothing is fed.
"$hh" radio 0x1111 0x2222
printf '0:00 1 2\n' >"$work/good.trace"
while IFS='|' read -r args code message; do
    out="$(eval "\"\$hh\" $args" 2>&1 >/dev/null)"
    check "$args" "$?:$out" "$code:$message"
done <<EOF
radio replay|2|usage: handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
radio replay "$work/good.trace" --speed|2|usage: handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
radio replay "$work/good.trace" extra|2|usage: handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
radio replay "$work/good.trace" --speed 0|1|handheld: the speed is a whole number from 1 to 1000
radio replay "$work/good.trace" --speed=2x|1|handheld: the speed is a whole number from 1 to 1000
radio replay "$work/missing.trace"|1|handheld: cannot read $work/missing.trace
radio replay "$work/good.trace" --until|2|usage: handheld radio replay TRACE [--speed N] [--from OFFSET] [--until OFFSET]
radio replay "$work/good.trace" --from 1:2|1|handheld: --from wants an offset of the trace: H:MM or H:MM:SS
radio replay "$work/good.trace" --until=0:60|1|handheld: --until wants an offset of the trace: H:MM or H:MM:SS
radio replay "$work/good.trace" --from 0:10 --until 0:10|1|handheld: --until 0:10 is not later than the piece's start
radio replay "$work/good.trace" --from 0:00:01 --until 0:20|1|handheld: $work/good.trace: no radio lines from 0:00:01 until 0:20
link in_A.lnk|2|usage: handheld link NAME TARGET [ARG...]
link sub/in_A.lnk "$bin/hhnote.exe"|1|handheld: the link's name is a file name: no folder, no ':'
link in_A.lnk "$work/missing.exe"|1|handheld: no program $work/missing.exe
link in_A.lnk 'C:\\no\\such.exe'|1|handheld: no program C:\\no\\such.exe
EOF

# Every bad line of a trace is named; the radio keeps what it had.
cat >"$work/bad.trace" <<'EOF'
# comments and blank lines are fine

0:00 0x5678 0x1234
0:10 none
0:05 silent
1:2 down
0:20 0x5678
0:30 0x100000000 1
0:40 off
start 2024-05-06 07:00
EOF
# A control sequence in a bad line reaches the terminal as text.
printf '\033]0;title\007 1 2\n' >>"$work/bad.trace"
cat >"$work/bad-start.trace" <<'EOF'
start 2024-13-01 07:00
start 2024-05-06 07:00
0:00 none
EOF
printf '# nothing\n\n' >"$work/empty.trace"
out="$("$hh" radio replay "$work/bad.trace" 2>&1)"
check "bad lines: exit code and errors" "$?:$out" "1:handheld: $work/bad.trace:5: offset 0:05 is not later than the line before it (0:10)
handheld: $work/bad.trace:6: '1:2' is no offset (H:MM or H:MM:SS) and no start line
handheld: $work/bad.trace:7: '0x5678' after the offset: LAC CELLID, none, silent or down
handheld: $work/bad.trace:8: LAC '0x100000000' is no number from 0 to 65535 (decimal or 0x-hex)
handheld: $work/bad.trace:9: 'off' after the offset: LAC CELLID, none, silent or down
handheld: $work/bad.trace:10: the start line must come before the first radio line
handheld: $work/bad.trace:11: '\\x1B]0;title\\x07' is no offset (H:MM or H:MM:SS) and no start line"
out="$("$hh" radio replay "$work/bad-start.trace" 2>&1)"
check "bad start lines" "$?:$out" "1:handheld: $work/bad-start.trace:1: '2024-13-01 07:00' is no local date and time: start YYYY-MM-DD HH:MM[:SS]
handheld: $work/bad-start.trace:2: a second start line (the first is line 1)"
out="$("$hh" radio replay "$work/empty.trace" 2>&1)"
check "a trace without radio lines" "$?:$out" "1:handheld: $work/empty.trace: no radio lines"
check "the feed is untouched" "$(cat "$feed")" "4369 8738"
check "no monitor was started" "$(windows | grep -c '^HARNEL ')" 0
check "no history" "$(test -e "$data/cells.dat"; echo $?)" 1

# Shortcuts for the place Дом, by a host path and by a device path, with arguments.
out="$("$hh" link in_Дом "$bin/hhnote.exe" 'C:\notes.txt' in_Дом 2>&1)"
check "link in_Дом" "$?:$out" "0:$data/in_Дом.lnk"
cp "$bin/hhnote.exe" "$root/hhnote.exe"
out="$("$hh" link out_Дом.lnk 'C:\hhnote.exe' 'C:\notes.txt' 'out of Дом' 2>&1)"
check "link out_Дом.lnk" "$?:$out" "0:$data/out_Дом.lnk"
# Arguments reach the program as given: inner quotes, a trailing backslash, an empty one.
# shellcheck disable=SC1003 # device paths: the backslashes are meant
out="$("$hh" link args "$bin/hhnote.exe" 'C:\args.txt' 'say "hi"' 'C:\a dir\' '' 'a\\"b' next 2>&1)"
check "link args" "$?:$out" "0:$data/args.lnk"
# Opened by the shell as the monitor opens it, by its device path.
appdata_win="$(exec_again "$bin/hhtool.exe" folder 26 | tr -d '\r')"
exec_again "$bin/hhtool.exe" open "$appdata_win\\Brindlow\\args.lnk"
check "the link opened" "$?" 0
hh_wait_until 10 test -s "$root/args.txt"
check "the link's arguments" "$(cut -c21- "$root/args.txt")" 'say "hi" C:\a dir\  a\\"b next'
# places.dat: one place "Дом" holding the cell 0x1234 of area 0x5678.
# shellcheck disable=SC2046 # the record's hex pairs are the arguments
write_hex "$data/places.dat" 01 00 00 00 $(place_record Дом '34 12 78 56 ')

# Friday night at home, out at the neighbour's, home again after midnight; written by
# an editor that puts a byte-order mark first and ends lines in CR LF.
{
    printf '\357\273\277'
    sed 's/$/\r/' <<'EOF'
start 2024-05-03 23:57   # a Friday
0:00    0x5678 0x1234    # home
0:02    0x5678 4661      # the neighbour's
0:04:00 22136 0x1234     # home again, Saturday
EOF
} >"$work/night.trace"
# In two pieces, split between the neighbour's and home: the restarted monitor logs the
# night's records, no more.
started=$SECONDS
for piece in "--until 0:03" "--from 0:03"; do
    # shellcheck disable=SC2086 # the piece's words are the arguments
    out="$("$hh" radio replay "$work/night.trace" --speed 30 $piece 2>&1)"
    check "replay $piece" "$?" 0
    [ -z "$out" ] || printf '  replay: %s\n' "${out//$'\n'/$'\n'  replay: }"
done
echo "replay: $((SECONDS - started)) s"

# record CODE KEY: the 8 bytes of a record, as od prints them.
record() {
    local c=$1
    printf '%02x %02x %02x %02x %s ' $((c & 255)) $((c >> 8 & 255)) $((c >> 16 & 255)) $((c >> 24)) "$2"
}
want=" $(record "$(time_code "$(date -d '2024-05-03 23:57' +%s)")" '34 12 78 56')"
want+="$(record "$(time_code "$(date -d '2024-05-03 23:59' +%s)")" '35 12 78 56')"
want+="$(record "$(time_code "$(date -d '2024-05-04 00:01' +%s)")" '34 12 78 56')"
check "cells.dat: the night's three changes at its times" \
    "$(od -An -tx1 -v "$data/cells.dat" | tr -s ' \n' ' ')" "$want"
check "the shortcuts started their program at the changes" \
    "$(sed -E 's/^(.{16}):[0-9]{2}/\1/' "$root/notes.txt")" "2024-05-03 23:57 in_Дом
2024-05-03 23:59 out of Дом
2024-05-04 00:01 in_Дом"

# Afterwards: the monitor ended, nothing pending, the handheld on the host's clock.
check "the monitor has ended" "$(windows | grep -c '^HARNEL ')" 0
check "no pending start" "$("$hh" schedule)" ""
check "the feed holds the last line" "$(cat "$feed")" "22136 4660"
check "the host's clock" "$(exec_again "$bin/hhnote.exe" 'C:\now.txt' && cut -c1-10 "$root/now.txt")" \
    "$(date +%F)"

# The wake-ups keep their 15 minutes of the handheld's clock at 240 times the speed,
# and what the front end runs meanwhile runs on that clock too.
printf 'start 2024-05-06 12:00\n0:00 none\n0:40 none\n' >"$work/idle.trace"
"$hh" radio replay "$work/idle.trace" >"$work/idle.out" 2>&1 &
replay=$!
dues=() noted="" last=""
while kill -0 $replay 2>/dev/null; do
    # From the piece's start on: a handheld that came up too late for its clock's lead
    # is brought up again, on a clock started earlier.
    grep -q '^handheld: replaying' "$work/idle.out" || {
        sleep 0.2
        continue
    }
    due="$("$hh" schedule | cut -d' ' -f1)"
    [ -n "$due" ] && [ "$due" != "$last" ] && dues+=("$due") && last="$due"
    if [ -z "$noted" ] && [ -n "$due" ]; then
        exec_again "$bin/hhnote.exe" 'C:\mid.txt' && noted="$(cut -c1-19 "$root/mid.txt")"
        ahead=$(($(date -d "${due/T/ }" +%s) - $(date -d "$noted" +%s)))
        [ "$ahead" -gt 0 ] && [ "$ahead" -le 900 ]
        check "a program run meanwhile at $noted, the wake-up due at $due" "$?" 0
        out="$("$hh" radio replay "$work/idle.trace" 2>&1)"
        check "a second replay meanwhile" "$?:$out" "1:handheld: a replay runs on this handheld already"
    fi
    sleep 0.2
done
wait $replay
check "idle replay" "$?" 0
gaps=""
for ((i = 1; i < ${#dues[@]}; i++)); do
    gaps+=" $(($(date -d "${dues[i]/T/ }" +%s) - $(date -d "${dues[i - 1]/T/ }" +%s)))"
done
echo "wake-ups due at ${dues[*]}"
# 900 s, the 5 s hand-over and the start of a Wine process at that speed: about a
# second of the host's on a quiet machine, longer on a busy one.
most=$((900 + 300 * $(hh_scale)))
ok=0
[ "$(wc -w <<<"$gaps")" -ge 3 ] || ok=1
for gap in $gaps; do
    [ "$gap" -ge 905 ] && [ "$gap" -le "$most" ] || ok=1
done
check "four wake-ups or more, each 905-$most s after the last:$gaps" "$ok" 0

# stop while a replay runs ends the replay and everything on its clock, and the
# handheld stays down.
"$hh" radio replay "$work/idle.trace" >"$work/stopped.out" 2>&1 &
replay=$!
hh_wait_until 60 grep -q '^handheld: replaying' "$work/stopped.out"
check "a replay runs to be stopped" "$?" 0
"$hh" stop
check "stop during a replay" "$?" 0
wait $replay
check "the replay ended on stop" "$?" 143
left_over() {
    grep -lzxF "WINEPREFIX=$HANDHELD_HOME/prefix" /proc/[0-9]*/environ 2>/dev/null |
        cut -d/ -f3 | while read -r p; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done
}
hh_wait_until 10 eval '[ -z "$(left_over)" ]'
left="$(left_over)"
check "no process of the handheld is left" "$left" ""
check "the handheld stays down" "$(ls "$HANDHELD_HOME"/{display,clock,replay.pid} 2>/dev/null)" ""
check "no wake-up left pending" "$("$hh" schedule)" ""

# Two replays started at the same moment: one runs, the other is refused.
"$hh" radio replay "$work/idle.trace" >"$work/twin1.out" 2>&1 &
twin1=$!
"$hh" radio replay "$work/idle.trace" >"$work/twin2.out" 2>&1 &
twin2=$!
hh_wait_until 60 eval '! kill -0 $twin1 2>/dev/null || ! kill -0 $twin2 2>/dev/null'
hh_wait_until 60 eval 'cat "$work"/twin[12].out | grep -q "^handheld: replaying"'
"$hh" stop
wait $twin1
rc1=$?
wait $twin2
rc2=$?
refused="handheld: a replay runs on this handheld already"
if [ "$(cat "$work/twin1.out")" = "$refused" ]; then
    check "two replays at once: the second refused, the first stopped" "$rc1 $rc2" "1 143"
else
    check "two replays at once: the first refused, the second stopped" "$rc2 $rc1" "1 143"
    check "two replays at once: the refusal" "$(cat "$work/twin2.out")" "$refused"
fi
check "two replays at once: one replayed" "$(cat "$work"/twin[12].out | grep -c '^handheld: replaying')" 1

finish

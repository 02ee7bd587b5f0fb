# shellcheck shell=bash
# The monitor on a handheld, as a user drives it: set up, radio on a cell, start it,
# its wake-up pending, wake-up starts handing polls over, the cell logged in cells.dat,
# a plain second start bringing its window up.
. "$(dirname "$0")/common.sh"

# wake_up: how many starts are pending, and the first one's seconds from now and program.
wake_up() {
    local list when prog
    list="$("$hh" schedule)"
    read -r when prog <<<"$list"
    echo "$(grep -c . <<<"$list") $(($(date -d "${when/T/ }" +%s) - $(date +%s))) $prog"
}

# check_wake_up WHAT: one pending start, of Harnel, 900 s ahead give or take the test's pace.
check_wake_up() {
    local count ahead prog
    read -r count ahead prog < <(wake_up)
    check "$1: pending starts" "$count $prog" '1 C:\Program Files\Tavrell\Harnel.exe'
    [ "$ahead" -ge 880 ] && [ "$ahead" -le 900 ]
    check "$1: 900 s ahead (is $ahead)" "$?" 0
}

windows() { exec_again "$bin/hhtool.exe" windows | tr -d '\r'; }

setup
check "setup" "$?" 0
"$hh" radio 0x5678 0x1234
check "radio" "$?" 0

# start returns once the monitor runs, without holding the caller's pipe.
out="$("$hh" start Harnel 2>&1)"
check "start Harnel" "$?:$out" "0:"
check "the monitor runs hidden" "$(windows | grep -c '^HARNEL hidden  Tavrell v1\.5$')" 1
hh_wait_until 10 eval '[ -n "$("$hh" schedule)" ]'
check_wake_up "first wake-up"

# Wake-up starts hand two polls each to the monitor and end with 0: the very first
# poll opens the radio session, the second asks for the cell; the next wake-up logs
# the answer.
from=$(date +%s)
for n in 1 2; do
    exec_again Harnel AppRunAtTime
    check "wake-up start $n" "$?" 0
done
check_wake_up "next wake-up"
cells="$("$hh" path appdata)/Brindlow/cells.dat"
hh_wait_until 40 test -s "$cells"
to=$(date +%s)
bytes=$(od -An -tx1 -v "$cells" | tr -s ' \n' ' ')
check_match "cells.dat: one record of cell 0x1234 in area 0x5678" "$bytes" \
    '^ ([0-9a-f]{2} ){4}34 12 78 56 $'
read -r b0 b1 b2 b3 _ <<<"$bytes"
code=$((16#$b0 + 16#$b1 * 256 + 16#$b2 * 65536 + 16#$b3 * 16777216))
ok=1
for ((t = from; t <= to + 60; t += 60)); do
    [ "$code" = "$(time_code "$t")" ] && ok=0
done
check "record time code $code is local time between $(date -d "@$from" +%T) and $(date -d "@$to" +%T)" "$ok" 0

# Once the session is open, one wake-up logs its own answer before it ends, with
# the time of that wake-up.
"$hh" radio 0x5678 0x1235
from=$(date +%s)
exec_again Harnel AppRunAtTime
check "wake-up start with a new cell" "$?" 0
to=$(date +%s)
bytes=$(od -An -tx1 -v "$cells" | tr -s ' \n' ' ')
check_match "cells.dat: the new cell, logged by the wake-up" "$bytes" \
    '^ ([0-9a-f]{2} ){4}34 12 78 56 ([0-9a-f]{2} ){4}35 12 78 56 $'
read -r _ _ _ _ _ _ _ _ b0 b1 b2 b3 _ <<<"$bytes"
code=$((16#$b0 + 16#$b1 * 256 + 16#$b2 * 65536 + 16#$b3 * 16777216))
ok=1
for ((t = from; t <= to + 60; t += 60)); do
    [ "$code" = "$(time_code "$t")" ] && ok=0
done
check "wake-up record $code is stamped within the wake-up" "$ok" 0

# A plain second start shows the running monitor's window and ends with 0.
exec_again Harnel
check "second start" "$?" 0
check "the monitor's window is shown" "$(windows | grep -c '^HARNEL visible  Tavrell v1\.5$')" 1
check "still one monitor" "$(windows | grep -c '^HARNEL ')" 1

# Hidden with its Hide button and started again, it takes the keys: Return hides it.
"$hh" tap 185 262
hh_wait_until 5 eval '[ "$(windows | grep -c "^HARNEL hidden")" = 1 ]'
check "Hide hides the window" "$?" 0
exec_again Harnel
check "shown again" "$(windows | grep -c '^HARNEL visible')" 1
"$hh" key Return
hh_wait_until 5 eval '[ "$(windows | grep -c "^HARNEL hidden")" = 1 ]'
check "Return hides it again: the keys are the window's" "$?" 0

# The device's screen: a tap on the monitor's icon in the Today bar brings its
# window up, and the navigation bar's Start menu starts a program.
"$hh" tap 228 307
hh_wait_until 10 eval '[ "$(windows | grep -c "^HARNEL visible")" = 1 ]'
check "a tap on the icon shows the window" "$?" 0
# The shell follows the activation on its own time.
hh_wait_until 10 eval '[ "$(windows | grep -c "^HHTaskBar visible Tavrell v1\.5$")" = 1 ]'
check "the navigation bar shows its title" "$?" 0
notes="$("$hh" path root)/windows/ce/notes.txt"
rm -f "$notes"
"$hh" tap 10 13 # Start
hh_wait_until 10 eval 'windows | grep -q "^#32768 visible"'
check "Start opens the Start menu" "$?" 0
"$hh" tap 30 81 # Notes
hh_wait_until 10 grep -q ' Start menu$' "$notes"
check "the Start menu started the note program" "$?" 0

finish

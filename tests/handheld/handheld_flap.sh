# shellcheck shell=bash
# A night at home that flips between two cells, from a flapping history to a quiet
# one as a user goes: replayed, every flip runs out_Дом and in_Дом; cellstore suggest
# proposes the cell across the yard, place add gives it to Дом, handheld push puts the
# new places.dat on the phone, and the same night replayed (a replay starts the monitor
# anew, which reads places.dat at its start) runs no shortcut at a flip.
. "$(dirname "$0")/common.sh"

cellstore="$(dirname "$hh")/build/native/bin/cellstore"
trace="$(dirname "$hh")/frontend/days/night.trace"
home_key='21 3a 4a 1f ' yard_key='22 3a 4a 1f '
speed=480 # the night's 6 hours in 45 s

setup
check "setup" "$?" 0
root="$("$hh" path root)"
data="$("$hh" path appdata)/Brindlow"
mkdir -p "$data"
# Дом named on the phone before: the home cell alone.
# shellcheck disable=SC2046 # the record's hex pairs are the arguments
write_hex "$data/places.dat" 01 00 00 00 $(place_record Дом "$home_key")
"$hh" link in_Дом "$bin/hhnote.exe" 'C:\notes.txt' in_Дом >/dev/null
check "link in_Дом" "$?" 0
"$hh" link out_Дом "$bin/hhnote.exe" 'C:\notes.txt' out_Дом >/dev/null
check "link out_Дом" "$?" 0

# night DIR: the night replayed on a fresh history, the phone's files then in DIR.
night() {
    rm -f "$data/cells.dat" "$root/notes.txt"
    local out rc
    out="$("$hh" radio replay "$trace" --speed $speed 2>&1)"
    rc=$?
    check "replay into $1" "$rc" 0
    [ $rc -eq 0 ] || printf '  replay: %s\n' "${out//$'\n'/$'\n'  replay: }"
    "$hh" pull "$1" >/dev/null
    check "pull $1" "$?" 0
    cp "$root/notes.txt" "$1/notes.txt" 2>/dev/null
}
# records KEY DIR: how many records of that cell DIR's cells.dat holds.
records() {
    od -An -tx1 -v -w8 "$2/cells.dat" | cut -c13- | grep -c "^ ${1% }$"
}
notes() { cut -c21- "$1/notes.txt" 2>/dev/null | tr -d '\r' | sort | uniq -c | tr -s ' ' | paste -sd,; }

started=$SECONDS
night "$work/first"
flips="$(records "$yard_key" "$work/first")"
echo "first night: $flips flips logged, $((SECONDS - started)) s"
check_match "the flips are logged" "$flips" '^[1-7]$'
check "the first night runs the shortcuts at every flip" "$(notes "$work/first")" \
    " $((flips + 1)) in_Дом, $flips out_Дом"
check "notes: every out_ before its in_" \
    "$(cut -c21- "$work/first/notes.txt" | tr -d '\r' | paste -sd' ' | sed 's/in_Дом out_Дом //g')" "in_Дом"

# Merged, the night is one stay at home.
stays="$("$cellstore" -d "$work/first" stays --merge-short 10 2>/dev/null | sed -n '3,/^$/p')"
check "stays --merge-short 10: one stay at home" "$stays" "06.05 23:00   -                   -  Дом"

# The cell across the yard proposed for Дом, as often as it was logged; the command
# line that adopts it, run as printed.
out="$("$cellstore" -d "$work/first" suggest --format json 2>/dev/null)"
check_match "suggest: the cell across the yard, as often as it was logged" \
    "$(tr -d '\n' <<<"$out")" \
    "^\\[\\{\"place\": \"Дом\", \"cell\": 14882, \"area\": 8010, \"times\": $flips, \"minutes\": [0-9]+\\}\\]$"
adopt="$(cd "$work" && "$cellstore" -d first suggest 2>/dev/null | tail -n1)"
check "suggest: the command line that adopts it" "$adopt" \
    "mkdir -p new && cellstore -d first place add Дом 14882 8010 -o new/places.dat"
(cd "$work" && PATH="$(dirname "$cellstore"):$PATH" && eval "$adopt") >"$work/adopt.out" 2>&1
check "the adopting line" "$?:$(cat "$work/adopt.out")" \
    "0:new/places.dat: 1 cell given; 1 place in the file"
# As the monitor saves Дом holding both cells.
want="01 00 00 00$(name_bytes Дом)$home_key$yard_key$(for ((n = 8; n < 64; n++)); do printf '00 '; done)"
check "new/places.dat: Дом with both cells" \
    "$(od -An -tx1 -v "$work/new/places.dat" | tr -s ' \n' ' ')" " $want"

"$hh" push "$work/new/places.dat" >/dev/null
check "push new/places.dat" "$?" 0
cmp -s "$work/new/places.dat" "$data/places.dat"
check "the phone holds the new places.dat" "$?" 0

started=$SECONDS
night "$work/second"
flips="$(records "$yard_key" "$work/second")"
echo "second night: $flips flips logged, $((SECONDS - started)) s"
check_match "the flips are logged again" "$flips" '^[1-7]$'
check "the second night runs only the arrival's in_Дом" "$(notes "$work/second")" " 1 in_Дом"
check "cellstore actions agree" "$("$cellstore" -d "$work/second" actions 2>/dev/null | awk '{print $NF}')" \
    "in_Дом.lnk"
check "suggest has nothing more" "$("$cellstore" -d "$work/second" suggest --format json 2>/dev/null)" "[]"

finish

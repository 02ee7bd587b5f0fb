# shellcheck shell=bash
# Naming a place as a user does it on a qvga handheld: a tap on a row, the name
# typed on the input panel (and once on the host keyboard), a tap elsewhere; then the
# place's in_ and out_ shortcuts, made with `handheld link`, started in that
# order as the radio moves the phone into the place and out of it.
. "$(dirname "$0")/common.sh"

# cells.dat of these "CELLID" entries (area 0x10), one an hour on 21 December.
history() {
    local file="$1" i=0 cell out=""
    shift
    for cell in "$@"; do
        local code=$((((11 * 31 + 20) * 24 + 8 + i) * 60))
        out+="$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x10\\x00' \
            $((code & 255)) $((code >> 8 & 255)) $((code >> 16 & 255)) $((code >> 24)) \
            $((cell & 255)) $((cell >> 8)))"
        i=$((i + 1))
    done
    # shellcheck disable=SC2059 # the format is the bytes, as escapes
    printf "$out" >"$file"
}

# The bytes of a file, or of the words given, as one line of hex pairs.
# shellcheck disable=SC2005,SC2046 # echo folds od's lines into one
bytes() { echo $(od -An -tx1 -v "$1"); }
words_of() { echo "$@"; }
windows() { exec_again "$bin/hhtool.exe" windows | tr -d '\r'; }
panel_up() { windows | grep -q '^CeInputPanel visible'; }
# places_are BYTES: places.dat holds them (the monitor may still be at it).
places_are() { [ "$(bytes "$data/places.dat" 2>/dev/null)" = "$1" ]; }

setup
check "setup" "$?" 0
data="$("$hh" path appdata)/Brindlow"
mkdir -p "$data"
# More rows than the list shows, so that a cell logged meanwhile moves no row.
history "$data/cells.dat" 0x100 0x101 0x100 0x202 0x203 0x204 0x205 0x206 0x207 0x208 0x209
"$hh" radio 0x10 0x300
"$hh" start Harnel && exec_again Harnel
check "the monitor's window is up" "$?" 0
# row_text FILE Y: the mean brightness of the name column of the row at Y.
row_text() { convert "$1" -crop "105x17+100+$2" -format '%[fx:mean]' info:; }
# Painted: a tap finds the rows drawn.
hh_wait_until 10 eval '"$hh" shot "$work/up.png" && [ "$(row_text "$work/up.png" 77)" != 1 ]'
check "the rows are drawn" "$?" 0

# The first row (cell 0x100) at the right of its date, on the input panel: its
# Russian keys, then Дом.
"$hh" tap 150 85
hh_wait_until 10 panel_up
check "the input panel is up" "$?" 0
"$hh" shot "$work/editor.png"
"$hh" panel Рус Shift Д о м
check "keys on the panel" "$?" 0
"$hh" tap 50 140 # the date column of another row commits
# shellcheck disable=SC2046 # the records' hex pairs are the words
want="$(words_of 01 00 00 00 $(place_record Дом '00 01 10 00 '))"
hh_wait_until 15 places_are "$want"
check "places.dat after naming on the panel" "$(bytes "$data/places.dat")" "$want"
hh_wait_until 10 eval '! panel_up'
# Every row of cell 0x100 shows the name: the rows of 08:00 and 10:14 alike.
hh_wait_until 10 eval '"$hh" shot "$work/named.png" &&
    [ "$(row_text "$work/named.png" 77)" = "$(row_text "$work/named.png" 115)" ]'
check "the two rows of Дом look alike" "$?" 0

# The second row (cell 0x101), named on the host keyboard.
"$hh" tap 150 104
hh_wait_until 10 panel_up
"$hh" type Работа
"$hh" tap 50 140
# shellcheck disable=SC2046 # the records' hex pairs are the words
want="$(words_of 02 00 00 00 $(place_record Дом '00 01 10 00 ') $(place_record Работа '01 01 10 00 '))"
hh_wait_until 15 places_are "$want"
check "places.dat after naming on the keyboard" "$(bytes "$data/places.dat")" "$want"


# The shortcuts start a recording program, copied here so that its marks are this
# test's own.
cp "$bin/monitor_mark.exe" "$work/"
marks="$work/monitor_marks.txt"
"$hh" link in_Дом.lnk "$work/monitor_mark.exe" in
check "in_ shortcut made" "$?" 0
"$hh" link out_Дом.lnk "$work/monitor_mark.exe" out
check "out_ shortcut made" "$?" 0

words() { [ -f "$marks" ] && sort -n "$marks" | cut -d' ' -f2 | tr '\n' ' '; }
"$hh" radio 0x10 0x100
hh_wait_until 60 eval '[ "$(words)" = "in " ]'
check "entering the place" "$(words)" "in "
"$hh" radio 0x10 0x300
hh_wait_until 60 eval '[ "$(words)" = "in out " ]'
check "leaving it" "$(words)" "in out "

finish

# shellcheck shell=bash
# The exporter on a handheld, as a user drives it: the monitor logs two cells, the
# user types a path, ticks the boxes and taps Export; the CSV lands in the device's
# root as the format says, the history is emptied when asked. Then skarn's window
# and About dialog on the vga and the square screen, its text on vga twice the size.
. "$(dirname "$0")/common.sh"

# line RECORD NAME FULL: the CSV line of a cells.dat record given as 8 hex bytes.
line() {
    local b code key
    read -ra b <<<"$1"
    code=$((16#${b[0]} + 16#${b[1]} * 256 + 16#${b[2]} * 65536 + 16#${b[3]} * 16777216))
    key=$((16#${b[4]} + 16#${b[5]} * 256 + 16#${b[6]} * 65536 + 16#${b[7]} * 16777216))
    local days=$((code / 1440))
    printf '%02d.%02d %02d:%02d,' $((days % 31 + 1)) $((days / 31 % 12 + 1)) \
        $((code / 60 % 24)) $((code % 60))
    [ "$3" = full ] && printf '%d,%d,' $((key >> 16)) $((key & 0xFFFF))
    printf '%s\n' "$2"
}

# label_ink SHOT GEOMETRY: width and height of the ink (dark pixels) in that part of SHOT.
label_ink() {
    convert "$1" -crop "$2" +repage -colorspace gray -threshold 50% -format '%@' info: 2>/dev/null |
        sed 's/+.*//; s/x/ /'
}

# csv_is FILE LINES: FILE holds exactly LINES, each ended by a line feed.
csv_is() { [ "$(od -An -tx1 -v "$1" 2>/dev/null)" = "$(printf '%s\n' "$2" | od -An -tx1 -v)" ]; }

setup
check "setup" "$?" 0
appdata="$("$hh" path appdata)/Brindlow"
root="$("$hh" path root)"

# The monitor logs cell 807 in area 512, then cell 2 in area 1.
"$hh" radio 512 807
"$hh" start Harnel >/dev/null 2>&1
check "start Harnel" "$?" 0
for n in 1 2; do exec_again Harnel AppRunAtTime; done
hh_wait_until 40 eval '[ "$(stat -c %s "$appdata/cells.dat" 2>/dev/null)" = 8 ]'
check "the monitor logged the first cell" "$?" 0
"$hh" radio 1 2
exec_again Harnel AppRunAtTime
hh_wait_until 40 eval '[ "$(stat -c %s "$appdata/cells.dat" 2>/dev/null)" = 16 ]'
check "the monitor logged the second cell" "$?" 0
history="$(od -An -tx1 -v "$appdata/cells.dat" | tr -s ' \n' ' ')"
read -r -a b <<<"$history"
first="${b[*]:0:8}" second="${b[*]:8:8}"
check "the records' cells" "${b[*]:4:4} ${b[*]:12:4}" "27 03 00 02 02 00 01 00"
# The first cell is home: places.dat as the naming editor writes it (one place, Дом).
# shellcheck disable=SC2046 # the record's hex pairs are the arguments
write_hex "$appdata/places.dat" 01 00 00 00 $(place_record Дом '27 03 00 02 ')

# The user exports everything into \skarn-all.csv, keeping the history.
"$hh" start skarn
check "start skarn" "$?" 0
"$hh" tap 140 46 && "$hh" key End shift+Home BackSpace && "$hh" type '\skarn-all.csv'
"$hh" tap 65 151
expected="$(line "$first" $'\xc4\xee\xec' full; line "$second" '' full)"
# Written whole: the file may be there before its last line.
hh_wait_until 10 csv_is "$root/skarn-all.csv" "$expected"
check "the full CSV" "$(od -An -tx1 -v "$root/skarn-all.csv")" \
    "$(printf '%s\n' "$expected" | od -An -tx1 -v)"
check "the history kept" "$(od -An -tx1 -v "$appdata/cells.dat" | tr -s ' \n' ' ')" "$history"
"$hh" shot "$work/skarn-qvga.png"

# Then place names only, emptying the history.
"$hh" tap 140 46 && "$hh" key End shift+Home BackSpace && "$hh" type '\skarn-names.csv'
"$hh" tap 30 81 && "$hh" tap 30 116 && "$hh" tap 65 151
expected="$(line "$first" $'\xc4\xee\xec'; line "$first" $'\xc4\xee\xec'; line "$second" '')"
hh_wait_until 10 csv_is "$root/skarn-names.csv" "$expected"
check "the names-only CSV" "$(od -An -tx1 -v "$root/skarn-names.csv")" \
    "$(printf '%s\n' "$expected" | od -An -tx1 -v)"
hh_wait_until 5 eval '[ "$(stat -c %s "$appdata/cells.dat")" = 0 ]'
check "the history emptied" "$?" 0
check "places.dat kept" "$(stat -c %s "$appdata/places.dat")" 132

# Its window, menu bar and About dialog where they belong on the other screens.
for profile in vga square; do
    setup --profile "$profile"
    check "setup $profile" "$?" 0
    out="$(exec_again "$bin/skarn_tests.exe" \
        --gtest_filter='*FillsTheWorkArea*:*ControlsStand*:*AboutFills*' 2>&1)"
    check "skarn's window on $profile" "$?" 0
    grep -q '^\[  PASSED  \] 3 tests' <<<"$out" || sed 's/^/  /' <<<"$out"
    [ "$profile" = vga ] || continue
    # The Export button's label, inside its face (qvga 20,136 to 110,166), as drawn.
    "$hh" start skarn
    hh_wait_until 10 eval '"$hh" shot "$work/skarn-vga.png" &&
        [ "$(label_ink "$work/skarn-vga.png" 160x44+50+280)" != "0 0" ]'
    read -r qw qh < <(label_ink "$work/skarn-qvga.png" 80x22+25+140)
    read -r vw vh < <(label_ink "$work/skarn-vga.png" 160x44+50+280)
    awk -v q="$qw $qh" -v v="$vw $vh" 'BEGIN { split(q, a); split(v, b)
        for (i = 1; i <= 2; i++) if (a[i] < 5 || b[i] < 1.8 * a[i] || b[i] > 2.2 * a[i]) exit 1 }'
    check "Export's label at vga twice qvga's (${qw}x$qh, ${vw}x$vh)" "$?" 0
done

finish

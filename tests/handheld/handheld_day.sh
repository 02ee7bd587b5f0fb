# shellcheck shell=bash
# The main job, `handheld day DIR`, as a newcomer runs it, and what it leaves in DIR:
# the day's records at the trace's times, the two places named on the panel, both CSV
# files as skarn and cellstore make them, and the shortcuts' notes agreeing with
# cellstore's reading of the same files.
. "$(dirname "$0")/common.sh"

trap '"$hh" stop; HANDHELD_HOME="$HANDHELD_HOME-day" "$hh" stop' EXIT
trace="$(dirname "$hh")/frontend/days/workday.trace"
cellstore="$(dirname "$hh")/build/native/bin/cellstore"
res="$work/results"

started=$SECONDS
out="$("$hh" day "$res" 2>&1)"
check "the day" "$?" 0
echo "day: $((SECONDS - started)) s"
sed 's/^/  day: /' <<<"$out"
check "it names its results at the end" "$(tail -n 1 <<<"$out")" \
    "handheld: the day's results are in $res"
check "the results" "$(cd "$res" && echo *)" "01-morning.png 02-editor.png \
03-panel-russian.png 04-named-home.png 05-typing-work.png 06-named-work.png 07-evening.png \
08-skarn.png 09-path-full.png 10-exported-full.png 11-path-names.png 12-exported-names.png \
cells.dat day-full.csv day-names.csv day.log notes.txt places.dat report.html"
check "the screenshots are the qvga screen" \
    "$(identify -format '%wx%h ' "$res"/*.png | tr ' ' '\n' | sort -u | tr -d '\n')" "240x320"

# The trace's changes of cell, "EPOCH LAC CELL" each: a line of a cell other than the
# last one logged (none and down log nothing and change no cell).
day="$(date -d "$(sed -n 's/^start \+\([0-9-]\+ [0-9:]\+\).*/\1/p' "$trace")" +%s)"
changes=() last=""
while read -r off a b; do
    [[ "$off" =~ ^([0-9]+):([0-9]{2})$ ]] && [ -n "$b" ] || continue
    [ "$((a)) $((b))" != "$last" ] || continue
    last="$((a)) $((b))"
    changes+=("$((day + 10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60)) $last")
done < <(sed 's/#.*//' "$trace")
check "the trace's changes" "${#changes[@]}" 14
read -r _ home_lac home_cell <<<"${changes[0]}"
read -r _ work_lac work_cell <<<"${changes[6]}"

le32() { printf '%02x %02x %02x %02x ' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
want="" csv=""
for c in "${changes[@]}"; do
    read -r at lac cell <<<"$c"
    want+="$(le32 "$(time_code "$at")")$(le32 $((lac << 16 | cell)))"
    name=""
    [ "$lac $cell" = "$home_lac $home_cell" ] && name=Дом
    [ "$lac $cell" = "$work_lac $work_cell" ] && name=Работа
    csv+="$(date -d "@$at" '+%d.%m %H:%M'),$lac,$cell,$name"$'\n'
done
# shellcheck disable=SC2005,SC2046 # echo folds od's lines into one
bytes() { echo $(od -An -tx1 -v "$1"); }
# shellcheck disable=SC2086,SC2116 # echo folds the words into one line
check "cells.dat: every change at the trace's time" "$(bytes "$res/cells.dat")" "$(echo $want)"
# shellcheck disable=SC2046,SC2116 # the records' hex pairs, folded into one line
check "places.dat: Дом and Работа with their cells" "$(bytes "$res/places.dat")" \
    "$(echo 02 00 00 00 $(place_record Дом "$(le32 $((home_lac << 16 | home_cell)))") \
        $(place_record Работа "$(le32 $((work_lac << 16 | work_cell)))"))"
check "day-full.csv: every record, Windows-1251" "$(od -An -tx1 -v "$res/day-full.csv")" \
    "$(printf '%s' "$csv" | iconv -t CP1251 | od -An -tx1 -v)"
for mode in full names; do
    flag=""
    [ $mode = names ] && flag=--names-only
    check "cellstore export $flag: skarn's bytes" \
        "$("$cellstore" -d "$res" export $flag | od -An -tx1 -v)" "$(od -An -tx1 -v "$res/day-$mode.csv")"
done
"$cellstore" -d "$res" check >"$work/check.out" 2>&1
check "cellstore check" "$?:$(cat "$work/check.out")" "0:$res/cells.dat: 14 records, sound
$res/places.dat: 2 places, sound"

# The day's files carry the day's clock, as the phone's carry the phone's: cells.dat the
# time of its last record (logged a few polls after the change at most), places.dat
# lunch, where the day stood while the places were named between the two pieces.
last_change="${changes[13]%% *}"
written="$(stat -c %Y "$res/cells.dat")"
check "cells.dat dated at its last record" \
    "$(date -r "$res/cells.dat" +%F):$((written >= last_change && written <= last_change + 180))" \
    "$(date -d "@$last_change" +%F):1"
check "places.dat dated at lunch" "$(date -r "$res/places.dat" '+%F %R')" \
    "$(date -d "@$day" +%F) 12:15"
# So the year is found without --year: the trace's Monday is in 2024.
for args in "report" "calendar" "hours" "export --dates iso" "workbook -o $work/day.xlsx"; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$cellstore" -d "$res" $args >"$work/dated.out" 2>"$work/dated.err"
    check "cellstore $args without --year: 2024" \
        "$?:$(grep -c "year 2024 taken" "$work/dated.err")" "0:1"
done
check "hours: the day is 2024-05-06" "$("$cellstore" -d "$res" hours 2>/dev/null | sed -n 2p | cut -c1-10)" \
    "2024-05-06"
check "export --dates iso: 2024-05-06" \
    "$("$cellstore" -d "$res" export --dates iso --encoding utf8 2>/dev/null | head -c 10)" "2024-05-06"

# The picture of the day: its hours per place beside the day's band, the longest first.
check "report.html: the day's hours" "$(grep -o '<span class="pl">[^<]*</span> <b>[0-9:]*</b>' \
    "$res/report.html" | head -n 3 | sed 's/<[^>]*>//g' | tr '\n' ,)" "Работа 8:26,(no place) 2:04,Дом 1:05,"

# The shortcuts were made at lunch: they noted the afternoon's actions of cellstore's
# dry run, out_ first, each within two minutes of its record (the note program's start).
split="$(date -d "$(date -d "@$day" '+%F') 12:15" +%s)"
actions=()
while read -r _ date time link; do
    at="$(date -d "$(date -d "@$day" +%Y)-${date#*.}-${date%.*} $time" +%s)"
    [ "$at" -ge "$split" ] && actions+=("$at ${link%.lnk}")
done < <("$cellstore" -d "$res" actions)
check "the afternoon's actions" "${actions[*]#* }" "in_Работа out_Работа in_Дом"
check "one note each" "$(wc -l <"$res/notes.txt")" "${#actions[@]}"
i=0
while read -r date time words; do
    read -r at link <<<"${actions[i]}"
    noted="$(date -d "$date $time" +%s)"
    check_match "note $((i + 1)): $date $time $words, the action at $(date -d "@$at" +%R)" \
        "$words $((noted - at))" "^$link ([0-9]|[1-9][0-9]|1[01][0-9])\$"
    i=$((i + 1))
done <"$res/notes.txt"

# cellstore's stays: Работа from the first of those actions to the second, Дом from the
# third on.
stamp() { date -d "@$1" '+%d.%m %H:%M'; }
stays="$("$cellstore" -d "$res" stays)"
read -r in_at _ <<<"${actions[0]}"
read -r out_at _ <<<"${actions[1]}"
read -r home_at _ <<<"${actions[2]}"
check_match "the afternoon at Работа" "$stays" \
    "$(stamp "$in_at") +$(stamp "$out_at") +$(date -u -d "@$((out_at - in_at))" +%-H:%M) +Работа"
check_match "the evening at home" "$stays" "$(stamp "$home_at") +- +- +Дом"$'\n'

finish

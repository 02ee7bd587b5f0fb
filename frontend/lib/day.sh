# shellcheck shell=bash
# shellcheck disable=SC2154 # root, self, tool_exe and the rest: set by handheld
# The main job: `handheld day [DIR]`, a recorded working day lived on a handheld of its
# own with the real programs, driven as a user drives them. Sourced by `handheld`.
#
# The morning is replayed up to lunch; the user then names the home and the office
# through the monitor's list, typing on the input panel, and makes in_/out_ shortcuts
# that start the note program; the rest of the day is replayed, so that they fire;
# skarn exports the day in both modes. DIR receives a screenshot of each step, the
# data files, both CSV files and what the shortcuts noted.
#
# The day's handheld lives in $HANDHELD_HOME-day (qvga, English), reused across runs;
# its data folder is emptied at the start. The user's own handheld is left alone.

day_trace="$root/frontend/days/workday.trace"
# Lunch across the square: the phone is in no place at the split, so the restarted
# monitor of the afternoon opens the same shortcuts as one that ran all day.
day_split=5:30
day_note='C:\windows\hhnote.exe'
day_notes='C:\notes.txt'

# The qvga list: the top row's cell at the right of its date, a row's height, and a
# point in the date column that ends an edit.
day_row_x=150
day_row_y=85
day_row_h=19
day_commit="50 140"

day_usage() { usage_of day; }

day() {
    [ $# -le 1 ] || day_usage
    case "${1:-}" in -*) day_usage ;; esac
    local dir="${1:-handheld-day}"
    mkdir -p "$dir" || die "cannot make $dir"
    dir="$(cd "$dir" && pwd)"
    HANDHELD_HOME="$HANDHELD_HOME-day" exec "$self" __day "$dir"
}

# hh ARGS: a command of this handheld (the day's).
hh() { "$self" "$@"; }

# hh_wait_until SECONDS COMMAND...: until COMMAND succeeds; false when it never did.
day_windows() { hh exec "$tool_exe" windows 2>/dev/null | tr -d '\r'; }
day_panel_up() { day_windows | grep -q '^CeInputPanel visible'; }
day_panel_down() { ! day_panel_up; }

# day_hex FILE: its bytes as one string of hex digits.
day_hex() { od -An -tx1 -v "$1" 2>/dev/null | tr -d ' \n'; }
# day_named NAME: places.dat holds the place NAME.
day_named() {
    [[ "$(day_hex "$day_data/places.dat")" == *"$(printf '%s' "$1" | iconv -t UTF-16LE | day_hex /dev/stdin)0000"* ]]
}

# day_shot NAME TEXT: the screen now, as the step's numbered picture in the results.
day_shot() {
    day_step=$((day_step + 1))
    local file
    file="$(printf '%s/%02d-%s.png' "$day_dir" "$day_step" "$1")"
    hh shot "$file" || die "no screenshot"
    printf '  %s  %s\n' "$(basename "$file")" "$2"
    # On a display, time for the watcher to see the step.
    sleep "$day_pause"
}

# day_taps "X Y"...: stylus taps, one after the other, as a finger types.
day_taps() {
    local at
    for at in "$@"; do
        # shellcheck disable=SC2086 # the words are the arguments
        hh tap $at || die "a tap failed"
        sleep 0.15
    done
}

# day_piece ARGS: a piece of the day replayed, its window shown as it runs.
day_piece() {
    local out="$HANDHELD_HOME/logs/piece.out"
    mkdir -p "$HANDHELD_HOME/logs"
    hh radio replay "$day_trace" "$@" >"$out" 2>&1 &
    local replay=$!
    # The monitor runs once the replay says so; a second start brings its window up.
    if hh_wait_until 60 grep -q '^handheld: replaying' "$out"; then
        hh exec Harnel >/dev/null 2>&1
        day_progress $replay
    fi
    wait $replay || {
        sed 's/^/  replay: /' "$out" >&2
        die "the replay failed"
    }
    cat "$out" >>"$day_log"
}

# day_progress PID: while the replay PID runs, a line at each hour of the day's clock
# with the records logged so far.
day_progress() {
    local last="" now hour seen=""
    while kill -0 "$1" 2>/dev/null; do
        if hh_clock_live "$HANDHELD_HOME"; then
            now="$(hh_clock_now)"
            printf -v hour '%(%H)T' "${now%.*}"
            [ -n "$last" ] && [ "$hour" != "$last" ] && echo "    $hour:00 ... $(day_records) so far"
            last="$hour" seen="${now%.*}"
        fi
        sleep 0.5
    done
    [ -z "$seen" ] || printf '    %(%H:%M)T ... %s, the piece has ended\n' "$seen" "$(day_records)"
}

# day_records: how many records cells.dat holds, in words.
day_records() {
    local n
    n=$(($(stat -c %s "$day_data/cells.dat" 2>/dev/null || echo 0) / 8))
    if [ "$n" -eq 1 ]; then echo "1 record"; else echo "$n records"; fi
}

# day_monitor_up: the monitor on the host's clock with the radio quiet (it logs
# nothing), its window up and painted.
day_monitor_up() {
    hh radio none && hh start Harnel >>"$day_log" 2>&1 && hh exec Harnel >>"$day_log" 2>&1 ||
        die "the monitor did not start"
    sleep 1
}

# day_name ROW SHOT TEXT KEY...: names the cell of ROW by the panel keys given.
day_name() {
    local row="$1" shot="$2" text="$3"
    shift 3
    hh tap $day_row_x $((day_row_y + row * day_row_h)) || die "a tap failed"
    hh_wait_until 10 day_panel_up || die "the input panel did not come up"
    [ $# -eq 0 ] || hh panel "$@" || die "a tap failed"
    sleep 0.3
    day_shot "$shot" "$text"
}

# day_commit NAME SHOT TEXT: a tap elsewhere names the place.
day_commit() {
    # shellcheck disable=SC2086 # the words are the arguments
    hh tap $day_commit || die "a tap failed"
    hh_wait_until 15 day_named "$1" || die "places.dat did not get the place $1"
    hh_wait_until 10 day_panel_down
    sleep 0.5
    day_shot "$2" "$3"
}

# day_export PATH SHOT TEXT [BOX...]: skarn's path box set to PATH, the boxes at the
# points given ticked, then a shot and Export; waits for the file.
day_export() {
    local file="$1" shot="$2" text="$3"
    shift 3
    hh tap 140 46 && hh key End shift+Home BackSpace && hh type "$file" || die "no input"
    day_taps "$@"
    sleep 0.3
    day_shot "$shot" "$text"
    hh tap 65 151 || die "a tap failed"
    hh_wait_until 15 test -s "$day_root/${file#\\}" || die "skarn wrote no ${file#\\}"
    sleep 0.5
}

day_main() {
    day_dir="$1" day_step=0 day_pause=0
    [ -n "${DISPLAY:-}" ] && [ -z "${HANDHELD_XVFB:-}" ] && day_pause=1
    day_log="$day_dir/day.log"
    rm -f "$day_dir"/[0-9][0-9]-*.png "$day_dir"/{cells.dat,places.dat,day.log,notes.txt} \
        "$day_dir"/{day-full,day-names}.csv "$day_dir/report.html"
    echo "handheld: a day on the handheld in $HANDHELD_HOME; its results go to $day_dir"
    if [ -z "${HANDHELD_NO_BUILD:-}" ]; then
        echo "  building both trees (and installing what is missing); its output goes to $day_log"
        local built=$SECONDS
        "$root/scripts/build" >>"$day_log" 2>&1 || die "the build failed (see $day_log)"
        echo "  built in $((SECONDS - built)) s"
    fi
    echo "  setting up the day's handheld"
    HANDHELD_NO_BUILD=1 hh setup --profile qvga --lang 1033 >>"$day_log" 2>&1 ||
        die "the handheld could not be set up (see $day_log)"
    up
    local appdata
    appdata="$(hh path appdata)" && day_root="$(hh path root)" &&
        [ -d "$appdata" ] && [ -d "$day_root" ] || die "the handheld has no folders"
    day_data="$appdata/Brindlow"
    rm -rf "$day_data" "$day_root/notes.txt" "$day_root"/{day-full,day-names}.csv
    trap 'hh stop' EXIT

    echo "  the morning: home, the commute, the office, lunch (replayed)"
    day_piece --until $day_split
    day_monitor_up
    day_shot morning "the morning's history: each change of cell, with its time"

    echo "  naming the home: a tap on its row, Дом typed on the input panel"
    # Home is the top row. The panel shows its Latin keys first on an English handheld.
    day_name 0 editor "a tap on the home row: its editor and the input panel"
    hh panel Рус || die "a tap failed"
    sleep 0.3
    day_shot panel-russian "the panel's Russian keys"
    hh panel Shift Д о м || die "a tap failed"
    day_commit Дом named-home "Дом: every row of that cell shows the name"
    echo "  naming the office: Работа on its row"
    # The office is the seventh row.
    day_name 6 typing-work "the office row: Работа typed on the panel" Shift Р а б о т а
    day_commit Работа named-work "Работа named: the office's rows show it"

    echo "  making the shortcuts in_ and out_ of both places"
    local place way
    for place in Дом Работа; do
        for way in in out; do
            hh link "${way}_$place" "$day_note" "$day_notes" "${way}_$place" >>"$day_log" 2>&1 ||
                die "no shortcut ${way}_$place"
        done
    done
    echo "  they are in the data folder: $day_note notes each start"

    echo "  the afternoon and the way home (replayed): the shortcuts fire"
    day_piece --from $day_split
    day_monitor_up
    # The evening's rows: the scroll bar's thumb dragged to the bottom.
    hh drag 216 94 216 240 || die "no drag"
    sleep 0.5
    day_shot evening "the whole day: the afternoon's rows, the way home, Дом again"

    # With their times, the day's (the year of the records is found from them).
    cp -p "$day_data/cells.dat" "$day_data/places.dat" "$day_dir/" || die "the data files are missing"
    cp -p "$day_root/notes.txt" "$day_dir/notes.txt" 2>/dev/null || die "the shortcuts noted nothing"
    # The picture of the day, as a PC shows it.
    "$root/build/native/bin/cellstore" -d "$day_dir" report -o "$day_dir/report.html" \
        >>"$day_log" 2>&1 || die "cellstore made no report (see $day_log)"

    echo "  exporting with skarn: every record, then place names only"
    hh start skarn >>"$day_log" 2>&1 || die "skarn did not start"
    sleep 0.5
    day_shot skarn "skarn, the exporter"
    day_export '\day-full.csv' path-full "every record, with the cells' numbers: the path typed"
    day_shot exported-full "exported: $(wc -l <"$day_root/day-full.csv") lines in day-full.csv"
    # Names only, and the history emptied once the file is written.
    day_export '\day-names.csv' path-names "place names only, the history emptied afterwards" \
        "30 81" "30 116"
    hh_wait_until 10 eval '[ "$(stat -c %s "$day_data/cells.dat")" = 0 ]' ||
        die "skarn did not empty the history"
    day_shot exported-names "exported: the history on the handheld is empty now"
    cp -p "$day_root/day-full.csv" "$day_root/day-names.csv" "$day_dir/" || die "the CSV files are missing"

    echo "  what the shortcuts noted:"
    sed 's/^/    /' "$day_dir/notes.txt"
    echo "handheld: the day's results are in $day_dir"
}
